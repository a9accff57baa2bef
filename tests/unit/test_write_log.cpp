// The module's write log: lines as written, read back into the record's
// changes; a write whose reply or read-back never came stays a write whose
// outcome is unknown; the span taken; what is no log line is skipped.
#include "commission/WriteLog.h"
#include "sensors/SnFormat.h"

#include <QTest>

namespace
{

kv::SerialNumber sn(std::uint8_t last)
{
    return {0x28, 0xFF, 0x4A, 0x1B, 0x02, 0x00, 0x00, last};
}

std::string line(const char* at, int ch, int pos, kv::WriteEvent e,
                 std::optional<kv::SerialNumber> before = {}, std::optional<kv::SerialNumber> serial = {},
                 const char* backup = "")
{
    return kv::writeLogText({at, ch, pos, e, before, serial, backup, "kv7200 1.0"});
}

} // namespace

class TestWriteLog : public QObject
{
    Q_OBJECT

  private slots:
    void linesAsWritten();
    void readsBackIntoChanges();
    void takesTheSpan();
    void skipsWhatIsNoLogLine();
};

void TestWriteLog::linesAsWritten()
{
    QCOMPARE(QString::fromStdString(kv::writeLogFileName(3)), QStringLiteral("writes-3.csv"));
    QCOMPARE(QString::fromStdString(kv::writeLogHeader()),
             QStringLiteral("time,channel,position,event,before,after,backup,tool\r\n"));
    QCOMPARE(QString::fromStdString(line("2027-01-04 17:50:03", 2, 7, kv::WriteEvent::Send, std::nullopt,
                                         sn(0x7C), "backup/sn-addr1-ch2-20270104-175003.txt")),
             QStringLiteral("2027-01-04 17:50:03,2,7,发送,,28 FF 4A 1B 02 00 00 7C,"
                            "backup/sn-addr1-ch2-20270104-175003.txt,kv7200 1.0\r\n"));
    // A file name with a comma is quoted, and reads back whole.
    const std::string quoted =
        line("2027-01-04 17:50:03", 1, 1, kv::WriteEvent::Send, sn(1), sn(2), "a,b.txt");
    QVERIFY(quoted.find("\"a,b.txt\"") != std::string::npos);
    const kv::WriteLogRead r = kv::readWriteLog(kv::writeLogHeader() + quoted);
    QCOMPARE(r.entries.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(r.entries[0].backupFile), QStringLiteral("a,b.txt"));

    // A writer that did not read the old entry first says so: "?", never "empty".
    kv::WriteLogLine unknown{"2027-01-04 17:50:04", 1,     3,  kv::WriteEvent::Send,
                             std::nullopt,          sn(3), "", "kv7200-tool"};
    unknown.beforeKnown = false;
    QVERIFY(kv::writeLogText(unknown).find(",发送,?,28 FF") != std::string::npos);
    const kv::WriteLogRead u = kv::readWriteLog(kv::writeLogText(unknown));
    QCOMPARE(u.entries.size(), std::size_t(1));
    QVERIFY(!u.entries[0].beforeKnown && !u.entries[0].before);
    kv::ReportModel m;
    m.changes = u.entries;
    QVERIFY(
        QString::fromStdString(kv::reportHtml(m)).contains(QStringLiteral("<td class=\"mono\">未知</td>")));
}

void TestWriteLog::readsBackIntoChanges()
{
    using E = kv::WriteEvent;
    const std::string text = kv::writeLogHeader() +
                             line("2027-01-04 10:00:00", 1, 1, E::Send, sn(1), sn(2), "b1") +
                             line("2027-01-04 10:00:00", 1, 1, E::Written) +                   // stored
                             line("2027-01-04 10:00:01", 1, 2, E::Send, std::nullopt, sn(3)) + // refused
                             line("2027-01-04 10:00:01", 1, 2, E::Refused) +
                             line("2027-01-04 10:00:02", 1, 3, E::Send, sn(4),
                                  sn(5)) + // no reply, but the read-back shows it landed
                             line("2027-01-04 10:00:03", 1, 3, E::NoReply) +
                             line("2027-01-04 10:00:04", 1, 4, E::Send, sn(6), sn(7)) +
                             // the program ended here: neither reply nor read-back
                             line("2027-01-04 10:00:05", 1, 1, E::ReadBack, std::nullopt, sn(2)) +
                             line("2027-01-04 10:00:05", 1, 2, E::ReadBack, std::nullopt, std::nullopt) +
                             line("2027-01-04 10:00:05", 1, 3, E::ReadBack, std::nullopt, sn(5));
    const kv::WriteLogRead r = kv::readWriteLog(text);
    QCOMPARE(r.badLines, 0);
    QCOMPARE(r.entries.size(), std::size_t(4));
    const auto& e = r.entries;
    QCOMPARE(QString::fromStdString(e[0].at), QStringLiteral("2027-01-04 10:00:00"));
    QVERIFY(e[0].before == sn(1));
    QVERIFY(e[0].after == sn(2));
    QVERIFY(e[0].verified());
    QCOMPARE(QString::fromStdString(e[0].backupFile), QStringLiteral("b1"));
    QCOMPARE(QString::fromStdString(e[0].tool), QStringLiteral("kv7200 1.0"));
    QVERIFY(!e[1].before);
    QVERIFY(e[1].refused && !e[1].verified());
    QVERIFY(!e[2].answered);
    QVERIFY(e[2].verified());
    QVERIFY(!e[3].answered && !e[3].readBack && !e[3].verified());

    // In the record: every write, the unknown one said as such, and no 合格.
    kv::ReportModel m;
    m.changes = r.entries;
    m.changesSource = "写入记录：writes-1.csv";
    const QString html = QString::fromStdString(kv::reportHtml(m));
    QVERIFY(html.contains(QStringLiteral("结果未知：未收到应答，也未回读")));
    QVERIFY(html.contains(QStringLiteral("模块拒绝")));
    QVERIFY(html.contains(QStringLiteral("写入记录：writes-1.csv")));
    QVERIFY(!kv::reportPasses(m));
}

void TestWriteLog::takesTheSpan()
{
    using E = kv::WriteEvent;
    const std::string text = line("2027-01-03 23:59:59", 1, 1, E::Send, sn(1), sn(2)) +
                             line("2027-01-04 00:00:00", 1, 1, E::Send, sn(2), sn(3)) +
                             line("2027-01-04 00:00:01", 1, 1, E::Written) +
                             line("2027-01-04 00:00:02", 1, 1, E::ReadBack, std::nullopt, sn(3));
    const kv::WriteLogRead all = kv::readWriteLog(text);
    QCOMPARE(all.entries.size(), std::size_t(2));
    QCOMPARE(all.earlier, 0);
    // The reply and read-back go to the latest write of their place.
    QVERIFY(!all.entries[0].answered && !all.entries[0].readBack);
    QVERIFY(all.entries[1].verified());
    const kv::WriteLogRead today = kv::readWriteLog(text, "2027-01-04 00:00");
    QCOMPARE(today.entries.size(), std::size_t(1));
    QCOMPARE(today.earlier, 1);
    QVERIFY(today.entries[0].verified());
}

void TestWriteLog::skipsWhatIsNoLogLine()
{
    using E = kv::WriteEvent;
    std::string text = kv::writeLogHeader() + line("2027-01-04 10:00:00", 1, 1, E::Send, sn(1), sn(2));
    text += "2027-01-04 10:00:01,1,1,已写入,,\r\n";       // too few fields
    text += "2027-01-04 10:00:01,0,1,已写入,,,,x\r\n";    // channel 0
    text += "2027-01-04 10:00:01,1,1,改了,,,,x\r\n";      // no such event
    text += "2027-01-04 10:00:01,1,1,发送,,28 FF,,x\r\n"; // no number
    text += "2027-01-04 10:00:01,1,9,已写入,,,,x\r\n";    // no write of its place
    text += line("2027-01-04 10:00:02", 1, 1, E::ReadBack, std::nullopt, sn(2)).substr(0, 30); // cut short
    const kv::WriteLogRead r = kv::readWriteLog(text);
    QCOMPARE(r.badLines, 6);
    QCOMPARE(r.entries.size(), std::size_t(1));
    QVERIFY(!r.entries[0].answered && !r.entries[0].readBack);
}

QTEST_APPLESS_MAIN(TestWriteLog)
#include "test_write_log.moc"
