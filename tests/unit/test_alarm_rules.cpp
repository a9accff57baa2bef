// The alarm rules file: what it reads, what it refuses (naming the line),
// and the file written back.
#include "CoreTestUtil.h"

#include "alarm/AlarmRules.h"

#include <QTest>

using kvtest::sv;

namespace
{

const QByteArray kHeader = "id,scope,target,kind,level,threshold,hysteresis,hold,window,name\n";

// A rule as one line of words, so a table shows what was read.
QString shown(const kv::AlarmRule& r)
{
    QString s = QStringLiteral("%1 %2").arg(QString::fromStdString(r.id), kv::alarmScopeKey(r.scope));
    if (r.scope == kv::AlarmScope::Channel)
        s += QStringLiteral(" %1").arg(r.channel);
    if (r.scope == kv::AlarmScope::Sensor)
        s += QStringLiteral(" %1-%2").arg(r.channel).arg(r.position);
    if (r.scope == kv::AlarmScope::Group)
        s += QStringLiteral(" [%1]").arg(QString::fromStdString(r.group));
    s += QStringLiteral(" %1 %2 t=%3 h=%4")
             .arg(kv::alarmKindKey(r.kind), kv::alarmLevelKey(r.level))
             .arg(r.threshold)
             .arg(r.hysteresis);
    if (r.holdReadings)
        s += QStringLiteral(" hold=%1").arg(r.holdReadings);
    if (r.holdFor.count())
        s += QStringLiteral(" hold=%1s").arg(r.holdFor.count());
    if (r.window.count())
        s += QStringLiteral(" window=%1s").arg(r.window.count());
    if (!r.name.empty())
        s += QStringLiteral(" “%1”").arg(QString::fromStdString(r.name));
    return s;
}

} // namespace

class TestAlarmRules : public QObject
{
    Q_OBJECT

  private slots:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void writtenFileReadsBack();
    void words();
};

void TestAlarmRules::reads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("rules");

    QTest::newRow("grain silo")
        << QByteArray("\xEF\xBB\xBF") + kHeader +
               "hot,all,,above,报警,30,1,3,,粮温过高\r\n"
               "warm,group,上层,above,预警,25.5,0.5,10min,,\r\n"
               "rise,all,,rise_per_day,预警,1.5,,,1d,日升温\r\n"
               "spot,group,\"上层, 东\",hot_spot,报警,3,,2,,\r\n"
               "open,channel,3,failure,预警,,,,,\r\n"
               "quiet,sensor,2-17,stale,预警,15,,,,\r\n"
        << QStringList{
               QStringLiteral("hot all above alarm t=3000 h=100 hold=3 “粮温过高”"),
               QStringLiteral("warm group [上层] above warning t=2550 h=50 hold=600s"),
               QStringLiteral("rise all rise_per_day warning t=150 h=0 window=86400s “日升温”"),
               QStringLiteral("spot group [上层, 东] hot_spot alarm t=300 h=0 hold=2"),
               QStringLiteral("open channel 3 failure warning t=0 h=0"),
               QStringLiteral("quiet sensor 2-17 stale warning t=15 h=0"),
           };
    QTest::newRow("cold store: columns in another order, Chinese words, comments")
        << QByteArray("kind,level,id,scope,target,threshold,window\n"
                      "# 冷库 -18 °C\n"
                      "above,报警,warm,全部,,-15\n"
                      "below,预警,cold,通道,1,-25.25\n"
                      "rise_per_hour,alarm,door,传感器,1-1,2,30min\n"
                      "\n,,,,\n"
                      "no_reply,warning,silent,all,,\n")
        << QStringList{QStringLiteral("warm all above alarm t=-1500 h=0"),
                       QStringLiteral("cold channel 1 below warning t=-2525 h=0"),
                       QStringLiteral("door sensor 1-1 rise_per_hour alarm t=200 h=0 window=1800s"),
                       QStringLiteral("silent all no_reply warning t=0 h=0")};
    QTest::newRow("header only") << kHeader << QStringList{};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
}

void TestAlarmRules::reads()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, rules);
    const kv::AlarmRulesRead r = kv::readAlarmRules(sv(text));
    QCOMPARE(QString::fromStdString(r.error), QString());
    QStringList got;
    for (const auto& rule : r.rules)
        got << shown(rule);
    QCOMPARE(got, rules);
}

void TestAlarmRules::refuses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("error");

    const auto row = [](const char* r) { return kHeader + "ok,all,,above,报警,30,,,,\n" + r + "\n"; };
    QTest::newRow("unknown column") << QByteArray("id,scope,kind,level,备注\n") << 1
                                    << QStringLiteral(
                                           "第1行：表头的“备注”不是报警规则的列（id,scope,target,kind,"
                                           "level,threshold,hysteresis,hold,window,name）");
    QTest::newRow("header without level")
        << QByteArray("id,scope,kind\n") << 1 << QStringLiteral("第1行：表头应有id、scope、kind和level列");
    QTest::newRow("column twice") << QByteArray("id,scope,kind,level,id\n") << 1
                                  << QStringLiteral("第1行：表头的“id”出现了两次");
    QTest::newRow("bad id") << row("a b,all,,above,报警,30,,,,") << 3
                            << QStringLiteral("第3行：编号“a b”应为1到32个字母、数字、_或-");
    QTest::newRow("id twice") << row("ok,all,,below,报警,3,,,,") << 3
                              << QStringLiteral("第3行：编号“ok”在第2行已用过");
    QTest::newRow("scope") << row("x,room,,above,报警,30,,,,") << 3
                           << QStringLiteral("第3行：范围“room”应为all、channel、group或sensor");
    QTest::newRow("channel 11") << row("x,channel,11,above,报警,30,,,,") << 3
                                << QStringLiteral("第3行：通道“11”不是1到10的整数");
    QTest::newRow("sensor without a dash") << row("x,sensor,312,above,报警,30,,,,") << 3
                                           << QStringLiteral("第3行：传感器“312”应写作“通道-位置”（如3-12）");
    QTest::newRow("position 161") << row("x,sensor,3-161,above,报警,30,,,,") << 3
                                  << QStringLiteral("第3行：传感器“3-161”应写作“通道-位置”（如3-12）");
    QTest::newRow("group without a name")
        << row("x,group,,above,报警,30,,,,") << 3 << QStringLiteral("第3行：范围“分组”应给出分组名称");
    QTest::newRow("all with a target")
        << row("x,all,3,above,报警,30,,,,") << 3 << QStringLiteral("第3行：范围“全部”不需要对象");
    QTest::newRow("kind") << row("x,all,,hotter,报警,30,,,,") << 3
                          << QStringLiteral("第3行：类型“hotter”不是可用的报警类型");
    QTest::newRow("level") << row("x,all,,above,严重,30,,,,") << 3
                           << QStringLiteral("第3行：级别“严重”应为预警或报警");
    QTest::newRow("threshold missing")
        << row("x,all,,above,报警,,,,,") << 3
        << QStringLiteral("第3行：阈值“”不是-1000到1000之间、至多两位小数的数");
    QTest::newRow("threshold three decimals")
        << row("x,all,,above,报警,30.125,,,,") << 3
        << QStringLiteral("第3行：阈值“30.125”不是-1000到1000之间、至多两位小数的数");
    QTest::newRow("threshold in degrees F text")
        << row("x,all,,above,报警,86F,,,,") << 3
        << QStringLiteral("第3行：阈值“86F”不是-1000到1000之间、至多两位小数的数");
    QTest::newRow("rise of 0") << row("x,all,,rise_per_hour,报警,0,,,1h,") << 3
                               << QStringLiteral("第3行：阈值“0”应大于0");
    QTest::newRow("failure with a threshold")
        << row("x,all,,not_wired,报警,3,,,,") << 3 << QStringLiteral("第3行：类型not_wired不需要阈值");
    QTest::newRow("negative hysteresis")
        << row("x,all,,above,报警,30,-1,,,") << 3
        << QStringLiteral("第3行：回差“-1”应为0到1000之间、至多两位小数的数");
    QTest::newRow("hold") << row("x,all,,above,报警,30,,soon,,") << 3
                          << QStringLiteral("第3行：保持“soon”应为读数次数（如3）或时长（如10min）");
    QTest::newRow("rise without a window")
        << row("x,all,,rise_per_hour,报警,2,,,,") << 3
        << QStringLiteral("第3行：窗口“”应为1min到7d的时长（如30min、6h、1d）");
    QTest::newRow("rise window of 8 days")
        << row("x,all,,rise_per_day,报警,2,,,8d,") << 3
        << QStringLiteral("第3行：窗口“8d”应为1min到7d的时长（如30min、6h、1d）");
    QTest::newRow("window on above") << row("x,all,,above,报警,30,,,1h,") << 3
                                     << QStringLiteral("第3行：类型above不需要窗口");
    QTest::newRow("stale without minutes")
        << row("x,all,,stale,报警,0.5,,,,") << 3 << QStringLiteral("第3行：阈值“0.5”应为1到100000的分钟数");
    QTest::newRow("hot spot of one sensor")
        << row("x,sensor,1-1,hot_spot,报警,3,,,,") << 3
        << QStringLiteral("第3行：hot_spot比较分组平均，范围不能是一个传感器");
    QTest::newRow("more fields than the header")
        << row("x,all,,above,报警,30,,,,,extra") << 3 << QStringLiteral("第3行：多于表头的10列");
    QTest::newRow("unclosed quote") << row("x,all,,above,报警,30,,,,\"name") << 3
                                    << QStringLiteral("第3行：引号没有结束");
    QTest::newRow("line break in a name") << row("x,all,,above,报警,30,,,,\"a\nb\"") << 3
                                          << QStringLiteral("第3行：名称不是一行UTF-8文本（255字节以内）");
    QTest::newRow("GBK") << row("x,group,\xC9\xCF\xB2\xE3,above,报警,30,,,,") << 3
                         << QStringLiteral("第3行：不是UTF-8文本（GBK等编码的文件请另存为UTF-8）");
}

void TestAlarmRules::refuses()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, error);
    const kv::AlarmRulesRead r = kv::readAlarmRules(sv(text));
    QCOMPARE(QString::fromStdString(r.error), error);
    QCOMPARE(r.errorLine, line);
    // A file with one bad rule gives none, not the rules before it.
    QVERIFY(r.rules.empty());
}

void TestAlarmRules::writtenFileReadsBack()
{
    const QByteArray text = kHeader + "hot,all,,above,报警,30,1,3,,\"粮温, 过高\"\n"
                                      "rise,channel,2,rise_per_day,预警,1.5,,30min,1d,\n"
                                      "spot,group,\"上层, 东\",hot_spot,报警,3,0.25,,,\n"
                                      "open,sensor,4-9,failure,预警,,,,,\n"
                                      "quiet,all,,stale,预警,15,,,,\n";
    const kv::AlarmRulesRead r = kv::readAlarmRules(sv(text));
    QCOMPARE(QString::fromStdString(r.error), QString());
    QCOMPARE(r.rules.size(), std::size_t(5));
    const std::string csv = kv::alarmRulesCsv(r.rules);
    const kv::AlarmRulesRead back = kv::readAlarmRules(csv);
    QCOMPARE(QString::fromStdString(back.error), QString());
    QCOMPARE(back.rules.size(), r.rules.size());
    for (std::size_t i = 0; i < r.rules.size(); ++i) {
        kv::AlarmRule a = r.rules[i], b = back.rules[i];
        a.line = b.line = 0;
        QCOMPARE(shown(b), shown(a));
        QVERIFY(a == b);
    }
    QCOMPARE(kv::alarmRulesCsv(back.rules), csv);
    QCOMPARE(QString::fromStdString(kv::alarmRulesFileName(7)), QStringLiteral("alarms-7.csv"));
}

void TestAlarmRules::words()
{
    const kv::AlarmRulesRead r = kv::readAlarmRules(sv(kHeader + "a,all,,above,报警,30,,,,\n"
                                                                 "b,all,,rise_per_hour,报警,2,,,6h,\n"
                                                                 "c,all,,hot_spot,报警,3.5,,,,\n"
                                                                 "d,all,,stale,报警,15,,,,\n"
                                                                 "e,all,,below,报警,-20,,,,\n"));
    QCOMPARE(r.rules.size(), std::size_t(5));
    QStringList got;
    for (const auto& rule : r.rules)
        got << QString::fromStdString(kv::alarmRuleText(rule));
    QCOMPARE(got, (QStringList{QStringLiteral("高于 30.00 °C"), QStringLiteral("6h内升温快于 2.00 °C/h"),
                               QStringLiteral("高出分组平均 3.50 °C"), QStringLiteral("超过 15 分钟无读数"),
                               QStringLiteral("低于 -20.00 °C")}));
}

QTEST_APPLESS_MAIN(TestAlarmRules)
#include "test_alarm_rules.moc"
