// kv7200 as the collector of a bus at plant scale against the real engines:
// every message of full 160-sensor channels at each QoS, outputs that meet a
// full disk, a module that falls silent and comes back, Home Assistant's
// device discovery, and channels that go out as they are read.
#include "DelayProxy.h"
#include "plant_engines.h"
#include "test_cli_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace clitest;
using planttest::Broker;
using planttest::Collector;
using planttest::json;
using planttest::Message;
using planttest::onTopic;
using planttest::subscribed;
using planttest::Subscriber;

namespace
{

QStringList readArgs(const Sim& sim, const ConfigDir& cfg)
{
    return QStringList{"read"} + line(sim, cfg);
}

// One sample of an exposition by its name (and a label's value), NaN when it is not there.
double sample(const QString& text, const QString& name)
{
    const QRegularExpression re("^" + QRegularExpression::escape(name) + " ([-0-9.e+]+)$",
                                QRegularExpression::MultilineOption);
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
}

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A small tmpfs of its own (mounting needs root), filled up and freed at will.
class SmallDisk
{
  public:
    bool mount(const QString& size)
    {
        QProcess p;
        p.start(planttest::program("mount"), {"-t", "tmpfs", "-o", "size=" + size, "kvtest", m_dir.path()});
        m_mounted = p.waitForFinished(10000) && p.exitCode() == 0;
        return m_mounted;
    }
    ~SmallDisk()
    {
        if (!m_mounted)
            return;
        QProcess p;
        p.start(planttest::program("umount"), {m_dir.path()});
        p.waitForFinished(10000);
    }
    [[nodiscard]] QString path(const QString& name) const { return m_dir.filePath(name); }
    // Writes a file until the disk is full.
    void fill()
    {
        QFile f(path("filler"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (f.write(block) == block.size() && f.flush()) {
        }
    }
    void free() { QVERIFY(QFile::remove(path("filler"))); }

  private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// The end of a run whose simulator logs more than a pipe holds: its log is read meanwhile.
int finishReading(Collector& c, Sim& sim)
{
    const auto end = Clock::now() + 60s;
    while (c.running() && Clock::now() < end) {
        (void)sim.requests();
        QTest::qWait(20);
    }
    return c.finish();
}

bool waitForErr(Collector& c, const QString& text, std::chrono::milliseconds timeout = 30s)
{
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (QString::fromUtf8(c.err()).contains(text))
            return true;
        QTest::qWait(20);
    }
    return false;
}

} // namespace

class TestCliPlantScale : public QObject
{
    Q_OBJECT

  private slots:
    void everyMessageAtEachQos_data();
    void everyMessageAtEachQos();
    void stdoutFileOnAFullDisk();
    void promFileOnAFullDisk();
    void silentModuleSaidOnceAndBack();
    void nothingSaidWhenThePortDoesNotOpen();
    void nothingSaidWhenThePortFailsBeforeTheBrokerAnswers();
    void channelsGoOutAsTheyAreRead();
    void queueSizedInRounds();
    void influxOverMqttIsTheInfluxOutput();
    void rs485WhereTheDriverHasNone();
};

void TestCliPlantScale::everyMessageAtEachQos_data()
{
    QTest::addColumn<int>("qos");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
    QTest::newRow("2") << 2;
}

// 10 channels x 160 sensors x 5 rounds: every number and every channel's JSON arrives,
// once, also at QoS 0, which gets no acknowledgement to wait for.
void TestCliPlantScale::everyMessageAtEachQos()
{
    QFETCH(int, qos);
    Broker broker;
    // The subscriber is read only now and then: the broker must keep what waits for it.
    broker.extraConfig = "max_queued_messages 0\n";
    QVERIFY(broker.start());
    Subscriber sub;
    QVERIFY(sub.start(broker, "scale/#"));
    QVERIFY(subscribed(broker, sub, "scale/probe"));
    Sim sim;
    QVERIFY(sim.start({"--static", "--channels", "10", "--sensors", "160"}));
    ConfigDir cfg;
    constexpr int kRounds = 5;
    Collector c;
    c.start(readArgs(sim, cfg) + QStringList{"-c", "1-10", "-n", "160", "-r", QString::number(kRounds), "-i",
                                             "100", "-f", "none", "--mqtt-qos", QString::number(qos),
                                             "--mqtt",
                                             QStringLiteral("mqtt://127.0.0.1:%1/scale").arg(broker.port())});
    QCOMPARE(finishReading(c, sim), 0);
    const QByteArray err = c.err();
    QVERIFY2(err.left(err.indexOf("--- kv7200 read line summary ---")).isEmpty(), err.constData());
    QVERIFY(sub.waitFor(
        [](const QList<Message>& m) {
            const auto s = onTopic(m, "scale/status");
            return !s.isEmpty() && s.last().payload == "offline";
        },
        60s));
    std::map<QString, int> perTopic;
    for (const Message& m : sub.messages())
        ++perTopic[m.topic];
    int numbers = 0;
    for (int ch = 1; ch <= 10; ++ch) {
        QCOMPARE(perTopic[QStringLiteral("scale/1/%1").arg(ch)], kRounds);
        for (int pos = 1; pos <= 160; ++pos) {
            const int n = perTopic[QStringLiteral("scale/1/%1/%2").arg(ch).arg(pos)];
            QVERIFY2(n == kRounds,
                     qPrintable(QStringLiteral("channel %1 position %2: %3").arg(ch).arg(pos).arg(n)));
            numbers += n;
        }
    }
    QCOMPARE(numbers, 10 * 160 * kRounds);
}

// -f influx > FILE on a disk that fills up: said at once, the file keeps whole rounds (the
// round that did not fit is cut back), rounds lost meanwhile are counted, and writing resumes
// once there is room.
void TestCliPlantScale::stdoutFileOnAFullDisk()
{
    if (::geteuid() != 0)
        QSKIP("a small tmpfs needs root");
    SmallDisk disk;
    QVERIFY(disk.mount("4m"));
    Sim sim;
    QVERIFY(sim.start({"--static", "--channels", "4", "--sensors", "160"}));
    ConfigDir cfg;
    const QString log = disk.path("log.influx");
    const QString prom = QDir(cfg.path()).filePath("kv.prom");
    Collector c;
    c.process().setStandardOutputFile(log);
    c.start(readArgs(sim, cfg) +
            QStringList{"-c", "1-4", "-n", "160", "-i", "100", "-f", "influx", "--prom", prom});
    constexpr int kRound = 4 * 160;
    const auto lines = [&] { return readAll(log).split('\n'); };
    QTRY_VERIFY_WITH_TIMEOUT(lines().size() > kRound, 20000);
    disk.fill();
    QVERIFY2(
        waitForErr(c, "stdout: cannot write: No space left on device; the rounds it cannot take are lost"),
        c.err().constData());
    // While it is full: whole lines, whole rounds.
    QString text = readAll(log);
    QVERIFY2(text.endsWith('\n'), qPrintable(text.right(200)));
    QCOMPARE(text.count('\n') % kRound, 0);
    const int before = int(text.count('\n'));
    disk.free();
    QVERIFY2(waitForErr(c, "stdout: writing again; "), c.err().constData());
    QTRY_VERIFY_WITH_TIMEOUT(readAll(log).count('\n') >= before + 2 * kRound, 20000);
    QCOMPARE(c.terminate(), 1); // rounds were lost
    const QString err = QString::fromUtf8(c.err());
    static const QRegularExpression lostRe("stdout: writing again; (\\d+) rounds were lost");
    const int lost = lostRe.match(err).captured(1).toInt();
    QVERIFY2(lost >= 1, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("stdout: %1 rounds lost because they could not be written (No space "
                                         "left on device)")
                              .arg(lost)),
             qPrintable(err));
    text = readAll(log);
    static const QRegularExpression shape(
        R"(^kv7200,address=1,channel=\d+,sensor=\d+ celsius=[\d.]+,status="ok" \d+$)");
    const QStringList all = text.split('\n', Qt::SkipEmptyParts);
    for (const QString& l : all)
        QVERIFY2(shape.match(l).hasMatch(), qPrintable(l));
    const QString exposition = readAll(prom);
    QCOMPARE(sample(exposition, "kv7200_stdout_failed_rounds_total"), double(lost));
    QCOMPARE(double(all.size()), (sample(exposition, "kv7200_rounds_total") - lost) * kRound);
}

// --prom FILE on a disk that fills up: said at once, the file the node exporter reads stays the
// last whole one (no temporary file is left), the failed writes are counted, and it is written
// again once there is room.
void TestCliPlantScale::promFileOnAFullDisk()
{
    if (::geteuid() != 0)
        QSKIP("a small tmpfs needs root");
    SmallDisk disk;
    QVERIFY(disk.mount("2m"));
    Sim sim;
    QVERIFY(sim.start({"--static", "--channels", "4", "--sensors", "160"}));
    ConfigDir cfg;
    const QString prom = disk.path("kv.prom");
    Collector c;
    c.start(readArgs(sim, cfg) +
            QStringList{"-c", "1-4", "-n", "160", "-i", "100", "-f", "none", "--prom", prom});
    QTRY_VERIFY_WITH_TIMEOUT(sample(readAll(prom), "kv7200_rounds_total") >= 1, 20000);
    disk.fill();
    QVERIFY2(waitForErr(c, QStringLiteral("cannot write %1: ").arg(prom)), c.err().constData());
    const QString whileFull = readAll(prom);
    QVERIFY(whileFull.endsWith("\n"));
    QVERIFY(sample(whileFull, "kv7200_rounds_total") >= 1);
    disk.free();
    QVERIFY2(waitForErr(c, QStringLiteral("%1 is written again; ").arg(prom)), c.err().constData());
    QTRY_VERIFY_WITH_TIMEOUT(sample(readAll(prom), "kv7200_textfile_failed_writes_total") >= 1, 20000);
    QCOMPARE(c.terminate(), 0); // the readings reached stdout (none) and the file again
    const QString err = QString::fromUtf8(c.err());
    static const QRegularExpression againRe("is written again; (\\d+) rounds could not be written");
    const int failed = againRe.match(err).captured(1).toInt();
    QVERIFY2(failed >= 1, qPrintable(err));
    QCOMPARE(sample(readAll(prom), "kv7200_textfile_failed_writes_total"), double(failed));
    QCOMPARE(QDir(disk.path({})).entryList(QDir::Files), QStringList({"kv.prom"}));
}

// Modules 1 and 2 answer, 3 is never there; for a while no module answers. A silent module is
// asked once a round without retries until it answers again, its silence is said once when it
// begins and once when it ends (with how long), and kv7200_module_up says which answer.
void TestCliPlantScale::silentModuleSaidOnceAndBack()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--address", "1", "--address", "2"}));
    ConfigDir cfg;
    const QString prom = QDir(cfg.path()).filePath("kv.prom");
    constexpr int kRounds = 30;
    Collector c;
    c.start(readArgs(sim, cfg) + QStringList{"-a", "1-3", "-c", "1,2", "-n", "2", "-r",
                                             QString::number(kRounds), "-i", "100", "--timeout", "100",
                                             "--retries", "2", "--keep-going", "-f", "none", "--prom", prom});
    const auto rounds = [&] { return sample(readAll(prom), "kv7200_rounds_total"); };
    QTRY_VERIFY_WITH_TIMEOUT(rounds() >= 3, 20000);
    const QString live = readAll(prom);
    QVERIFY2(live.contains("\nkv7200_module_up{address=\"1\"} 1\n") &&
                 live.contains("\nkv7200_module_up{address=\"2\"} 1\n") &&
                 live.contains("\nkv7200_module_up{address=\"3\"} 0\n"),
             qPrintable(live));
    QVERIFY(sim.command("no-reply on"));
    const double silentFrom = rounds();
    QTRY_VERIFY_WITH_TIMEOUT(rounds() >= silentFrom + 4, 20000);
    QVERIFY(readAll(prom).contains("\nkv7200_module_up{address=\"1\"} 0\n"));
    QVERIFY(sim.command("no-reply off"));
    QCOMPARE(c.finish(), 1); // module 3 never answered
    const QStringList err = QString::fromUtf8(c.err()).split('\n');
    const auto count = [&](const QString& pattern) {
        return int(err.filter(QRegularExpression(pattern)).size());
    };
    QCOMPARE(count("^kv7200 read: address 3 channel"), 1);
    QCOMPARE(count("^kv7200 read: address 3 channel 1: no reply within \\d+ ms \\(3 attempts\\)$"), 1);
    QCOMPARE(count("^kv7200 read: .*answers again"), 2);
    for (int a : {1, 2}) {
        // Said once, at the channel where the silence found the module ("no-reply on" may come
        // between module 1's channels, and then its channel 2 is the first to go unanswered).
        QCOMPARE(count(QStringLiteral("^kv7200 read: address %1 channel [12]: no reply within").arg(a)), 1);
        QCOMPARE(count(QStringLiteral(
                           "^kv7200 read: address %1 answers again after [0-9.]+ s silent \\(\\d+ rounds\\)$")
                           .arg(a)),
                 1);
    }
    // "no-reply on" may come between a module's channels: that one channel's failure is said too.
    QVERIFY(count("^kv7200 read: address [12] channel 2") <= 1);
    // Retries only in the round each silence began: module 3 in the first, module 1 when all fell silent.
    // The readings of 2 positions are counted: a reply that came after its time-out under load makes the
    // line guard send a line check (a reading of another count) first, which is no retry.
    const QStringList requests = sim.requests();
    QCOMPARE(requests.filter(QRegularExpression("^03 03 01 01 00 02")).size(), kRounds + 2);
    QCOMPARE(requests.filter(QRegularExpression("^03 03 02 01")).size(), 0);
    QCOMPARE(requests.filter(QRegularExpression("^01 03 01 01 00 02")).size(), kRounds + 2);
    QCOMPARE(requests.filter(QRegularExpression("^02 03 01 01 00 02")).size(), kRounds + 2);
}

// A run whose port cannot be opened (a unit restarting while the adapter is out) says nothing
// on the status topic: no "online", and no "offline" through the will either.
void TestCliPlantScale::nothingSaidWhenThePortDoesNotOpen()
{
    Broker broker;
    QVERIFY(broker.start());
    Subscriber sub;
    QVERIFY(sub.start(broker, "gone/#"));
    QVERIFY(subscribed(broker, sub, "gone/probe"));
    ConfigDir cfg;
    for (int i = 0; i < 2; ++i) {
        Collector c;
        c.start(QStringList{"read", "-p", "/dev/kvtest-no-such-port", "--config-dir", cfg.path(), "-c", "1",
                            "-i", "100", "-f", "none", "--mqtt",
                            QStringLiteral("mqtt://127.0.0.1:%1/gone").arg(broker.port())});
        QCOMPARE(c.finish(), 1);
    }
    // Something that is said arrives after the probe: a second probe marks the end.
    QVERIFY(subscribed(broker, sub, "gone/probe2"));
    QTest::qWait(300);
    QCOMPARE(onTopic(sub.messages(), "gone/status").size(), 0);
    QCOMPARE(sub.messages().size(),
             onTopic(sub.messages(), "gone/probe").size() + onTopic(sub.messages(), "gone/probe2").size());
}

// The broker has taken the CONNECT (and with it the last will) but its answer is
// slow to come back (a proxy holds it 5 s), and the port fails meanwhile (a network
// port whose listener takes no connection: its 3 s connect time-out): the run
// leaves with a DISCONNECT, so the broker publishes no "offline" for it.
void TestCliPlantScale::nothingSaidWhenThePortFailsBeforeTheBrokerAnswers()
{
    Broker broker;
    QVERIFY(broker.start());
    Subscriber sub;
    QVERIFY(sub.start(broker, "slow/#"));
    QVERIFY(subscribed(broker, sub, "slow/probe"));
    kvtest::DelayProxy proxy(broker.port(), 5s);
    // A listener whose queue is full: a connection to it is never made.
    const int full = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(full, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    QCOMPARE(::listen(full, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(full, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> queued;
    for (int i = 0; i < 3; ++i) {
        queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        ::connect(queued.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ConfigDir cfg;
    Collector c;
    c.start(QStringList{"read", "-p", QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(a.sin_port)),
                        "--config-dir", cfg.path(), "-c", "1", "-f", "none", "--mqtt",
                        QStringLiteral("mqtt://127.0.0.1:%1/slow").arg(proxy.port())});
    QCOMPARE(c.finish(), 1);
    for (const int fd : queued)
        ::close(fd);
    ::close(full);
    QVERIFY(subscribed(broker, sub, "slow/probe2"));
    QTest::qWait(300);
    QCOMPARE(onTopic(sub.messages(), "slow/status").size(), 0);
}

// Each channel is published when it is read, not when its round ends: module 1's channels arrive
// while the silent module 3 still holds the round up; the round is still counted once.
void TestCliPlantScale::channelsGoOutAsTheyAreRead()
{
    Broker broker;
    QVERIFY(broker.start());
    Subscriber sub;
    QVERIFY(sub.start(broker, "lag/#"));
    QVERIFY(subscribed(broker, sub, "lag/probe"));
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    const QString prom = QDir(cfg.path()).filePath("kv.prom");
    Collector c;
    c.start(readArgs(sim, cfg) + QStringList{"-a", "1,3", "-c", "1,2", "-n", "4", "--timeout", "6000", "-f",
                                             "none", "--prom", prom, "--mqtt",
                                             QStringLiteral("mqtt://127.0.0.1:%1/lag").arg(broker.port())});
    QVERIFY(sub.waitFor([](const QList<Message>& m) { return onTopic(m, "lag/1/2").size() == 1; }, 5s));
    QVERIFY(c.running());                                   // module 3's time-out is still under way
    QCOMPARE(onTopic(sub.messages(), "lag/3/1").size(), 0); // ... and its failure not yet said
    QCOMPARE(onTopic(sub.messages(), "lag/1/1").size(), 1);
    QCOMPARE(onTopic(sub.messages(), "lag/1/1/4").size(), 1);
    QCOMPARE(c.finish(), 1);
    QVERIFY(sub.waitFor([](const QList<Message>& m) { return onTopic(m, "lag/3/1").size() == 1; }));
    QCOMPARE(json(onTopic(sub.messages(), "lag/3/1").first().payload)["error"].toString(), "no_reply");
    QCOMPARE(sample(readAll(prom), "kv7200_rounds_total"), 1.0);
}

// Without --mqtt-queue the queue holds ten rounds of the largest seen (at least 10,000 messages):
// an outage keeps whole rounds of a large bus, not only the newest.
void TestCliPlantScale::queueSizedInRounds()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--channels", "10", "--sensors", "160"}));
    ConfigDir cfg;
    Collector c;
    c.start(readArgs(sim, cfg) +
            QStringList{"-c", "1-10", "-n", "160", "-r", "12", "-f", "none", "--mqtt",
                        QStringLiteral("mqtt://127.0.0.1:%1/q").arg(planttest::freePort())});
    QCOMPARE(finishReading(c, sim), 1);
    const QString err = QString::fromUtf8(c.err());
    // 12 rounds of 1610 messages: the oldest 2 dropped, 10 kept.
    QVERIFY2(err.contains("MQTT: 3220 messages (2 whole rounds) dropped while the broker was unreachable"),
             qPrintable(err));
    QVERIFY2(err.contains("MQTT: 16100 messages not delivered"), qPrintable(err));
}

// --mqtt-influx: each channel's line protocol on <prefix>/influx is, byte for byte, what -f influx
// writes (one schema for Telegraf over MQTT and the Influx output), and influxd takes it.
void TestCliPlantScale::influxOverMqttIsTheInfluxOutput()
{
    Broker broker;
    QVERIFY(broker.start());
    // Payloads of several lines: each message as hex on a line of its own.
    QProcess sub;
    sub.start(planttest::program("mosquitto_sub"), {"-h", "127.0.0.1", "-p", QString::number(broker.port()),
                                                    "-t", "lp/#", "-q", "1", "-F", "%t %x"});
    QVERIFY(sub.waitForStarted(5000));
    QByteArray got;
    const auto read = [&] {
        sub.waitForReadyRead(20);
        got += sub.readAllStandardOutput();
    };
    const auto end = Clock::now() + 20s;
    while (!got.contains("lp/probe ") && Clock::now() < end) {
        QProcess pub;
        pub.start(planttest::program("mosquitto_pub"),
                  {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-t", "lp/probe", "-m", "x"});
        pub.waitForFinished(5000);
        read();
    }
    QVERIFY(got.contains("lp/probe "));
    Sim sim;
    QVERIFY(sim.start({"--static", "--channels", "2", "--not-wired", "1:2"}));
    ConfigDir cfg;
    Collector c;
    c.start(readArgs(sim, cfg) + QStringList{"-a",
                                             "1,2",
                                             "-c",
                                             "1,2",
                                             "-n",
                                             "3",
                                             "-r",
                                             "2",
                                             "-i",
                                             "100",
                                             "--timeout",
                                             "100",
                                             "--keep-going",
                                             "-f",
                                             "influx",
                                             "--tag",
                                             "bus=b1",
                                             "--mqtt-json-only",
                                             "--mqtt-influx",
                                             "--mqtt",
                                             QStringLiteral("mqtt://127.0.0.1:%1/lp").arg(broker.port())});
    QCOMPARE(c.finish(), 1); // module 2 is silent
    const QByteArray written = c.out();
    QCOMPARE(written.count('\n'), 2 * 2 * 2 * 3);
    QByteArray published;
    const auto until = Clock::now() + 20s;
    while (published.count('\n') < written.count('\n') && Clock::now() < until) {
        read();
        published.clear();
        for (const QByteArray& l : got.split('\n'))
            if (l.startsWith("lp/influx "))
                published += QByteArray::fromHex(l.mid(10));
    }
    QCOMPARE(published, written);
    QVERIFY(written.contains("kv7200,bus=b1,address=1,channel=1,sensor=2 status=\"not_wired\" "));
    QVERIFY(written.contains("kv7200,bus=b1,address=2,channel=1,sensor=1 status=\"no_reply\" "));
    sub.terminate();
    sub.waitForFinished(3000);

    planttest::Influx influx;
    QVERIFY2(influx.start(), qPrintable(influx.log()));
    QCOMPARE(influx.request("POST", "/query", QUrlQuery{{"q", "CREATE DATABASE kv"}}).status, 200);
    const auto w = influx.request("POST", "/write", QUrlQuery{{"db", "kv"}, {"precision", "ns"}}, published);
    QVERIFY2(w.status == 204, w.body.constData());
    const auto q =
        influx.request("GET", "/query", QUrlQuery{{"db", "kv"}, {"q", "SELECT count(status) FROM kv7200"}});
    QCOMPARE(json(q.body)["results"][0]["series"][0]["values"][0][1].toInt(), 2 * 2 * 2 * 3);
}

// --rs485 on a port whose driver has no RS-485 mode (a pseudo-terminal): said clearly, exit
// status 2 (a setting that does not mend itself), nothing sent.
void TestCliPlantScale::rs485WhereTheDriverHasNone()
{
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    const Result r = runCli(readArgs(sim, cfg) + QStringList{"-c", "1", "-n", "2", "--rs485", "high,0,1"});
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.errLines(),
             QStringList{QStringLiteral("kv7200 read: --rs485: %1 has no RS-485 mode in its driver "
                                        "(Inappropriate ioctl for device): leave --rs485 out for an "
                                        "adapter that switches its transceiver by itself")
                             .arg(sim.path())});
    QVERIFY(r.out.isEmpty());
    QCOMPARE(sim.requests().size(), 0);
}

QTEST_GUILESS_MAIN(TestCliPlantScale)
#include "test_cli_plant_scale.moc"
