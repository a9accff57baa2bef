// kv7200 as the collector of one bus against the real engines: MQTT topics
// and payloads through Mosquitto (with a broker that goes away mid-run and
// the last will), InfluxDB line protocol written to and read back from
// influxd, the Prometheus file under a reader that polls it, and several
// modules on one line with one of them silent.
#include "plant_engines.h"
#include "test_cli_support.h"

#include "acquisition/ReadingCsv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <csignal>
#include <map>

using namespace clitest;
using planttest::Broker;
using planttest::Collector;
using planttest::json;
using planttest::Message;
using planttest::onTopic;
using planttest::staticValue;
using planttest::subscribed;
using planttest::Subscriber;

namespace
{

QString staticText(int channel, int position)
{
    return QString::number(staticValue(channel, position), 'f', 2);
}

QStringList readArgs(const Sim& sim, const ConfigDir& cfg)
{
    return QStringList{"read"} + line(sim, cfg);
}

// One sample line of the Prometheus text format: name, labels, value.
struct Sample {
    QString name;
    std::map<QString, QString> labels;
    double value = 0;
};

// Parses a whole exposition; false on any line that is neither a comment nor a sample.
bool parseProm(const QString& text, QList<Sample>& out)
{
    static const QRegularExpression line(
        R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{((?:[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\.)*",?)*)\})? (-?[0-9.eE+-]+|NaN|[+-]Inf)$)");
    static const QRegularExpression label(R"(([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\.)*)\")");
    if (!text.endsWith('\n'))
        return false;
    for (const QString& l : text.split('\n', Qt::SkipEmptyParts)) {
        if (l.startsWith('#'))
            continue;
        const auto m = line.match(l);
        if (!m.hasMatch())
            return false;
        Sample s;
        s.name = m.captured(1);
        bool ok = false;
        s.value = m.captured(3).toDouble(&ok);
        if (!ok)
            return false;
        auto it = label.globalMatch(m.captured(2));
        while (it.hasNext()) {
            const auto lm = it.next();
            s.labels[lm.captured(1)] = lm.captured(2);
        }
        out.append(s);
    }
    return true;
}

} // namespace

class TestCliPlant : public QObject
{
    Q_OBJECT

  private slots:
    void argumentErrors_data();
    void argumentErrors();
    void mqttTopicsAndPayloads();
    void mqttBrokerOutage();
    void mqttLastWillOnKill();
    void mqttQueueBounded();
    void mqttsWithCa();
    void influxRoundTrip();
    void influxAsLongRunningProgram();
    void prometheusFile();
    void severalModulesOneSilent_data();
    void severalModulesOneSilent();
};

void TestCliPlant::argumentErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("not mqtt") << QStringList{"--mqtt", "http://h/p"} << "not an mqtt:// or mqtts:// address";
    QTest::newRow("no prefix") << QStringList{"--mqtt", "mqtt://h"} << "the topic prefix must be given";
    QTest::newRow("wildcard") << QStringList{"--mqtt", "mqtt://h/a/#"} << "the topic prefix must be given";
    QTest::newRow("password kept out of the message")
        << QStringList{"--mqtt", "mqtt://u:hunter2@h/a/+"} << "\"mqtt://u:***@h/a/+\"";
    QTest::newRow("ca without tls") << QStringList{"--mqtt", "mqtt://h/p", "--mqtt-ca", "/etc/hostname"}
                                    << "--mqtt-ca needs an mqtts:// address";
    QTest::newRow("detail without mqtt")
        << QStringList{"--mqtt-qos", "1"} << "the --mqtt-... options need --mqtt";
    QTest::newRow("qos") << QStringList{"--mqtt", "mqtt://h/p", "--mqtt-qos", "3"} << "--mqtt-qos must be";
    QTest::newRow("password without user")
        << QStringList{"--mqtt", "mqtt://h/p", "--mqtt-password-file", "/etc/hostname"}
        << "needs a user name";
    QTest::newRow("address range") << QStringList{"-a", "1-251"} << "--address must be 1..250";
    QTest::newRow("format") << QStringList{"-f", "xml"} << "table, csv, json, influx or none";
    QTest::newRow("baud off the list") << QStringList{"-b", "9601"} << "--baud must be a standard rate";
    QTest::newRow("tag taken") << QStringList{"--tag", "sensor=1"}
                               << "--tag \"sensor=1\": \"sensor\" is a name";
    QTest::newRow("tag twice") << QStringList{"--tag", "bus=1", "--tag", "bus=2"}
                               << "--tag bus is given twice";
    QTest::newRow("tag without value") << QStringList{"--tag", "bus"} << "expected KEY=VALUE";
    QTest::newRow("listen without port")
        << QStringList{"--listen", "127.0.0.1"} << "--listen must be HOST:PORT";
    QTest::newRow("discovery without mqtt")
        << QStringList{"--ha-discovery"} << "the --mqtt-... options need --mqtt";
    QTest::newRow("names of several modules")
        << QStringList{"-a", "1,2", "--mqtt", "mqtt://h/p", "--ha-discovery", "--names", "/etc/hostname"}
        << "--names is the file of one module";
    QTest::newRow("names without discovery")
        << QStringList{"--mqtt", "mqtt://h/p", "--names", "/etc/hostname"}
        << "--names names the sensors for --ha-discovery";
    // Outputs are checked before the port is opened: this would otherwise be "cannot open /dev/null".
    QTest::newRow("prom in a missing folder")
        << QStringList{"--prom", "/nonexistent/kv.prom"}
        << "cannot write /nonexistent/kv.prom: cannot create a file beside it: No such file or directory";
    QTest::newRow("rs485 level") << QStringList{"--rs485", "on"} << "--rs485 \"on\": expected high or low";
    QTest::newRow("rs485 delay")
        << QStringList{"--rs485", "high,0,250"}
        << "--rs485 \"high,0,250\": the delays before and after sending must be 0..100 ms";
    QTest::newRow("rs485 one delay") << QStringList{"--rs485", "low,5"} << "--rs485 \"low,5\": expected";
    QTest::newRow("ca that is no certificate")
        << QStringList{"--mqtt", "mqtts://127.0.0.1/p", "--mqtt-ca", "/etc/hostname"}
        << "--mqtt-ca /etc/hostname holds no certificate";
}

// Unusable collector options: exit status 2, one message, nothing sent.
void TestCliPlant::argumentErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    ConfigDir cfg;
    const Result r = runCli(QStringList{"read", "-p", "/dev/null", "--config-dir", cfg.path()} + args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.errLines().size(), 1);
    QVERIFY2(r.errText().contains(message), qPrintable(r.errText()));
    QVERIFY(!r.errText().contains("hunter2"));
}

// Every topic and payload of three rounds, with a password from the environment.
void TestCliPlant::mqttTopicsAndPayloads()
{
    Broker broker;
    QVERIFY2(broker.start("kvuser", "s3cret pass"), qPrintable(broker.log()));
    Subscriber sub;
    QVERIFY(sub.start(broker, "plant1/#", "kvuser", "s3cret pass"));
    QVERIFY(subscribed(broker, sub, "plant1/probe", {"-u", "kvuser", "-P", "s3cret pass"}));

    Sim sim;
    QVERIFY(sim.start({"--static", "--channels", "2", "--sensors", "4", "--not-wired", "1:3"}));
    ConfigDir cfg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KV7200_MQTT_PASSWORD", "s3cret pass");
    Collector c;
    c.start(readArgs(sim, cfg) +
                QStringList{"-c", "1,2", "-n", "4", "-r", "3", "-i", "100", "-f", "none", "--mqtt",
                            QStringLiteral("mqtt://kvuser@127.0.0.1:%1/plant1").arg(broker.port())},
            env);
    QCOMPARE(c.finish(), 0);
    // Nothing on stderr but the line summary a cyclic read ends with.
    const QByteArray err = c.err();
    QVERIFY2(err.left(err.indexOf("--- kv7200 read line summary ---")).isEmpty(), err.constData());

    // Per round: ch1 positions 1, 2, 4 (3 is not wired), the JSON of ch1, ch2 positions 1..4, its JSON.
    QStringList expected;
    for (int round = 0; round < 3; ++round) {
        for (int ch = 1; ch <= 2; ++ch) {
            for (int pos = 1; pos <= 4; ++pos)
                if (!(ch == 1 && pos == 3))
                    expected << QStringLiteral("plant1/1/%1/%2 %3").arg(ch).arg(pos).arg(staticText(ch, pos));
            expected << QStringLiteral("plant1/1/%1 json").arg(ch);
        }
    }
    QVERIFY(sub.waitFor([](const QList<Message>& m) {
        return !m.isEmpty() && m.last().topic == "plant1/status" && m.last().payload == "offline";
    }));
    QStringList got;
    QStringList times;
    const QList<Message> all = sub.messages();
    for (const auto& m : all) {
        if (m.topic == "plant1/probe" || m.topic == "plant1/status" || m.topic == "plant1/modules")
            continue;
        if (m.topic.count('/') == 2) {
            const QJsonObject o = json(m.payload);
            const int ch = m.topic.section('/', 2).toInt();
            QCOMPARE(o.value("address").toInt(), 1);
            QCOMPARE(o.value("channel").toInt(), ch);
            QCOMPARE(o.value("start").toInt(), 1);
            const QJsonArray values = o.value("values").toArray();
            const QJsonArray status = o.value("status").toArray();
            QCOMPARE(values.size(), 4);
            for (int pos = 1; pos <= 4; ++pos) {
                const bool unwired = ch == 1 && pos == 3;
                QCOMPARE(status.at(pos - 1).toString(), unwired ? "not_wired" : "ok");
                if (unwired)
                    QVERIFY(values.at(pos - 1).isNull());
                else
                    QCOMPARE(values.at(pos - 1).toDouble(), staticValue(ch, pos));
            }
            QVERIFY(QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs).isValid());
            times << o.value("time").toString();
            got << m.topic + " json";
        } else {
            got << m.topic + ' ' + QString::fromUtf8(m.payload);
        }
    }
    QCOMPARE(got, expected);
    QStringList sorted = times;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(times, sorted);

    // online before the readings, offline after them, both retained for late subscribers.
    const QList<Message> status = onTopic(all, "plant1/status");
    QCOMPARE(status.size(), 2);
    QCOMPARE(status.at(0).payload, QByteArray("online"));
    Subscriber late;
    QVERIFY(late.start(broker, "plant1/status", "kvuser", "s3cret pass"));
    QVERIFY(late.waitFor([](const QList<Message>& m) { return !m.isEmpty(); }));
    QCOMPARE(late.messages().first().payload, QByteArray("offline"));

    // A wrong password: the broker refuses, the collector reads on and says so; the readings
    // that never reached the broker make the exit status 1.
    env.insert("KV7200_MQTT_PASSWORD", "wrong");
    Collector refused;
    refused.start(readArgs(sim, cfg) +
                      QStringList{"-c", "1", "-n", "4", "-f", "csv", "--mqtt",
                                  QStringLiteral("mqtt://kvuser@127.0.0.1:%1/plant1").arg(broker.port())},
                  env);
    QCOMPARE(refused.finish(), 1);
    QCOMPARE(refused.lines().size(), 5); // the readings still went to stdout
    const QString rerr = QString::fromUtf8(refused.err());
    QVERIFY2(rerr.contains(
                 QStringLiteral("MQTT: cannot connect to 127.0.0.1:%1: the broker refused the connection: ")
                     .arg(broker.port())),
             qPrintable(rerr));
    QVERIFY2(rerr.contains("MQTT: 4 messages not delivered"), qPrintable(rerr)); // position 3 is not wired
}

// The broker stops for a few seconds in a cyclic run: the readings taken meanwhile
// arrive afterwards, in order, and none is lost.
void TestCliPlant::mqttBrokerOutage()
{
    Broker broker;
    QVERIFY(broker.start());
    Subscriber sub;
    QVERIFY(sub.start(broker, "plant2/#"));
    QVERIFY(subscribed(broker, sub, "plant2/probe"));

    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    Collector c;
    c.start(readArgs(sim, cfg) +
            QStringList{"-c", "1", "-n", "2", "-i", "200", "-f", "json", "--mqtt",
                        QStringLiteral("mqtt://127.0.0.1:%1/plant2").arg(broker.port())});
    QVERIFY(sub.waitFor([](const QList<Message>& m) { return onTopic(m, "plant2/1/1").size() >= 3; }));
    broker.stop();
    const int before = int(c.lines().size());
    QTest::qWait(4000);
    QVERIFY2(c.lines().size() >= before + 10, "the readings went on while the broker was away");
    QVERIFY(broker.restart());
    QVERIFY(c.waitForLines(int(c.lines().size()) + 5));
    QCOMPARE(c.terminate(), 0);

    // The collector's own record of every round, against what the broker delivered.
    QStringList taken;
    for (const QByteArray& l : c.lines())
        taken << json(l).value("time").toString();
    QVERIFY(sub.waitFor(
        [&](const QList<Message>& m) {
            return !onTopic(m, "plant2/status").isEmpty() &&
                   onTopic(m, "plant2/status").last().payload == "offline";
        },
        60s));
    QStringList arrived;
    for (const auto& m : onTopic(sub.messages(), "plant2/1/1")) {
        const QString t = json(m.payload).value("time").toString();
        if (arrived.isEmpty() || arrived.last() != t) // QoS 1 may repeat a message around the outage
            arrived << t;
    }
    QCOMPARE(arrived, taken);
    // The number topic lost nothing either (QoS 1 may deliver one twice around the outage).
    QVERIFY2(onTopic(sub.messages(), "plant2/1/1/2").size() >= taken.size(),
             qPrintable(QStringLiteral("%1 numbers for %2 rounds")
                            .arg(onTopic(sub.messages(), "plant2/1/1/2").size())
                            .arg(taken.size())));
}

// Killed: the broker publishes the last will.
void TestCliPlant::mqttLastWillOnKill()
{
    Broker broker;
    QVERIFY(broker.start());
    Subscriber sub;
    QVERIFY(sub.start(broker, "plant3/#"));
    QVERIFY(subscribed(broker, sub, "plant3/probe"));
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    Collector c;
    c.start(readArgs(sim, cfg) +
            QStringList{"-c", "1", "-n", "2", "-i", "100", "-f", "csv", "--mqtt-json-only", "--mqtt",
                        QStringLiteral("mqtt://127.0.0.1:%1/plant3").arg(broker.port())});
    const auto status = [](const QList<Message>& m) {
        const auto s = onTopic(m, "plant3/status");
        return s.isEmpty() ? QByteArray() : s.last().payload;
    };
    QVERIFY(sub.waitFor([&](const QList<Message>& m) { return onTopic(m, "plant3/1/1").size() >= 2; }));
    QCOMPARE(status(sub.messages()), QByteArray("online"));
    c.kill();
    QVERIFY(sub.waitFor([&](const QList<Message>& m) { return status(m) == "offline"; }, 10s));
    // --mqtt-json-only: the channel's JSON and nothing per sensor.
    for (const auto& m : sub.messages())
        QVERIFY2(m.topic.count('/') <= 2, qPrintable(m.topic));
}

// Nobody listening: the queue keeps the newest whole round (more than --mqtt-queue when a round
// is larger) and says how many it dropped and why; nothing reached a broker, so the exit status is 1.
void TestCliPlant::mqttQueueBounded()
{
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    Collector c;
    const int port = planttest::freePort();
    c.start(readArgs(sim, cfg) + QStringList{"-c", "1", "-n", "4", "-r", "5", "-f", "none", "--mqtt",
                                             QStringLiteral("mqtt://127.0.0.1:%1/p").arg(port),
                                             "--mqtt-queue", "7"});
    QCOMPARE(c.finish(), 1);
    // 5 rounds of 4 numbers and 1 JSON message: 25; the newest round is kept whole.
    const QString err = QString::fromUtf8(c.err());
    QVERIFY2(err.contains("MQTT: 20 messages (4 whole rounds) dropped while the broker was unreachable"),
             qPrintable(err));
    QVERIFY2(err.contains("MQTT: 5 messages not delivered"), qPrintable(err));
    QVERIFY2(!err.contains("slower"), qPrintable(err));
}

// mqtts:// with --mqtt-ca against a TLS listener: the readings arrive; a CA that did not
// sign the broker's certificate is named on stderr, the readings still go to stdout, and the
// run ends in time.
void TestCliPlant::mqttsWithCa()
{
    Broker broker;
    QVERIFY2(broker.start({}, {}, true), qPrintable(broker.log()));
    Subscriber sub;
    QVERIFY(sub.start(broker, "plant4/#")); // on the plain listener
    QVERIFY(subscribed(broker, sub, "plant4/probe"));
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    const QString url = QStringLiteral("mqtts://127.0.0.1:%1/plant4").arg(broker.tlsPort());

    Collector c;
    c.start(readArgs(sim, cfg) + QStringList{"-c", "1", "-n", "2", "-r", "2", "-i", "100", "-f", "none",
                                             "--mqtt", url, "--mqtt-ca", broker.caFile()});
    QCOMPARE(c.finish(), 0);
    const QByteArray err = c.err();
    QVERIFY2(!err.contains("MQTT"), err.constData());
    QVERIFY(sub.waitFor([](const QList<Message>& m) {
        return onTopic(m, "plant4/status").size() == 2 && onTopic(m, "plant4/1/1/2").size() == 2;
    }));
    for (const auto& m : onTopic(sub.messages(), "plant4/1/1/2"))
        QCOMPARE(QString::fromUtf8(m.payload), staticText(1, 2));
    QCOMPARE(onTopic(sub.messages(), "plant4/1/1").size(), 2);

    // The wrong CA: the broker is never reached; the run ends, its readings on stdout.
    Collector wrong;
    const auto started = Clock::now();
    wrong.start(readArgs(sim, cfg) + QStringList{"-c", "1", "-n", "2", "-f", "csv", "--mqtt", url,
                                                 "--mqtt-ca", broker.otherCaFile()});
    QCOMPARE(wrong.finish(), 1);           // nothing was delivered
    QVERIFY(Clock::now() - started < 15s); // 5 s for the queue to drain at most
    QCOMPARE(wrong.lines().size(), 3);
    const QString werr = QString::fromUtf8(wrong.err());
    QVERIFY2(
        werr.contains(QStringLiteral("kv7200 read: MQTT: cannot connect to 127.0.0.1:%1: certificate "
                                     "verify failed (--mqtt-ca %2 did not sign the broker's certificate)")
                          .arg(broker.tlsPort())
                          .arg(broker.otherCaFile())),
        qPrintable(werr));
    QVERIFY2(werr.contains("kv7200 read: MQTT: 3 messages not delivered"), qPrintable(werr));
    QTest::qWait(500);
    QCOMPARE(onTopic(sub.messages(), "plant4/1/1").size(), 2); // nothing came through
}

// -f influx through influxd's HTTP write endpoint and back.
void TestCliPlant::influxRoundTrip()
{
    planttest::Influx influx;
    QVERIFY2(influx.start(), qPrintable(influx.log()));
    QCOMPARE(influx.request("POST", "/query", QUrlQuery{{"q", "CREATE DATABASE kv"}}).status, 200);

    Sim sim;
    QVERIFY(sim.start({"--static", "--not-wired", "1:2", "--not-recognised", "2:3", "--raw", "2:1=FC18"}));
    ConfigDir cfg;
    const Result r = runCli(readArgs(sim, cfg) + QStringList{"-c", "1,2", "-n", "4", "-f", "influx"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.outLines().size(), 8);
    QCOMPARE(r.outLines().at(0).section(' ', 0, 1),
             "kv7200,address=1,channel=1,sensor=1 celsius=16.01,status=\"ok\"");
    QCOMPARE(r.outLines().at(1).section(' ', 0, 1),
             "kv7200,address=1,channel=1,sensor=2 status=\"not_wired\"");

    const auto written =
        influx.request("POST", "/write", QUrlQuery{{"db", "kv"}, {"precision", "ns"}}, r.out);
    QVERIFY2(written.status == 204, written.body.constData());
    const auto q =
        influx.request("GET", "/query",
                       QUrlQuery{{"db", "kv"},
                                 {"epoch", "ns"},
                                 {"q", "SELECT address, channel, sensor, celsius, status FROM kv7200"}});
    QCOMPARE(q.status, 200);
    const QJsonArray rows = json(q.body)["results"][0]["series"][0]["values"].toArray();
    QCOMPARE(rows.size(), 8);
    // Each sensor's time stamp as written, exactly (Qt keeps JSON integers whole).
    std::map<std::pair<int, int>, qint64> stamps;
    for (const QString& l : r.outLines())
        stamps[{l.section(',', 2, 2).section('=', 1).toInt(),
                l.section(',', 3, 3).section('=', 1).section(' ', 0, 0).toInt()}] =
            l.section(' ', -1).toLongLong();
    std::map<std::pair<int, int>, QJsonArray> bySensor;
    for (const auto& row : rows) {
        const QJsonArray a = row.toArray();
        const std::pair<int, int> key{a.at(2).toString().toInt(), a.at(3).toString().toInt()};
        QCOMPARE(a.at(0).toInteger(), stamps[key]);
        bySensor[key] = a;
        QCOMPARE(a.at(1).toString(), "1");
    }
    for (int ch = 1; ch <= 2; ++ch) {
        for (int pos = 1; pos <= 4; ++pos) {
            const QJsonArray a = bySensor[{ch, pos}];
            const QString status = (ch == 1 && pos == 2)   ? "not_wired"
                                   : (ch == 2 && pos == 3) ? "not_recognised"
                                                           : "ok";
            QCOMPARE(a.at(5).toString(), status);
            if (status != "ok")
                QVERIFY(a.at(4).isNull());
            else
                QCOMPARE(a.at(4).toDouble(), (ch == 2 && pos == 1) ? -10.0 : staticValue(ch, pos));
        }
    }
}

// What a supervisor reading a long -i run through pipes (Telegraf's execd) relies on: each
// round's batch arrives whole as it is read, not when a buffer fills, and stderr carries
// whole lines.
void TestCliPlant::influxAsLongRunningProgram()
{
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    Collector c; // stdout and stderr are pipes
    c.start(readArgs(sim, cfg) +
            QStringList{"-a", "1,2", "-c", "1", "-n", "3", "-i", "150", "--timeout", "100", "-f", "influx"});
    constexpr int kBatch = 6; // module 1's three sensors, the silent module 2's three
    int looks = 0;
    int rounds = 0;
    const auto end = Clock::now() + 20s;
    while (rounds < 8 && Clock::now() < end) {
        QTest::qWait(37);
        const QByteArray out = c.out();
        const QByteArray err = c.err();
        if (out.isEmpty())
            continue;
        ++looks;
        QVERIFY2(out.endsWith('\n'), out.right(200).constData());
        const QList<QByteArray> lines = out.split('\n').mid(0, out.count('\n'));
        QVERIFY2(lines.size() % kBatch == 0, out.constData());
        rounds = int(lines.size()) / kBatch;
        QVERIFY2(err.isEmpty() || err.endsWith('\n'), err.constData());
        // The silent module's time-out may make a round overrun -i: said once, a whole line too.
        for (const QByteArray& l : err.split('\n').mid(0, err.count('\n')))
            QVERIFY2(l.startsWith("kv7200 read: address 2 channel 1: no reply within") ||
                         l.startsWith("kv7200 read: round "),
                     l.constData());
    }
    QVERIFY2(rounds >= 8, qPrintable(QString::number(rounds)));
    QVERIFY(looks >= 4);
    QVERIFY(c.running());       // the batches came while it ran, not at its end
    QCOMPARE(c.terminate(), 1); // a module was silent
    const QList<QByteArray> lines = c.out().split('\n').mid(0, c.out().count('\n'));
    // A stop while the silent module is asked still puts out what that round read whole: module 1.
    QVERIFY2(lines.size() % kBatch == 0 || lines.size() % kBatch == 3, c.out().right(400).constData());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(lines[i].startsWith(i % kBatch < 3 ? "kv7200,address=1,channel=1,sensor="
                                                    : "kv7200,address=2,channel=1,sensor="),
                 lines[i].constData());
}

// The file parses whenever a reader looks, and says what was read and counted.
void TestCliPlant::prometheusFile()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--channels", "2"}));
    ConfigDir cfg;
    const QString path = QDir(cfg.path()).filePath("kv7200.prom");
    Collector c;
    c.start(readArgs(sim, cfg) +
            QStringList{"-c", "1,2", "-n", "3", "-r", "60", "-i", "20", "-f", "none", "--prom", path});
    // The node exporter reads it as Prometheus would; it flags a file it cannot parse.
    planttest::NodeExporter exporter;
    QVERIFY(exporter.start(cfg.path()));
    int reads = 0;
    int whole = 0;
    int scrapes = 0;
    QString last;
    QString lastLive; // the last seen with the temperatures
    const auto deadline = Clock::now() + 60s;
    for (bool more = true; more && Clock::now() < deadline;) { // poll while it runs, and once after
        more = c.running();
        if (reads % 25 == 0) {
            const QString scraped = exporter.scrape();
            QVERIFY2(scraped.contains("\nnode_textfile_scrape_error 0\n"), qPrintable(scraped));
            scrapes += scraped.contains(
                "kv7200_temperature_celsius{address=\"1\",channel=\"2\",sensor=\"3\"} 17.03");
        }
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(f.readAll());
            ++reads;
            QList<Sample> samples;
            QVERIFY2(parseProm(text, samples), qPrintable(text));
            int temps = 0;
            for (const auto& s : samples)
                temps += s.name == "kv7200_temperature_celsius";
            // Before the first round there are none; afterwards always all six.
            QVERIFY2(temps == 0 || temps == 6, qPrintable(text));
            whole += temps == 6;
            last = text;
            if (temps == 6)
                lastLive = text;
        }
        QTest::qWait(1);
    }
    QCOMPARE(c.finish(), 0);
    QVERIFY(whole > 10);
    QVERIFY(scrapes > 0);

    QList<Sample> live;
    QVERIFY(parseProm(lastLive, live));
    int temps = 0;
    for (const auto& s : live) {
        if (s.name == "kv7200_temperature_celsius") {
            QCOMPARE(s.labels.at("address"), "1");
            QCOMPARE(s.value, staticValue(s.labels.at("channel").toInt(), s.labels.at("sensor").toInt()));
            ++temps;
        }
    }
    QCOMPARE(temps, 6);

    // Once the collector has ended, its file keeps the counters and no temperature that would
    // look live to the node exporter.
    QList<Sample> samples;
    QVERIFY(parseProm(last, samples));
    int found = 0;
    bool ended = false;
    for (const auto& s : samples) {
        QVERIFY2(s.name != "kv7200_temperature_celsius" && s.name != "kv7200_sensor_status" &&
                     s.name != "kv7200_module_up",
                 qPrintable(last));
        ended = ended || (s.name == "kv7200_collector_running" && s.value == 0.0);
        if (s.name == "kv7200_requests_total" && s.labels.at("result") == "ok") {
            QCOMPARE(s.value, 60.0);
            ++found;
        } else if (s.name == "kv7200_requests_total") {
            QCOMPARE(s.value, 0.0);
        } else if (s.name == "kv7200_last_success_timestamp_seconds") {
            QVERIFY(std::abs(s.value - double(QDateTime::currentMSecsSinceEpoch()) / 1000) < 60);
            ++found;
        }
    }
    QCOMPARE(found, 2 + 2);
    QVERIFY(ended);
    // Only the file itself is left: no temporary files beside it.
    QCOMPARE(QDir(cfg.path()).entryList({"kv7200*"}, QDir::Files), QStringList({"kv7200.prom"}));
}

void TestCliPlant::severalModulesOneSilent_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("json") << "json";
    QTest::newRow("influx") << "influx";
    QTest::newRow("csv") << "csv";
    QTest::newRow("table") << "table";
}

// Modules 1 and 2 answer, 3 is not on the line: its rows say so, the others are read
// every round, it costs one time-out per round, and the exit status is 1.
void TestCliPlant::severalModulesOneSilent()
{
    QFETCH(QString, format);
    Sim sim;
    QVERIFY(sim.start({"--static", "--address", "1", "--address", "2"}));
    ConfigDir cfg;
    const QString prom = QDir(cfg.path()).filePath("m.prom");
    const Result r =
        runCli(readArgs(sim, cfg) + QStringList{"-a", "1-3", "-c", "1,2", "-n", "2", "-r", "2", "--timeout",
                                                "150", "-f", format, "--prom", prom});
    QCOMPARE(r.exitCode, 1);
    // One message for the run: its silence is said when it begins, and channel 2 is not asked.
    QCOMPARE(r.errLines().size(), 1);
    for (const QString& l : r.errLines())
        QVERIFY2(l.startsWith("kv7200 read: address 3 channel 1: no reply within"), qPrintable(l));
    const QStringList requests = sim.requests();
    QCOMPARE(requests.filter(QRegularExpression("^03 03 01 01")).size(), 2);
    QCOMPARE(requests.filter(QRegularExpression("^03 03 02 01")).size(), 0);

    std::map<std::tuple<int, int, int>, int> ok;     // (address, channel, sensor) -> rounds read
    std::map<std::tuple<int, int, int>, int> failed; // -> rounds marked no_reply
    // A cell of the table or the CSV: a temperature, or the module's silence.
    const auto cell = [&](int a, int ch, int pos, const QString& value, const QString& raw) {
        if (value == QStringLiteral("无应答")) {
            QVERIFY2(raw.isEmpty(), qPrintable(raw));
            ++failed[{a, ch, pos}];
        } else {
            QCOMPARE(value, staticText(ch, pos));
            ++ok[{a, ch, pos}];
        }
    };
    int tableAddress = 0;
    QList<int> tableChannels;
    for (const QString& l : r.outLines()) {
        if (format == "csv") {
            if (l.startsWith("time,"))
                continue;
            const QStringList f = l.split(',');
            QCOMPARE(f.size(), 6);
            cell(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4], f[5]);
        } else if (format == "table") {
            const QStringList f = l.split(' ', Qt::SkipEmptyParts);
            if (f.size() == 3 && f[1] == "address") {
                tableAddress = f[2].toInt();
            } else if (!f.isEmpty() && f[0] == "pos") {
                tableChannels.clear();
                for (const QString& h : f.mid(1))
                    tableChannels << h.mid(2).toInt();
            } else if (!f.isEmpty()) {
                QCOMPARE(f.size(), tableChannels.size() + 1);
                for (int c = 0; c < tableChannels.size(); ++c)
                    cell(tableAddress, tableChannels[c], f[0].toInt(), f[c + 1], {});
            }
        } else if (format == "json") {
            const QJsonObject o = json(l.toUtf8());
            const int a = o["address"].toInt(), ch = o["channel"].toInt();
            if (o.contains("error")) {
                QCOMPARE(o["error"].toString(), "no_reply");
                ++failed[{a, ch, 0}];
            } else {
                const QJsonArray v = o["values"].toArray();
                QCOMPARE(v.size(), 2);
                QCOMPARE(v.at(1).toDouble(), staticValue(ch, 2));
                ++ok[{a, ch, 0}];
            }
        } else {
            static const QRegularExpression shape(
                R"re(^kv7200,address=(\d+),channel=(\d+),sensor=(\d+) (?:celsius=([-\d.]+),)?status="(\w+)" \d+$)re");
            const auto m = shape.match(l);
            QVERIFY2(m.hasMatch(), qPrintable(l));
            const std::tuple<int, int, int> key{m.captured(1).toInt(), m.captured(2).toInt(),
                                                m.captured(3).toInt()};
            if (m.captured(5) == "ok") {
                QCOMPARE(m.captured(4).toDouble(), staticValue(std::get<1>(key), std::get<2>(key)));
                ++ok[key];
            } else {
                QCOMPARE(m.captured(5), "no_reply");
                ++failed[key];
            }
        }
    }
    if (format == "csv") {
        // The chart's reader takes the other modules' rows and never the silent one's.
        const kv::CsvReadResult csv = kv::readReadingCsv(r.out.toStdString());
        QCOMPARE(csv.skipped, std::size_t(0));
        QCOMPARE(csv.rows.size(), std::size_t(2 * 2 * 2 * 2)); // rounds x modules x channels x sensors
        QCOMPARE(csv.failed, std::size_t(2 * 2 * 2));
        for (const auto& row : csv.rows)
            QVERIFY(row.address != 3);
    }
    const int perChannel = format == "json" ? 1 : 2; // rows per channel and round
    QCOMPARE(int(ok.size()), 2 * 2 * perChannel);
    for (const auto& [key, n] : ok) {
        QVERIFY(std::get<0>(key) == 1 || std::get<0>(key) == 2);
        QCOMPARE(n, 2);
    }
    QCOMPARE(int(failed.size()), 2 * perChannel); // both channels of module 3 are marked
    for (const auto& [key, n] : failed) {
        QCOMPARE(std::get<0>(key), 3);
        QCOMPARE(n, 2);
    }

    QFile f(prom);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QList<Sample> samples;
    QVERIFY(parseProm(QString::fromUtf8(f.readAll()), samples));
    bool counted = false;
    for (const auto& s : samples) {
        if (s.name == "kv7200_requests_total" && s.labels.at("address") == "3" &&
            s.labels.at("channel") == "1" && s.labels.at("result") == "no_reply") {
            QCOMPARE(s.value, 2.0);
            counted = true;
        }
        if (s.name == "kv7200_temperature_celsius")
            QVERIFY(s.labels.at("address") != "3");
    }
    QVERIFY(counted);
}

QTEST_GUILESS_MAIN(TestCliPlant)
#include "test_cli_plant.moc"
