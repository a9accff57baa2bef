#pragma once
// Message boxes and file dialogs go through this interface, so tests record
// what would have been shown and answer from a script instead of blocking.
#include <QString>
#include <QStringList>
#include <optional>

namespace kvwin
{

inline const QString kAppTitle = QStringLiteral("KV7200温度采集模块工具软件");

enum MsgStyle { kMsgOk = 0, kMsgOkCancel = 1, kMsgWarning = 48 };

struct FileDialogRequest {
    QString initDir;
    QString filter; // pairs of description and pattern joined by '|': "txt|*.txt"
    QString title;
    bool overwritePrompt = false;
    bool mustExist = false;
    // A save writes the chosen name with this ending added unless it ends so
    // already (".txt"); the overwrite question is about that name.
    QString requiredSuffix;
};

// The name a save writes: `path`, with `suffix` appended unless it already
// ends with it (compared case-sensitively: "a.TXT" becomes "a.TXT.txt").
[[nodiscard]] QString withRequiredSuffix(const QString& path, const QString& suffix);

class Dialogs
{
  public:
    virtual ~Dialogs() = default;
    // A modal box; an empty title shows the application's title. The answer is not used.
    virtual void message(const QString& prompt, int style, const QString& title = QString()) = 0;
    // The chosen path, or nothing when the operator cancelled.
    virtual std::optional<QString> showSave(const FileDialogRequest& request) = 0;
    virtual std::optional<QString> showOpen(const FileDialogRequest& request) = 0;
    // Several files at once (the day files of a folder, chosen together); nothing when cancelled.
    virtual std::optional<QStringList> showOpenMany(const FileDialogRequest& request)
    {
        const auto one = showOpen(request);
        return one ? std::optional<QStringList>(QStringList{*one}) : std::nullopt;
    }
    // A question with 确定 and 取消; true for 确定. Callers act only on 确定.
    virtual bool ask(const QString& /*prompt*/, const QString& /*title*/ = QString()) { return false; }
    // A line of text (a note); nothing when cancelled.
    virtual std::optional<QString> askText(const QString& /*prompt*/, const QString& /*initial*/ = QString(),
                                           const QString& /*title*/ = QString())
    {
        return std::nullopt;
    }
};

// The real dialogs: QMessageBox and QFileDialog.
class QtDialogs : public Dialogs
{
  public:
    void message(const QString& prompt, int style, const QString& title = QString()) override;
    std::optional<QString> showSave(const FileDialogRequest& request) override;
    std::optional<QString> showOpen(const FileDialogRequest& request) override;
    std::optional<QStringList> showOpenMany(const FileDialogRequest& request) override;
    bool ask(const QString& prompt, const QString& title = QString()) override;
    std::optional<QString> askText(const QString& prompt, const QString& initial = QString(),
                                   const QString& title = QString()) override;
};

// "txt|*.txt|all|*.*" in the form QFileDialog takes. "*.*" means every
// file, as on Windows, so it becomes "*" (names without a dot too).
[[nodiscard]] QString qtFilter(const QString& pairs);

} // namespace kvwin
