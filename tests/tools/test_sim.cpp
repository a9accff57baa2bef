// kv7200-sim as a process: what it prints, what it answers on its
// pseudo-terminal (opened here with plain termios), its stdin control, its
// symlink and its clean exit, and that an independent Modbus master (mbpoll)
// takes its replies for real Modbus.
#include "modbus/Crc.h"
#include "modbus/Frames.h"

#include <QtTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{

QByteArray toHex(const kv::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()))
        .toHex(' ')
        .toUpper();
}

kv::Bytes fromHex(const QByteArray& hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return kv::Bytes(raw.begin(), raw.end());
}

int reg(const kv::Bytes& reply, int k)
{
    const auto p = static_cast<std::size_t>(3 + 2 * k);
    return reply.at(p) << 8 | reply.at(p + 1);
}

// The simulator process; killed at the end of the test if still running.
class Sim
{
  public:
    ~Sim()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(3000);
        }
    }

    bool start(const QStringList& args)
    {
        m_proc.start(QStringLiteral(KV_SIM_PATH), args);
        if (!m_proc.waitForStarted(5000))
            return false;
        m_path = line();
        return !m_path.isEmpty();
    }

    // The next line on stdout (without its line break), or empty after 5 s.
    QString line()
    {
        const auto end = Clock::now() + 5s;
        while (!m_proc.canReadLine() && Clock::now() < end)
            m_proc.waitForReadyRead(100);
        return QString::fromUtf8(m_proc.readLine()).trimmed();
    }

    // A control line; returns the simulator's answer to it.
    QString command(const QString& text)
    {
        m_proc.write(text.toUtf8() + '\n');
        m_proc.waitForBytesWritten(1000);
        return line();
    }

    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] QProcess& process() { return m_proc; }

    // User plus system CPU time of the process so far.
    [[nodiscard]] std::chrono::milliseconds cpuTime() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_proc.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return std::chrono::milliseconds::max();
        const QByteArray all = stat.readAll();
        // Fields after the command name, which is in parentheses and may hold blanks.
        const QList<QByteArray> f = all.mid(all.lastIndexOf(')') + 2).split(' ');
        const long ticks = f.value(11).toLong() + f.value(12).toLong(); // utime, stime
        return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
    }

  private:
    QProcess m_proc;
    QString m_path;
};

// The tool's side of the line, as plain as a serial port gets.
class Port
{
  public:
    ~Port() { close(); }

    bool open(const QString& path, speed_t baud = B9600)
    {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        termios t{};
        if (::tcgetattr(m_fd, &t) != 0)
            return false;
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, baud);
        return ::tcsetattr(m_fd, TCSANOW, &t) == 0;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    bool send(const kv::Bytes& b)
    {
        return ::write(m_fd, b.data(), b.size()) == static_cast<ssize_t>(b.size());
    }

    // Collects bytes until n have come or the time is up; `pieces` counts the reads it took.
    kv::Bytes receive(std::size_t n, std::chrono::milliseconds timeout = 3s, int* pieces = nullptr)
    {
        kv::Bytes out;
        const auto end = Clock::now() + timeout;
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left <= 0ms)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            if (p.revents & (POLLHUP | POLLERR)) {
                m_hungUp = true;
                break;
            }
            std::uint8_t buf[1024];
            const ssize_t got = ::read(m_fd, buf, sizeof buf);
            if (got <= 0) {
                m_hungUp = got == 0 || errno == EIO;
                break;
            }
            out.insert(out.end(), buf, buf + got);
            if (pieces)
                ++*pieces;
        }
        return out;
    }

    kv::Bytes exchange(const kv::Bytes& request, std::size_t replyLength,
                       std::chrono::milliseconds timeout = 3s)
    {
        if (!send(request))
            return {};
        return receive(replyLength, timeout);
    }

    [[nodiscard]] bool hungUp() const { return m_hungUp; }

  private:
    int m_fd = -1;
    bool m_hungUp = false;
};

} // namespace

class TestSim : public QObject
{
    Q_OBJECT

  private slots:
    void answersAddressQueryAndReading();
    void severalModulesShareTheLine();
    void requestsAsTheToolSendsThem();
    void symlinkAndCleanExit_data();
    void symlinkAndCleanExit();
    void controlOnStdin();
    void plantedTableEntries();
    void unplugClosesTheDevice();
    void idleAndStdinClosedCostsNoCpu();
    void wireTimeFollowsTheBaudRate();
    void trickleSplitsTheReply();
    void strayBytesFollowTheReply();
    void delaysDoNotPileUp();
    void mbpollTakesItForModbus_data();
    void mbpollTakesItForModbus();
};

void TestSim::answersAddressQueryAndReading()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--address", "5", "--not-wired", "1:2", "--not-recognised", "1:3"}));
    QVERIFY2(sim.path().startsWith("/dev/"), qPrintable(sim.path()));
    Port port;
    QVERIFY(port.open(sim.path()));

    const kv::Bytes address = port.exchange(kv::withCrc(kv::addressQueryFrame()), 7);
    QCOMPARE(address.size(), std::size_t(7));
    QCOMPARE(address[1], 0x25);
    QCOMPARE(address[3], 5);
    QVERIFY(kv::crcMatches(address));

    const kv::Bytes reading = port.exchange(kv::withCrc(kv::readingFrame(5, 3, 1, 1, 4)), 13);
    QCOMPARE(reading.size(), std::size_t(13));
    QCOMPARE(toHex(kv::Bytes(reading.begin(), reading.begin() + 3)), QByteArray("05 03 08"));
    QVERIFY(kv::crcMatches(reading));
    QCOMPARE(reg(reading, 0), 1601);
    QCOMPARE(reg(reading, 1), 0xBAD2);
    QCOMPARE(reg(reading, 2), 0xB492);
    QCOMPARE(reg(reading, 3), 1604);

    // Nothing more follows.
    QVERIFY(port.receive(1, 100ms).empty());
}

void TestSim::severalModulesShareTheLine()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--address", "3", "--address", "7"}));
    Port port;
    QVERIFY(port.open(sim.path()));

    QCOMPARE(port.exchange(kv::withCrc(kv::addressQueryFrame()), 7).at(3), 3);
    QCOMPARE(port.exchange(kv::withCrc(kv::readingFrame(7, 3, 2, 1, 1)), 7).at(0), 7);
    QVERIFY(port.exchange(kv::withCrc(kv::readingFrame(9, 3, 2, 1, 1)), 7, 300ms).empty());
}

void TestSim::requestsAsTheToolSendsThem()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--search-time", "50", "--channels", "2", "--sensors", "6"}));
    Port port;
    QVERIFY(port.open(sim.path()));

    // The search with its trailing 00: one reply, nothing for the 00.
    kv::Bytes search = kv::withCrc(kv::searchFrame(1, 1, 3));
    search.push_back(0x00);
    const kv::Bytes found = port.exchange(search, 8);
    QCOMPARE(toHex(found).left(17), QByteArray("01 06 0C 06 06 00"));
    QVERIFY(kv::crcMatches(found));
    QVERIFY(port.receive(1, 150ms).empty());

    // Noise before a request in the same write does not hide it.
    kv::Bytes noisy = fromHex("12 34 56");
    const kv::Bytes list = kv::withCrc(kv::snListFrame(1, 2, 2));
    noisy.insert(noisy.end(), list.begin(), list.end());
    const kv::Bytes listed = port.exchange(noisy, 21);
    QCOMPARE(listed.size(), std::size_t(21));
    QVERIFY(kv::crcMatches(listed));
    QCOMPARE(listed[3], 0x28);

    // A 15-byte write in two writes, then read back.
    const kv::SerialNumber sn{0x28, 0xFF, 0x4A, 0x1B, 0x02, 0x00, 0x00, 0x7C};
    const kv::Bytes write = kv::withCrc(kv::snWriteFrame(1, 2, 2, sn));
    QVERIFY(port.send(kv::Bytes(write.begin(), write.begin() + 6)));
    QTest::qWait(5);
    const kv::Bytes written = port.exchange(kv::Bytes(write.begin() + 6, write.end()), 14);
    QCOMPARE(written.size(), std::size_t(14));
    QCOMPARE(written[3], 0x28);
    const kv::Bytes back = port.exchange(list, 21);
    QCOMPARE(toHex(kv::Bytes(back.begin() + 11, back.begin() + 19)), QByteArray("28 FF 4A 1B 02 00 00 7C"));
}

void TestSim::symlinkAndCleanExit_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestSim::symlinkAndCleanExit()
{
    QFETCH(int, signal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("ttyKV");

    Sim sim;
    QVERIFY(sim.start({"--link", link}));
    const QFileInfo info(link);
    QVERIFY(info.isSymLink());
    QCOMPARE(info.symLinkTarget(), sim.path());

    // The link leads to a serving device.
    Port port;
    QVERIFY(port.open(link));
    QCOMPARE(port.exchange(kv::withCrc(kv::addressQueryFrame()), 7).size(), std::size_t(7));

    QCOMPARE(::kill(static_cast<pid_t>(sim.process().processId()), signal), 0);
    QVERIFY(sim.process().waitForFinished(3000));
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!QFileInfo(link).exists());
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestSim::controlOnStdin()
{
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    Port port;
    QVERIFY(port.open(sim.path()));
    const kv::Bytes reading = kv::withCrc(kv::readingFrame(1, 3, 1, 1, 1));

    QCOMPARE(sim.command("no-reply on"), QStringLiteral("ok"));
    QVERIFY(port.exchange(reading, 7, 400ms).empty());
    QCOMPARE(sim.command("no-reply off"), QStringLiteral("ok"));
    QCOMPARE(port.exchange(reading, 7).size(), std::size_t(7));

    QCOMPARE(sim.command("bad-crc on"), QStringLiteral("ok"));
    kv::Bytes r = port.exchange(reading, 7);
    QCOMPARE(r.size(), std::size_t(7));
    QVERIFY(!kv::crcMatches(r));
    QCOMPARE(sim.command("bad-crc off"), QStringLiteral("ok"));

    QCOMPARE(sim.command("exception 2"), QStringLiteral("ok"));
    QCOMPARE(toHex(port.exchange(reading, 5)), toHex(kv::withCrc(fromHex("01 83 02"))));
    QCOMPARE(sim.command("exception 0"), QStringLiteral("ok"));

    QCOMPARE(sim.command("not-wired 1:1"), QStringLiteral("ok"));
    r = port.exchange(reading, 7);
    QCOMPARE(reg(r, 0), 0xBAD2);

    // The delay holds the reply back (a lower bound only).
    QCOMPARE(sim.command("delay 300"), QStringLiteral("ok"));
    const auto start = Clock::now();
    r = port.exchange(reading, 7);
    QCOMPARE(r.size(), std::size_t(7));
    QVERIFY(Clock::now() - start >= 280ms);

    // A table entry planted on stdin is what the list read returns.
    const kv::Bytes list = kv::withCrc(kv::snListFrame(1, 1, 2));
    QCOMPARE(sim.command("delay 0"), QStringLiteral("ok"));
    QCOMPARE(sim.command("sn 1:2=28AABBCCDD000099"), QStringLiteral("ok"));
    r = port.exchange(list, 21);
    QCOMPARE(toHex(kv::Bytes(r.begin() + 11, r.begin() + 19)), QByteArray("28 AA BB CC DD 00 00 99"));
    QVERIFY(sim.command("sn 1:2=28AABBCC").startsWith("error: "));

    QVERIFY(sim.command("frobnicate").startsWith("error: "));
}

void TestSim::plantedTableEntries()
{
    // As options, for the demo and the tests: two entries on two channels.
    Sim sim;
    QVERIFY(sim.start({"--static", "--channels", "2", "--sensors", "3", "--sn", "2:3=0000000000000000",
                       "--sn", "1:1=28010203040000FF"}));
    Port port;
    QVERIFY(port.open(sim.path()));
    const kv::Bytes one = port.exchange(kv::withCrc(kv::snListFrame(1, 1, 1)), 13);
    QCOMPARE(toHex(kv::Bytes(one.begin() + 3, one.begin() + 11)), QByteArray("28 01 02 03 04 00 00 FF"));
    const kv::Bytes two = port.exchange(kv::withCrc(kv::snListFrame(1, 2, 3)), 29);
    QCOMPARE(two.size(), std::size_t(29));
    QCOMPARE(two[3 + 8], 0x28); // position 2 untouched
    QCOMPARE(toHex(kv::Bytes(two.begin() + 19, two.begin() + 27)), QByteArray("00 00 00 00 00 00 00 00"));
}

void TestSim::unplugClosesTheDevice()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyKV");
    Sim sim;
    QVERIFY(sim.start({"--link", link}));
    Port port;
    QVERIFY(port.open(sim.path()));
    QCOMPARE(port.exchange(kv::withCrc(kv::addressQueryFrame()), 7).size(), std::size_t(7));

    QCOMPARE(sim.command("unplug"), QStringLiteral("ok"));
    QVERIFY(port.receive(1, 1s).empty());
    QVERIFY(port.hungUp());
    QVERIFY(!QFileInfo(link).isSymLink());
    // Still running, still listening, until told to stop.
    QCOMPARE(sim.process().state(), QProcess::Running);
    QCOMPARE(sim.command("quit"), QStringLiteral("ok"));
    QVERIFY(sim.process().waitForFinished(3000));
    QCOMPARE(sim.process().exitCode(), 0);
}

void TestSim::idleAndStdinClosedCostsNoCpu()
{
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    Port port;
    QVERIFY(port.open(sim.path()));

    // With stdin at its end the simulator serves on, and does not spin on the closed input.
    sim.process().closeWriteChannel();
    QCOMPARE(port.exchange(kv::withCrc(kv::addressQueryFrame()), 7).size(), std::size_t(7));
    const auto before = sim.cpuTime();
    const auto wallStart = Clock::now();
    QTest::qWait(1000);
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - wallStart);
    const auto used = sim.cpuTime() - before;
    // A spinning loop would burn about the whole second.
    QVERIFY2(used < wall / 4,
             qPrintable(QString("%1 ms of CPU in %2 ms").arg(used.count()).arg(wall.count())));
    QCOMPARE(port.exchange(kv::withCrc(kv::readingFrame(1, 3, 1, 1, 1)), 7).size(), std::size_t(7));
}

void TestSim::wireTimeFollowsTheBaudRate()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--wire-time"}));
    Port port;
    QVERIFY(port.open(sim.path(), B1200));

    // 8 + 85 bytes of 10 bits at 1200 baud: at least 775 ms on the line.
    const auto start = Clock::now();
    const kv::Bytes r = port.exchange(kv::withCrc(kv::readingFrame(1, 3, 1, 1, 40)), 85, 5s);
    const auto took = Clock::now() - start;
    QCOMPARE(r.size(), std::size_t(85));
    QVERIFY(kv::crcMatches(r));
    QVERIFY2(took >= 740ms, qPrintable(QString::number(
                                std::chrono::duration_cast<std::chrono::milliseconds>(took).count())));
}

void TestSim::trickleSplitsTheReply()
{
    Sim sim;
    QVERIFY(sim.start({"--trickle", "4:60"}));
    Port port;
    QVERIFY(port.open(sim.path()));

    int pieces = 0;
    QVERIFY(port.send(kv::withCrc(kv::readInFrame(1, 1, 1))));
    const kv::Bytes r = port.receive(13, 3s, &pieces);
    QCOMPARE(r.size(), std::size_t(13));
    QVERIFY(kv::crcMatches(r));
    // 4 + 4 + 4 + 1, 60 ms apart; a starved reader may take two at once
    QVERIFY2(pieces >= 2, qPrintable(QString::number(pieces)));
}

void TestSim::strayBytesFollowTheReply()
{
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    Port port;
    QVERIFY(port.open(sim.path()));
    const kv::Bytes request = kv::withCrc(kv::readingFrame(1, 3, 1, 1, 4));

    // Switched on at run time, 80 ms after the reply: the reply comes whole, then its head again.
    QCOMPARE(sim.command("stray 5:80"), QStringLiteral("ok"));
    const kv::Bytes r = port.exchange(request, 18);
    QCOMPARE(r.size(), std::size_t(18));
    QVERIFY(kv::crcMatches(kv::ByteView(r).first(13)));
    QCOMPARE(reg(r, 0), 1601);
    QCOMPARE(toHex(kv::Bytes(r.begin() + 13, r.end())), toHex(kv::Bytes(r.begin(), r.begin() + 5)));
    QVERIFY(port.receive(1, 150ms).empty());

    // In the same burst: one run of 13 + 3 bytes.
    QCOMPARE(sim.command("stray 3"), QStringLiteral("ok"));
    const kv::Bytes run = port.exchange(request, 16);
    QCOMPARE(run.size(), std::size_t(16));
    QCOMPARE(toHex(kv::Bytes(run.begin() + 13, run.end())), toHex(kv::Bytes(run.begin(), run.begin() + 3)));

    QCOMPARE(sim.command("stray off"), QStringLiteral("ok"));
    QCOMPARE(port.exchange(request, 13).size(), std::size_t(13));
    QVERIFY(port.receive(1, 150ms).empty());
    QVERIFY(sim.command("stray 0").startsWith("error: "));
}

void TestSim::delaysDoNotPileUp()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--delay", "400"}));
    Port port;
    QVERIFY(port.open(sim.path()));

    // Three requests 100 ms apart, each answered 400 ms after it: the replies
    // come about 100 ms apart too, in order, not 400 ms after one another.
    for (int channel = 1; channel <= 3; ++channel) {
        QVERIFY(port.send(kv::withCrc(kv::readingFrame(1, 3, std::uint8_t(channel), 1, 1))));
        QTest::qSleep(100);
    }
    std::vector<Clock::time_point> arrived;
    kv::Bytes all;
    while (all.size() < 3 * 7) {
        const kv::Bytes r = port.receive(1, 3s); // whatever one read brings
        if (r.empty())
            break;
        all.insert(all.end(), r.begin(), r.end());
        arrived.push_back(Clock::now());
    }
    QCOMPARE(all.size(), std::size_t(21));
    for (int k = 0; k < 3; ++k)
        QCOMPARE(reg(kv::Bytes(all.begin() + 7 * k, all.begin() + 7 * (k + 1)), 0), 1501 + 100 * (k + 1));
    const auto spread =
        std::chrono::duration_cast<std::chrono::milliseconds>(arrived.back() - arrived.front());
    // Piled up, the last would come 800 ms after the first.
    QVERIFY2(spread < 550ms, qPrintable(QString::number(spread.count())));
}

void TestSim::mbpollTakesItForModbus_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("expected"); // in mbpoll's output, in this order

    QTest::newRow("holding registers")
        << QStringList{"--static", "--not-wired", "1:2"}
        << QStringList{"[257]: \t1601", "[258]: \t47826 (-17710)", "[259]: \t1603"};
    QTest::newRow("bad CRC is seen") << QStringList{"--bad-crc"} << QStringList{"Invalid CRC"};
    QTest::newRow("exception is seen")
        << QStringList{"--exception", "2"} << QStringList{"Illegal data address"};
    QTest::newRow("wrong address is seen")
        << QStringList{"--wrong-address"} << QStringList{"Response not from requested slave"};
}

void TestSim::mbpollTakesItForModbus()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, expected);
    const QString mbpoll = QStandardPaths::findExecutable("mbpoll");
    if (mbpoll.isEmpty())
        QSKIP("mbpoll is not installed");

    Sim sim;
    QVERIFY(sim.start(simArgs));
    QProcess master;
    master.setProcessChannelMode(QProcess::MergedChannels);
    // Holding registers 257..259 (0-based), one poll, half a second time-out.
    master.start(mbpoll, {"-m", "rtu", "-b", "9600", "-P", "none", "-a", "1", "-t", "4", "-0", "-r", "257",
                          "-c", "3", "-1", "-o", "0.5", sim.path()});
    QVERIFY(master.waitForFinished(10000));
    const QString out = QString::fromUtf8(master.readAll());
    qsizetype at = 0;
    for (const QString& e : expected) {
        at = out.indexOf(e, at);
        QVERIFY2(at >= 0, qPrintable("missing \"" + e + "\" in:\n" + out));
    }
    QCOMPARE(master.exitCode() == 0, expected.first().startsWith('['));
}

QTEST_GUILESS_MAIN(TestSim)
#include "test_sim.moc"
