// Where the settings live: beside a portable copy, per user for an installed
// program, the given directory when there is one, unchanged on Windows.
#include "settings/SettingsDir.h"

#include <QTest>

namespace
{
std::vector<std::string> strings(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}
} // namespace

class TestSettingsDir : public QObject
{
    Q_OBJECT
  private slots:
    void choose_data()
    {
        QTest::addColumn<QString>("given"); // null: no --config-dir
        QTest::addColumn<QString>("programDir");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("perUser");
        const QString none;
        const QString ann = QStringLiteral("/home/ann");

        QTest::newRow("portable copy")
            << none << "/home/ann/kv7200" << true << false << "" << ann << "/home/ann/kv7200" << false;
        QTest::newRow("unwritable, no XDG")
            << none << "/opt/kv/bin" << false << false << "" << ann << "/home/ann/.config/kv7200" << true;
        QTest::newRow("unwritable, XDG")
            << none << "/opt/kv/bin" << false << false << "/tmp/cfg" << ann << "/tmp/cfg/kv7200" << true;
        QTest::newRow("XDG with slash")
            << none << "/opt/kv/bin" << false << false << "/tmp/cfg/" << ann << "/tmp/cfg/kv7200" << true;
        QTest::newRow("relative XDG ignored")
            << none << "/opt/kv/bin" << false << false << "cfg" << ann << "/home/ann/.config/kv7200" << true;
        QTest::newRow("HOME with slash") << none << "/opt/kv/bin" << false << false << ""
                                         << "/home/ann/"
                                         << "/home/ann/.config/kv7200" << true;
        // root may write /usr/bin, but the package manager owns it.
        QTest::newRow("root in /usr/bin") << none << "/usr/bin" << true << false << ""
                                          << "/root"
                                          << "/root/.config/kv7200" << true;
        QTest::newRow("install prefix bin")
            << none << "/opt/kv/bin/" << true << false << "" << ann << "/home/ann/.config/kv7200" << true;
        QTest::newRow("below /usr/bin")
            << none << "/usr/bin/kv" << true << false << "" << ann << "/usr/bin/kv" << false;
        QTest::newRow("given wins") << "/srv/kv"
                                    << "/usr/bin" << false << false << "/tmp/cfg" << ann << "/srv/kv"
                                    << false;
        QTest::newRow("windows, unwritable") << none << "C:/Program Files/KV7200" << false << true << ""
                                             << ""
                                             << "C:/Program Files/KV7200" << false;
        QTest::newRow("windows, given") << "D:/kv"
                                        << "C:/kv" << true << true << ""
                                        << ""
                                        << "D:/kv" << false;
        QTest::newRow("no home at all") << none << "/opt/kv/bin" << false << false << ""
                                        << ""
                                        << "/opt/kv/bin" << false;
        QTest::newRow("HOME is /") << none << "/opt/kv/bin" << false << false << ""
                                   << "/"
                                   << "/.config/kv7200" << true;
    }
    void choose()
    {
        QFETCH(QString, given);
        QFETCH(QString, programDir);
        QFETCH(bool, writable);
        QFETCH(bool, windows);
        QFETCH(QString, xdg);
        QFETCH(QString, home);
        QFETCH(QString, expected);
        QFETCH(bool, perUser);
        kv::SettingsDirInputs in;
        if (!given.isNull())
            in.given = given.toStdString();
        in.programDir = programDir.toStdString();
        in.programDirWritable = writable;
        in.windows = windows;
        in.xdgConfigHome = xdg.toStdString();
        in.home = home.toStdString();
        in.systemProgramDirs = strings({"/usr/bin", "/usr/local/bin", "/opt/kv/bin"});
        const kv::SettingsDirChoice choice = kv::chooseSettingsDir(in);
        QCOMPARE(QString::fromStdString(choice.dir), expected);
        QCOMPARE(choice.perUser, perUser);
    }
    // Windows: beside the program when it may write there (the portable ZIP),
    // else %APPDATA%\kv7200 (an installed copy under Program Files).
    void chooseWindows_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("appData");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("perUser");
        const QString none;
        const QString roaming = QStringLiteral("C:\\Users\\张工\\AppData\\Roaming");
        QTest::newRow("portable") << none << true << roaming << "C:\\Program Files\\KV7200" << false;
        QTest::newRow("installed") << none << false << roaming << roaming + "\\kv7200" << true;
        QTest::newRow("trailing backslash")
            << none << false << roaming + "\\" << roaming + "\\kv7200" << true;
        QTest::newRow("no APPDATA") << none << false << ""
                                    << "C:\\Program Files\\KV7200" << false;
        QTest::newRow("given wins") << "D:\\kv" << false << roaming << "D:\\kv" << false;
    }
    void chooseWindows()
    {
        QFETCH(QString, given);
        QFETCH(bool, writable);
        QFETCH(QString, appData);
        QFETCH(QString, expected);
        QFETCH(bool, perUser);
        kv::SettingsDirInputs in;
        if (!given.isNull())
            in.given = given.toStdString();
        in.programDir = "C:\\Program Files\\KV7200";
        in.programDirWritable = writable;
        in.windows = true;
        in.appData = appData.toStdString();
        in.home = "/home/ann"; // never used on Windows
        in.xdgConfigHome = "/tmp/cfg";
        const kv::SettingsDirChoice choice = kv::chooseSettingsDir(in);
        QCOMPARE(QString::fromStdString(choice.dir), expected);
        QCOMPARE(choice.perUser, perUser);
    }
};

QTEST_APPLESS_MAIN(TestSettingsDir)
#include "test_settingsdir.moc"
