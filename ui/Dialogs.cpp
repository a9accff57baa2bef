#include "ui/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace kvwin {

QString qtFilter(const QString& pairs)
{
    const QStringList parts = pairs.split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return out.join(QStringLiteral(";;"));
}

void QtDialogs::message(const QString& prompt, int style, const QString& title)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title.isEmpty() ? kAppTitle : title);
    box.setText(prompt);
    box.setIcon(style == kMsgWarning ? QMessageBox::Warning : QMessageBox::NoIcon);
    box.setStandardButtons(style == kMsgOkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    box.exec();
}

std::optional<QString> QtDialogs::showSave(const FileDialogRequest& r)
{
    QFileDialog::Options opts;
    if (!r.overwritePrompt)
        opts |= QFileDialog::DontConfirmOverwrite;
    const QString path = QFileDialog::getSaveFileName(QApplication::activeWindow(),
                                                      r.title.isEmpty() ? kAppTitle : r.title, r.initDir,
                                                      qtFilter(r.filter), nullptr, opts);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> QtDialogs::showOpen(const FileDialogRequest& r)
{
    const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(),
                                                      r.title.isEmpty() ? kAppTitle : r.title, r.initDir,
                                                      qtFilter(r.filter), nullptr, QFileDialog::ReadOnly);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace kvwin
