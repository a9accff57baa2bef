// The commissioning report's HTML and its module picture: what the page says
// (read back as text), that it stands alone, and that the picture marks every
// sensor that needs attention by more than its colour.
#include "commission/HeatMap.h"
#include "commission/Report.h"
#include "sensors/SnFormat.h"

#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

using namespace std::chrono_literals;

namespace
{

kv::SerialNumber sensor(int id)
{
    kv::SerialNumber sn{0x28, std::uint8_t(id), std::uint8_t(id >> 8), 0x1B, 0x02, 0x00, 0x00, 0};
    sn[7] = kv::oneWireCrc8(kv::ByteView(sn.data(), 7));
    return sn;
}

// 2 channels of 3 over 2 rounds; channel 1 position 2 reads 85.00, channel 2 position 3 is not wired.
kv::ReportModel model()
{
    kv::ReportModel m;
    m.info.site = "3号仓 <东区> & 北";
    m.info.technician = "李工";
    m.info.date = "2026-12-14 10:04";
    m.info.checkedAt = "2026-12-14 10:02:11 – 10:02:13";
    m.info.port = "COM4（/dev/ttyUSB0）";
    m.info.baud = 9600;
    m.info.intervalMs = 1000;
    m.info.tool = "kv7200 15.4.21";
    m.survey.address = 1;
    m.survey.count = 3;
    m.survey.rounds = 2;
    for (int c = 1; c <= 2; ++c) {
        kv::ChannelSurvey ch;
        ch.channel = c;
        for (int r = 0; r < 2; ++r) {
            kv::ChannelRound round;
            for (int p = 1; p <= 3; ++p)
                round.raw.push_back(std::uint16_t(2000 + 100 * c + 10 * p + 4 * r));
            ch.rounds.push_back(round);
        }
        ch.table = std::vector<kv::SerialNumber>{sensor(10 * c + 1), sensor(10 * c + 2), sensor(10 * c + 3)};
        m.survey.channels.push_back(ch);
    }
    m.survey.channels[0].rounds[1].raw[1] = 8500;
    for (auto& r : m.survey.channels[1].rounds)
        r.raw[2] = 0xBAD2;
    (*m.survey.channels[1].table)[2] = kv::SerialNumber{};
    (void)m.names.set(1, 1, "入口 <1>");
    m.findings = kv::checkModule(m.survey, m.info.limits, m.names);

    // The line: 5 requests to channel 1, one without a reply.
    for (int i = 0; i < 5; ++i) {
        const kv::RequestInfo req{kv::Command::Reading, 1, 1};
        const kv::Bytes frame{1, 3, 1, 1, 0, 3, 0, 0};
        m.counters.frameSent({kv::WallClock::now(), req, frame});
        m.counters.exchangeJudged(kv::verdictNow(req, i == 4 ? kv::Verdict::NoReply : kv::Verdict::Sound, 0,
                                                 i == 4 ? std::optional<std::chrono::microseconds>()
                                                        : std::optional(12ms + 1ms * i)));
    }
    return m;
}

// The page as a person reads it: tags gone, entities decoded, blanks folded.
QString visibleText(const QString& html)
{
    QString t = html;
    t.remove(QRegularExpression("<style>.*</style>", QRegularExpression::DotMatchesEverythingOption));
    t.replace(QRegularExpression("<[^>]*>"), " ");
    t.replace("&nbsp;", " ")
        .replace("&lt;", "<")
        .replace("&gt;", ">")
        .replace("&quot;", "\"")
        .replace("&#39;", "'")
        .replace("&amp;", "&");
    return t.simplified();
}

QString svgOf(const QString& html)
{
    const qsizetype from = html.indexOf("<svg");
    const qsizetype to = html.indexOf("</svg>");
    return from >= 0 && to > from ? html.mid(from, to + 6 - from) : QString();
}

} // namespace

class TestCommissionReport : public QObject
{
    Q_OBJECT

  private slots:
    void saysWhatWasChecked();
    void aRecordToSign();
    void verdictByItsRule();
    void sensorsByThePlansGroups();
    void standsAlone();
    void pictureMarksFindings();
    void forms_data();
    void forms();
};

void TestCommissionReport::saysWhatWasChecked()
{
    const kv::ReportModel m = model();
    const QString html = QString::fromStdString(kv::reportHtml(m));
    const QString text = visibleText(html);
    for (const QString& expected : {
             QStringLiteral("现场 3号仓 <东区> & 北"),
             QStringLiteral("调试人员 李工"),
             QStringLiteral("日期 2026-12-14 10:04"),
             QStringLiteral("模块地址 1"),
             QStringLiteral("波特率 9600"),
             QStringLiteral("通道 1、2（共2个）"),
             QStringLiteral("传感器 每通道3个，共6个"),
             QStringLiteral("读数轮数 2（间隔1000 ms）"),
             QStringLiteral("正常范围 -55.00 至 125.00 °C"),
             QStringLiteral("检查了6个传感器，发现2处需要处理：未接线 1、上电默认值 1。"),
             // The findings in words, with their values and serial numbers.
             QStringLiteral("1 2 上电默认值 85.00 ") + QString::fromStdString(kv::snText(sensor(12))),
             QStringLiteral("2 3 未接线 未接线 00 00 00 00 00 00 00 00"),
             // Per channel: every position with name, number, last value, min / max / mean, result.
             QStringLiteral("1 入口 <1> ") + QString::fromStdString(kv::snText(sensor(11))) +
                 " 21.14 21.10 21.14 21.12 正常",
             QStringLiteral("2 ") + QString::fromStdString(kv::snText(sensor(12))) +
                 " 85.00 21.20 85.00 53.10 上电默认值",
             QStringLiteral("3 00 00 00 00 00 00 00 00 未接线 – – – 未接线"),
             // The line's counters, per channel and in all.
             QStringLiteral("通道1 5 4 1 0 0 0 0 12.0 / 14.0 / 15.0 / 15.0"),
             QStringLiteral("合计 5 4 1 0 0 0 0"),
         })
        QVERIFY2(text.contains(expected), qPrintable(expected + "\n--- not in ---\n" + text.right(600)));
    // Each channel has its own table, its caption in the header rows that repeat on every page.
    QCOMPARE(html.count("<thead><tr><th class=\"caption\" colspan=\"8\">通道"), 2);
    // Serial numbers never wrap, and every channel's columns are as wide as every other's.
    QVERIFY(!html.contains(QRegularExpression("<td class=\"mono\">[^<]* [^<]*</td>")));
    const QRegularExpression widths("<th class=\"caption\"[^>]*>通道\\d+</th></tr><tr>(.*?)</tr>");
    QStringList heads;
    for (auto it = widths.globalMatch(html); it.hasNext();)
        heads << it.next().captured(1).remove(QRegularExpression("[^0-9%]"));
    QCOMPARE(heads.size(), 2);
    QCOMPARE(heads[0], heads[1]);
    QVERIFY(heads[0].count('%') == 8);
}

// Who, where, when and in which time zone; what was changed on this visit and
// how it compares with the plan; accepted findings with their notes; the
// verdict with its rule; two signature lines.
void TestCommissionReport::aRecordToSign()
{
    kv::ReportModel m = model();
    m.info.customer = "某粮库";
    m.info.project = "3号仓测温改造";
    m.info.timeZone = "UTC+08:00";
    m.info.moduleSettings = "地址1，2个通道，每通道3个传感器";
    kv::applyAcceptances(m.findings, {{2, 3, kv::FindingKind::NotWired, "备用位置"}});
    kv::ChangeEntry ok;
    ok.at = "2026-12-14 10:05:01";
    ok.channel = 1;
    ok.position = 2;
    ok.before = sensor(99);
    ok.after = sensor(12);
    ok.readBack = sensor(12);
    ok.backupFile = "backup/sn-addr1-ch1-20261214-100500.txt";
    kv::ChangeEntry refused = ok;
    refused.position = 3;
    refused.before.reset();
    refused.refused = true;
    refused.readBack.reset();
    m.changes = {ok, refused};
    kv::PlanComparison plan;
    plan.at = "2026-12-14 10:04:30";
    plan.channel = 1;
    plan.file = "3号仓.txt";
    plan.diff = kv::diffSnTable({kv::snText(sensor(11)), kv::snText(sensor(12))}, {sensor(11), sensor(99)});
    m.comparisons = {plan};
    const QString text = visibleText(QString::fromStdString(kv::reportHtml(m)));
    const QString sn = QString::fromStdString(kv::snText(sensor(12)));
    const QString old = QString::fromStdString(kv::snText(sensor(99)));
    for (const QString& expected : {
             QStringLiteral("客户 某粮库"),
             QStringLiteral("项目 3号仓测温改造"),
             QStringLiteral("时区 UTC+08:00"),
             QStringLiteral("模块设置 地址1，2个通道，每通道3个传感器"),
             QStringLiteral("不合格"),
             QStringLiteral("另有1处已接受"),
             QStringLiteral("2 3 未接线 未接线 00 00 00 00 00 00 00 00 接受理由：备用位置 已接受"),
             QStringLiteral("本次写入2个位置，回读一致1个"),
             QStringLiteral("2026-12-14 10:05:01 1 2 ") + old + " " + sn +
                 " 一致 backup/sn-addr1-ch1-20261214-100500.txt",
             QStringLiteral("1 3 （空） ") + sn + " 模块拒绝",
             QStringLiteral(
                 "通道1 与 3号仓.txt 比对（2026-12-14 10:04:30）：相同 1，不同 1，缺少 0，多余 0。"),
             QStringLiteral("2 不同 ") + sn + " " + old,
             QString::fromUtf8(kv::kVerdictRule),
             QStringLiteral("调试人员签字："),
             QStringLiteral("客户签字："),
         })
        QVERIFY2(text.contains(expected), qPrintable(expected + "\n--- not in ---\n" + text.left(1500)));
    QVERIFY(!text.contains(QStringLiteral("注意：本报告的检查")));

    // A check older than the last write says so before anything else.
    m.checkPredatesChange = true;
    m.lastChangeAt = "2026-12-14 10:05:01";
    const QString html = QString::fromStdString(kv::reportHtml(m));
    const qsizetype warning = html.indexOf(QStringLiteral(
        "注意：本报告的检查（2026-12-14 10:02:11 – 10:02:13）早于本次最后一次写入（2026-12-14 10:05:01）"));
    QVERIFY(warning > 0);
    QVERIFY(warning < html.indexOf(QStringLiteral("<table")));
}

void TestCommissionReport::verdictByItsRule()
{
    kv::ReportModel m = model();
    QVERIFY(!kv::reportPasses(m)); // two open findings
    kv::applyAcceptances(m.findings, {{2, 3, kv::FindingKind::NotWired, "备用位置"},
                                      {1, 2, kv::FindingKind::PowerOnValue, "上电后未转换，复查正常"}});
    QVERIFY(kv::reportPasses(m));
    QVERIFY(visibleText(QString::fromStdString(kv::reportHtml(m))).contains(QStringLiteral("结论 合格")));
    kv::ChangeEntry c;
    c.channel = 1;
    c.position = 1;
    c.after = sensor(11);
    c.readBack = sensor(11);
    m.changes = {c};
    QVERIFY(kv::reportPasses(m));
    m.changes[0].readBack = sensor(12); // read back otherwise than written
    QVERIFY(!kv::reportPasses(m));
    m.changes[0].readBack = sensor(11);
    m.checkPredatesChange = true;
    QVERIFY(!kv::reportPasses(m));
}

// Where the plan has groups, the sensors are listed by group (channel and
// position in each row), with each group's counts by state; sensors in no
// group come last; a channel that did not answer counts against every
// sensor on it.
void TestCommissionReport::sensorsByThePlansGroups()
{
    kv::ReportModel m = model();
    QVERIFY(kv::groupCounts(m).empty()); // no groups: by channel, as before
    (void)m.names.setGroup(2, 1, "下层");
    (void)m.names.setGroup(1, 1, "上层");
    (void)m.names.setGroup(1, 2, "上层");
    (void)m.names.setGroup(3, 1, "别处"); // a channel not checked: not counted
    for (kv::Finding& f : m.findings)
        if (f.kind == kv::FindingKind::NotWired) {
            f.accepted = true;
            f.note = "电缆未敷设";
        }
    using G = kv::GroupCount;
    QCOMPARE(kv::groupCounts(m),
             (std::vector<G>{{"上层", 2, 1, 1, 0}, {"下层", 1, 1, 0, 0}, {"", 3, 2, 0, 1}}));
    const QString html = QString::fromStdString(kv::reportHtml(m));
    const QString text = visibleText(html);
    for (const QString& expected : {
             QStringLiteral("按分组 分组 传感器 正常 待处理 已接受 上层 2 1 1 0 下层 1 1 0 0 未分组 3 2 0 1"),
             QStringLiteral("分组：上层（2个传感器：正常 1，待处理 1，已接受 0） 通道 位置 名称 序列号"),
             QStringLiteral("1 1 入口 <1> ") + QString::fromStdString(kv::snText(sensor(11))) +
                 " 21.14 21.10 21.14 21.12 正常 1 2 " + QString::fromStdString(kv::snText(sensor(12))) +
                 " 85.00 21.20 85.00 53.10 上电默认值",
             QStringLiteral("分组：下层（1个传感器：正常 1，待处理 0，已接受 0）"),
             QStringLiteral("未分组（3个传感器：正常 2，待处理 0，已接受 1）"),
             QStringLiteral("2 3 00 00 00 00 00 00 00 00 未接线 – – – 未接线（已接受）"),
         })
        QVERIFY2(text.contains(expected), qPrintable(expected + "\n--- not in ---\n" + text));
    QVERIFY(text.indexOf(QStringLiteral("分组：上层")) < text.indexOf(QStringLiteral("分组：下层")));
    QVERIFY(text.indexOf(QStringLiteral("分组：下层")) < text.indexOf(QStringLiteral("未分组（")));
    QVERIFY(!text.contains(QStringLiteral("别处")));
    // The groups' tables replace the channels'; their captions repeat on continuation pages.
    QCOMPARE(html.count("<th class=\"caption\" colspan=\"8\">通道"), 0);
    QCOMPARE(html.count("<thead><tr><th class=\"caption\" colspan=\"9\">"), 3);

    // A channel that gave no reply leaves its sensors unchecked: open, in their group.
    kv::Finding silent;
    silent.channel = 2;
    silent.kind = kv::FindingKind::NoReply;
    m.findings.push_back(silent);
    QCOMPARE(kv::groupCounts(m),
             (std::vector<G>{{"上层", 2, 1, 1, 0}, {"下层", 1, 0, 1, 0}, {"", 3, 1, 2, 0}}));
}

void TestCommissionReport::standsAlone()
{
    const QString html = QString::fromStdString(kv::reportHtml(model()));
    // Nothing to fetch: no scripts, style sheets or pictures from elsewhere.
    QVERIFY(!html.contains("<script"));
    QVERIFY(!html.contains("<link"));
    QVERIFY(!html.contains("<img"));
    QVERIFY(!html.contains(QRegularExpression(R"(\b(src|href)=)")));
    QVERIFY(html.startsWith("<!DOCTYPE html>"));
    QVERIFY(html.contains("<meta charset=\"utf-8\">"));
    // Names and the site are text, never markup.
    QVERIFY(!html.contains("<东区>"));
    QVERIFY(!html.contains("<1>"));

    // The picture is well-formed SVG with one titled square per sensor.
    const QString svg = svgOf(html);
    QVERIFY(!svg.isEmpty());
    QXmlStreamReader xml(svg);
    int titles = 0;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"title")
            ++titles;
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(titles, 6);

    // For the PDF the picture is an image the renderer supplies.
    kv::ReportHtmlOptions pdf;
    pdf.inlinePicture = false;
    pdf.pictureSource = "kv-picture";
    const QString forPdf = QString::fromStdString(kv::reportHtml(model(), pdf));
    QVERIFY(!forPdf.contains("<svg"));
    QVERIFY(forPdf.contains("<img src=\"kv-picture\""));
}

void TestCommissionReport::pictureMarksFindings()
{
    const kv::ReportModel m = model();
    const kv::HeatPicture map = kv::moduleHeatMap(m.survey, m.findings, m.names);
    QStringList marked;
    for (const kv::HeatRect& r : map.rects) {
        if (r.title.empty())
            continue; // the legend's scale
        const QString title = QString::fromStdString(r.title);
        if (r.stroke == "#000000")
            marked << title + ' ' + QString::fromStdString(r.symbol);
        else
            QVERIFY2(r.symbol.empty(), qPrintable(title));
    }
    QCOMPARE(marked, (QStringList{"通道1位置2：85.00（上电默认值） !", "通道2位置3：未接线（未接线） ×"}));
    // The scale spans the sensors without findings: one 85.00 does not squeeze it.
    QCOMPARE(map.minHundredths, 2114);
    QCOMPARE(map.maxHundredths, 2224);
    QCOMPARE(QString::fromStdString(kv::heatColour(2110, 2110, 2234)), QStringLiteral("#440154"));
    QCOMPARE(QString::fromStdString(kv::heatColour(2234, 2110, 2234)), QStringLiteral("#FDE725"));
    // Beyond the scale: its ends, not something else.
    QCOMPARE(QString::fromStdString(kv::heatColour(8500, 2110, 2234)), QStringLiteral("#FDE725"));
    // A channel without readings: every square says so.
    kv::ReportModel dead = m;
    for (auto& r : dead.survey.channels[1].rounds) {
        r.raw.clear();
        r.failure = "no_reply";
    }
    const kv::HeatPicture deadMap = kv::moduleHeatMap(dead.survey, kv::checkModule(dead.survey, {}, {}), {});
    int noReading = 0;
    for (const kv::HeatRect& r : deadMap.rects)
        noReading += r.title.find("无读数") != std::string::npos && r.symbol == "–";
    QCOMPARE(noReading, 3);
}

void TestCommissionReport::forms_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("form");
    QTest::newRow("pdf") << "record.pdf" << int(kv::ReportForm::Pdf);
    QTest::newRow("PDF") << "RECORD.PDF" << int(kv::ReportForm::Pdf);
    QTest::newRow("html") << "a/b/record.html" << int(kv::ReportForm::Html);
    QTest::newRow("htm") << "record.Htm" << int(kv::ReportForm::Html);
    QTest::newRow("text") << "record.txt" << int(kv::ReportForm::Unknown);
    QTest::newRow("no suffix") << "pdf" << int(kv::ReportForm::Unknown);
}

void TestCommissionReport::forms()
{
    QFETCH(QString, name);
    QFETCH(int, form);
    QCOMPARE(int(kv::reportFormOf(name.toStdString())), form);
}

QTEST_APPLESS_MAIN(TestCommissionReport)
#include "test_commission_report.moc"
