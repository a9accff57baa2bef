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

QTEST_APPLESS_MAIN(TestDailySummary)
#include "test_daily_summary.moc"
