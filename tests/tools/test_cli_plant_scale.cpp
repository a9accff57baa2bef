// kv7200 as the collector of a bus at plant scale against the real engines:
// every message of full 160-sensor channels at each QoS, outputs that meet a
// full disk, a module that falls silent and comes back, Home Assistant's
// device discovery, and channels that go out as they are read.
#include "plant_engines.h"
#include "test_cli_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <map>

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
    QCOMPARE(c.finish(), 0);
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

QTEST_GUILESS_MAIN(TestCliPlantScale)
#include "test_cli_plant_scale.moc"
