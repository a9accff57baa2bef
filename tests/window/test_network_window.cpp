// The window with COM4 mapped to a network path in ports.map: the simulator
// serving RTU over TCP or Modbus TCP on a free loopback port. Readings and
// the pass as on a serial line, the port list saying what stands behind the
// entry, a failed connection naming host, port and reason without freezing
// the window, a dropped connection taken like an unplugged adapter, one that
// stops answering without closing, and pymodbus' Modbus TCP server.
#include "DelayProxy.h"
#include "WindowFixture.h"
#include "test_acq_support.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using kvtest::WindowFixture;

namespace
{

int freePort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

QString lostText(const QString& device)
{
    return QStringLiteral("串口COM4（%1）的设备已断开，循环读取和自动导入已停止。请检查连接，"
                          "设备恢复后点击“打开端口”重新打开")
        .arg(device);
}

// 循环 (Timer2) on channel 1 every 100 ms, until the static module's first value shows.
bool cycleChannel1(WindowFixture& f)
{
    f.c().txtTimerSet[0]->setText(QStringLiteral("100"));
    f.c().txtChannel->setText(QStringLiteral("1"));
    f.click(QStringLiteral("cmdOneM"));
    return QTest::qWaitFor([&] { return f.value(1, 0)->text() == QStringLiteral("16.01"); }, 2000);
}

} // namespace

class TestNetworkWindow : public QObject
{
    Q_OBJECT

  private slots:
    void readsOverTheNetwork_data()
    {
        QTest::addColumn<QString>("serve");
        QTest::addColumn<QString>("behind");
        QTest::newRow("RTU over TCP") << "--tcp"
                                      << "网络：RTU over TCP 127.0.0.1:";
        QTest::newRow("Modbus TCP") << "--modbus-tcp"
                                    << "网络：Modbus TCP 127.0.0.1:";
    }
    void readsOverTheNetwork()
    {
        QFETCH(QString, serve);
        QFETCH(QString, behind);
        WindowFixture f({.sim = QStringList{"--static", serve, "0"}});
        QVERIFY(f.portOpen());
        QVERIFY2(f.c().Combo1->toolTip().contains(behind), qPrintable(f.c().Combo1->toolTip()));
        QVERIFY(f.dialogs().shown().isEmpty());
        // One channel (单次), then every channel (单次 of the pass): the values of the static module.
        f.c().txtChannel->setText(QStringLiteral("2"));
        f.click(QStringLiteral("comDoOnce"));
        QTRY_COMPARE_WITH_TIMEOUT(f.value(2, 0)->text(), QStringLiteral("17.01"), 2000);
        QCOMPARE(f.value(2, 39)->text(), QStringLiteral("17.40"));
        QCOMPARE(f.lamp(), kvlink::Lamp::Connected);
        f.click(QStringLiteral("cmdOnceDo1"));
        QTRY_COMPARE_WITH_TIMEOUT(f.value(1, 0)->text(), QStringLiteral("16.01"), 3000);
        QCOMPARE(f.value(1, 39)->text(), QStringLiteral("16.40"));
    }

    // The rate list says, to the eye and to a screen reader, where the rate chosen does not reach the line.
    void theRateListSaysWhereItIsNotUsed_data()
    {
        QTest::addColumn<QStringList>("serve");
        QTest::addColumn<QString>("said");
        QTest::newRow("serial line") << QStringList{} << QString();
        QTest::newRow("RTU over TCP")
            << QStringList{"--tcp", "0"} << QStringLiteral("串口服务器（tcp://127.0.0.1:");
        QTest::newRow("Modbus TCP") << QStringList{"--modbus-tcp", "0"}
                                    << QStringLiteral("Modbus TCP网关（modbus-tcp://127.0.0.1:");
    }
    void theRateListSaysWhereItIsNotUsed()
    {
        QFETCH(QStringList, serve);
        QFETCH(QString, said);
        WindowFixture f({.sim = QStringList{"--static"} + serve});
        QVERIFY(f.portOpen());
        const QString tip = f.c().Combo2->toolTip();
        QCOMPARE(f.c().Combo2->accessibleDescription(), tip);
        if (said.isEmpty()) {
            QVERIFY2(tip.isEmpty(), qPrintable(tip));
            return;
        }
        QVERIFY2(tip.startsWith(said) &&
                     tip.endsWith(QStringLiteral("）按它自己设定的波特率驱动串口，这里选择的波特率不起作用")),
                 qPrintable(tip));
    }

    // Replies 450 ms behind their requests, a pass waiting 300 ms a channel:
    // the first channel teaches the path's time, and from then on every group
    // gets its own channel's values and nothing is filed under another.
    void aPassBehindASlowNetwork()
    {
        kvtest::SimProcess sim;
        QVERIFY(sim.start({"--static", "--tcp", "0"}));
        kvtest::DelayProxy proxy(sim.device().section(':', -1).toInt(), std::chrono::milliseconds(450));
        WindowFixture f({.modset = QByteArray("1,3,40,1\r\n"), .fakePort = 0, .load = false});
        f.writeFile(QStringLiteral("ports.map"),
                    QStringLiteral("COM4=tcp://127.0.0.1:%1\n").arg(proxy.port()).toUtf8());
        f.frm().Form_Load();
        QVERIFY(f.portOpen());
        for (int pass = 0; pass < 3; ++pass) {
            f.click(QStringLiteral("cmdOnceDo1"));
            for (int g = 1; g <= 3; ++g) {
                const QString first = f.value(g, 0)->text();
                // Its own channel's value, or none yet (the first pass's first channel).
                QVERIFY2(first == QString::number(15 + g + 0.01, 'f', 2) || pass == 0,
                         qPrintable(QStringLiteral("pass %1, group %2: %3").arg(pass).arg(g).arg(first)));
                QVERIFY2(
                    first == QString::number(15 + g + 0.01, 'f', 2) || first == QStringLiteral("0") ||
                        first.isEmpty(),
                    qPrintable(QStringLiteral("pass %1, group %2 shows %3").arg(pass).arg(g).arg(first)));
            }
        }
        QCOMPARE(f.value(3, 39)->text(), QStringLiteral("18.40"));
    }

    void readsFromPymodbus()
    {
#ifdef KV_PYMODBUS_SERVER
        // Unit 1 (the module's address), channel 2's 40 positions: 16.01 .. 16.40.
        QStringList args{KV_PYMODBUS_SERVER, "1", "2"};
        for (int i = 1; i <= 40; ++i)
            args << QString::number(1600 + i);
        QProcess pymodbus;
        pymodbus.start(KV_PYTHON3, args);
        QVERIFY(QTest::qWaitFor(
            [&] {
                pymodbus.waitForReadyRead(20);
                return pymodbus.canReadLine();
            },
            5000));
        const QString target = QString::fromUtf8(pymodbus.readLine()).trimmed();
        WindowFixture f({.fakePort = 0, .load = false});
        f.writeFile(QStringLiteral("ports.map"), QStringLiteral("COM4=%1\n").arg(target).toUtf8());
        f.frm().Form_Load();
        QVERIFY(f.portOpen());
        f.c().txtChannel->setText(QStringLiteral("2"));
        f.click(QStringLiteral("comDoOnce"));
        QTRY_COMPARE_WITH_TIMEOUT(f.value(2, 0)->text(), QStringLiteral("16.01"), 3000);
        QCOMPARE(f.value(2, 39)->text(), QStringLiteral("16.40"));
        QCOMPARE(f.lamp(), kvlink::Lamp::Connected);
        // A channel it does not hold: its exception reply is no values (the boxes
        // red and empty, the lamp yellow), and the next reading is its own.
        f.c().txtChannel->setText(QStringLiteral("1"));
        f.click(QStringLiteral("comDoOnce"));
        QTest::qWait(500);
        QVERIFY(acqtest::groupColoured(f, 1, 40, kvwin::kRed));
        QCOMPARE(f.value(1, 0)->text(), QString());
        QCOMPARE(f.lamp(), kvlink::Lamp::Yellow);
        f.c().txtChannel->setText(QStringLiteral("2"));
        f.click(QStringLiteral("comDoOnce"));
        QTRY_COMPARE_WITH_TIMEOUT(f.lamp(), kvlink::Lamp::Connected, 3000);
        QVERIFY(acqtest::groupColoured(f, 2, 40, kvwin::kBlack));
        QCOMPARE(f.value(2, 39)->text(), QStringLiteral("16.40"));
        pymodbus.kill();
        pymodbus.waitForFinished(3000);
#else
        QSKIP("needs python3-pymodbus (scripts/bootstrap.sh installs it)");
#endif
    }

    // The path holds every byte for a while and never closes: the cycle goes
    // on, showing no reply, the window stays alive, and the values come back after.
    void aPathThatStopsAnsweringShowsNoReply()
    {
        kvtest::SimProcess sim;
        QVERIFY(sim.start({"--static", "--tcp", "0"}));
        kvtest::DelayProxy proxy(sim.device().section(':', -1).toInt(), std::chrono::milliseconds(0));
        WindowFixture f({.fakePort = 0, .load = false});
        f.writeFile(QStringLiteral("ports.map"),
                    QStringLiteral("COM4=tcp://127.0.0.1:%1\n").arg(proxy.port()).toUtf8());
        f.frm().Form_Load();
        QVERIFY(f.portOpen());
        auto& c = f.c();
        QVERIFY(cycleChannel1(f));
        QTRY_COMPARE_WITH_TIMEOUT(f.lamp(), kvlink::Lamp::Connected, 2000);

        proxy.stall(kvtest::DelayProxy::Stall::Hold);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        // As a silent module on a serial line: the values stay, red, the lamp yellow.
        QTRY_VERIFY_WITH_TIMEOUT(acqtest::groupColoured(f, 1, 40, kvwin::kRed), 3000);
        QTest::qWait(1000);
        QVERIFY2(ticks >= 15, qPrintable(QStringLiteral("%1 ticks in the stall").arg(ticks)));
        QVERIFY(f.portOpen());
        QVERIFY(c.Timer2->isTicking());
        QVERIFY(acqtest::groupColoured(f, 1, 40, kvwin::kRed));
        QCOMPARE(f.value(1, 0)->text(), QStringLiteral("16.01"));
        QCOMPARE(f.lamp(), kvlink::Lamp::Yellow);
        QVERIFY(f.dialogs().shown().isEmpty());

        proxy.stall(kvtest::DelayProxy::Stall::None);
        QTRY_VERIFY_WITH_TIMEOUT(acqtest::groupColoured(f, 1, 40, kvwin::kBlack), 3000);
        QCOMPARE(f.value(1, 0)->text(), QStringLiteral("16.01"));
        QCOMPARE(f.value(1, 39)->text(), QStringLiteral("16.40"));
        QTRY_COMPARE_WITH_TIMEOUT(f.lamp(), kvlink::Lamp::Connected, 2000);
        QVERIFY(f.portOpen());
    }

    void aFailedConnectionSaysWhereAndWhy()
    {
        const int port = freePort();
        WindowFixture f({.fakePort = 0, .load = false});
        f.writeFile(QStringLiteral("ports.map"),
                    QStringLiteral("COM4=tcp://127.0.0.1:%1\n").arg(port).toUtf8());
        f.frm().Form_Load();
        QVERIFY(!f.portOpen());
        QCOMPARE(f.dialogs().shown().size(), 1);
        const QString said = f.dialogs().shown()[0].prompt;
        QVERIFY2(said.contains(QStringLiteral("127.0.0.1:%1").arg(port)) &&
                     said.contains(QStringLiteral("连接被拒绝")),
                 qPrintable(said));
        // A command while not connected sends nothing: the red lamp says so.
        f.click(QStringLiteral("cmdReadAdd"));
        QCOMPARE(f.lamp(), kvlink::Lamp::NotConnected);
    }

    void connectingKeepsTheWindowAlive()
    {
        // A listening socket whose queue is full: the connection is never taken up.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 0) == 0);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        const int port = ntohs(a.sin_port);
        QList<QTcpSocket*> fillers;
        for (int i = 0; i < 4; ++i) {
            fillers << new QTcpSocket(this);
            fillers.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
        }
        QTest::qWait(200);

        WindowFixture f({.fakePort = 0, .load = false});
        f.writeFile(QStringLiteral("ports.map"),
                    QStringLiteral("COM4=tcp://127.0.0.1:%1\n").arg(port).toUtf8());
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(100);
        QElapsedTimer took;
        took.start();
        f.frm().Form_Load(); // selects COM4, which connects
        QVERIFY(!f.portOpen());
        QVERIFY2(took.elapsed() < 6000, "given up within a few seconds");
        QVERIFY2(ticks >= 10,
                 qPrintable(QStringLiteral("the event loop ran %1 ticks while connecting").arg(ticks)));
        QCOMPARE(f.dialogs().shown().size(), 1);
        QVERIFY2(f.dialogs().shown()[0].prompt.contains(QStringLiteral("连接超时")),
                 qPrintable(f.dialogs().shown()[0].prompt));
        qDeleteAll(fillers);
        ::close(fd);
    }

    void aDroppedConnectionIsAnUnpluggedAdapter()
    {
        const int port = freePort();
        const QStringList args{"--static", "--tcp", QString::number(port)};
        WindowFixture f({.sim = args});
        QVERIFY(f.portOpen());
        auto& c = f.c();
        QVERIFY(cycleChannel1(f));
        f.sim().stop(); // the server goes while the cycle runs
        QTRY_VERIFY_WITH_TIMEOUT(!f.portOpen(), 3000);
        QVERIFY(!c.Timer2->isTicking());
        QCOMPARE(f.lamp(), kvlink::Lamp::NotConnected);
        QCOMPARE(c.txtState->toPlainText(), lostText(QStringLiteral("tcp://127.0.0.1:%1").arg(port)));

        // The server is back: "打开端口" connects again and the readings come.
        kvtest::SimProcess again;
        QVERIFY(again.start(args));
        f.click(QStringLiteral("cmdOpenComm"));
        QVERIFY(f.portOpen());
        f.click(QStringLiteral("comDoOnce"));
        QTRY_COMPARE_WITH_TIMEOUT(f.value(1, 0)->text(), QStringLiteral("16.01"), 2000);
        QCOMPARE(f.lamp(), kvlink::Lamp::Connected);
    }
};

QTEST_MAIN(TestNetworkWindow)
#include "test_network_window.moc"
