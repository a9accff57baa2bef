// The serial port as the handlers rely on it, against a pseudo-terminal.
#include "FakeModule.h"
#include "LinkTestHelpers.h"
#include "serial/SerialPort.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using kvlink::PortResolver;
using kvlink::SerialPort;
using kvtest::FakeModule;
using linktest::bytesOf;

namespace
{

constexpr int kPort = 3;

QByteArray qbytesOf(const char* hex)
{
    return QByteArray::fromHex(hex);
}

PortResolver resolverFor(const QString& device)
{
    PortResolver r;
    r.map(kPort, device);
    return r;
}

// A port on COM3 wired to a fake module.
struct Bench {
    FakeModule fake;
    SerialPort port{resolverFor(fake.path())};
    Bench() { port.setCommPort(kPort); }
};

} // namespace

class TestSerialPort : public QObject
{
    Q_OBJECT

  private slots:
    void openFailsForMissingDevice()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString missing = dir.filePath(QStringLiteral("no-such-tty"));
        SerialPort port(resolverFor(missing));
        QVERIFY(port.setCommPort(kPort));
        QCOMPARE(port.deviceName(), missing);
        QVERIFY(!port.open());
        QVERIFY(!port.portOpen());
        QVERIFY2(port.errorString().contains(missing), qPrintable(port.errorString()));
    }

    void openFailsWhileHeldByAnotherPort()
    {
        Bench bench;
        QVERIFY2(bench.port.open(), qPrintable(bench.port.errorString()));
        SerialPort second(resolverFor(bench.fake.path()));
        QVERIFY(second.setCommPort(kPort));
        QVERIFY(!second.open());
        QVERIFY(!second.portOpen());
        QVERIFY(!second.errorString().isEmpty());
        QVERIFY(bench.port.portOpen());

        bench.port.close();
        QVERIFY2(second.open(), qPrintable(second.errorString()));
    }

    void openUsesSettingsBaud()
    {
        Bench bench;
        QVERIFY(bench.port.setSettings(QStringLiteral("19200,N,8,1")));
        QVERIFY(bench.port.open());
        QCOMPARE(bench.fake.slaveBaud(), 19200);
        QVERIFY(bench.port.setSettings(QStringLiteral("4800,N,8,1")));
        QCOMPARE(bench.fake.slaveBaud(), 4800);
        QCOMPARE(bench.port.qport().dataBits(), QSerialPort::Data8);
        QCOMPARE(bench.port.qport().parity(), QSerialPort::NoParity);
        QCOMPARE(bench.port.qport().stopBits(), QSerialPort::OneStop);
        QCOMPARE(bench.port.qport().flowControl(), QSerialPort::NoFlowControl);
    }

    void setCommPort_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("COM1") << 1 << true;
        QTest::newRow("COM25") << 25 << true;
        QTest::newRow("zero") << 0 << false;
        QTest::newRow("negative") << -1 << false;
    }

    void setCommPort()
    {
        QFETCH(int, n);
        QFETCH(bool, accepted);
        SerialPort port;
        QVERIFY(port.setCommPort(7));
        QCOMPARE(port.setCommPort(n), accepted);
        QCOMPARE(port.commPort(), accepted ? n : 7);
    }

    void setCommPortRefusedWhileOpen()
    {
        Bench bench;
        QVERIFY(bench.port.open());
        QVERIFY(!bench.port.setCommPort(5));
        QCOMPARE(bench.port.commPort(), kPort);
        bench.port.close();
        QVERIFY(bench.port.setCommPort(5));
    }

    void setSettings_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("baud"); // 0: refused
        QTest::newRow("9600") << "9600,N,8,1" << 9600;
        QTest::newRow("115200") << "115200,N,8,1" << 115200;
        QTest::newRow("lower-case n") << "19200,n,8,1" << 19200;
        QTest::newRow("blanks") << " 4800 , N , 8 , 1 " << 4800;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("rate only") << "9600" << 0;
        QTest::newRow("even parity") << "9600,E,8,1" << 0;
        QTest::newRow("7 data bits") << "9600,N,7,1" << 0;
        QTest::newRow("2 stop bits") << "9600,N,8,2" << 0;
        QTest::newRow("zero rate") << "0,N,8,1" << 0;
        QTest::newRow("negative rate") << "-9600,N,8,1" << 0;
        QTest::newRow("not a number") << "fast,N,8,1" << 0;
        QTest::newRow("tab and line end") << "\t9600,n,8,1\n" << 9600;
        QTest::newRow("nine digits") << "123456789,N,8,1" << 123456789;
        QTest::newRow("ten digits") << "1234567890,N,8,1" << 0;
        QTest::newRow("twenty digits") << "33333333333333333333,N,8,1" << 0;
        QTest::newRow("blank inside the rate") << "96 00,N,8,1" << 0;
        QTest::newRow("a fifth part") << "9600,N,8,1,0" << 0;
        QTest::newRow("semicolons") << "9600;N;8;1" << 0;
        QTest::newRow("full-width digits") << QString::fromUtf8("\uff19\uff16\uff10\uff10,N,8,1") << 0;
    }

    void setSettings()
    {
        QFETCH(QString, settings);
        QFETCH(int, baud);
        SerialPort port;
        QVERIFY(port.setSettings(QStringLiteral("2400,N,8,1")));
        QCOMPARE(port.setSettings(settings), baud != 0);
        QCOMPARE(port.baudRate(), baud != 0 ? baud : 2400);
        if (baud == 0)
            QCOMPARE(port.settings(), QStringLiteral("2400,N,8,1"));
    }

    void receiveEventAtThreshold_data()
    {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<int>("eventsAfterFirst");
        QTest::addColumn<int>("eventsAfterSecond");

        QTest::newRow("reached by the second piece")
            << 7 << qbytesOf("010302") << qbytesOf("00017984") << 0 << 1;
        QTest::newRow("reached exactly by the first") << 3 << qbytesOf("010302") << qbytesOf("00") << 1 << 2;
        QTest::newRow("never reached") << 9 << qbytesOf("010302") << qbytesOf("0001") << 0 << 0;
        QTest::newRow("threshold 1") << 1 << qbytesOf("01") << qbytesOf("03") << 1 << 2;
        QTest::newRow("threshold 0 raises nothing")
            << 0 << qbytesOf("010302") << qbytesOf("00017984") << 0 << 0;
    }

    void receiveEventAtThreshold()
    {
        QFETCH(int, threshold);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(int, eventsAfterFirst);
        QFETCH(int, eventsAfterSecond);

        Bench bench;
        QVERIFY(bench.port.open());
        bench.port.setRThreshold(threshold);
        QList<int> events;
        connect(&bench.port, &SerialPort::onComm, this, [&](int e) { events << e; });

        bench.fake.send({first.begin(), first.end()});
        QTRY_COMPARE(bench.port.inBufferCount(), int(first.size()));
        QCOMPARE(events.size(), eventsAfterFirst);

        bench.fake.send({second.begin(), second.end()});
        QTRY_COMPARE(bench.port.inBufferCount(), int(first.size() + second.size()));
        QCOMPARE(events.size(), eventsAfterSecond);
        for (int e : std::as_const(events))
            QCOMPARE(e, kvlink::kCommEvReceive);
    }

    void thresholdSetOverWaitingBytesRaisesLater()
    {
        Bench bench;
        QVERIFY(bench.port.open());
        int events = 0;
        connect(&bench.port, &SerialPort::onComm, this, [&] { ++events; });
        bench.fake.send(bytesOf("0103020001"));
        QTRY_COMPARE(bench.port.inBufferCount(), 5);

        bench.port.setRThreshold(4);
        QCOMPARE(events, 0); // not in the middle of the caller's steps
        QTRY_COMPARE(events, 1);

        // A threshold above what waits raises nothing.
        bench.port.setRThreshold(6);
        QTest::qWait(50);
        QCOMPARE(events, 1);
    }

    void receiveEventIsNeverNested()
    {
        Bench bench;
        QVERIFY(bench.port.open());
        bench.port.setRThreshold(2);
        int depth = 0;
        int maxDepth = 0;
        int events = 0;
        connect(&bench.port, &SerialPort::onComm, this, [&] {
            ++events;
            maxDepth = std::max(maxDepth, ++depth);
            if (events == 1) {
                // A handler that pumps events while more bytes come in.
                bench.fake.send(bytesOf("0304"));
                QTRY_COMPARE(bench.port.inBufferCount(), 4);
            }
            --depth;
        });
        bench.fake.send(bytesOf("0102"));
        QTRY_COMPARE(events, 2); // the bytes that came during the first are announced after it
        QCOMPARE(maxDepth, 1);
    }

    void input_data()
    {
        QTest::addColumn<int>("inputLen");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("left");
        QTest::newRow("all when 0") << 0 << qbytesOf("0102030405060708") << 0;
        QTest::newRow("at most InputLen") << 3 << qbytesOf("010203") << 5;
        QTest::newRow("InputLen above waiting") << 20 << qbytesOf("0102030405060708") << 0;
    }

    void input()
    {
        QFETCH(int, inputLen);
        QFETCH(QByteArray, expected);
        QFETCH(int, left);
        Bench bench;
        QVERIFY(bench.port.open());
        bench.fake.send(bytesOf("0102030405060708"));
        QTRY_COMPARE(bench.port.inBufferCount(), 8);
        bench.port.setInputLen(inputLen);
        QCOMPARE(bench.port.input(), expected);
        QCOMPARE(bench.port.inBufferCount(), left);
    }

    void clearInBufferDropsWaitingBytes()
    {
        Bench bench;
        QVERIFY(bench.port.open());
        bench.fake.send(bytesOf("AABBCC"));
        QTRY_COMPARE(bench.port.inBufferCount(), 3);
        bench.port.clearInBuffer();
        QCOMPARE(bench.port.inBufferCount(), 0);
        QVERIFY(bench.port.input().isEmpty());

        bench.fake.send(bytesOf("0102"));
        QTRY_COMPARE(bench.port.inBufferCount(), 2);
        QCOMPARE(bench.port.input(), qbytesOf("0102"));
    }

    void outputSendsBytesInOrder()
    {
        Bench bench;
        QVERIFY(bench.port.open());
        bench.port.output(qbytesOf("0103000000"));
        bench.port.output(qbytesOf("01840A"));
        QVERIFY(bench.fake.waitForBytes(8));
        QCOMPARE(bench.fake.received(), bytesOf("010300000001840A"));
    }

    void closedPortWritesAndHoldsNothing()
    {
        Bench bench;
        bench.port.output(qbytesOf("FFFF"));
        QCOMPARE(bench.port.inBufferCount(), 0);
        QVERIFY(bench.port.input().isEmpty());

        // Whatever reaches the module after opening is all it ever got.
        QVERIFY(bench.port.open());
        bench.port.output(qbytesOf("01"));
        QVERIFY(bench.fake.waitForBytes(1));
        QTest::qWait(20);
        QCOMPARE(bench.fake.received(), bytesOf("01"));
    }

    void unplugWhileOpenClosesOnce()
    {
        Bench bench;
        QVERIFY(bench.port.open());
        bench.port.setRThreshold(1);
        QSignalSpy lost(&bench.port, &SerialPort::portLost);
        QSignalSpy errors(&bench.port.qport(), &QSerialPort::errorOccurred);
        QSignalSpy events(&bench.port, &SerialPort::onComm);

        bench.fake.unplug();
        QTRY_VERIFY(!bench.port.portOpen());
        QCOMPARE(lost.size(), 1);
        QVERIFY(!lost.at(0).at(0).toString().isEmpty());

        // A hung-up port left open raises an error on every event-loop turn.
        QTest::qWait(100);
        QCOMPARE(lost.size(), 1);
        QVERIFY2(errors.size() <= 3, qPrintable(QString::number(errors.size())));
        QCOMPARE(events.size(), 0);
        // (Not reopened here: the freed pseudo-terminal number may already
        // belong to another test process.)
    }

    void unplugWhileClosedIsSilent()
    {
        Bench bench;
        QVERIFY(bench.port.open());
        bench.port.close();
        QSignalSpy lost(&bench.port, &SerialPort::portLost);
        bench.fake.unplug();
        QTest::qWait(50);
        QCOMPARE(lost.size(), 0);
        QVERIFY(!bench.port.portOpen());
    }

    void writeAfterUnplugIsHarmless()
    {
        Bench bench;
        QVERIFY(bench.port.open());
        QSignalSpy lost(&bench.port, &SerialPort::portLost);
        bench.fake.unplug();
        bench.port.output(qbytesOf("010300000001840A"));
        QTRY_VERIFY(!bench.port.portOpen());
        QTest::qWait(50);
        QCOMPARE(lost.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSerialPort)
#include "test_serialport.moc"
