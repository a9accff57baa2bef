// The alarm log: lines written and read back (quotes, line breaks, a line
// cut by a crash), and what the alarm page lists as raises, acknowledgements
// and clears come in any order.
#include "CoreTestUtil.h"

#include "alarm/AlarmLog.h"

#include <QTest>

using kvtest::sv;

namespace
{

kv::AlarmLogEntry entry(kv::AlarmLogEntry::Event ev, const char* time, int position, const char* rule = "hot")
{
    kv::AlarmLogEntry e;
    e.time = time;
    e.event = ev;
    e.address = 1;
    e.channel = 2;
    e.position = position;
    e.rule = rule;
    e.level = "报警";
    e.value = "31.00";
    return e;
}

QString listed(const kv::AlarmBook& b)
{
    QStringList out;
    for (const auto& i : b.items())
        out << QStringLiteral("%1/%2%3%4")
                   .arg(i.raised.position)
                   .arg(QString::fromStdString(i.raised.rule),
                        i.cleared ? QStringLiteral(" cleared") : QString(),
                        i.acknowledged ? QStringLiteral(" acked") : QString());
    return out.join(u';');
}

using Ev = kv::AlarmLogEntry::Event;

} // namespace

class TestAlarmLog : public QObject
{
    Q_OBJECT

  private slots:
    void linesReadBack();
    void cutAndForeignLinesSkipped();
    void book_data();
    void book();
};

void TestAlarmLog::linesReadBack()
{
    kv::AlarmLogEntry a = entry(Ev::Acknowledged, "2027-01-04T10:00:00.000+08:00", 7);
    a.name = "3号仓, \"A\"缆";
    a.group = "上层";
    a.text = "高于 30.00 °C";
    a.user = "张工";
    a.note = "开窗\n通风";
    const std::string line = kv::alarmLogLine(a);
    QCOMPARE(
        QByteArray::fromStdString(line),
        QByteArray(
            "2027-01-04T10:00:00.000+08:00,acknowledged,1,2,7,hot,报警,31.00,\"3号仓, \"\"A\"\"缆\",上层,"
            "高于 30.00 °C,张工,开窗 通风\n"));
    const kv::AlarmLogRead r = kv::readAlarmLog(std::string("\xEF\xBB\xBF") + kv::kAlarmLogHeader + line);
    QCOMPARE(r.skipped, std::size_t(0));
    QCOMPARE(r.entries.size(), std::size_t(1));
    a.note = "开窗 通风";
    QVERIFY(r.entries[0] == a);
    // Two logs joined end to end: the second one's mark is not part of its first time.
    const kv::AlarmLogRead joined =
        kv::readAlarmLog(std::string("\xEF\xBB\xBF") + line + "\xEF\xBB\xBF" + line);
    QCOMPARE(joined.entries.size(), std::size_t(2));
    QCOMPARE(joined.entries[1].time, a.time);
    // Three joined, the last two files' marks together: the line is still its entry.
    const kv::AlarmLogRead thrice =
        kv::readAlarmLog(std::string("\xEF\xBB\xBF") + line + "\xEF\xBB\xBF\xEF\xBB\xBF" + line);
    QCOMPARE(thrice.entries.size(), std::size_t(2));
    QCOMPARE(thrice.entries[1].time, a.time);
    // A time that begins with a mark (quoted, so it is no file's) writes back quoted and reads the same.
    kv::AlarmLogEntry marked = a;
    marked.time = "\xEF\xBB\xBF" + a.time;
    const kv::AlarmLogRead back = kv::readAlarmLog(kv::alarmLogLine(marked));
    QCOMPARE(back.entries.size(), std::size_t(1));
    QCOMPARE(back.entries[0].time, marked.time);
}

void TestAlarmLog::cutAndForeignLinesSkipped()
{
    const std::string good = kv::alarmLogLine(entry(Ev::Raised, "T1", 3));
    const std::string text = std::string(kv::kAlarmLogHeader) + good + "T2,raised,1,2,200,hot,报警,1,,,,,\n" +
                             "T3,bogus,1,2,3,hot,报警,1,,,,,\n" + "T4,raised,1,2\n" + "\"T5,raised\n" + good +
                             good.substr(0, 20);
    const kv::AlarmLogRead r = kv::readAlarmLog(text);
    QCOMPARE(r.entries.size(), std::size_t(2));
    QCOMPARE(r.skipped, std::size_t(5));
}

void TestAlarmLog::book_data()
{
    QTest::addColumn<QList<int>>("events"); // 0 raise, 1 acknowledge, 2 clear; of position 5 unless 10+
    QTest::addColumn<QString>("listed");
    QTest::addColumn<int>("unacknowledged");
    QTest::newRow("raised") << QList<int>{0} << "5/hot" << 1;
    QTest::newRow("cleared, not acknowledged: stays") << QList<int>{0, 2} << "5/hot cleared" << 1;
    QTest::newRow("acknowledged, standing: stays") << QList<int>{0, 1} << "5/hot acked" << 0;
    QTest::newRow("acknowledged then cleared: gone") << QList<int>{0, 1, 2} << "" << 0;
    QTest::newRow("cleared then acknowledged: gone") << QList<int>{0, 2, 1} << "" << 0;
    QTest::newRow("raised again before acknowledged") << QList<int>{0, 2, 0} << "5/hot" << 1;
    QTest::newRow("raised again after it went: new") << QList<int>{0, 2, 1, 0} << "5/hot" << 1;
    QTest::newRow("an acknowledgement of nothing") << QList<int>{1, 2} << "" << 0;
    QTest::newRow("two places") << QList<int>{0, 10, 1} << "5/hot acked;6/hot" << 1;
}

void TestAlarmLog::book()
{
    QFETCH(QList<int>, events);
    QFETCH(QString, listed);
    QFETCH(int, unacknowledged);
    kv::AlarmBook b;
    for (int e : events)
        b.apply(entry(Ev(e % 10), "T", e >= 10 ? 6 : 5));
    QCOMPARE(::listed(b), listed);
    QCOMPARE(b.unacknowledged(), unacknowledged);
}

QTEST_APPLESS_MAIN(TestAlarmLog)
#include "test_alarm_log.moc"
