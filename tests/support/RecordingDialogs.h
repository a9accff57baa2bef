#pragma once
// Dialogs for tests: every message box is recorded instead of shown, and
// file dialogs answer from a queue (an empty queue answers "cancelled").
#include "ui/Dialogs.h"

#include <QList>
#include <QStringList>
#include <deque>

namespace kvtest
{

struct Shown {
    QString prompt;
    int style = 0;
    QString title;
};

struct FileAsked {
    bool save = false;
    kvwin::FileDialogRequest request;
};

class RecordingDialogs : public kvwin::Dialogs
{
  public:
    void message(const QString& prompt, int style, const QString& title = QString()) override;
    std::optional<QString> showSave(const kvwin::FileDialogRequest& request) override;
    std::optional<QString> showOpen(const kvwin::FileDialogRequest& request) override;

    // The next file dialogs' answers, in order; std::nullopt is a cancel.
    void answerFile(std::optional<QString> path) { m_answers.push_back(std::move(path)); }

    [[nodiscard]] const QList<Shown>& shown() const { return m_shown; }
    [[nodiscard]] QStringList prompts() const;
    [[nodiscard]] const QList<FileAsked>& fileDialogs() const { return m_files; }
    void clear()
    {
        m_shown.clear();
        m_files.clear();
    }

  private:
    QList<Shown> m_shown;
    QList<FileAsked> m_files;
    std::deque<std::optional<QString>> m_answers;
};

} // namespace kvtest
