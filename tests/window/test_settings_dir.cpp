// Settings of an installed program: with a program directory that cannot be
// written (and no --config-dir) the window saves to ~/.config/kv7200 (as
// $XDG_CONFIG_HOME says), makes it on the first save, and reads it back at
// the next start; a portable copy and --config-dir keep their directories.
#include "FakeModule.h"
#include "RecordingDialogs.h"
#include "app/frmMain.h"
#include "settings/DefaultSettingsDir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace kvtest;

namespace
{
enum class Writable { No, Yes, RealReadOnly };

QByteArray fileIn(const QString& dir, const QString& name)
{
    QFile f(QDir(dir).filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Started {
    RecordingDialogs dialogs;
    std::unique_ptr<kvwin::frmMain> frm;
    explicit Started(const QString& dir) : frm(std::make_unique<kvwin::frmMain>(dir, dialogs))
    {
        frm->Form_Load();
        dialogs.clear();
    }
    kvwin::Controls& c() { return frm->controls(); }
};
} // namespace

Q_DECLARE_METATYPE(Writable)

class SettingsDirTest : public QObject
{
    Q_OBJECT
  private slots:
    void saveAndRestart_data()
    {
        QTest::addColumn<Writable>("writable");
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("where"); // user, program or given
        QTest::newRow("installed") << Writable::No << false << "user";
        QTest::newRow("installed, real check") << Writable::RealReadOnly << false << "user";
        QTest::newRow("portable copy") << Writable::Yes << false << "program";
        QTest::newRow("--config-dir") << Writable::No << true << "given";
    }
    void saveAndRestart()
    {
        QFETCH(Writable, writable);
        QFETCH(bool, given);
        QFETCH(QString, where);
        if (writable == Writable::RealReadOnly && geteuid() == 0)
            QSKIP("root may write a read-only directory; the injected check covers this as root");

        QTemporaryDir tmp;
        const QString program = tmp.filePath(QStringLiteral("bin"));
        const QString userDir = tmp.filePath(QStringLiteral("xdg/kv7200"));
        const QString givenDir = tmp.filePath(QStringLiteral("given"));
        QVERIFY(QDir().mkpath(program));
        qputenv("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("xdg")).toUtf8());
        qputenv("HOME", tmp.filePath(QStringLiteral("home")).toUtf8());

        QStringList asked;
        kvlink::WritableCheck check = [&](const QString& d) {
            asked << d;
            return writable == Writable::Yes;
        };
        if (writable == Writable::RealReadOnly) {
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
            check = kvlink::directoryWritable;
        }
        const auto choose = [&] { return kvlink::settingsDir(given ? givenDir : QString(), program, check); };

        const QString dir = choose();
        const QString expected = where == "user" ? userDir : where == "given" ? givenDir : program;
        QCOMPARE(dir, expected);
        if (writable != Writable::RealReadOnly)
            QCOMPARE(asked, given ? QStringList() : QStringList{program});

        {
            Started first(dir);
            QVERIFY2(!QFileInfo::exists(userDir),
                     "the per-user directory is made by the first save, not at start");
            QCOMPARE(first.c().txtDoADDress->text(), QStringLiteral("1"));
            first.c().txtDoADDress->setText(QStringLiteral("7"));
            first.c().txtChnnelNum->setText(QStringLiteral("3"));
            first.c().txtMaxofSensor->setText(QStringLiteral("20"));
            first.c().txtModuleNum->setText(QStringLiteral("2"));
            first.c().cmdSaveSet->click();
            QCOMPARE(first.dialogs.prompts(), QStringList{QStringLiteral("设备初始设置保存成功")});
            QCOMPARE(fileIn(expected, QStringLiteral("ModSet.set")), QByteArray("7,3,20,2\r\n"));

            // The serial-number file dialogs open in the same directory.
            first.c().cmdOpenFile->click();
            QCOMPARE(first.dialogs.fileDialogs().size(), 1);
            QCOMPARE(first.dialogs.fileDialogs().first().request.initDir, expected + QStringLiteral("/txt/"));
        }

        // The next start reads the module settings and ports.map from there
        // and saves the port settings there too.
        FakeModule module;
        QFile map(QDir(expected).filePath(QStringLiteral("ports.map")));
        QVERIFY(map.open(QIODevice::WriteOnly));
        map.write(QStringLiteral("COM4=%1\n").arg(module.path()).toUtf8());
        map.close();
        QCOMPARE(choose(), dir);
        {
            Started second(dir);
            QCOMPARE(second.c().txtDoADDress->text(), QStringLiteral("7"));
            QCOMPARE(second.c().txtChnnelNum->text(), QStringLiteral("3"));
            QCOMPARE(second.c().txtMaxofSensor->text(), QStringLiteral("20"));
            QCOMPARE(second.c().txtModuleNum->text(), QStringLiteral("2"));
            QCOMPARE(int(second.frm->state().ChannelCount), 3);
            QVERIFY2(second.frm->MSComm1().portOpen(), "COM4 through the per-directory ports.map");
            auto* rates = second.c().Combo2;
            const int at = rates->findText(QStringLiteral("19200"));
            QVERIFY(at >= 0);
            rates->setListIndex(at);
            second.c().cmdCom->click();
            QCOMPARE(second.dialogs.prompts(), QStringList{QStringLiteral("串口设置保存成功")});
            QCOMPARE(fileIn(expected, QStringLiteral("comm.set")), QByteArray("4,19200\r\n"));
        }
        {
            Started third(choose());
            QCOMPARE(third.c().Combo2->shownText(), QStringLiteral("19200"));
            QCOMPARE(int(third.frm->state().BaudRate), 19200);
        }

        if (where != "program") {
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QCOMPARE(QDir(program).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        }
        if (where != "user")
            QVERIFY(!QFileInfo::exists(userDir));
    }
};

QTEST_MAIN(SettingsDirTest)
#include "test_settings_dir.moc"
