// The alarm engine round by round: when each kind raises and clears, holds,
// hysteresis, scopes, group figures, and the bound on what a rise keeps.
#include "CoreTestUtil.h"

#include "alarm/AlarmEngine.h"

#include <QTest>

using kvtest::sv;

namespace
{

const QByteArray kHeader = "id,scope,target,kind,level,threshold,hysteresis,hold,window,name\n";

std::chrono::system_clock::time_point at(long long seconds)
{
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000 + seconds));
}

std::uint16_t rawOf(int hundredths)
{
    return std::uint16_t(hundredths < 0 ? hundredths + 65536 : hundredths);
}

// "600|1-1=31.5 1-2=nw 2-3=x": the round at 600 s; nw 未接线, nr 未识别, po 85.00, x no reply.
kv::ModuleRound roundOf(const QString& text)
{
    kv::ModuleRound r;
    const QStringList parts = text.split(u'|');
    r.begin(at(parts[0].toLongLong()));
    for (const QString& item : parts.value(1).split(u' ', Qt::SkipEmptyParts)) {
        const QStringList kv = item.split(u'=');
        const QStringList place = kv[0].split(u'-');
        const int ch = place[0].toInt(), pos = place[1].toInt();
        const QString v = kv[1];
        if (v == QLatin1String("x")) {
            r.addFailure(ch, pos, 1);
            continue;
        }
        std::uint16_t raw = 0;
        if (v == QLatin1String("nw"))
            raw = 0xBAD2;
        else if (v == QLatin1String("nr"))
            raw = 0xB492;
        else if (v == QLatin1String("po"))
            raw = 8500;
        else
            raw = rawOf(int(std::lround(v.toDouble() * 100)));
        r.addReading(ch, pos, {raw});
    }
    return r;
}

QString changesText(const kv::AlarmEngine& e, const std::vector<kv::AlarmChange>& changes)
{
    QStringList out;
    for (const auto& c : changes)
        out << QStringLiteral("%1%2 %3-%4 %5")
                   .arg(QChar(c.kind == kv::AlarmChange::Kind::Raised ? u'+' : u'-'))
                   .arg(QString::fromStdString(e.rules()[c.rule].id))
                   .arg(c.channel)
                   .arg(c.position)
                   .arg(QString::fromStdString(c.value));
    return out.join(u',');
}

kv::SensorNames namesOf(const QByteArray& text)
{
    const kv::SensorNamesRead r = kv::readSensorNames(sv(text));
    if (!r.error.empty())
        qFatal("names: %s", r.error.c_str());
    return r.names;
}

const QByteArray kGroups = "channel,position,name,group\n1,1,a,上层\n1,2,b,上层\n1,3,c,上层\n1,4,d,下层\n";

} // namespace

class TestAlarmEngine : public QObject
{
    Q_OBJECT

  private slots:
    void rounds_data();
    void rounds();
    void activeAlarmsListed();
    void groupFigures();
    void riseMemoryIsBoundedByTheWindow();
};

void TestAlarmEngine::rounds_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QByteArray>("names");
    QTest::addColumn<QStringList>("rounds");
    QTest::addColumn<QStringList>("changes"); // per round

    QTest::newRow("above, held 2 readings, hysteresis 1")
        << kHeader + "hot,all,,above,报警,30,1,2,,\n"
        << QByteArray() << QStringList{"0|1-1=29 1-2=31", "10|1-1=31 1-2=29", "20|1-1=31.5", "30|1-1=29.5",
                                       "40|1-1=29",       "50|1-1=30.01",     "60|1-1=30.02"}
        << QStringList{"", "", "+hot 1-1 31.50", "", "-hot 1-1 29.00", "", "+hot 1-1 30.02"};
    QTest::newRow("at the threshold is not above it; no verdict keeps the state")
        << kHeader + "hot,all,,above,报警,30,,,,\n"
        << QByteArray() << QStringList{"0|1-1=30", "10|1-1=30.5", "20|1-1=nw", "30|1-1=x", "40|", "50|1-1=30"}
        << QStringList{"", "+hot 1-1 30.50", "", "", "", "-hot 1-1 30.00"};
    QTest::newRow("below, cold store")
        << kHeader + "cold,channel,2,below,预警,-25,0.5,,,\n"
        << QByteArray() << QStringList{"0|1-1=-30 2-1=-24", "10|2-1=-25.5 2-2=-26", "20|2-1=-24.6 2-2=-24.5"}
        << QStringList{"", "+cold 2-1 -25.50,+cold 2-2 -26.00", "-cold 2-2 -24.50"};
    QTest::newRow("held ten minutes")
        << kHeader + "hot,sensor,1-2,above,报警,30,,10min,,\n"
        << QByteArray() << QStringList{"0|1-2=31", "300|1-2=31", "590|1-2=31", "600|1-2=31"}
        << QStringList{"", "", "", "+hot 1-2 31.00"};
    QTest::newRow("a reading below breaks the hold")
        << kHeader + "hot,all,,above,报警,30,,3,,\n"
        << QByteArray()
        << QStringList{"0|1-1=31", "10|1-1=31", "20|1-1=29", "30|1-1=31", "40|1-1=31", "50|1-1=31"}
        << QStringList{"", "", "", "", "", "+hot 1-1 31.00"};
    QTest::newRow("hot spot against its group's mean")
        << kHeader + "spot,all,,hot_spot,报警,3,1,,,\n"
        << kGroups
        << QStringList{"0|1-1=20 1-2=20 1-3=25 1-4=40", "10|1-1=20 1-2=20 1-3=24 1-4=40",
                       "20|1-1=20 1-2=20 1-3=22.5"}
        // 25 against (20+20+25)/3 = 21.67; 24 against 21.33 holds (2.67 > 2); 22.5 vs 20.83 clears.
        // 1-4 is alone in its group: its own mean.
        << QStringList{"+spot 1-3 25.00", "", "-spot 1-3 22.50"};
    QTest::newRow("hot spot of one group only")
        << kHeader + "spot,group,下层,hot_spot,报警,3,,,,\n"
        << kGroups << QStringList{"0|1-1=20 1-2=20 1-3=30 1-4=40"} << QStringList{""};
    QTest::newRow("group scope") << kHeader + "hot,group,上层,above,报警,30,,,,\n"
                                 << kGroups << QStringList{"0|1-1=31 1-4=31 2-1=31"}
                                 << QStringList{"+hot 1-1 31.00"};
    QTest::newRow("a group no sensor is in") << kHeader + "hot,group,无此组,above,报警,30,,,,\n"
                                             << kGroups << QStringList{"0|1-1=31"} << QStringList{""};
    QTest::newRow("rise per hour over 30 minutes")
        << kHeader + "rise,all,,rise_per_hour,预警,2,0.6,,30min,\n"
        << QByteArray()
        // 1.5 °C in 30 min is 3 °C/h: raised once the readings span the window.
        << QStringList{"0|1-1=20 1-2=20", "900|1-1=20.75 1-2=20", "1800|1-1=21.5 1-2=20.5",
                       "2700|1-1=21.5 1-2=21", "3600|1-1=21.5 1-2=21.5"}
        // at 2700: 1-1 (21.5-20.75)/0.5h = 1.5 °C/h holds (> 2-0.6); at 3600: 0 clears.
        << QStringList{"", "", "+rise 1-1 21.50", "", "-rise 1-1 21.50"};
    QTest::newRow("rise per day") << kHeader + "rise,all,,rise_per_day,预警,1,,,1d,\n"
                                  << QByteArray()
                                  << QStringList{"0|1-1=20", "43200|1-1=20.6", "86400|1-1=21.2"}
                                  << QStringList{"", "", "+rise 1-1 21.20"};
    QTest::newRow("failures, each kind; a sound value clears")
        << kHeader + "nw,all,,not_wired,预警,,,,,\nnr,all,,not_recognised,预警,,,,,\n"
                     "po,all,,power_on,预警,,,,,\nx,all,,no_reply,预警,,,,,\n"
        << QByteArray() << QStringList{"0|1-1=nw 1-2=nr 1-3=po 1-4=x", "10|1-1=nr 1-2=20 1-3=po 1-4=x"}
        << QStringList{"+nw 1-1 未接线,+nr 1-2 未识别,+po 1-3 85.00,+x 1-4 无应答",
                       "+nr 1-1 未识别,-nr 1-2 20.00"};
    QTest::newRow("failure: any of them, held 2 readings")
        << kHeader + "f,all,,failure,预警,,,2,,\n"
        << QByteArray() << QStringList{"0|1-1=nw 1-2=x", "10|1-1=po 1-2=20", "20|1-1=20"}
        << QStringList{"", "+f 1-1 85.00", "-f 1-1 20.00"};
    QTest::newRow("stale for more than 5 minutes")
        << kHeader + "old,all,,stale,预警,5,,,,\n"
        << QByteArray()
        << QStringList{"0|1-1=20 1-2=x", "200|1-1=nw 1-2=x", "301|1-1=nw 1-2=x", "400|1-1=20 1-2=x"}
        << QStringList{"", "", "+old 1-1 未接线,+old 1-2 无应答", "-old 1-1 20.00"};
}

void TestAlarmEngine::rounds()
{
    QFETCH(QByteArray, rules);
    QFETCH(QByteArray, names);
    QFETCH(QStringList, rounds);
    QFETCH(QStringList, changes);
    const kv::AlarmRulesRead r = kv::readAlarmRules(sv(rules));
    QCOMPARE(QString::fromStdString(r.error), QString());
    kv::AlarmEngine e(r.rules, namesOf(names));
    for (int i = 0; i < rounds.size(); ++i)
        QCOMPARE(changesText(e, e.evaluate(roundOf(rounds[i]))), QStringLiteral("%1").arg(changes[i]));
}

void TestAlarmEngine::activeAlarmsListed()
{
    const kv::AlarmRulesRead r =
        kv::readAlarmRules(sv(kHeader + "hot,all,,above,报警,30,,,,\nopen,channel,1,not_wired,预警,,,,,\n"));
    kv::AlarmEngine e(r.rules, {});
    (void)e.evaluate(roundOf("0|1-5=31 2-1=32"));
    (void)e.evaluate(roundOf("60|1-5=33 2-1=32 1-7=nw"));
    const auto active = e.active();
    QStringList got;
    for (const auto& a : active)
        got << QStringLiteral("%1 %2-%3 %4 %5")
                   .arg(QString::fromStdString(e.rules()[a.rule].id))
                   .arg(a.channel)
                   .arg(a.position)
                   .arg(QString::fromStdString(a.value))
                   .arg(std::chrono::duration_cast<std::chrono::seconds>(a.raisedAt - at(0)).count());
    QCOMPARE(got, (QStringList{"hot 1-5 33.00 0", "hot 2-1 32.00 0", "open 1-7 未接线 60"}));
    QVERIFY(e.isActive(0, 2, 1));
    QVERIFY(!e.isActive(0, 1, 7));
    QVERIFY(e.isActive(1, 1, 7));
    QVERIFY(!e.isActive(1, 2, 1));
    QVERIFY(!e.isActive(2, 1, 7));
}

void TestAlarmEngine::groupFigures()
{
    kv::AlarmEngine e({}, namesOf(kGroups + "1,5,e,下层\n1,6,f,下层\n2,1,g,空组\n"));
    (void)e.evaluate(roundOf("0|1-1=20 1-2=21.5 1-3=nw 1-4=-3 1-5=po 1-6=x 2-1=x"));
    const auto& s = e.groupStats();
    QCOMPARE(s.size(), std::size_t(3));
    QCOMPARE(QString::fromStdString(s[0].group), QStringLiteral("上层"));
    QCOMPARE(s[0].members, 3);
    QCOMPARE(s[0].count, 2);
    QCOMPARE(s[0].min, 2000);
    QCOMPARE(s[0].max, 2150);
    QCOMPARE(s[0].mean, 2075.0);
    // 85.00 and no reply are not sound: only -3 counts.
    QCOMPARE(QString::fromStdString(s[1].group), QStringLiteral("下层"));
    QCOMPARE(s[1].members, 3);
    QCOMPARE(s[1].count, 1);
    QCOMPARE(s[1].min, -300);
    QCOMPARE(s[1].max, -300);
    QCOMPARE(s[1].mean, -300.0);
    QCOMPARE(s[2].members, 1);
    QCOMPARE(s[2].count, 0);
}

void TestAlarmEngine::riseMemoryIsBoundedByTheWindow()
{
    // One reading a second for two hours over a one-hour window, 1600 sensors, two rules sharing it.
    const kv::AlarmRulesRead r = kv::readAlarmRules(
        sv(kHeader + "a,all,,rise_per_hour,预警,2,,,1h,\nb,channel,1,rise_per_hour,报警,5,,,1h,\n"));
    kv::AlarmEngine e(r.rules, {});
    kv::ModuleRound round;
    std::size_t most = 0;
    for (int s = 0; s <= 7200; s += 1) {
        round.begin(at(s));
        for (int ch = 1; ch <= 10; ++ch)
            round.addReading(ch, 1, std::vector<std::uint16_t>(160, rawOf(2000 + s / 36)));
        const auto changes = e.evaluate(round);
        most = std::max(most, e.riseSamples());
        // 0.01 °C every 36 s is 1 °C/h: never above 2 °C/h.
        QVERIFY(changes.empty());
    }
    QVERIFY2(most <= std::size_t(1600 * (kv::AlarmEngine::kRiseSteps + 2)),
             qPrintable(QString::number(most)));
    QVERIFY(most >= std::size_t(1600 * kv::AlarmEngine::kRiseSteps));
}

QTEST_APPLESS_MAIN(TestAlarmEngine)
#include "test_alarm_engine.moc"
