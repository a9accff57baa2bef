// Start-up: the settings files into the state and the boxes, the stored baud
// rate and port selected, the port opened through the port list.
#include "FifoWatch.h"
#include "WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace kvtest;

class StartupTest : public QObject
{
    Q_OBJECT
  private slots:
    void presetsOpenPortFour()
    {
        WindowFixture f;
        auto& c = f.c();
        // These eight address and channel boxes share the preset 1.
        for (QLineEdit* box : {c.txtStationID, c.txtObjStationID, c.txtSta, c.txtDoADDress, c.txtInputAddid,
                               c.txtSearchAdd, c.txtChnId, c.txtObjChnid})
            QCOMPARE(box->text(), QStringLiteral("1"));
        QCOMPARE(c.txtMaxofSensor->text(), QStringLiteral("40"));
        QCOMPARE(c.txtDataLength->text(), QStringLiteral("40")); // not its preset "2"
        QCOMPARE(c.txtChnnelNum->text(), QStringLiteral("1"));
        QCOMPARE(c.txtModuleNum->text(), QStringLiteral("1"));
        // Both lists count from zero: COM4 is entry 3, and 9600 is entry 1 of the baud rates.
        QCOMPARE(c.Combo1->listIndex(), 3);
        QCOMPARE(c.Combo2->listIndex(), 1);
        QVERIFY(f.frm().MSComm1().portOpen());
        QCOMPARE(f.frm().MSComm1().commPort(), 4);
        QCOMPARE(f.frm().MSComm1().settings(), QStringLiteral("9600,N,8,1"));
        QVERIFY(f.state().CommReady);
        QCOMPARE(f.state().SensorsPerChannel, qint16(40));
        QVERIFY(f.dialogs().shown().isEmpty());
    }

    void storedValuesReachTheBoxes()
    {
        // The fields are address, channels, sensors per channel and modules. Four different
        // numbers make a swapped field show up.
        WindowFixture f({.modset = QByteArray("7,3,12,5\r\n")});
        auto& c = f.c();
        QCOMPARE(c.txtStationID->text(), QStringLiteral("7"));
        QCOMPARE(c.txtSearchAdd->text(), QStringLiteral("7"));
        QCOMPARE(c.txtChnnelNum->text(), QStringLiteral("3"));
        QCOMPARE(c.txtDataLength->text(), QStringLiteral("12"));
        QCOMPARE(c.txtModuleNum->text(), QStringLiteral("5"));
        // Only one channel sets the channel boxes.
        QCOMPARE(c.txtObjChnid->text(), QStringLiteral("1"));
        // The two-digit "01" tells this text from the "1" that a start with one channel leaves
        // here.
        QCOMPARE(c.txtChnId->text(), QStringLiteral("01"));
        QCOMPARE(f.state().ChannelCount, qint16(3));
    }

    // A rate without a list entry leaves nothing selected and the box showing 9600, yet the port
    // runs at the stored 2400. The last check asks the underlying port itself, not just the
    // settings string.
    void baudNotInTheList()
    {
        WindowFixture f({.comm = QByteArray("4,2400\r\n")});
        QCOMPARE(f.c().Combo2->listIndex(), -1);
        QCOMPARE(f.c().Combo2->shownText(), QStringLiteral("9600"));
        QCOMPARE(f.frm().MSComm1().settings(), QStringLiteral("2400,N,8,1"));
        QVERIFY(f.frm().MSComm1().portOpen());
        QCOMPARE(f.frm().MSComm1().qport().baudRate(), 2400);
    }

    // The fast lines are in the list and kept in comm.set.
    void fastRates_data()
    {
        QTest::addColumn<QByteArray>("comm");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("baud");
        QTest::newRow("38400") << QByteArray("4,38400\r\n") << 4 << 38400;
        QTest::newRow("57600") << QByteArray("4,57600\r\n") << 5 << 57600;
        QTest::newRow("115200") << QByteArray("4,115200\r\n") << 6 << 115200;
    }
    void fastRates()
    {
        QFETCH(QByteArray, comm);
        QFETCH(int, index);
        QFETCH(int, baud);
        WindowFixture f({.comm = comm});
        QCOMPARE(f.c().Combo2->listIndex(), index);
        QCOMPARE(f.c().Combo2->shownText(), QString::number(baud));
        QCOMPARE(f.state().BaudRate, qint32(baud));
        QVERIFY(f.frm().MSComm1().portOpen());
        QCOMPARE(f.frm().MSComm1().qport().baudRate(), baud);
        QVERIFY(f.dialogs().shown().isEmpty());
    }

    // A stored rate that cannot be used is said, not dropped without a word.
    void unusableRateIsSaid_data()
    {
        QTest::addColumn<QByteArray>("comm");
        QTest::addColumn<QString>("rate");
        QTest::newRow("0") << QByteArray("4,0\r\n") << "0";
        QTest::newRow("beyond 32 bits") << QByteArray("4,4294967296\r\n") << "4294967296";
        QTest::newRow("not a number") << QByteArray("4,fast\r\n") << "fast";
    }
    void unusableRateIsSaid()
    {
        QFETCH(QByteArray, comm);
        QFETCH(QString, rate);
        WindowFixture f({.comm = comm});
        QCOMPARE(f.dialogs().shown().size(), 1);
        QCOMPARE(f.dialogs().shown()[0].prompt,
                 QStringLiteral("comm.set中保存的波特率“%1”无法使用，本次按预设的COM4、9600波特启动；"
                                "请在“串口设置”中选择端口和波特率后点击“保存设置”")
                     .arg(rate));
        QCOMPARE(f.dialogs().shown()[0].style, 48);
        QCOMPARE(f.state().BaudRate, qint32(9600));
        QVERIFY(f.frm().MSComm1().portOpen());
        QCOMPARE(f.readFile(QStringLiteral("comm.set")), comm); // untouched until saved
    }

    void rateThePortRefusesIsSaid()
    {
        WindowFixture f({.comm = QByteArray("4,1500000000\r\n")});
        QCOMPARE(f.dialogs().shown().size(), 1);
        QVERIFY2(f.dialogs().shown()[0].prompt.startsWith(
                     QStringLiteral("comm.set中保存的波特率1500000000无法用于串口")),
                 qPrintable(f.dialogs().shown()[0].prompt));
        QVERIFY(f.frm().MSComm1().portOpen());
    }

    void portAboveTheList()
    {
        // The fake device sits on port 30 as well, so the port staying closed comes from the
        // missing list entry and not from a missing device.
        WindowFixture f({.comm = QByteArray("30,9600\r\n"), .fakePort = 30});
        QCOMPARE(f.c().Combo1->listIndex(), -1);
        QCOMPARE(f.c().Combo1->shownText(), QStringLiteral("COM4"));
        QVERIFY(!f.frm().MSComm1().portOpen());
        // Start-up still completes, and without a message, although no port is open.
        QVERIFY(f.state().CommReady);
        QVERIFY(f.dialogs().shown().isEmpty());
    }

    // Upper boundary of the port list: port 25 is entry 24 and still opens, unlike port 30 above.
    void lastPortOfTheList()
    {
        WindowFixture f({.comm = QByteArray("25,19200\r\n"), .fakePort = 25});
        QCOMPARE(f.c().Combo1->listIndex(), 24);
        QCOMPARE(f.c().Combo2->listIndex(), 3);
        QVERIFY(f.frm().MSComm1().portOpen());
    }

    void storedPortMissing()
    {
        // COM4 maps to nothing: the busy message, start-up goes on.
        WindowFixture f({.fakePort = 0});
        QCOMPARE(f.dialogs().shown().size(), 1);
        QCOMPARE(f.dialogs().shown()[0].prompt, QStringLiteral("所选的串行端口已被其他设备所使用!"));
        QCOMPARE(f.dialogs().shown()[0].style, 48);
        QCOMPARE(f.dialogs().shown()[0].title, QStringLiteral("系统信息"));
        QVERIFY(!f.frm().MSComm1().portOpen());
        QVERIFY(f.state().CommReady);
        // The failed opening does not undo the selection; COM4 stays chosen.
        QCOMPARE(f.c().Combo1->listIndex(), 3);
    }

    void unusableFilesGivePresets_data()
    {
        QTest::addColumn<QByteArray>("comm");
        QTest::addColumn<QByteArray>("modset");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
        QTest::newRow("short") << QByteArray("4") << QByteArray("1,1,40");
        QTest::newRow("letters") << QByteArray("COM4,9600\r\n") << QByteArray("a,b,c,d\r\n");
        QTest::newRow("beyond 16 and 32 bits")
            << QByteArray("4,4294967296\r\n") << QByteArray("1,1,40,40000\r\n");
        QTest::newRow("too many sensors") << QByteArray("0,9600\r\n") << QByteArray("1,1,161,1\r\n");
        QTest::newRow("too many channels") << QByteArray("-4,9600\r\n") << QByteArray("1,11,40,1\r\n");
        QTest::newRow("negative sensors") << QByteArray("4,9600 \r\n") << QByteArray("3,2,-1,1\r\n");
        QTest::newRow("text inside a field") << QByteArray("4 5,9600\r\n") << QByteArray("3,2 x,20,1\r\n");
    }
    void unusableFilesGivePresets()
    {
        QFETCH(QByteArray, comm);
        QFETCH(QByteArray, modset);
        WindowFixture f({.comm = comm, .modset = modset});
        QCOMPARE(f.state().CommPortNumber, qint16(4));
        QCOMPARE(f.state().BaudRate, qint32(9600));
        QCOMPARE(f.state().ChannelCount, qint16(1));
        QCOMPARE(f.state().SensorsPerChannel, qint16(40));
        QCOMPARE(f.c().txtMaxofSensor->text(), QStringLiteral("40"));
        QVERIFY(f.frm().MSComm1().portOpen());
        // The files stay as they were until the operator saves.
        QCOMPARE(f.readFile(QStringLiteral("comm.set")), comm);
        QCOMPARE(f.readFile(QStringLiteral("ModSet.set")), modset);
    }

    // comm.set or ModSet.set a FIFO: refused before the start could block on it.
    void specialFilesGivePresets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("comm.set") << QStringLiteral("comm.set");
        QTest::newRow("ModSet.set") << QStringLiteral("ModSet.set");
    }
    void specialFilesGivePresets()
    {
        QFETCH(QString, name);
        WindowFixture f({.comm = std::nullopt, .modset = std::nullopt, .load = false});
        const kvtest::FifoWatch fifo(f.filePath(name));
        QVERIFY(fifo.made());
        f.frm().Form_Load();
        QVERIFY(!fifo.blocked());
        QCOMPARE(f.state().CommPortNumber, qint16(4));
        QCOMPARE(f.state().SensorsPerChannel, qint16(40));
        QVERIFY(f.frm().MSComm1().portOpen());
    }

    void missingFilesGivePresetsAndAreNotCreated()
    {
        // nullopt means that no file exists, whereas the empty byte array of the "empty" row above
        // makes an empty file. Both lead to the presets.
        WindowFixture f({.comm = std::nullopt, .modset = std::nullopt});
        QVERIFY(f.frm().MSComm1().portOpen());
        QCOMPARE(f.state().SensorsPerChannel, qint16(40));
        QVERIFY(!QFile::exists(f.filePath(QStringLiteral("comm.set"))));
        QVERIFY(!QFile::exists(f.filePath(QStringLiteral("ModSet.set"))));
    }

    // Blanks around a field are skipped and text after the last field is
    // ignored; every value differs from the presets, so a fallback shows.
    void tolerantReading_data()
    {
        QTest::addColumn<QByteArray>("comm");
        QTest::addColumn<QByteArray>("modset");
        QTest::newRow("words after the last field")
            << QByteArray("4,19200 x") << QByteArray("2,2,20,3 modules");
        QTest::newRow("a line per field, blanks around")
            << QByteArray(" 4 \r\n 19200 trailing") << QByteArray("2\n2, 20 ,3,more,text\r\n");
        QTest::newRow("tab before a note")
            << QByteArray("4,19200\t# cabinet\r\n") << QByteArray("2,2,20,3\tx\r\n");
        // Saved by Windows' Notepad as UTF-8: a byte-order mark first.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "4,19200\r\n")
                                         << QByteArray("\xEF\xBB\xBF"
                                                       "2,2,20,3\r\n");
    }
    void tolerantReading()
    {
        QFETCH(QByteArray, comm);
        QFETCH(QByteArray, modset);
        WindowFixture f({.comm = comm, .modset = modset});
        QCOMPARE(f.state().CommPortNumber, qint16(4));
        QCOMPARE(f.state().BaudRate, qint32(19200));
        QCOMPARE(f.c().Combo2->listIndex(), 3);
        QCOMPARE(f.frm().MSComm1().qport().baudRate(), 19200);
        QCOMPARE(f.state().DeviceAddress, qint16(2));
        QCOMPARE(f.state().ChannelCount, qint16(2));
        QCOMPARE(f.state().SensorsPerChannel, qint16(20));
        QCOMPARE(f.state().ModuleCount, qint16(3));
        QCOMPARE(f.c().txtStationID->text(), QStringLiteral("2"));
    }

    // A save killed between naming its new file and putting it in place left
    // that file; the next start removes such leftovers beside the settings and
    // in txt/, and nothing else.
    void startRemovesWhatKilledSavesLeft()
    {
        // Loading is held back so that the leftovers exist before Form_Load looks for them.
        WindowFixture f({.load = false});
        // The txt directory has to exist before files can be written into it.
        QDir(f.dir()).mkpath(QStringLiteral("txt"));
        // A leftover has a leading dot, the target's name, ".kvsave-" and six characters.
        const QStringList gone{QStringLiteral(".comm.set.kvsave-Ab12Cd"),
                               QStringLiteral("txt/.ch1.txt.kvsave-x9Y8z7")};
        // Near misses that must survive: a finished file, a name without the leading dot, and one
        // with eight characters after ".kvsave-" instead of six.
        const QStringList kept{QStringLiteral("txt/ch1.txt"), QStringLiteral("txt/ch1.txt.kvsave-x9Y8z7"),
                               QStringLiteral(".comm.set.kvsave-long1234")};
        for (const QString& name : gone + kept)
            f.writeFile(name, "x");
        f.frm().Form_Load();
        for (const QString& name : gone)
            QVERIFY2(!QFile::exists(f.filePath(name)), qPrintable(name));
        for (const QString& name : kept)
            QVERIFY2(QFile::exists(f.filePath(name)), qPrintable(name));
    }

    // Values the window works with are used as stored, only what it cannot
    // lay out falls back to the presets.
    void storedAsIs_data()
    {
        // Zero sensors and zero channels are accepted, in contrast to -1 sensors, 161 sensors or
        // 11 channels, which fall back to the presets. An address of 300 is kept although it
        // exceeds one byte.
        QTest::addColumn<QByteArray>("modset");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("sensors");
        QTest::newRow("address 0") << QByteArray("0,2,20,1\r\n") << "0" << 2 << 20;
        QTest::newRow("address 300") << QByteArray("300,2,20,1\r\n") << "300" << 2 << 20;
        QTest::newRow("no sensors") << QByteArray("5,2,0,1\r\n") << "5" << 2 << 0;
        QTest::newRow("no channels") << QByteArray("5,0,20,1\r\n") << "5" << 0 << 20;
    }
    void storedAsIs()
    {
        QFETCH(QByteArray, modset);
        QFETCH(QString, address);
        QFETCH(int, channels);
        QFETCH(int, sensors);
        WindowFixture f({.modset = modset});
        QCOMPARE(f.c().txtDoADDress->text(), address);
        QCOMPARE(f.c().txtStationID->text(), address);
        QCOMPARE(f.state().ChannelCount, qint16(channels));
        QCOMPARE(f.c().txtChnnelNum->text(), QString::number(channels));
        QCOMPARE(f.state().SensorsPerChannel, qint16(sensors));
        QCOMPARE(f.c().txtMaxofSensor->text(), QString::number(sensors));
        // Unusual module values do not keep the port from opening, nor do they raise a message.
        QVERIFY(f.portOpen());
        QVERIFY(f.dialogs().shown().isEmpty());
    }
};

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
