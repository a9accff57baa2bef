// The daily summary of a recording: per day, module and group the figures,
// the hottest sensors, the largest rise within 24 hours and the alarms, as
// CSV; read piece by piece with the same result.
#include "CoreTestUtil.h"

#include "alarm/DailySummary.h"
#include "common/ReportStyle.h"

#include <QTest>

using kvtest::sv;

namespace
{

// A round of channel 1, positions 1..3, at `time`.
std::string round(const char* time, std::vector<int> hundredths)
{
    std::vector<std::uint16_t> raw;
    for (int h : hundredths)
        raw.push_back(std::uint16_t(h < 0 ? h + 65536 : h));
    return kv::readingCsvRows(time, 1, 1, 1, raw);
}

std::string recording()
{
    return std::string(kv::kReadingCsvHeader) + round("2027-01-04T00:00:00.000+08:00", {2000, 2100, 2200}) +
           round("2027-01-04T12:00:00.000+08:00", {2000, 2500, 3100}) +
           round("2027-01-05T00:00:00.000+08:00", {2100, 2200, 2300}) +
           round("2027-01-05T01:00:00.000+08:00", {2000, 2100, 2000});
}

kv::DailySummary summaryOf()
{
    const kv::SensorNamesRead n =
        kv::readSensorNames("channel,position,name,group\n1,1,a,上层\n1,2,b,上层\n1,3,c,下层\n");
    const kv::AlarmRulesRead r = kv::readAlarmRules("id,scope,kind,level,threshold\nhot,all,above,报警,30\n");
    return kv::DailySummary({{1, n.names}}, {{1, r.rules}});
}

} // namespace

class TestDailySummary : public QObject
{
    Q_OBJECT

  private slots:
    void perDayModuleAndGroup();
    void piecesGiveTheSame();
    void filesReadOnThreadsGiveTheSame();
};

void TestDailySummary::perDayModuleAndGroup()
{
    kv::DailySummary s = summaryOf();
    const kv::CsvReadResult read = kv::readReadingCsv(recording());
    QCOMPARE(read.rows.size(), std::size_t(12));
    for (const auto& row : read.rows)
        s.add(row);
    const QString csv = QString::fromStdString(kv::DailySummary::csv(s.rows()).substr(3));
    QCOMPARE(csv,
             QStringLiteral(
                 "date,address,group,count,min,max,mean,hottest,rise_24h,rise_at,alarms,alarm_list\r\n"
                 "2027-01-04,1,,6,20.00,31.00,23.17,1-3 31.00; 1-2 25.00; 1-1 20.00,9.00,1-3,1,hot 1-3\r\n"
                 "2027-01-04,1,上层,4,20.00,25.00,21.50,1-2 25.00; 1-1 20.00,4.00,1-2,0,\r\n"
                 "2027-01-04,1,下层,2,22.00,31.00,26.50,1-3 31.00,9.00,1-3,1,hot 1-3\r\n"
                 "2027-01-05,1,,6,20.00,23.00,21.17,1-3 23.00; 1-2 22.00; 1-1 21.00,1.00,1-1,0,\r\n"
                 "2027-01-05,1,上层,4,20.00,22.00,21.00,1-2 22.00; 1-1 21.00,1.00,1-1,0,\r\n"
                 "2027-01-05,1,下层,2,20.00,23.00,21.50,1-3 23.00,0.00,,0,\r\n"));
    const std::string html = kv::DailySummary::html(s.rows(), "1号仓 <日报>");
    QVERIFY(html.find("<title>1号仓 &lt;日报&gt;</title>") != std::string::npos);
    // In the commissioning report's style; a row with alarms stands out, a module's row is bold.
    QVERIFY(html.find(kv::kReportStyle) != std::string::npos);
    QVERIFY(html.find("<tr class=\"attention\"><td>2027-01-04</td><td class=\"num\">1</td><td>下层</td><td "
                      "class=\"num\">2</td><td class=\"num\">22.00</td><td class=\"num\">31.00</td>") !=
            std::string::npos);
    QVERIFY(html.find("<tr class=\"total\"><td>2027-01-05</td><td class=\"num\">1</td><td>全部</td>") !=
            std::string::npos);
    QVERIFY(html.find("<td class=\"bad\">1：hot 1-3</td>") != std::string::npos);
    QVERIFY(html.find("<tr><th>日期</th><td>2027-01-04 至 2027-01-05（2天）</td></tr>") != std::string::npos);
}

void TestDailySummary::piecesGiveTheSame()
{
    const std::string text = recording();
    kv::DailySummary whole = summaryOf();
    for (const auto& row : kv::readReadingCsv(text).rows)
        whole.add(row);
    kv::DailySummary pieces = summaryOf();
    kv::ReadingCsvStream stream;
    for (std::size_t at = 0; at < text.size(); at += 7)
        for (const auto& row : stream.feed(std::string_view(text).substr(at, 7)).rows)
            pieces.add(row);
    for (const auto& row : stream.finish().rows)
        pieces.add(row);
    QCOMPARE(kv::DailySummary::csv(pieces.rows()), kv::DailySummary::csv(whole.rows()));
}

// Recordings fed as files are read a piece of whole lines at a time on other threads: whatever the
// pieces, the summary and the lines skipped are those of reading every row here, one by one.
void TestDailySummary::filesReadOnThreadsGiveTheSame()
{
    const std::string first = "\xEF\xBB\xBF" + recording();
    // A second file with CRLF line ends, no header, a line longer than any row, a failure row, a
    // damaged line, a byte-order mark inside (not at the start: a damaged line) and a cut last line.
    std::string second = round("2027-01-05T02:00:00.000+08:00", {2600, 2100, 2000});
    for (std::size_t at = second.find('\n'); at != std::string::npos; at = second.find('\n', at + 2))
        second.replace(at, 1, "\r\n");
    second += std::string(700, 'y') + "\n" +
              kv::failedCsvRows("2027-01-05T03:00:00.000+08:00", 1, 1, 1, 3, "no_reply") +
              "2027-01-05T03:30:00.000+08:00,1,1,2,99.00,09C4\n\xEF\xBB\xBFtime,address\n" +
              round("2027-01-05T04:00:00.000+08:00", {3300, 2100, 2000}) +
              "2027-01-05T05:00:00.000+08:00,1,1,";
    const std::string third = std::string(kv::kReadingCsvHeader) + std::string(2000, 'z');

    kv::DailySummary one = summaryOf();
    std::size_t skipped = 0;
    for (const std::string& file : {first, second, third}) {
        kv::ReadingCsvStream stream;
        for (const kv::CsvReadResult& r : {stream.feed(file), stream.finish()}) {
            for (const auto& row : r.rows)
                one.add(row);
            for (const auto& row : r.failures)
                one.addFailure(row);
            skipped += r.skipped;
        }
    }
    const std::string expected = kv::DailySummary::csv(one.rows());
    QCOMPARE(skipped, std::size_t(5));
    QVERIFY(expected.find("2027-01-05,1,,") != std::string::npos);

    for (const std::size_t piece : {std::size_t(1), std::size_t(40), std::size_t(100), std::size_t(1) << 20})
        for (const std::size_t chunk :
             {std::size_t(1), std::size_t(7), std::size_t(64), std::size_t(1) << 20}) {
            kv::DailySummary fed = summaryOf();
            fed.setPieceSize(piece);
            for (const std::string& file : {first, second, third}) {
                for (std::size_t at = 0; at < file.size(); at += chunk)
                    fed.feed(std::string_view(file).substr(at, chunk));
                fed.endFile();
            }
            QCOMPARE(fed.skipped(), skipped);
            QCOMPARE(kv::DailySummary::csv(fed.rows()), expected);
        }
}

QTEST_APPLESS_MAIN(TestDailySummary)
#include "test_daily_summary.moc"
