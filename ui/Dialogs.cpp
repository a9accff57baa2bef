#include "ui/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace kvwin
{

QString qtFilter(const QString& pairs)
{
    const QStringList parts = pairs.split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns)
            if (p.trimmed() == QStringLiteral("*.*"))
                p = QStringLiteral("*");
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(u' '));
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

bool QtDialogs::ask(const QString& prompt, const QString& title)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title.isEmpty() ? kAppTitle : title);
    box.setText(prompt);
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

std::optional<QString> QtDialogs::askText(const QString& prompt, const QString& initial, const QString& title)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(QApplication::activeWindow(), title.isEmpty() ? kAppTitle : title, prompt,
                              QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

QString withRequiredSuffix(const QString& path, const QString& suffix)
{
    return suffix.isEmpty() || path.endsWith(suffix, Qt::CaseSensitive) ? path : path + suffix;
}

std::optional<QString> QtDialogs::showSave(const FileDialogRequest& r)
{
    QFileDialog dialog(QApplication::activeWindow(), r.title.isEmpty() ? kAppTitle : r.title, r.initDir,
                       qtFilter(r.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog would ask about the name as typed; the question belongs to
    // the name that will be written, so it is asked here.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (r.requiredSuffix.startsWith(u'.'))
        dialog.setDefaultSuffix(r.requiredSuffix.mid(1));
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        const QString path = withRequiredSuffix(dialog.selectedFiles().constFirst(), r.requiredSuffix);
        if (!r.overwritePrompt || !QFileInfo::exists(path))
            return path;
        QMessageBox ask(QMessageBox::Warning, dialog.windowTitle(),
                        QStringLiteral("%1 已存在。\n要替换它吗？").arg(QDir::toNativeSeparators(path)),
                        QMessageBox::Yes | QMessageBox::No, &dialog);
        ask.setObjectName(QStringLiteral("overwriteQuestion"));
        ask.setDefaultButton(QMessageBox::No);
        if (ask.exec() == QMessageBox::Yes)
            return path;
        // Not replaced: the operator picks another name or cancels.
    }
}

std::optional<QString> QtDialogs::showOpen(const FileDialogRequest& r)
{
    const QString path =
        QFileDialog::getOpenFileName(QApplication::activeWindow(), r.title.isEmpty() ? kAppTitle : r.title,
                                     r.initDir, qtFilter(r.filter), nullptr, QFileDialog::ReadOnly);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QStringList> QtDialogs::showOpenMany(const FileDialogRequest& r)
{
    const QStringList paths =
        QFileDialog::getOpenFileNames(QApplication::activeWindow(), r.title.isEmpty() ? kAppTitle : r.title,
                                      r.initDir, qtFilter(r.filter), nullptr, QFileDialog::ReadOnly);
    if (paths.isEmpty())
        return std::nullopt;
    return paths;
}

} // namespace kvwin
