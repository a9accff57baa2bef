// kv7200 with the module reached over the network, against real peers on
// free loopback ports, each started and stopped here: the simulator serving
// RTU over TCP and Modbus TCP itself, Debian's ser2net in front of the
// simulator's pseudo-terminal (raw TCP and RFC 2217), and a Modbus TCP
// gateway on libmodbus, pymodbus' Modbus TCP server for function 03. Faults: nothing listening, a connection
// that is never taken up, a server that takes it and never answers, a server killed and started again during
// a cycle, a proxy that delays every reply, and a path that stops answering without closing.
#include "test_cli_support.h"

#include "DelayProxy.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace clitest;

namespace
{

// A port nobody listens on right now.
int freePort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

// A program of the test that prints what to connect to on its first line.
class Peer
{
  public:
    ~Peer() { stop(); }
    bool start(const QString& program, const QStringList& args)
    {
        m_proc.setProgram(program);
        m_proc.setArguments(args);
        m_proc.start();
        if (!m_proc.waitForStarted(5000))
            return false;
        const auto end = Clock::now() + 5s;
        while (!m_proc.canReadLine() && Clock::now() < end)
            m_proc.waitForReadyRead(50);
        m_first = QString::fromUtf8(m_proc.readLine()).trimmed();
        return !m_first.isEmpty();
    }
    // Started without a first line: ready once its port takes connections.
    bool startListening(const QString& program, const QStringList& args, int port)
    {
        m_proc.start(program, args);
        if (!m_proc.waitForStarted(5000))
            return false;
        return QTest::qWaitFor(
            [&] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, quint16(port));
                return s.waitForConnected(200);
            },
            5000);
    }
    void stop(bool hard = false)
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        hard ? m_proc.kill() : m_proc.terminate();
        if (!m_proc.waitForFinished(3000)) {
            m_proc.kill();
            m_proc.waitForFinished(3000);
        }
    }
    [[nodiscard]] const QString& first() const { return m_first; }

  private:
    QProcess m_proc;
    QString m_first;
};

// A listening socket that nobody accepts from: with a backlog of one, the
// first connection waits in the queue unanswered and later ones are not taken up.
class Unanswered
{
  public:
    Unanswered()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 0) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~Unanswered()
    {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_fd);
    }
    // Fills the queue, so a further connection is never completed.
    void fill()
    {
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(quint16(m_port));
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            m_fillers.push_back(fd);
        }
        QTest::qWait(200);
    }
    [[nodiscard]] int port() const { return m_port; }

  private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

QString ser2netConfig(const QString& accepter, const QString& device)
{
    // '#' ends a line in ser2net's -Y strings.
    return QStringLiteral(
               "connection: &kv#  accepter: %1#  connector: serialdev,%2,9600n81,local#  options:#    "
               "kickolduser: true")
        .arg(accepter, device);
}

// ser2net as an RFC 2217 server for `device` on a free port: the name to
// give the tool, empty when it did not start.
QString startRfc2217(Peer& ser2net, const QTemporaryDir& dir, const QString& device)
{
    const int port = freePort();
    if (!ser2net.startListening(
            "ser2net",
            {"-n", "-u", "-P", dir.filePath("pid"), "-Y",
             ser2netConfig(QStringLiteral("telnet(rfc2217),tcp,127.0.0.1,%1").arg(port), device)},
            port))
        return {};
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
}

// The CSV rows without their time column: what was read, whichever way.
QStringList readings(const Result& r)
{
    QStringList out;
    for (const QString& l : r.outLines())
        out << l.section(',', 1);
    return out;
}

// The commands every path must answer alike: readings (03), the address
// query to 250 (25 hex), the serial-number list (22 hex 02) and the search (06).
QList<QStringList> commands(const QString& port, const ConfigDir& cfg)
{
    const QStringList common{"-p", port, "--config-dir", cfg.path()};
    return {QStringList{"read", "-a", "3", "-c", "1,2", "-n", "40", "-f", "csv"} + common,
            QStringList{"address"} + common, QStringList{"sn", "read", "-a", "3", "-c", "2"} + common,
            QStringList{"search", "-a", "3", "-c", "1"} + common};
}

QStringList answers(const QString& port, const ConfigDir& cfg)
{
    QStringList out;
    for (const QStringList& args : commands(port, cfg)) {
        const Result r = runCli(args);
        out << QStringLiteral("exit %1").arg(r.exitCode);
        out << (args.first() == "read" ? readings(r) : r.outLines());
    }
    return out;
}

// The speed the pseudo-terminal's line is set to now.
speed_t ptySpeed(const QString& device)
{
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return B0;
    termios t{};
    const speed_t s = ::tcgetattr(fd, &t) == 0 ? cfgetospeed(&t) : B0;
    ::close(fd);
    return s;
}

const QStringList kSimArgs{"--static", "--address", "3", "--search-time", "50"};

// A cyclic `kv7200 read` running beside the test, its output gathered as it comes.
class Cycle
{
  public:
    bool start(const QStringList& args)
    {
        proc.start(KV_CLI_PATH, args);
        return proc.waitForStarted(5000);
    }
    // Everything printed so far, after a short wait for more.
    const QByteArray& out()
    {
        proc.waitForReadyRead(20);
        m_out += proc.readAllStandardOutput();
        return m_out;
    }
    QProcess proc;

  private:
    QByteArray m_out;
};

#ifdef KV_PYMODBUS_SERVER
// pymodbus serving unit 3 with channel 2's positions 1-4 (16.01, -1.00, not wired, 0.00) and nothing else.
const QStringList kPymodbusHolds{"3", "2", "0x0641", "0xFF9C", "0xBAD2", "0x0000"};

bool startPymodbus(Peer& peer, const QStringList& holds = kPymodbusHolds)
{
    return peer.start(KV_PYTHON3, QStringList{KV_PYMODBUS_SERVER} + holds);
}
#endif

} // namespace

class TestCliNetwork : public QObject
{
    Q_OBJECT

  private slots:
    void sameAnswersOverEachPath_data();
    void sameAnswersOverEachPath();
    void rfc2217SetsTheRemoteRate_data();
    void rfc2217SetsTheRemoteRate();
    void scanOnlyWhereTheRateIsSetFromHere_data();
    void scanOnlyWhereTheRateIsSetFromHere();
    void anUnusedRateIsSaid_data();
    void anUnusedRateIsSaid();
    void connectingFailsWithTheReason_data();
    void connectingFailsWithTheReason();
    void aServerThatNeverAnswersIsNoReply();
    void aRestartedServerIsReconnectedOnce();
    void delayedRepliesAreNeverMisfiled_data();
    void delayedRepliesAreNeverMisfiled();
    void theWaitsTakeThePathsTime();
    void pymodbusServesFunction3_data();
    void pymodbusServesFunction3();
    void vendorFunctionsToPymodbusFail_data();
    void vendorFunctionsToPymodbusFail();
    void aPathThatStopsAnsweringIsNoReplyUntilBack_data();
    void aPathThatStopsAnsweringIsNoReplyUntilBack();
};

void TestCliNetwork::sameAnswersOverEachPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("simulator, RTU over TCP") << "sim-tcp";
    QTest::newRow("simulator, Modbus TCP") << "sim-modbus-tcp";
    QTest::newRow("ser2net, raw TCP") << "ser2net-raw";
    QTest::newRow("ser2net, RFC 2217") << "ser2net-rfc2217";
    QTest::newRow("libmodbus gateway, Modbus TCP") << "gateway";
}

void TestCliNetwork::sameAnswersOverEachPath()
{
    QFETCH(QString, path);
    ConfigDir cfg;
    Peer pty;
    QVERIFY(pty.start(KV_SIM_PATH, kSimArgs));
    const QStringList expected = answers(pty.first(), cfg);
    QVERIFY2(expected.first() == "exit 0" && expected.size() > 40, qPrintable(expected.join('\n')));

    Peer peer;
    QString target;
    if (path == "sim-tcp" || path == "sim-modbus-tcp") {
        QVERIFY(peer.start(KV_SIM_PATH,
                           kSimArgs + QStringList{path == "sim-tcp" ? "--tcp" : "--modbus-tcp", "0"}));
        target = peer.first();
        QVERIFY2(target.startsWith(path == "sim-tcp" ? "tcp://127.0.0.1:" : "modbus-tcp://127.0.0.1:"),
                 qPrintable(target));
    } else if (path.startsWith("ser2net")) {
        const int port = freePort();
        const bool raw = path == "ser2net-raw";
        const QString accepter = QStringLiteral("%1tcp,127.0.0.1,%2")
                                     .arg(raw ? QString() : QStringLiteral("telnet(rfc2217),"))
                                     .arg(port);
        QTemporaryDir dir;
        QVERIFY(peer.startListening(
            "ser2net", {"-n", "-u", "-P", dir.filePath("pid"), "-Y", ser2netConfig(accepter, pty.first())},
            port));
        target = QStringLiteral("%1://127.0.0.1:%2").arg(raw ? "tcp" : "rfc2217").arg(port);
    } else {
#ifdef KV_GATEWAY_PATH
        QVERIFY(peer.start(KV_GATEWAY_PATH, {pty.first(), "9600"}));
        target = peer.first();
#else
        QSKIP("the gateway needs libmodbus-dev (scripts/bootstrap.sh installs it)");
#endif
    }
    QCOMPARE(answers(target, cfg), expected);
}

void TestCliNetwork::rfc2217SetsTheRemoteRate_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("speed");
    QTest::newRow("19200") << 19200 << int(B19200);
    QTest::newRow("4800") << 4800 << int(B4800);
}

void TestCliNetwork::rfc2217SetsTheRemoteRate()
{
    QFETCH(int, baud);
    QFETCH(int, speed);
    Peer sim;
    QVERIFY(sim.start(KV_SIM_PATH, kSimArgs));
    QTemporaryDir dir;
    Peer ser2net;
    const QString target = startRfc2217(ser2net, dir, sim.first());
    QVERIFY(!target.isEmpty());
    QCOMPARE(int(ptySpeed(sim.first())), int(B9600));
    ConfigDir cfg;
    QProcess cli;
    cli.start(KV_CLI_PATH, {"read", "-p", target, "-b", QString::number(baud), "-a", "3", "-c", "1", "-i",
                            "200", "-f", "csv", "--config-dir", cfg.path()});
    QVERIFY(cli.waitForStarted(5000));
    // The rate reaches the line ser2net drives, and the module answers at it.
    QVERIFY(QTest::qWaitFor([&] { return int(ptySpeed(sim.first())) == speed; }, 5000));
    QVERIFY(QTest::qWaitFor(
        [&] {
            cli.waitForReadyRead(20);
            return cli.canReadLine() && cli.peek(4096).count('\n') >= 3;
        },
        5000));
    cli.terminate();
    QVERIFY(cli.waitForFinished(5000));
}

void TestCliNetwork::scanOnlyWhereTheRateIsSetFromHere_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("RTU over TCP: the server's own rate") << "tcp";
    QTest::newRow("Modbus TCP: the gateway's own rate") << "modbus-tcp";
    QTest::newRow("RFC 2217: set on the remote port") << "rfc2217";
}

void TestCliNetwork::scanOnlyWhereTheRateIsSetFromHere()
{
    // Behind a raw server or a gateway every rate would get the one answer
    // of the rate set there: the scan is refused before anything is sent.
    QFETCH(QString, scheme);
    ConfigDir cfg;
    if (scheme != "rfc2217") {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        const QString target = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(listener.serverPort());
        const Result r = runCli({"scan", "-p", target, "--config-dir", cfg.path()});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.out.isEmpty(), r.out.constData());
        QVERIFY2(r.errText().contains(target + " keeps its own line rate"), qPrintable(r.errText()));
        QVERIFY2(r.errText().contains("kv7200 address -p " + target), qPrintable(r.errText()));
        QVERIFY(!listener.waitForNewConnection(200));
        return;
    }
    Peer sim;
    QVERIFY(sim.start(KV_SIM_PATH, kSimArgs));
    QTemporaryDir dir;
    Peer ser2net;
    const QString target = startRfc2217(ser2net, dir, sim.first());
    QVERIFY(!target.isEmpty());
    const Result r = runCli({"scan", "-p", target, "--config-dir", cfg.path()}, 30s);
    QVERIFY2(r.exitCode == 0, qPrintable(r.errText()));
    QCOMPARE(r.outLines(), (QStringList{"   4800  address 3", "   9600  address 3", "  14400  address 3",
                                        "  19200  address 3"}));
}

void TestCliNetwork::anUnusedRateIsSaid_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QStringList>("rate");
    QTest::addColumn<bool>("said");
    QTest::newRow("RTU over TCP, --baud") << "tcp" << QStringList{"-b", "19200"} << true;
    QTest::newRow("Modbus TCP, --baud") << "modbus-tcp" << QStringList{"-b", "19200"} << true;
    QTest::newRow("RTU over TCP, no --baud") << "tcp" << QStringList{} << false;
    QTest::newRow("RFC 2217, --baud") << "rfc2217" << QStringList{"-b", "19200"} << false;
}

void TestCliNetwork::anUnusedRateIsSaid()
{
    // A --baud the path cannot use is said once, and the read goes on at the server's rate.
    QFETCH(QString, scheme);
    QFETCH(QStringList, rate);
    QFETCH(bool, said);
    Peer sim;
    QTemporaryDir dir;
    Peer ser2net;
    QString target;
    if (scheme == "rfc2217") {
        QVERIFY(sim.start(KV_SIM_PATH, kSimArgs));
        target = startRfc2217(ser2net, dir, sim.first());
    } else {
        QVERIFY(sim.start(KV_SIM_PATH, kSimArgs + QStringList{"--" + scheme, "0"}));
        target = sim.first();
    }
    QVERIFY(!target.isEmpty());
    ConfigDir cfg;
    const Result r = runCli(QStringList{"read", "-p", target, "-a", "3", "-c", "1", "-n", "1", "-f", "csv",
                                        "--config-dir", cfg.path()} +
                            rate);
    QVERIFY2(r.exitCode == 0, qPrintable(r.errText()));
    QCOMPARE(readings(r).mid(1), QStringList{"3,1,1,16.01,0641"});
    const QString warning = target + " keeps its own line rate: --baud 19200 is not used";
    QCOMPARE(r.errLines(), said ? QStringList{"kv7200 read: " + warning} : QStringList{});
}

void TestCliNetwork::connectingFailsWithTheReason_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing listens") << "refused" << 1 << "连接被拒绝";
    QTest::newRow("never taken up") << "timeout" << 1 << "连接超时";
    QTest::newRow("no host name") << "bad-name" << 2 << "主机名无效";
    QTest::newRow("a path after the port") << "bad-port" << 2 << "端口号无效";
}

void TestCliNetwork::connectingFailsWithTheReason()
{
    QFETCH(QString, kind);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    Unanswered unanswered;
    QString target;
    QString named;
    if (kind == "refused") {
        const int port = freePort();
        target = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
        named = QStringLiteral("127.0.0.1:%1").arg(port);
    } else if (kind == "timeout") {
        unanswered.fill();
        target = QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(unanswered.port());
        named = QStringLiteral("127.0.0.1:%1").arg(unanswered.port());
    } else if (kind == "bad-name") {
        target = named = "tcp://plant;reboot:4001";
    } else {
        target = named = "rfc2217://127.0.0.1:4001/etc/passwd";
    }
    ConfigDir cfg;
    const auto t0 = Clock::now();
    const Result r = runCli({"read", "-p", target, "-c", "1", "--config-dir", cfg.path()});
    const auto took = Clock::now() - t0;
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.errText().contains(named) && r.errText().contains(reason), qPrintable(r.errText()));
    QVERIFY(r.out.isEmpty());
    QVERIFY2(took < 8s, "connecting is given up within a few seconds");
}

void TestCliNetwork::aServerThatNeverAnswersIsNoReply()
{
    // Connections are taken (the kernel completes them), nothing ever answers.
    Unanswered silent;
    ConfigDir cfg;
    const Result r = runCli({"read", "-p", QStringLiteral("tcp://127.0.0.1:%1").arg(silent.port()), "-c", "1",
                             "--timeout", "300", "--config-dir", cfg.path()});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.errText().contains("no reply"), qPrintable(r.errText()));
}

void TestCliNetwork::aRestartedServerIsReconnectedOnce()
{
    const int port = freePort();
    const QStringList simArgs = kSimArgs + QStringList{"--tcp", QString::number(port)};
    Peer sim;
    QVERIFY(sim.start(KV_SIM_PATH, simArgs));
    ConfigDir cfg;
    Cycle cycle;
    QVERIFY(cycle.start({"read", "-p", sim.first(), "-a", "3", "-c", "1", "-n", "2", "-i", "100", "-f", "csv",
                         "--config-dir", cfg.path()}));
    QProcess& cli = cycle.proc;
    const auto rows = [&] { return cycle.out().count('\n'); };
    QVERIFY(QTest::qWaitFor([&] { return rows() >= 5; }, 5000));
    sim.stop(true); // killed during the cycle
    QTest::qWait(1500);
    const qsizetype before = rows();
    Peer again;
    QVERIFY(again.start(KV_SIM_PATH, simArgs));
    QVERIFY2(QTest::qWaitFor([&] { return rows() >= before + 6; }, 15000), cycle.out().constData());
    cli.terminate();
    QVERIFY(cli.waitForFinished(5000));
    const QByteArray out = cycle.out();
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QCOMPARE(err.count("reconnecting by itself"), 1);
    QCOMPARE(err.count("reconnected to RTU over TCP 127.0.0.1:"), 1);
    // Every row is a sound reading of channel 1 (static: 16.01, 16.02) or the one lost reading.
    for (const QString& row : QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts).mid(1)) {
        const QString r = row.section(',', 1);
        QVERIFY2(r == "3,1,1,16.01,0641" || r == "3,1,2,16.02,0642" || r.contains("port_lost"),
                 qPrintable(row));
    }
}

void TestCliNetwork::delayedRepliesAreNeverMisfiled_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("0 ms") << 0;
    QTest::newRow("100 ms") << 100;
    QTest::newRow("500 ms") << 500;
}

void TestCliNetwork::delayedRepliesAreNeverMisfiled()
{
    QFETCH(int, delayMs);
    Peer sim;
    QVERIFY(sim.start(KV_SIM_PATH, kSimArgs + QStringList{"--tcp", "0"}));
    kvtest::DelayProxy proxy(sim.first().section(':', -1).toInt(), std::chrono::milliseconds(delayMs));
    ConfigDir cfg;
    const Result r = runCli({"read", "-p", QStringLiteral("tcp://127.0.0.1:%1").arg(proxy.port()), "-a", "3",
                             "-c", "1,2,3", "-n", "3", "-r", "3", "-f", "csv", "--config-dir", cfg.path()},
                            40s);
    QVERIFY2(r.exitCode == 0, qPrintable(r.errText()));
    const QStringList rows = readings(r);
    QCOMPARE(rows.size(), 1 + 3 * 3 * 3);
    // Static temperatures: 15 + channel + position / 100, so a reply filed under another channel shows.
    for (const QString& row : rows.mid(1)) {
        const int channel = row.section(',', 1, 1).toInt();
        const int position = row.section(',', 2, 2).toInt();
        QCOMPARE(row.section(',', 3, 3), QString::number(15 + channel + position / 100.0, 'f', 2));
    }
}

void TestCliNetwork::theWaitsTakeThePathsTime()
{
    // Replies 400 ms late behind a time-out of 200 ms: the first exchange
    // teaches the path's time; from then on the waits carry it, and the late
    // first reply is kept out of the next channel's exchange.
    Peer sim;
    QVERIFY(sim.start(KV_SIM_PATH, kSimArgs + QStringList{"--tcp", "0"}));
    kvtest::DelayProxy proxy(sim.first().section(':', -1).toInt(), 400ms);
    ConfigDir cfg;
    const Result r = runCli({"read", "-p", QStringLiteral("tcp://127.0.0.1:%1").arg(proxy.port()), "-a", "3",
                             "-c", "1,2", "-n", "2", "-r", "3", "--timeout", "200", "--keep-going", "-f",
                             "csv", "--config-dir", cfg.path()},
                            40s);
    int sound = 0;
    for (const QString& row : readings(r).mid(1)) {
        const int channel = row.section(',', 1, 1).toInt();
        const int position = row.section(',', 2, 2).toInt();
        if (row.section(',', 4, 4).isEmpty())
            continue; // a failed reading: its status instead of a value, no register
        QCOMPARE(row.section(',', 3, 3), QString::number(15 + channel + position / 100.0, 'f', 2));
        ++sound;
    }
    // 3 rounds of 2 channels, 2 positions each: all but the first reading.
    QVERIFY2(sound >= 2 * 4, qPrintable(r.outText() + r.errText()));
}

void TestCliNetwork::pymodbusServesFunction3_data()
{
    QTest::addColumn<QString>("ask");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("said");
    QTest::newRow("its unit and channel")
        << "-a 3 -c 2 -n 4" << 0
        << QStringList{"3,2,1,16.01,0641", "3,2,2,-1.00,FF9C", "3,2,3,未接线,BAD2", "3,2,4,0.00,0000"}
        << QString();
    // pymodbus drops a request to a unit it does not serve.
    QTest::newRow("a unit it does not serve") << "-a 4 -c 2 -n 4" << 1 << QStringList() << "no reply";
    QTest::newRow("a channel it does not hold")
        << "-a 3 -c 1 -n 4" << 1 << QStringList() << "ILLEGAL DATA ADDRESS";
    QTest::newRow("more positions than it holds")
        << "-a 3 -c 2 -n 5" << 1 << QStringList() << "ILLEGAL DATA ADDRESS";
}

void TestCliNetwork::pymodbusServesFunction3()
{
#ifdef KV_PYMODBUS_SERVER
    QFETCH(QString, ask);
    QFETCH(int, exitCode);
    QFETCH(QStringList, rows);
    QFETCH(QString, said);
    Peer pymodbus;
    QVERIFY(startPymodbus(pymodbus));
    ConfigDir cfg;
    const Result r =
        runCli(QStringList{"read", "-p", pymodbus.first(), "-f", "csv", "--config-dir", cfg.path()} +
               ask.split(' '));
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.errText()));
    QCOMPARE(readings(r).mid(1), rows);
    QVERIFY2(r.errText().contains(said), qPrintable(r.errText()));
#else
    QSKIP("needs python3-pymodbus (scripts/bootstrap.sh installs it)");
#endif
}

void TestCliNetwork::vendorFunctionsToPymodbusFail_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("holds");
    QTest::newRow("serial numbers (22 hex)")
        << QStringList{"sn", "read", "-a", "3", "-c", "2"} << QStringList();
    QTest::newRow("search (06), no such register")
        << QStringList{"search", "-a", "3", "-c", "2"} << QStringList();
    // The search's 06 is a register write to 0C02 for a plain server: it is done and echoed.
    QTest::newRow("search (06), the write echoed")
        << QStringList{"search", "-a", "3", "-c", "2"} << QStringList{"3", "12", "0", "0", "0", "0"};
    QTest::newRow("address query (25 hex to 250)") << QStringList{"address"} << QStringList();
}

void TestCliNetwork::vendorFunctionsToPymodbusFail()
{
#ifdef KV_PYMODBUS_SERVER
    // pymodbus knows function 03, not the module's own: a failure, never an answer.
    QFETCH(QStringList, command);
    QFETCH(QStringList, holds);
    Peer pymodbus;
    QVERIFY(startPymodbus(pymodbus, holds.isEmpty() ? kPymodbusHolds : holds));
    ConfigDir cfg;
    const Result r =
        runCli(command + QStringList{"-p", pymodbus.first(), "--timeout", "300", "--config-dir", cfg.path()});
    QVERIFY2(r.exitCode == 1, qPrintable(QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.errText())));
    QVERIFY2(r.out.isEmpty(), r.out.constData());
    QVERIFY(!r.errText().isEmpty());
#else
    QSKIP("needs python3-pymodbus (scripts/bootstrap.sh installs it)");
#endif
}

void TestCliNetwork::aPathThatStopsAnsweringIsNoReplyUntilBack_data()
{
    QTest::addColumn<QString>("framing");
    QTest::addColumn<int>("how");
    const int hold = int(kvtest::DelayProxy::Stall::Hold);
    QTest::newRow("RTU over TCP, held, then delivered late") << "tcp" << hold;
    QTest::newRow("RTU over TCP, swallowed") << "tcp" << int(kvtest::DelayProxy::Stall::Drop);
    QTest::newRow("Modbus TCP, held, then delivered late") << "modbus-tcp" << hold;
}

void TestCliNetwork::aPathThatStopsAnsweringIsNoReplyUntilBack()
{
    // The path stops answering for a while and never closes: the cycle
    // records those readings as no reply, and reads on once it flows again.
    QFETCH(QString, framing);
    QFETCH(int, how);
    Peer sim;
    QVERIFY(sim.start(KV_SIM_PATH, kSimArgs + QStringList{"--" + framing, "0"}));
    kvtest::DelayProxy proxy(sim.first().section(':', -1).toInt(), 0ms);
    ConfigDir cfg;
    Cycle cycle;
    QVERIFY(cycle.start({"read", "-p", QStringLiteral("%1://127.0.0.1:%2").arg(framing).arg(proxy.port()),
                         "-a", "3", "-c", "1,2", "-n", "1", "-i", "100", "--timeout", "200", "--keep-going",
                         "-f", "csv", "--config-dir", cfg.path()}));
    QProcess& cli = cycle.proc;
    const auto rows = [&] { return QString::fromUtf8(cycle.out()).split('\n', Qt::SkipEmptyParts).mid(1); };
    const auto count = [&](const QString& what) { return rows().filter(what).size(); };
    QVERIFY2(QTest::qWaitFor([&] { return count(",17.01,") >= 3; }, 5000), cycle.out().constData());
    proxy.stall(kvtest::DelayProxy::Stall(how));
    QVERIFY2(QTest::qWaitFor([&] { return count(",无应答,") >= 4; }, 5000), cycle.out().constData());
    const qsizetype soundBefore = count(",17.01,");
    proxy.stall(kvtest::DelayProxy::Stall::None);
    QVERIFY2(QTest::qWaitFor([&] { return count(",17.01,") >= soundBefore + 3; }, 5000),
             cycle.out().constData());
    QCOMPARE(cli.state(), QProcess::Running);
    cli.terminate();
    QVERIFY(cli.waitForFinished(5000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(!err.contains("reconnect"), qPrintable(err)); // the connection itself was never lost
    // Each row is its channel's own value or no reply: the held replies that
    // come late in a burst are never taken for a later channel's.
    for (const QString& row : rows()) {
        const QString r = row.section(',', 1);
        QVERIFY2(r == "3,1,1,16.01,0641" || r == "3,2,1,17.01,06A5" || r.endsWith(",1,无应答,"),
                 qPrintable(row));
    }
}

QTEST_GUILESS_MAIN(TestCliNetwork)
#include "test_cli_network.moc"
