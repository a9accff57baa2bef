// What plant systems are given: line-protocol escaping and lines, MQTT topics
// and payloads, and the Prometheus text, checked against each format's rules.
#include "plant/PlantArgs.h"
#include "plant/PlantText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace std::chrono;

namespace
{

const system_clock::time_point kTime{nanoseconds(1'765'670'400'123'000'000LL)};

kv::PlantReading reading(int address, int channel, int start, std::vector<std::uint16_t> raw)
{
    return {kTime, "2025-12-14T00:00:00.123+00:00", address, channel, start, std::move(raw)};
}

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

kv::ExchangeVerdict verdict(int address, int channel, kv::Verdict v)
{
    kv::ExchangeVerdict e;
    e.time = kTime;
    e.request.address = address;
    e.request.channel = channel;
    e.verdict = v;
    return e;
}

} // namespace

class TestPlantText : public QObject
{
    Q_OBJECT

  private slots:
    void escaping_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("measurement comma space") << "m"
                                                 << "a b,c=d"
                                                 << "a\\ b\\,c=d";
        QTest::newRow("tag comma equals space") << "tag"
                                                << "a b,c=d"
                                                << "a\\ b\\,c\\=d";
        QTest::newRow("tag plain") << "tag"
                                   << "17"
                                   << "17";
        QTest::newRow("field quote backslash") << "field"
                                               << "say \"hi\" \\o/"
                                               << "\"say \\\"hi\\\" \\\\o/\"";
        QTest::newRow("field space comma kept") << "field"
                                                << "a b,c"
                                                << "\"a b,c\"";
        QTest::newRow("prom label") << "prom"
                                    << "a\"b\\c\nd"
                                    << "a\\\"b\\\\c\\nd";
    }
    void escaping()
    {
        QFETCH(QString, kind);
        QFETCH(QString, in);
        QFETCH(QString, out);
        const std::string s = in.toStdString();
        const std::string got = kind == "m"       ? kv::influxMeasurement(s)
                                : kind == "tag"   ? kv::influxTag(s)
                                : kind == "field" ? kv::influxString(s)
                                                  : kv::promLabel(s);
        QCOMPARE(q(got), out);
    }

    void influxLines()
    {
        // 17.05, not wired, not recognised, -10.00, 0 (FFFF reads 0)
        const auto r = reading(1, 2, 5, {1705, 0xBAD2, 0xB492, 0xFC18, 0xFFFF});
        const QStringList lines = q(kv::influxLines(r)).split('\n');
        QCOMPARE(lines,
                 QStringList({
                     "kv7200,address=1,channel=2,sensor=5 celsius=17.05,status=\"ok\" 1765670400123000000",
                     "kv7200,address=1,channel=2,sensor=6 status=\"not_wired\" 1765670400123000000",
                     "kv7200,address=1,channel=2,sensor=7 status=\"not_recognised\" 1765670400123000000",
                     "kv7200,address=1,channel=2,sensor=8 celsius=-10.00,status=\"ok\" 1765670400123000000",
                     "kv7200,address=1,channel=2,sensor=9 celsius=0.00,status=\"ok\" 1765670400123000000",
                     "",
                 }));
        QCOMPARE(q(kv::influxLines(r, "plant temp")).section('\n', 0, 0),
                 "plant\\ temp,address=1,channel=2,sensor=5 celsius=17.05,status=\"ok\" 1765670400123000000");
    }

    void influxFailure()
    {
        const kv::PlantFailure f{kTime, "t", 3, 1, 1, 2, "no_reply"};
        QCOMPARE(q(kv::influxLines(f)),
                 "kv7200,address=3,channel=1,sensor=1 status=\"no_reply\" 1765670400123000000\n"
                 "kv7200,address=3,channel=1,sensor=2 status=\"no_reply\" 1765670400123000000\n");
    }

    void topicPrefix_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("valid");
        QTest::newRow("one level") << "plant1" << true;
        QTest::newRow("levels") << "site/hall 2/bus1" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("plus") << "plant/+" << false;
        QTest::newRow("hash") << "plant/#" << false;
        QTest::newRow("leading slash") << "/plant" << false;
        QTest::newRow("trailing slash") << "plant/" << false;
        QTest::newRow("empty level") << "a//b" << false;
    }
    void topicPrefix()
    {
        QFETCH(QString, prefix);
        QFETCH(bool, valid);
        QCOMPARE(kv::validTopicPrefix(prefix.toStdString()), valid);
        QVERIFY(!kv::validTopicPrefix(std::string("a\0b", 3)));
    }

    void mqtt()
    {
        const auto msgs = kv::mqttMessages(reading(1, 2, 5, {1705, 0xBAD2, 0xFC18}), "plant1");
        QCOMPARE(msgs.size(), std::size_t(3)); // two numbers, the not-wired one has none, one JSON
        QCOMPARE(q(msgs[0].topic), "plant1/1/2/5");
        QCOMPARE(q(msgs[0].payload), "17.05");
        QCOMPARE(q(msgs[1].topic), "plant1/1/2/7");
        QCOMPARE(q(msgs[1].payload), "-10.00");
        QCOMPARE(q(msgs[2].topic), "plant1/1/2");
        QJsonParseError err{};
        const QJsonObject o =
            QJsonDocument::fromJson(QByteArray::fromStdString(msgs[2].payload), &err).object();
        QCOMPARE(err.error, QJsonParseError::NoError);
        QCOMPARE(o.value("time").toString(), "2025-12-14T00:00:00.123+00:00");
        QCOMPARE(o.value("address").toInt(), 1);
        QCOMPARE(o.value("channel").toInt(), 2);
        QCOMPARE(o.value("start").toInt(), 5);
        QCOMPARE(o.value("values").toArray(), QJsonArray({17.05, QJsonValue(), -10.0}));
        QCOMPARE(o.value("status").toArray(), QJsonArray({"ok", "not_wired", "ok"}));
        for (const auto& m : msgs)
            QVERIFY(!m.retain);

        const auto f = kv::mqttMessage(kv::PlantFailure{kTime, "t\"x", 3, 4, 1, 40, "no_reply"}, "p");
        QCOMPARE(q(f.topic), "p/3/4");
        const QJsonObject fo = QJsonDocument::fromJson(QByteArray::fromStdString(f.payload), &err).object();
        QCOMPARE(err.error, QJsonParseError::NoError);
        QCOMPARE(fo.value("time").toString(), "t\"x");
        QCOMPARE(fo.value("error").toString(), "no_reply");
        QCOMPARE(q(kv::mqttStatusTopic("p")), "p/status");

        const auto jsonOnly = kv::mqttMessages(reading(1, 2, 5, {1705, 0xBAD2, 0xFC18}), "plant1", false);
        QCOMPARE(jsonOnly.size(), std::size_t(1));
        QCOMPARE(jsonOnly[0].topic, msgs[2].topic);
        QCOMPARE(jsonOnly[0].payload, msgs[2].payload);
    }

    void prometheus()
    {
        kv::LineCounters c;
        for (int i = 0; i < 3; ++i)
            c.exchangeJudged(verdict(1, 1, kv::Verdict::Sound));
        c.exchangeJudged(verdict(2, 1, kv::Verdict::NoReply));
        c.exchangeJudged(verdict(2, 1, kv::Verdict::Crc));
        const std::string text = kv::promText({reading(1, 1, 1, {1601, 0xBAD2})}, c);
        const QStringList lines = q(text).split('\n');
        QVERIFY(text.back() == '\n');
        QVERIFY(lines.contains("kv7200_temperature_celsius{address=\"1\",channel=\"1\",sensor=\"1\"} 16.01"));
        QVERIFY(!q(text).contains(
            "kv7200_temperature_celsius{address=\"1\",channel=\"1\",sensor=\"2\"")); // a status word is no
                                                                                     // temperature
        QVERIFY(lines.contains("kv7200_requests_total{address=\"1\",channel=\"1\",result=\"ok\"} 3"));
        QVERIFY(lines.contains("kv7200_requests_total{address=\"2\",channel=\"1\",result=\"no_reply\"} 1"));
        QVERIFY(lines.contains("kv7200_requests_total{address=\"2\",channel=\"1\",result=\"crc\"} 1"));
        QVERIFY(lines.contains("kv7200_requests_total{address=\"2\",channel=\"1\",result=\"ok\"} 0"));
        QVERIFY(lines.contains(
            "kv7200_last_success_timestamp_seconds{address=\"1\",channel=\"1\"} 1765670400.123"));
        QVERIFY(!q(text).contains("kv7200_last_success_timestamp_seconds{address=\"2\""));

        // Every line is a comment with HELP/TYPE, or a sample of the exposition format;
        // each metric's TYPE comes before its samples.
        static const QRegularExpression sample(
            R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\.)*")(,[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\.)*")*\})? -?[0-9]+(\.[0-9]+)?$)");
        QSet<QString> typed;
        for (const QString& l : lines) {
            if (l.isEmpty())
                continue;
            if (l.startsWith("# TYPE ")) {
                typed.insert(l.section(' ', 2, 2));
                continue;
            }
            if (l.startsWith("# HELP "))
                continue;
            const auto m = sample.match(l);
            QVERIFY2(m.hasMatch(), qPrintable(l));
            // A histogram's samples are its _bucket, _sum and _count.
            static const QRegularExpression histogramPart("_(bucket|sum|count)$");
            QVERIFY2(typed.contains(m.captured(1)) ||
                         typed.contains(QString(m.captured(1)).remove(histogramPart)),
                     qPrintable(l));
        }
    }

    // Ids say the bus once: a tag that is already a level of the prefix is not repeated.
    void haIdentity_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("tags"); // key=value
        QTest::addColumn<QString>("identity");
        QTest::newRow("prefix alone") << "plant1" << QStringList{} << "plant1";
        QTest::newRow("bus in the prefix") << "plant1/bus1" << QStringList{"bus=bus1"} << "plant1_bus1";
        QTest::newRow("bus not in the prefix") << "plant1" << QStringList{"bus=bus1"} << "plant1_bus1";
        QTest::newRow("part of a level is not a level")
            << "plant1/bus10" << QStringList{"bus=bus1"} << "plant1_bus10_bus1";
        QTest::newRow("two tags, one in it")
            << "site/hall-2" << QStringList{"site=hall-2", "line=east"} << "site_hall_2_east";
    }
    void haIdentity()
    {
        QFETCH(QString, prefix);
        QFETCH(QStringList, tags);
        QFETCH(QString, identity);
        kv::Tags t;
        for (const QString& kv : tags)
            t.push_back({kv.section('=', 0, 0).toStdString(), kv.section('=', 1).toStdString()});
        QCOMPARE(QString::fromStdString(kv::haIdentity(prefix.toStdString(), t)), identity);
    }

    void modulesPayload()
    {
        QCOMPARE(QString::fromStdString(kv::mqttModulesPayload({{1, true}, {3, false}})),
                 QStringLiteral(R"({"1":"online","3":"offline"})"));
        QCOMPARE(QString::fromStdString(kv::mqttModulesTopic("plant1/bus1")), "plant1/bus1/modules");
    }

    void tagRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("problem"); // empty: usable
        QTest::newRow("plain") << "bus=bus1"
                               << "";
        QTest::newRow("chinese value, space") << "site=车间 2"
                                              << "";
        QTest::newRow("equals in the value") << "note=a=b"
                                             << "";
        QTest::newRow("no equals") << "bus"
                                   << "expected KEY=VALUE";
        QTest::newRow("empty key") << "=x"
                                   << "the key must be";
        QTest::newRow("digit first") << "1bus=x"
                                     << "the key must be";
        QTest::newRow("dash in key") << "bus-id=x"
                                     << "the key must be";
        QTest::newRow("reserved prefix") << "__name__=x"
                                         << "reserved for Prometheus";
        QTest::newRow("taken: address") << "address=1"
                                        << "the outputs use themselves";
        QTest::newRow("taken: instance") << "instance=x"
                                         << "the outputs use themselves";
        QTest::newRow("empty value") << "bus="
                                     << "1..256 bytes";
        QTest::newRow("long value") << "bus=" + QString(257, 'x') << "1..256 bytes";
        QTest::newRow("newline") << "bus=a\nb"
                                 << "without control characters";
        QTest::newRow("bad utf-8") << QString::fromLatin1("bus=\xff") << "";
    }
    void tagRules()
    {
        QFETCH(QString, text);
        QFETCH(QString, problem);
        // The last row is bytes that are no UTF-8: built by hand.
        std::string raw = text.startsWith("bus=\u00ff") ? std::string("bus=\xff", 5) : text.toStdString();
        if (raw == "bus=\xff")
            problem = "UTF-8 text";
        std::string why;
        const auto tag = kv::parseTag(raw, why);
        QCOMPARE(tag.has_value(), problem.isEmpty());
        QVERIFY2(q(why).contains(problem), qPrintable(q(why)));
        if (tag)
            QCOMPARE(q(tag->key) + '=' + q(tag->value), text);
    }

    // Two buses with the same addresses stay apart in every output: the tags lead.
    void tagsEverywhere()
    {
        const kv::Tags tags{{"bus", "hall 2,east"}, {"site", "p\"1"}};
        const auto r = reading(1, 2, 5, {1705});
        QCOMPARE(
            q(kv::influxLines(r, "kv7200", tags)),
            "kv7200,bus=hall\\ 2\\,east,site=p\"1,address=1,channel=2,sensor=5 celsius=17.05,status=\"ok\" "
            "1765670400123000000\n");
        const kv::PlantFailure f{kTime, "t", 3, 1, 1, 1, "no_reply"};
        QVERIFY(q(kv::influxLines(f, "kv7200", tags))
                    .startsWith("kv7200,bus=hall\\ 2\\,east,site=p\"1,address=3,"));

        const auto msgs = kv::mqttMessages(r, "p", true, tags);
        QCOMPARE(msgs.size(), std::size_t(2));
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(msgs[1].payload)).object();
        QCOMPARE(o.value("bus").toString(), "hall 2,east");
        QCOMPARE(o.value("site").toString(), "p\"1");
        QCOMPARE(o.value("address").toInt(), 1);
        const QJsonObject fo =
            QJsonDocument::fromJson(QByteArray::fromStdString(kv::mqttMessage(f, "p", tags).payload))
                .object();
        QCOMPARE(fo.value("bus").toString(), "hall 2,east");
        QCOMPARE(fo.value("error").toString(), "no_reply");
        // The number topic stays a bare number; its time goes with it as a property.
        QCOMPARE(q(msgs[0].payload), "17.05");
        QCOMPARE(q(msgs[0].time), "2025-12-14T00:00:00.123+00:00");
        QCOMPARE(msgs[1].time, msgs[0].time);
        QCOMPARE(q(kv::mqttMessage(f, "p").time), "t");

        kv::CollectorStatus s;
        s.readings = {r};
        s.failures = {f};
        kv::LineCounters c;
        c.exchangeJudged(verdict(1, 2, kv::Verdict::Sound));
        s.channels = kv::channelCounts(c);
        const QStringList lines = q(kv::promText(s, tags)).split('\n');
        for (const QString& l : lines) {
            if (l.isEmpty() || l.startsWith('#'))
                continue;
            QVERIFY2(l.contains("{bus=\"hall 2,east\",site=\"p\\\"1\""), qPrintable(l));
        }
        QVERIFY(lines.contains("kv7200_temperature_celsius{bus=\"hall "
                               "2,east\",site=\"p\\\"1\",address=\"1\",channel=\"2\",sensor=\"5\"} "
                               "17.05"));
    }

    // What Prometheus is told besides the temperatures, while the collector runs and after.
    void collectorStatus()
    {
        kv::CollectorStatus s;
        s.readings = {reading(1, 1, 1, {1601, 0xBAD2})};
        s.failures = {kv::PlantFailure{kTime, "t", 3, 1, 1, 2, "no_reply"}};
        kv::LineCounters c;
        c.exchangeJudged(verdict(1, 1, kv::Verdict::Sound));
        c.exchangeJudged(verdict(3, 1, kv::Verdict::NoReply));
        s.channels = kv::channelCounts(c);
        s.rounds = 7;
        s.roundSeconds.observe(2.375);
        s.roundSeconds.observe(0.3);
        s.version = "15.4.21";
        s.overruns = 2;
        s.mqtt = true;
        s.mqttQueued = 12;
        s.mqttDroppedUnreachable = 30;
        s.mqttDroppedSlow = 4;
        s.stdoutDroppedRounds = 5;
        s.stdoutFailedRounds = 3;
        s.promFailedWrites = 2;
        QStringList lines = q(kv::promText(s)).split('\n');
        for (const char* l : {
                 "kv7200_sensor_status{address=\"1\",channel=\"1\",sensor=\"2\",status=\"not_wired\"} 1",
                 "kv7200_sensor_status{address=\"3\",channel=\"1\",sensor=\"2\",status=\"no_reply\"} 1",
                 "kv7200_module_up{address=\"1\"} 1",
                 "kv7200_module_up{address=\"3\"} 0",
                 "kv7200_module_last_reply_timestamp_seconds{address=\"1\"} 1765670400.123",
                 "kv7200_collector_running 1",
                 "kv7200_rounds_total 7",
                 "# TYPE kv7200_round_duration_seconds histogram",
                 "kv7200_round_duration_seconds_bucket{le=\"0.25\"} 0",
                 "kv7200_round_duration_seconds_bucket{le=\"0.5\"} 1",
                 "kv7200_round_duration_seconds_bucket{le=\"2\"} 1",
                 "kv7200_round_duration_seconds_bucket{le=\"5\"} 2",
                 "kv7200_round_duration_seconds_bucket{le=\"300\"} 2",
                 "kv7200_round_duration_seconds_bucket{le=\"+Inf\"} 2",
                 "kv7200_round_duration_seconds_sum 2.675000",
                 "kv7200_round_duration_seconds_count 2",
                 "kv7200_build_info{version=\"15.4.21\"} 1",
                 "kv7200_round_overruns_total 2",
                 "kv7200_stdout_dropped_rounds_total 5",
                 "kv7200_stdout_failed_rounds_total 3",
                 "kv7200_textfile_failed_writes_total 2",
                 "kv7200_mqtt_queue_messages 12",
                 "kv7200_mqtt_dropped_messages_total{reason=\"unreachable\"} 30",
                 "kv7200_mqtt_dropped_messages_total{reason=\"slow\"} 4",
             })
            QVERIFY2(lines.contains(QString::fromUtf8(l)), l);
        QVERIFY(!q(kv::promText(s)).contains("kv7200_module_last_reply_timestamp_seconds{address=\"3\"}"));
        QCOMPARE(lines.filter("kv7200_temperature_celsius{").size(), 1);
        // A sensor with a temperature has no status series: only those without one.
        QCOMPARE(lines.filter("kv7200_sensor_status{").size(), 1 + 2);
        QCOMPARE(lines.filter("status=\"ok\"").size(), 0);

        // Ended: no temperatures or states that would look live; the counters stay.
        s.running = false;
        lines = q(kv::promText(s)).split('\n');
        QCOMPARE(lines.filter("kv7200_temperature_celsius{").size(), 0);
        QCOMPARE(lines.filter("kv7200_sensor_status{").size(), 0);
        QCOMPARE(lines.filter("kv7200_module_up{").size(), 0);
        QVERIFY(lines.contains("kv7200_collector_running 0"));
        QVERIFY(lines.contains("kv7200_requests_total{address=\"3\",channel=\"1\",result=\"no_reply\"} 1"));
        QVERIFY(lines.contains("kv7200_module_last_reply_timestamp_seconds{address=\"1\"} 1765670400.123"));
    }

    void listenAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host"); // "-": refused
        QTest::addColumn<int>("port");
        QTest::newRow("v4") << "127.0.0.1:9720"
                            << "127.0.0.1" << 9720;
        QTest::newRow("name") << "gateway-1.plant:80"
                              << "gateway-1.plant" << 80;
        QTest::newRow("v6") << "[::1]:9720"
                            << "::1" << 9720;
        QTest::newRow("every address") << ":9720"
                                       << "" << 9720;
        QTest::newRow("no port") << "127.0.0.1"
                                 << "-" << 0;
        QTest::newRow("empty port") << "127.0.0.1:"
                                    << "-" << 0;
        QTest::newRow("port 0") << "127.0.0.1:0"
                                << "-" << 0;
        QTest::newRow("port too big") << "127.0.0.1:65536"
                                      << "-" << 0;
        QTest::newRow("sign") << "127.0.0.1:+80"
                              << "-" << 0;
        QTest::newRow("v6 without brackets") << "::1:9720"
                                             << "-" << 0;
        QTest::newRow("slash") << "a/b:80"
                               << "-" << 0;
    }
    void listenAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        const auto at = kv::parseListenAddress(text.toStdString());
        QCOMPARE(at.has_value(), host != "-");
        if (at) {
            QCOMPARE(q(at->host), host);
            QCOMPARE(at->port, port);
        }
    }
};

QTEST_APPLESS_MAIN(TestPlantText)
#include "test_plant_text.moc"
