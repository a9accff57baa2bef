// kv7200 deployed as a plant collector on many buses, against the real engines:
// every module's every sensor reaches the broker in every round with its time,
// Home Assistant discovery, a stalled reader of stdout that holds up nothing,
// /metrics as Prometheus reads it, files read with a bound, a busy port, an
// unreachable broker, rounds that overrun, priorities for the journal, and two
// buses with the same addresses on one gateway, end to end.
#include "plant_engines.h"
#include "test_cli_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <map>
#include <set>

#include <sys/stat.h>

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

// The value of a sample in an exposition, by its exact name and labels; NaN when absent.
double sample(const QString& text, const QString& nameAndLabels)
{
    for (const QString& l : text.split('\n'))
        if (l.startsWith(nameAndLabels + ' '))
            return l.section(' ', -1).toDouble();
    return std::nan("");
}

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString httpGet(QNetworkAccessManager& net, const QString& url, int* status = nullptr)
{
    QNetworkReply* r = net.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    if (status)
        *status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString text = QString::fromUtf8(r->readAll());
    r->deleteLater();
    return text;
}

} // namespace

class TestCliDeploy : public QObject
{
    Q_OBJECT

  private slots:
    void mqttEveryRoundWholeWithTime();
    void mqttSlowBrokerSaidSo();
    void homeAssistantDiscovery();
    void stalledStdoutHoldsUpNothing();
    void metricsOverHttp();
    void filesBoundedAndRegular_data();
    void filesBoundedAndRegular();
    void busyPortNamedBusy();
    void unreachableBrokerNamed();
    void overrunSaidOnceAndCounted();
    void journalPriorities();
    void twoBusesOneGateway();
};

// Rounds larger than --mqtt-queue with the broker up: every module's every sensor arrives in
// every round, and each number carries the time of its reading (MQTT 5 user property), the same
// as the channel's JSON; nothing is said dropped.
void TestCliDeploy::mqttEveryRoundWholeWithTime()
{
    Broker broker;
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    Subscriber sub;
    QVERIFY(sub.start(broker, "pa/#", {}, {}, true));
    QVERIFY(subscribed(broker, sub, "pa/probe"));
    Sim sim;
    QVERIFY(sim.start({"--static", "--address", "1", "--address", "2", "--address", "3", "--channels", "2",
                       "--sensors", "40"}));
    ConfigDir cfg;
    Collector c;
    // 3 modules x 2 channels x 40 sensors: 246 messages a round, the queue 50.
    c.start(QStringList{"read"} + line(sim, cfg) +
            QStringList{"-a", "1-3", "-c", "1,2", "-n", "40", "-r", "3", "-i", "400", "-f", "json", "--tag",
                        "bus=b7", "--mqtt", QStringLiteral("mqtt://127.0.0.1:%1/pa").arg(broker.port()),
                        "--mqtt-queue", "50"});
    QCOMPARE(c.finish(), 0);
    QVERIFY2(!c.err().contains("MQTT"), qPrintable(c.err()));

    // The collector's own record: each channel's time in each round.
    std::map<QString, std::set<QString>> times; // "a/c" -> times
    for (const QByteArray& l : c.out().split('\n')) {
        if (l.isEmpty())
            continue;
        const QJsonObject o = json(l);
        times[QStringLiteral("%1/%2").arg(o["address"].toInt()).arg(o["channel"].toInt())].insert(
            o["time"].toString());
    }
    QCOMPARE(int(times.size()), 6);
    QVERIFY(sub.waitFor(
        [](const QList<Message>& m) {
            const auto s = onTopic(m, "pa/status");
            return !s.isEmpty() && s.last().payload == "offline";
        },
        30s));
    std::set<std::pair<QString, QString>> numbers; // (topic, time)
    int jsons = 0;
    for (const Message& m : sub.messages()) {
        const QStringList level = m.topic.split('/');
        if (level.size() == 4) {
            const QString channel = level[1] + '/' + level[2];
            QVERIFY2(m.properties.startsWith("time:"), qPrintable(m.topic + ' ' + m.properties));
            const QString time = m.properties.mid(5);
            QVERIFY2(times[channel].count(time), qPrintable(m.topic + ' ' + time));
            QCOMPARE(m.payload.toDouble(), staticValue(level[2].toInt(), level[3].toInt()));
            numbers.insert({m.topic, time});
        } else if (level.size() == 3) {
            const QJsonObject o = json(m.payload);
            QCOMPARE(o["bus"].toString(), "b7");
            QCOMPARE(m.properties, "time:" + o["time"].toString());
            ++jsons;
        }
    }
    QCOMPARE(int(numbers.size()), 3 * 2 * 40 * 3); // modules x channels x sensors x rounds
    QVERIFY(jsons >= 3 * 2 * 3);
}

// A broker that holds the connection but takes nothing: the reading goes on, the oldest whole
// rounds are dropped, and the reason is the true one (not "unreachable").
void TestCliDeploy::mqttSlowBrokerSaidSo()
{
    Broker broker;
    QVERIFY(broker.start());
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    Collector c;
    c.start(QStringList{"read"} + line(sim, cfg) +
            QStringList{"-c", "1", "-n", "4", "-r", "30", "-i", "30", "-f", "csv", "--mqtt",
                        QStringLiteral("mqtt://127.0.0.1:%1/slow").arg(broker.port()), "--mqtt-queue", "10"});
    // Connected first: the status message is out.
    const auto end = Clock::now() + 10s;
    while (Clock::now() < end && c.out().count('\n') < 3)
        QTest::qWait(10);
    broker.pause(true);
    const auto paused = Clock::now();
    while (Clock::now() - paused < 5s && c.out().count('\n') < 1 + 30 * 4)
        QTest::qWait(20);
    QCOMPARE(c.out().count('\n'), 1 + 30 * 4); // every round read while the broker took nothing
    broker.pause(false);
    QCOMPARE(c.finish(), 1);
    const QString err = c.err();
    QVERIFY2(err.contains(
                 QRegularExpression("MQTT: \\d+ messages \\(\\d+ whole rounds\\) dropped because the broker "
                                    "took them slower than they were read")),
             qPrintable(err));
    QVERIFY2(!err.contains("unreachable"), qPrintable(err));
}

// Each module announced once per connection, retained, as Home Assistant's device discovery
// reads it: one config per module with a sensor per position, a silent module too; named from
// the module's names file; available while the collector runs and the module answers; another
// bus's collector with the same addresses gets other identities.
void TestCliDeploy::homeAssistantDiscovery()
{
    Broker broker;
    QVERIFY(broker.start());
    Sim sim;
    QVERIFY(sim.start({"--static", "--channels", "2", "--sensors", "3", "--not-wired", "2:3"}));
    ConfigDir cfg;
    cfg.write("names-1.csv", "\xEF\xBB\xBF"
                             "channel,position,name\r\n1,2,\"东仓, 5米\"\r\n");
    // A per-sensor config as earlier versions left it on the broker: it is emptied.
    QProcess old;
    old.start(planttest::program("mosquitto_pub"),
              {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-r", "-t",
               "homeassistant/sensor/kv7200_plant_b1_b1_1_1_2/config", "-m",
               R"({"unique_id":"kv7200_plant_b1_b1_1_1_2"})"});
    QVERIFY(old.waitForFinished(5000) && old.exitCode() == 0);
    for (const QString& bus : {QStringLiteral("b1"), QStringLiteral("b2")}) {
        Collector c;
        c.start(QStringList{"read"} + line(sim, cfg) +
                QStringList{"-a",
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
                            "none",
                            "--tag",
                            "bus=" + bus,
                            "--mqtt",
                            QStringLiteral("mqtt://127.0.0.1:%1/plant/%2").arg(broker.port()).arg(bus),
                            "--ha-discovery"});
        QCOMPARE(c.finish(), 1); // module 2 is silent
    }
    // A subscriber that comes later gets the configs: they are retained; the per-sensor form is gone.
    Subscriber late;
    QVERIFY(late.start(broker, "homeassistant/#"));
    QVERIFY(late.waitFor([](const QList<Message>& m) { return m.size() >= 4; }));
    QTest::qWait(300);
    std::map<QString, QJsonObject> configs;
    for (const Message& m : late.messages())
        configs[m.topic] = json(m.payload);
    QCOMPARE(int(configs.size()), 2 * 2); // two buses, two modules each
    std::set<QString> ids;
    for (const QString& bus : {QStringLiteral("b1"), QStringLiteral("b2")}) {
        for (int a : {1, 2}) {
            const QString module = QStringLiteral("kv7200_plant_%1_%2").arg(bus).arg(a);
            const QJsonObject o = configs[QStringLiteral("homeassistant/device/%1/config").arg(module)];
            QCOMPARE(o["device"]["identifiers"].toArray().at(0).toString(), module);
            QCOMPARE(o["device"]["name"].toString(), QStringLiteral("KV7200 %1 地址%2").arg(bus).arg(a));
            QCOMPARE(o["origin"]["name"].toString(), "kv7200");
            QCOMPARE(o["availability_mode"].toString(), "all");
            const QJsonArray avail = o["availability"].toArray();
            QCOMPARE(avail.size(), 2);
            QCOMPARE(avail.at(0)["topic"].toString(), QStringLiteral("plant/%1/status").arg(bus));
            QCOMPARE(avail.at(1)["topic"].toString(), QStringLiteral("plant/%1/modules").arg(bus));
            QCOMPARE(avail.at(1)["value_template"].toString(),
                     QStringLiteral("{{ value_json['%1'] }}").arg(a));
            const QJsonObject components = o["components"].toObject();
            QCOMPARE(components.size(), 2 * 3); // every position read, the silent module's too
            for (int ch = 1; ch <= 2; ++ch) {
                for (int pos = 1; pos <= 3; ++pos) {
                    const QString id = QStringLiteral("%1_%2_%3").arg(module).arg(ch).arg(pos);
                    const QJsonObject c = components[id].toObject();
                    QCOMPARE(c["platform"].toString(), "sensor");
                    QCOMPARE(c["unique_id"].toString(), id);
                    QCOMPARE(c["default_entity_id"].toString(), "sensor." + id);
                    QVERIFY(!c.contains("object_id"));
                    QCOMPARE(c["device_class"].toString(), "temperature");
                    QCOMPARE(c["unit_of_measurement"].toString(), QStringLiteral("°C"));
                    QCOMPARE(c["state_topic"].toString(),
                             QStringLiteral("plant/%1/%2/%3").arg(bus).arg(a).arg(ch));
                    QCOMPARE(c["value_template"].toString(),
                             QStringLiteral("{{ value_json['values'][%1] if value_json['values'] is defined "
                                            "else None }}")
                                 .arg(pos - 1));
                    QCOMPARE(c["expire_after"].toInt(), 10); // three intervals, at least 10 s
                    QCOMPARE(c["name"].toString(), a == 1 && ch == 1 && pos == 2
                                                       ? QStringLiteral("东仓, 5米")
                                                       : QStringLiteral("通道%1 位置%2").arg(ch).arg(pos));
                    ids.insert(id);
                }
            }
        }
    }
    QCOMPARE(int(ids.size()), 2 * 2 * 2 * 3);
    // Which modules answered, retained for Home Assistant's availability.
    Subscriber modules;
    QVERIFY(modules.start(broker, "plant/+/modules"));
    QVERIFY(modules.waitFor([](const QList<Message>& m) { return m.size() >= 2; }));
    for (const Message& m : modules.messages())
        QCOMPARE(m.payload, QByteArray(R"({"1":"online","2":"offline"})"));
}

// A reader of stdout that stalls: the modules are still read on time, the Prometheus file goes on,
// whole rounds are dropped (never part of one) and said, and the run ends with status 1.
void TestCliDeploy::stalledStdoutHoldsUpNothing()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--channels", "4", "--sensors", "160"}));
    ConfigDir cfg;
    const QString prom = QDir(cfg.path()).filePath("s.prom");
    const QString got = QDir(cfg.path()).filePath("got.txt");
    QProcess reader; // holds the pipe without reading it for 4 s, then reads everything
    Collector c;
    c.process().setStandardOutputProcess(&reader);
    reader.start("sh", {"-c", "sleep 4; exec cat > \"$0\"", got});
    QVERIFY(reader.waitForStarted(5000));
    constexpr int kRounds = 40;
    c.start(QStringList{"read"} + line(sim, cfg) +
            QStringList{"-c", "1-4", "-n", "160", "-r", QString::number(kRounds), "-i", "50", "-f", "influx",
                        "--prom", prom});
    // By the schedule the reading is done at 2 s; the reader still sleeps.
    const auto started = Clock::now();
    double rounds = 0;
    // NaN until the file is first written: not yet done, not done.
    while (Clock::now() - started < 3500ms && !(rounds >= kRounds)) {
        QTest::qWait(50);
        rounds = sample(readAll(prom), "kv7200_rounds_total");
    }
    QVERIFY2(rounds == kRounds, qPrintable(QString::number(rounds)));
    QVERIFY(Clock::now() - started < 3500ms);
    QCOMPARE(sim.requests().size(), kRounds * 4);
    const int status = c.finish(20s);
    QVERIFY2(status == 1, qPrintable(QString::number(status) + ' ' + c.err()));
    QVERIFY(reader.waitForFinished(10000));
    const QByteArray out = readAll(got).toUtf8();
    QVERIFY(out.endsWith('\n'));
    const QList<QByteArray> lines = out.split('\n').mid(0, out.count('\n'));
    QCOMPARE(lines.size() % (4 * 160), 0); // whole rounds only
    static const QRegularExpression shape(
        R"(^kv7200,address=1,channel=[1-4],sensor=\d+ celsius=[\d.]+,status="ok" \d+$)");
    for (const QByteArray& l : lines)
        QVERIFY2(shape.match(QString::fromUtf8(l)).hasMatch(), l.constData());
    const int written = int(lines.size()) / (4 * 160);
    QVERIFY2(written < kRounds, qPrintable(QString::number(written)));
    const QString err = c.err();
    QVERIFY2(err.contains(QStringLiteral("stdout: %1 rounds dropped because its reader did not keep up")
                              .arg(kRounds - written)),
             qPrintable(err));
    QVERIFY(sample(readAll(prom), "kv7200_stdout_dropped_rounds_total") == kRounds - written);
}

// /metrics while the collector runs, as Prometheus reads it (promtool clean); a port in use ends
// the run before anything is sent.
void TestCliDeploy::metricsOverHttp()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--address", "1", "--address", "2", "--channels", "2", "--sensors", "3",
                       "--not-wired", "2:2"}));
    ConfigDir cfg;
    const int port = planttest::freePort();
    Collector c;
    c.start(QStringList{"read"} + line(sim, cfg) +
            QStringList{"-a", "1-3", "-c", "1,2", "-n", "3", "-i", "300", "--timeout", "100", "-f", "none",
                        "--tag", "bus=east", "--listen", QStringLiteral("127.0.0.1:%1").arg(port)});
    QVERIFY(planttest::waitForPort(port, 10s));
    QNetworkAccessManager net;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QString text;
    const auto end = Clock::now() + 15s;
    while (Clock::now() < end && !(sample(text, "kv7200_rounds_total{bus=\"east\"}") >= 2))
        text = httpGet(net, base + "/metrics");
    const QString b = "bus=\"east\",";
    for (const auto& [name, value] : std::vector<std::pair<QString, double>>{
             {"kv7200_temperature_celsius{" + b + "address=\"2\",channel=\"2\",sensor=\"3\"}", 17.03},
             {"kv7200_sensor_status{" + b + "address=\"1\",channel=\"2\",sensor=\"2\",status=\"not_wired\"}",
              1},
             {"kv7200_sensor_status{" + b + "address=\"3\",channel=\"1\",sensor=\"1\",status=\"no_reply\"}",
              1},
             {"kv7200_module_up{" + b + "address=\"1\"}", 1},
             {"kv7200_module_up{" + b + "address=\"3\"}", 0},
             {"kv7200_collector_running{bus=\"east\"}", 1},
             {"kv7200_round_overruns_total{bus=\"east\"}", 0},
         })
        QVERIFY2(sample(text, name) == value, qPrintable(name + '\n' + text));
    QVERIFY(sample(text, "kv7200_module_last_reply_timestamp_seconds{" + b + "address=\"2\"}") > 1.7e9);
    QVERIFY(sample(text, "kv7200_requests_total{" + b + "address=\"3\",channel=\"1\",result=\"no_reply\"}") >=
            2);
    QVERIFY(sample(text, "kv7200_round_duration_seconds_count{bus=\"east\"}") >= 2);
    QVERIFY(sample(text, "kv7200_round_duration_seconds_sum{bus=\"east\"}") >
            0.1); // the silent module's time-out, twice
    QVERIFY(sample(text, "kv7200_round_duration_seconds_bucket{bus=\"east\",le=\"+Inf\"}") >= 2);
    QVERIFY2(
        text.contains(QRegularExpression("\nkv7200_build_info\\{bus=\"east\",version=\"[0-9.]+\"\\} 1\n")),
        qPrintable(text));
    // Only the sensors without a temperature have a status series.
    QVERIFY2(!text.contains("status=\"ok\""), qPrintable(text));
    int status = 0;
    httpGet(net, base + "/other", &status);
    QCOMPARE(status, 404);
    const QString promtool = planttest::program("promtool");
    if (!promtool.isEmpty()) {
        QProcess check;
        check.start(promtool, {"check", "metrics"});
        check.write(text.toUtf8());
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(20000));
        QVERIFY2(check.exitCode() == 0, check.readAllStandardError().constData());
    }

    // The port is taken now: a second collector ends at once, nothing sent, nothing written.
    sim.requests();
    const Result r = runCli(
        QStringList{"read"} + line(sim, cfg) +
        QStringList{"-c", "1", "-n", "3", "-f", "csv", "--listen", QStringLiteral("127.0.0.1:%1").arg(port)});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.errText().contains(
                 QStringLiteral("cannot listen on 127.0.0.1:%1: Address already in use").arg(port)),
             qPrintable(r.errText()));
    QVERIFY(r.out.isEmpty());
    QCOMPARE(c.terminate(), 1); // module 3 was silent
}

void TestCliDeploy::filesBoundedAndRegular_data()
{
    QTest::addColumn<QStringList>("args");   // %D: a scratch directory, %F: a FIFO there, %B: a big file
    QTest::addColumn<QString>("configFile"); // a file of the config dir made a FIFO, or empty
    QTest::addColumn<QString>("message");
    QTest::newRow("sn write of a device") << QStringList{"sn", "write", "/dev/zero", "-c", "1"} << ""
                                          << "cannot read /dev/zero: it is not a regular file";
    QTest::newRow("sn write of a serial port") << QStringList{"sn", "write", "%P", "-c", "1"} << ""
                                               << "it is not a regular file";
    QTest::newRow("sn write of a FIFO") << QStringList{"sn", "write", "%F", "-c", "1"} << ""
                                        << "it is not a regular file";
    QTest::newRow("sn write of a folder") << QStringList{"sn", "write", "%D", "-c", "1"} << ""
                                          << "it is not a regular file";
    QTest::newRow("sn write of a huge file") << QStringList{"sn", "write", "%B", "-c", "1"} << ""
                                             << "it is larger than 65536 bytes";
    QTest::newRow("password from a device")
        << QStringList{"read", "--mqtt", "mqtt://u@127.0.0.1/p", "--mqtt-password-file", "/dev/zero"} << ""
        << "cannot read /dev/zero: it is not a regular file";
    QTest::newRow("password from a FIFO")
        << QStringList{"read", "--mqtt", "mqtt://u@127.0.0.1/p", "--mqtt-password-file", "%F"} << ""
        << "it is not a regular file";
    QTest::newRow("CA from a device")
        << QStringList{"read", "--mqtt", "mqtts://127.0.0.1/p", "--mqtt-ca", "/dev/zero"} << ""
        << "--mqtt-ca /dev/zero: it is not a regular file";
    QTest::newRow("names from a device")
        << QStringList{"read", "--mqtt", "mqtt://127.0.0.1/p", "--ha-discovery", "--names", "/dev/zero"} << ""
        << "cannot read /dev/zero: it is not a regular file";
    QTest::newRow("comm.set a FIFO") << QStringList{"read"} << "comm.set"
                                     << "comm.set: it is not a regular file";
    QTest::newRow("ports.map a FIFO") << QStringList{"read"} << "ports.map"
                                      << "ports.map: it is not a regular file";
}

// Every file the tool reads is a regular file within a bound: anything else ends the run at
// once with status 2, before the port is touched.
void TestCliDeploy::filesBoundedAndRegular()
{
    QFETCH(QStringList, args);
    QFETCH(QString, configFile);
    QFETCH(QString, message);
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    QTemporaryDir scratch;
    const QString fifo = scratch.filePath("fifo");
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QFile big(scratch.filePath("big.txt"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    big.write("1\r\n" + QByteArray(70'000, ' '));
    big.close();
    if (!configFile.isEmpty())
        QCOMPARE(::mkfifo(QDir(cfg.path()).filePath(configFile).toLocal8Bit().constData(), 0600), 0);
    for (QString& a : args)
        a.replace("%F", fifo)
            .replace("%D", scratch.path())
            .replace("%B", big.fileName())
            .replace("%P", sim.path());
    const QStringList cmd = args.first() == "sn" ? args.mid(0, 3) : args.mid(0, 1);
    const QStringList rest = args.mid(cmd.size());
    const auto started = Clock::now();
    const Result r = runCli(cmd + line(sim, cfg) + rest, 10s);
    QVERIFY2(Clock::now() - started < 5s, "it waited on the file");
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.errText().contains(message), qPrintable(r.errText()));
    QVERIFY(sim.requests().isEmpty());
}

// A port another collector holds is named as busy, with who holds it.
void TestCliDeploy::busyPortNamedBusy()
{
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    Collector holder;
    holder.start(QStringList{"read"} + line(sim, cfg) +
                 QStringList{"-c", "1", "-n", "2", "-i", "200", "-f", "csv"});
    const auto end = Clock::now() + 10s;
    while (Clock::now() < end && !holder.out().contains("\n1,"))
        QTest::qWait(20);
    const Result r = runCli(QStringList{"read"} + line(sim, cfg) + QStringList{"-c", "1", "-n", "2"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.errText().contains(QStringLiteral("%1: busy: in use by kv7200 (PID %2)")
                                      .arg(sim.path())
                                      .arg(holder.process().processId())),
             qPrintable(r.errText()));
    QCOMPARE(holder.terminate(), 0);
}

// No route to the broker (a network namespace with no interface up): named as such, the
// readings still go to stdout, and what never reached the broker makes the status 1.
void TestCliDeploy::unreachableBrokerNamed()
{
    const QString unshare = planttest::program("unshare");
    QProcess probe;
    probe.start(unshare, {"-n", "true"});
    if (unshare.isEmpty() || !probe.waitForFinished(5000) || probe.exitCode() != 0)
        QSKIP("no network namespace can be made here (unshare -n needs root)");
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    QProcess p;
    p.start(unshare, QStringList{"-n", KV_CLI_PATH, "read"} + line(sim, cfg) +
                         QStringList{"-c", "1", "-n", "2", "-f", "csv", "--mqtt", "mqtt://127.0.0.1:1883/p"});
    QVERIFY(p.waitForFinished(20000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).count('\n'), 3);
    QVERIFY2(err.contains("MQTT: cannot connect to 127.0.0.1:1883: Network is unreachable"), qPrintable(err));
    QVERIFY2(!err.contains("protocol error"), qPrintable(err));
    QVERIFY2(err.contains("MQTT: 3 messages not delivered"), qPrintable(err));
}

// A silent module makes rounds longer than -i: said once, summed up at the end, counted.
void TestCliDeploy::overrunSaidOnceAndCounted()
{
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    const QString prom = QDir(cfg.path()).filePath("o.prom");
    const Result r = runCli(QStringList{"read"} + line(sim, cfg) +
                            QStringList{"-a", "1,2", "-c", "1", "-n", "2", "-r", "4", "-i", "60", "--timeout",
                                        "100", "-f", "none", "--prom", prom});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.errLines().filter(QRegularExpression("^kv7200 read: round \\d+ took ")).size(), 1);
    QVERIFY2(
        r.errText().contains(QRegularExpression("kv7200 read: 4 of 4 rounds took longer than the interval "
                                                "\\(the longest 0\\.\\d+ s\\)")),
        qPrintable(r.errText()));
    QCOMPARE(sample(readAll(prom), "kv7200_round_overruns_total"), 4.0);
}

// With stderr going to the journal (JOURNAL_STREAM names it), every line carries its priority.
void TestCliDeploy::journalPriorities()
{
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    QTemporaryDir dir;
    const QString err = dir.filePath("err");
    QFile f(err);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    struct stat st {
    };
    QCOMPARE(::stat(err.toLocal8Bit().constData(), &st), 0);
    for (const bool journal : {true, false}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A stream that is not stderr's does not count.
        env.insert("JOURNAL_STREAM", journal ? QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino)
                                             : QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino + 1));
        p.setProcessEnvironment(env);
        p.setStandardErrorFile(err, QIODevice::Truncate);
        p.start(KV_CLI_PATH, QStringList{"read"} + line(sim, cfg) +
                                 QStringList{"-a", "1,2", "-c", "1", "-n", "2", "-r", "1", "-i", "1000",
                                             "--timeout", "50", "-f", "none"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 1);
        const QStringList lines = readAll(err).split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 3);
        if (!journal) {
            for (const QString& l : lines)
                QVERIFY2(!l.startsWith('<'), qPrintable(l));
            continue;
        }
        QVERIFY2(lines.first().startsWith("<3>kv7200 read: address 2 channel 1: no reply within"),
                 qPrintable(lines.first()));
        QVERIFY(lines.contains("<6>--- kv7200 read line summary ---"));
        for (const QString& l : lines)
            QVERIFY2(QRegularExpression("^<[3-7]>").match(l).hasMatch(), qPrintable(l));
    }
}

// Two buses on one gateway, their modules at the same addresses: two collectors tagged by bus
// feed one broker, one InfluxDB database and one node-exporter textfile directory, and every
// value arrives once and apart.
void TestCliDeploy::twoBusesOneGateway()
{
    Broker broker;
    QVERIFY(broker.start());
    Subscriber sub;
    QVERIFY(sub.start(broker, "site/#"));
    QVERIFY(subscribed(broker, sub, "site/probe"));
    planttest::Influx influx;
    QVERIFY2(influx.start(), qPrintable(influx.log()));
    QCOMPARE(influx.request("POST", "/query", QUrlQuery{{"q", "CREATE DATABASE plant"}}).status, 200);
    QTemporaryDir textfiles;
    planttest::NodeExporter exporter;
    QVERIFY(exporter.start(textfiles.path()));

    // The same addresses on both; bus 2 reads other values (seed), so a merge would show.
    Sim bus1;
    Sim bus2;
    QVERIFY(
        bus1.start({"--static", "--address", "1", "--address", "2", "--channels", "2", "--sensors", "3"}));
    QVERIFY(bus2.start({"--static", "--address", "1", "--address", "2", "--channels", "2", "--sensors", "3",
                        "--raw", "1:1=0FA0", "--raw", "2:3=F830"}));
    ConfigDir cfg;
    constexpr int kRounds = 3;
    Collector c1;
    Collector c2;
    for (auto [run, sim, bus] :
         {std::tuple{&c1, &bus1, QStringLiteral("bus1")}, std::tuple{&c2, &bus2, QStringLiteral("bus2")}})
        run->start(QStringList{"read"} + line(*sim, cfg) +
                   QStringList{"-a", "1,2", "-c", "1,2", "-n", "3", "-r", QString::number(kRounds), "-i",
                               "200", "--keep-going", "-f", "influx", "--tag", "bus=" + bus, "--mqtt",
                               QStringLiteral("mqtt://127.0.0.1:%1/site/%2").arg(broker.port()).arg(bus),
                               "--prom", QDir(textfiles.path()).filePath(bus + ".prom")});
    QCOMPARE(c1.finish(), 0);
    QCOMPARE(c2.finish(), 0);
    // Bus 2, module 1 and 2, channel 1 position 1: 40.00; channel 2 position 3: -20.00.
    const auto expected = [](const QString& bus, int channel, int sensor) {
        if (bus == "bus2" && channel == 1 && sensor == 1)
            return 40.0;
        if (bus == "bus2" && channel == 2 && sensor == 3)
            return -20.0;
        return staticValue(channel, sensor);
    };

    // InfluxDB: one series per bus, module, channel and sensor, each with its rounds.
    for (Collector* run : {&c1, &c2}) {
        const auto w =
            influx.request("POST", "/write", QUrlQuery{{"db", "plant"}, {"precision", "ns"}}, run->out());
        QVERIFY2(w.status == 204, w.body.constData());
    }
    const auto q = influx.request(
        "GET", "/query",
        QUrlQuery{{"db", "plant"},
                  {"q", "SELECT count(celsius), min(celsius), max(celsius) FROM kv7200 GROUP BY *"}});
    QCOMPARE(q.status, 200);
    const QJsonArray series = json(q.body)["results"][0]["series"].toArray();
    QCOMPARE(series.size(), 2 * 2 * 2 * 3); // buses x modules x channels x sensors
    for (const auto& s : series) {
        const QJsonObject tags = s.toObject()["tags"].toObject();
        const QJsonArray v = s.toObject()["values"].toArray().at(0).toArray();
        const double want = expected(tags["bus"].toString(), tags["channel"].toString().toInt(),
                                     tags["sensor"].toString().toInt());
        QCOMPARE(v.at(1).toInt(), kRounds);
        QCOMPARE(v.at(2).toDouble(), want); // min == max: never the other bus's value
        QCOMPARE(v.at(3).toDouble(), want);
    }

    // The node exporter takes both textfiles, each sample apart.
    const QString scraped = exporter.scrape();
    QVERIFY2(scraped.contains("\nnode_textfile_scrape_error 0\n"), qPrintable(scraped));
    for (const QString bus : {"bus1", "bus2"})
        for (int a = 1; a <= 2; ++a)
            QCOMPARE(
                sample(scraped,
                       QStringLiteral(
                           "kv7200_requests_total{address=\"%1\",bus=\"%2\",channel=\"2\",result=\"ok\"}")
                           .arg(a)
                           .arg(bus)),
                double(kRounds));

    // MQTT: every number once per round under its bus, the JSON tagged.
    QVERIFY(sub.waitFor([](const QList<Message>& m) {
        return onTopic(m, "site/bus1/status").size() >= 2 && onTopic(m, "site/bus2/status").size() >= 2;
    }));
    std::map<QString, int> perTopic;
    for (const Message& m : sub.messages()) {
        const QStringList level = m.topic.split('/');
        if (level.size() == 5) {
            ++perTopic[m.topic];
            QCOMPARE(m.payload.toDouble(), expected(level[1], level[3].toInt(), level[4].toInt()));
        } else if (level.size() == 4) {
            QCOMPARE(json(m.payload)["bus"].toString(), level[1]);
        }
    }
    QCOMPARE(int(perTopic.size()), 2 * 2 * 2 * 3);
    for (const auto& [topic, n] : perTopic)
        QVERIFY2(n == kRounds, qPrintable(topic + ' ' + QString::number(n)));
}

QTEST_GUILESS_MAIN(TestCliDeploy)
#include "test_cli_deploy.moc"
