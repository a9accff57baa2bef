// "保存设置" of the module settings: the checks in order, their messages,
// rounding down, and a file that cannot be written.
#include "WindowFixture.h"

#include <QFile>
#include <QLabel>
#include <QTest>

using namespace kvtest;

namespace
{
const QString kChannelMsg = QStringLiteral("模块通道数最大为1，最大为10，请检查后再保存");
const QString kAddressMsg = QStringLiteral("设备地址最小值为1，最大为250，请检查后再保存");
const QString kSensorMsg = QStringLiteral("一个通道最多接传感器数为160，最少为1，请检查后再保存");
const QString kSaved = QStringLiteral("设备初始设置保存成功");
} // namespace

class SettingsSaveTest : public QObject
{
    Q_OBJECT
  private slots:
    void save_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("channels");
        QTest::addColumn<QString>("sensors");
        QTest::addColumn<QString>("modules");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QByteArray>("file"); // empty: unchanged
        const QByteArray old("1,1,40,1\r\n");
        QTest::newRow("presets") << "1"
                                 << "1"
                                 << "40"
                                 << "1" << QStringList{kSaved} << old;
        QTest::newRow("0 channels") << "1"
                                    << "0"
                                    << "40"
                                    << "1" << QStringList{kChannelMsg} << QByteArray();
        QTest::newRow("11 channels, address 0")
            << "0"
            << "11"
            << "40"
            << "1" << QStringList{kChannelMsg, kAddressMsg} << QByteArray();
        QTest::newRow("all three") << "251"
                                   << "11"
                                   << "0"
                                   << "1" << QStringList{kChannelMsg, kAddressMsg, kSensorMsg}
                                   << QByteArray();
        QTest::newRow("address 250") << "250"
                                     << "10"
                                     << "160"
                                     << "1" << QStringList{kSaved} << QByteArray("250,10,160,1\r\n");
        QTest::newRow("160.9 sensors") << "1"
                                       << "1"
                                       << "160.9"
                                       << "1" << QStringList{kSensorMsg} << QByteArray();
        QTest::newRow("1.5 sensors") << "1"
                                     << "1"
                                     << "1.5"
                                     << "1" << QStringList{kSaved} << QByteArray("1,1,1,1\r\n");
        QTest::newRow("module 2.7") << "1"
                                    << "1"
                                    << "40"
                                    << "2.7" << QStringList{kSaved} << QByteArray("1,1,40,2\r\n");
        QTest::newRow("module -0.5") << "1"
                                     << "1"
                                     << "40"
                                     << "-0.5" << QStringList{kSaved} << QByteArray("1,1,40,-1\r\n");
        QTest::newRow("address 2.9, 3.5 channels")
            << "2.9"
            << "3.5"
            << "40"
            << "1" << QStringList{kSaved} << QByteArray("2,3,40,1\r\n");
        QTest::newRow("letters in address") << "x"
                                            << "1"
                                            << "40"
                                            << "1" << QStringList{kAddressMsg} << QByteArray();
        QTest::newRow("empty sensors") << "1"
                                       << "1"
                                       << ""
                                       << "1" << QStringList{kSensorMsg} << QByteArray();
    }
    void save()
    {
        QFETCH(QString, address);
        QFETCH(QString, channels);
        QFETCH(QString, sensors);
        QFETCH(QString, modules);
        QFETCH(QStringList, messages);
        QFETCH(QByteArray, file);
        WindowFixture f({.fakePort = 0});
        f.dialogs().clear();
        f.c().txtDoADDress->setText(address);
        f.c().txtChnnelNum->setText(channels);
        f.c().txtMaxofSensor->setText(sensors);
        f.c().txtModuleNum->setText(modules);
        f.click(QStringLiteral("cmdSaveSet"));
        QCOMPARE(f.dialogs().prompts(), messages);
        QCOMPARE(f.readFile(QStringLiteral("ModSet.set")),
                 file.isEmpty() ? QByteArray("1,1,40,1\r\n") : file);
        if (messages == QStringList{kSaved})
            QCOMPARE(f.dialogs().shown()[0].title, QStringLiteral("系统提示"));
        // Saving changes nothing of the running window.
        QCOMPARE(f.state().SensorsPerChannel, qint16(40));
        QCOMPARE(f.state().ChannelCount, qint16(1));
    }

    // Beside "保存设置" the window says that these settings wait for the next
    // start, and after a save that changed them, what this run still uses.
    void nextStartIsSaidBesideTheButton()
    {
        WindowFixture f({.fakePort = 0});
        auto* note = f.find<QLabel>(QStringLiteral("lblSaveSetNote"));
        QVERIFY(note);
        const QString next =
            QStringLiteral("保存的默认地址、通道数、每通道传感器数和模块总数在下次启动软件时生效");
        QCOMPARE(note->text(), next);
        QCOMPARE(f.c().cmdSaveSet->accessibleDescription(), next);
        // On the button's row, right of it, inside the frame.
        const QRect button = f.c().cmdSaveSet->geometry();
        QCOMPARE(note->parentWidget(), f.c().cmdSaveSet->parentWidget());
        QVERIFY(note->geometry().left() > button.right());
        QVERIFY(note->geometry().intersects(QRect(0, button.top(), 100000, button.height())));
        QVERIFY(note->parentWidget()->rect().contains(note->geometry()));

        f.c().txtChnnelNum->setText(QStringLiteral("4"));
        f.click(QStringLiteral("cmdSaveSet"));
        QCOMPARE(note->text(), QStringLiteral("已保存，下次启动软件时生效；本次运行仍为：地址1，1个通道，"
                                              "每通道40个传感器，模块总数1"));
        // Saved back to what runs: nothing waits any more.
        f.c().txtChnnelNum->setText(QStringLiteral("1"));
        f.click(QStringLiteral("cmdSaveSet"));
        QCOMPARE(note->text(), next);
    }

    void moduleCountBeyond16BitsIsRefused()
    {
        WindowFixture f({.fakePort = 0});
        f.dialogs().clear();
        f.c().txtModuleNum->setText(QStringLiteral("40000"));
        f.click(QStringLiteral("cmdSaveSet"));
        QCOMPARE(f.dialogs().shown().size(), 1);
        QVERIFY(f.dialogs().shown()[0].prompt != kSaved);
        QCOMPARE(f.readFile(QStringLiteral("ModSet.set")), QByteArray("1,1,40,1\r\n"));
    }

    void unwritableFileIsReported()
    {
        WindowFixture f({.fakePort = 0});
        f.dialogs().clear();
        // A directory in the file's place cannot be replaced by a file.
        QFile::remove(f.filePath(QStringLiteral("ModSet.set")));
        QVERIFY(QDir(f.dir()).mkdir(QStringLiteral("ModSet.set")));
        f.click(QStringLiteral("cmdSaveSet"));
        QCOMPARE(f.dialogs().shown().size(), 1);
        QVERIFY(f.dialogs().shown()[0].prompt.startsWith(QStringLiteral("设备初始设置保存失败")));
        QCOMPARE(f.dialogs().shown()[0].style, 48);
    }
};

QTEST_MAIN(SettingsSaveTest)
#include "test_settings_save.moc"
