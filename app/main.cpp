// kv7200-tool: the service window for the KV7200 temperature module.
#include "app/frmMain.h"
#include "settings/DefaultSettingsDir.h"
#include "ui/Allocator.h"
#include "ui/ChineseFont.h"
#include "ui/Dialogs.h"
#include "ui/EventLoop.h"
#include "ui/QtTranslations.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>

int main(int argc, char** argv)
{
    kvwin::fixAllocatorThresholds();
    const bool loopChosen = kvwin::chooseEventLoop();
    QApplication app(argc, argv);
    if (loopChosen)
        qunsetenv("QT_NO_GLIB");
    QApplication::setApplicationName(QStringLiteral("kv7200-tool"));
    // No application display name: Qt would append it to every title the
    // window system shows. Boxes without a title of their own are given the
    // application's title by the dialogs themselves.

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("KV7200 temperature module service tool"));
    parser.addHelpOption();
    QCommandLineOption configDir(QStringLiteral("config-dir"),
                                 QStringLiteral("Directory of comm.set, ModSet.set, ports.map and txt/ "
                                                "(default: the program's directory, or ~/.config/kv7200 "
                                                "when that cannot be written)."),
                                 QStringLiteral("DIR"));
    parser.addOption(configDir);
    parser.process(app);
    // After the options: --help stays as the manual page has it.
    kvwin::installQtTranslations(app);
#ifdef Q_OS_WIN
    kvwin::useChineseFont(app); // Windows chooses none for Chinese text
#endif

    const QString dir = kvlink::settingsDir(parser.isSet(configDir) ? parser.value(configDir) : QString(),
                                            QCoreApplication::applicationDirPath());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        kvwin::setTwipsDpi(screen->logicalDotsPerInch());

    kvwin::QtDialogs dialogs;
    kvwin::frmMain window(dir, dialogs);
    window.Form_Load();
    // Centred on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return app.exec();
}
