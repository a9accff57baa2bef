// Alarms and groups as the plant outputs write them: the Prometheus text,
// line protocol (with the escaping a group name needs), MQTT topics.
#include "CoreTestUtil.h"

#include "plant/AlarmText.h"

#include <QTest>

using kvtest::sv;

namespace
{

kv::AlarmEngine engineOf(const QByteArray& rules, const QByteArray& names)
{
    const kv::AlarmRulesRead r = kv::readAlarmRules(sv(rules));
    if (!r.error.empty())
        qFatal("rules: %s", r.error.c_str());
    const kv::SensorNamesRead n = kv::readSensorNames(sv(names));
    return kv::AlarmEngine(r.rules, n.names);
}

std::chrono::system_clock::time_point at(long long s)
{
    return std::chrono::system_clock::time_point(std::chrono::seconds(s));
}

} // namespace

class TestAlarmText : public QObject
{
    Q_OBJECT

  private slots:
    void prometheus();
    void lineProtocol();
    void mqtt();
};

void TestAlarmText::prometheus()
{
    kv::AlarmEngine e =
        engineOf("id,scope,target,kind,level,threshold,window\n"
                 "hot,all,,above,报警,30,\nrise,all,,rise_per_day,预警,1.5,1d\n",
                 "channel,position,name,group\n1,1,a,\"上\"\"层\"\n1,2,b,\"上\"\"层\"\n1,3,c,空\n");
    kv::ModuleRound r;
    r.begin(at(100));
    r.addReading(1, 1, {3100, 2000, 0xBAD2});
    (void)e.evaluate(r);
    const kv::AlarmStatus s{7, e.rules(), e.active(), e.groupStats()};
    const std::string text = kv::promAlarmText({s}, {{"bus", "b1"}});
    QCOMPARE(QString::fromStdString(text),
             QStringLiteral(
                 "# HELP kv7200_alarm_active 1 for each place in alarm now, by rule (raised after its "
                 "hold, cleared past its hysteresis).\n"
                 "# TYPE kv7200_alarm_active gauge\n"
                 "kv7200_alarm_active{bus=\"b1\",address=\"7\",rule=\"hot\",level=\"alarm\",kind=\"above\","
                 "channel=\"1\",sensor=\"1\"} 1\n"
                 "# HELP kv7200_alarm_rule_active Places in alarm now by each rule (0: none).\n"
                 "# TYPE kv7200_alarm_rule_active gauge\n"
                 "kv7200_alarm_rule_active{bus=\"b1\",address=\"7\",rule=\"hot\",level=\"alarm\","
                 "kind=\"above\"} 1\n"
                 "kv7200_alarm_rule_active{bus=\"b1\",address=\"7\",rule=\"rise\",level=\"warning\","
                 "kind=\"rise_per_day\"} 0\n"
                 "# HELP kv7200_alarm_threshold Each rule's threshold in its unit: °C (above, below, "
                 "hot_spot), °C/h or °C/d (rises), minutes (stale), 0 (failures).\n"
                 "# TYPE kv7200_alarm_threshold gauge\n"
                 "kv7200_alarm_threshold{bus=\"b1\",address=\"7\",rule=\"hot\",level=\"alarm\","
                 "kind=\"above\"} 30\n"
                 "kv7200_alarm_threshold{bus=\"b1\",address=\"7\",rule=\"rise\",level=\"warning\","
                 "kind=\"rise_per_day\"} 1.5\n"
                 "# HELP kv7200_group_celsius Minimum, maximum and mean temperature of each group's "
                 "sound sensors in the last round.\n"
                 "# TYPE kv7200_group_celsius gauge\n"
                 "kv7200_group_celsius{bus=\"b1\",address=\"7\",group=\"上\\\"层\",stat=\"min\"} 20.00\n"
                 "kv7200_group_celsius{bus=\"b1\",address=\"7\",group=\"上\\\"层\",stat=\"max\"} 31.00\n"
                 "kv7200_group_celsius{bus=\"b1\",address=\"7\",group=\"上\\\"层\",stat=\"mean\"} 25.50\n"
                 "# HELP kv7200_group_sensors Sensors of each group read in the last round, sound or all.\n"
                 "# TYPE kv7200_group_sensors gauge\n"
                 "kv7200_group_sensors{bus=\"b1\",address=\"7\",group=\"上\\\"层\",state=\"sound\"} 2\n"
                 "kv7200_group_sensors{bus=\"b1\",address=\"7\",group=\"上\\\"层\",state=\"all\"} 2\n"
                 "kv7200_group_sensors{bus=\"b1\",address=\"7\",group=\"空\",state=\"sound\"} 0\n"
                 "kv7200_group_sensors{bus=\"b1\",address=\"7\",group=\"空\",state=\"all\"} 1\n"));
}

void TestAlarmText::lineProtocol()
{
    kv::AlarmEngine e = engineOf("id,scope,kind,level,threshold\ncold,all,below,预警,-20\n",
                                 "channel,position,name,group\n2,4,\"门 口\",\"A,1 区\"\n");
    kv::ModuleRound r;
    r.begin(at(10));
    r.addReading(2, 4, {std::uint16_t(65536 - 2150)});
    const auto changes = e.evaluate(r);
    QCOMPARE(changes.size(), std::size_t(1));
    kv::SensorNamesRead n = kv::readSensorNames("channel,position,name,group\n2,4,\"门 口\",\"A,1 区\"\n");
    QCOMPARE(
        QString::fromStdString(kv::influxAlarmLine(3, e.rules()[0], changes[0], n.names)),
        QStringLiteral("kv7200_alarm,address=3,channel=2,sensor=4,rule=cold,level=warning,kind=below "
                       "active=true,value=\"-21.50\",threshold=-20,text=\"低于 -20.00 °C\",name=\"门 口\","
                       "group=\"A,1 区\" 10000000000\n"));
    QCOMPARE(
        QString::fromStdString(kv::influxGroupLines(3, e.groupStats(), at(10))),
        QStringLiteral("kv7200_group,address=3,group=A\\,1\\ 区 count=1i,members=1i,min=-21.50,max=-21.50,"
                       "mean=-21.50 10000000000\n"));
}

void TestAlarmText::mqtt()
{
    kv::AlarmEngine e = engineOf("id,scope,kind,level\nopen,all,not_wired,预警\nx-1,all,no_reply,报警\n", "");
    kv::ModuleRound r;
    r.begin(at(10));
    r.addReading(1, 1, {0xBAD2});
    const auto changes = e.evaluate(r);
    const auto messages = kv::mqttAlarmMessages("kv/b", {}, 2, e, changes, {}, "T", true);
    QStringList topics;
    for (const auto& m : messages)
        topics << QString::fromStdString(m.topic) + (m.retain ? " retained" : "");
    QCOMPARE(topics, (QStringList{"kv/b/2/alarm/open/1/1 retained", "kv/b/2/alarm_event",
                                  "kv/b/2/alarm/open retained", "kv/b/2/alarm/x-1 retained"}));
    const auto ha = kv::haAlarmDiscovery("homeassistant", "kv/b", {}, 2, e.rules());
    QCOMPARE(ha.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(ha[1].topic),
             QStringLiteral("homeassistant/binary_sensor/kv7200_kv_b_2_alarm_x_1/config"));
    QVERIFY(ha[1].retain);
    QVERIFY(ha[1].payload.find("\"device_class\":\"problem\"") != std::string::npos);
    QVERIFY(ha[1].payload.find("\"state_topic\":\"kv/b/2/alarm/x-1\"") != std::string::npos);
}

QTEST_APPLESS_MAIN(TestAlarmText)
#include "test_alarm_text.moc"
