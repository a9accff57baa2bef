#pragma once
// Qt's own texts (the buttons of message boxes, the file dialogs' labels and
// buttons, context menus of text boxes) in Chinese, as the window's own are.
class QCoreApplication;

namespace kvwin
{

// Installs Qt's Simplified Chinese catalogue (qtbase_zh_CN, Debian's
// qt6-translations-l10n) for the application; false when it is not installed,
// and Qt's texts then stay English.
bool installQtTranslations(QCoreApplication& app);

} // namespace kvwin
