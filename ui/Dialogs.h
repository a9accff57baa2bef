#pragma once
// Message boxes and file dialogs go through this interface, so tests record
// what would have been shown and answer from a script instead of blocking.
#include <QString>
#include <optional>

namespace kvwin {

inline const QString kAppTitle = QStringLiteral("KV7200温度采集模块工具软件");

enum MsgStyle { kMsgOk = 0, kMsgOkCancel = 1, kMsgWarning = 48 };

struct FileDialogRequest {
    QString initDir;
    QString filter; // pairs of description and pattern joined by '|': "txt|*.txt"
    QString title;
    bool overwritePrompt = false;
    bool mustExist = false;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal box; an empty title shows the application's title. The answer is not used.
    virtual void message(const QString& prompt, int style, const QString& title = QString()) = 0;
    // The chosen path, or nothing when the operator cancelled.
    virtual std::optional<QString> showSave(const FileDialogRequest& request) = 0;
    virtual std::optional<QString> showOpen(const FileDialogRequest& request) = 0;
};

// The real dialogs: QMessageBox and QFileDialog.
class QtDialogs : public Dialogs {
public:
    void message(const QString& prompt, int style, const QString& title = QString()) override;
    std::optional<QString> showSave(const FileDialogRequest& request) override;
    std::optional<QString> showOpen(const FileDialogRequest& request) override;
};

// "txt|*.txt|all|*.*" in the form QFileDialog takes.
[[nodiscard]] QString qtFilter(const QString& pairs);

} // namespace kvwin
