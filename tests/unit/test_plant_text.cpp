// What plant systems are given: line-protocol escaping and lines, MQTT topics
// and payloads, and the Prometheus text, checked against each format's rules.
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
        QVERIFY(!q(text).contains("sensor=\"2\"")); // a status word is no temperature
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
            R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)\{([a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\.)*")(,[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\.)*")*\} -?[0-9]+(\.[0-9]+)?$)");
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
            QVERIFY2(typed.contains(m.captured(1)), qPrintable(l));
        }
    }
};

QTEST_APPLESS_MAIN(TestPlantText)
#include "test_plant_text.moc"
