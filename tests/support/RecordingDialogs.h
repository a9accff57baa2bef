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
    // Answered from answerFiles' queue, else as showOpen (one path).
    std::optional<QStringList> showOpenMany(const kvwin::FileDialogRequest& request) override;
    // Questions and text prompts are recorded among the messages (style -1 and -2)
    // and answered from their own queues: an empty queue answers 取消.
    bool ask(const QString& prompt, const QString& title = QString()) override;
    std::optional<QString> askText(const QString& prompt, const QString& initial = QString(),
                                   const QString& title = QString()) override;
    void answerAsk(bool ok) { m_asks.push_back(ok); }
    void answerText(std::optional<QString> text) { m_texts.push_back(std::move(text)); }

    // The next file dialogs' answers, in order; std::nullopt is a cancel.
    void answerFile(std::optional<QString> path) { m_answers.push_back(std::move(path)); }
    void answerFiles(QStringList paths) { m_many.push_back(std::move(paths)); }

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
    std::deque<QStringList> m_many;
    std::deque<bool> m_asks;
    std::deque<std::optional<QString>> m_texts;
};

inline constexpr int kAskStyle = -1;
inline constexpr int kAskTextStyle = -2;

} // namespace kvtest
