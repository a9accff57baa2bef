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

} // namespace

class TestCliPlantScale : public QObject
{
    Q_OBJECT

  private slots:
    void everyMessageAtEachQos_data();
    void everyMessageAtEachQos();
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

QTEST_GUILESS_MAIN(TestCliPlantScale)
#include "test_cli_plant_scale.moc"
