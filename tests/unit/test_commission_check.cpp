// The health check over a module's readings and serial-number tables: which
// places it lists, with which kind, value and words; and a finding as JSON.
#include "commission/Check.h"
#include "sensors/SnFormat.h"

#include <QTest>

using kv::FindingKind;

namespace
{

// A valid sensor number: 28, four serial bytes, 00 00, its CRC-8.
kv::SerialNumber sensor(std::uint32_t id)
{
    kv::SerialNumber sn{0x28,
                        std::uint8_t(id),
                        std::uint8_t(id >> 8),
                        std::uint8_t(id >> 16),
                        std::uint8_t(id >> 24 | 1),
                        0,
                        0,
                        0};
    sn[7] = kv::oneWireCrc8(kv::ByteView(sn.data(), 7));
    return sn;
}

// Healthy channels: position p of channel c reads 20.00 + c + p/100 and holds sensor(100 c + p);
// the rounds `apart` from each other.
kv::ModuleSurvey healthy(int channels, int count, int rounds,
                         std::chrono::milliseconds apart = std::chrono::minutes(20))
{
    const auto t0 = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 57));
    kv::ModuleSurvey s;
    s.address = 3;
    s.count = count;
    s.rounds = rounds;
    for (int c = 1; c <= channels; ++c) {
        kv::ChannelSurvey ch;
        ch.channel = c;
        for (int r = 0; r < rounds; ++r) {
            kv::ChannelRound round;
            round.at = t0 + r * apart + std::chrono::milliseconds(50 * c);
            for (int p = 1; p <= count; ++p)
                round.raw.push_back(std::uint16_t(2000 + 100 * c + p + r)); // drifts a little each round
            ch.rounds.push_back(round);
        }
        std::vector<kv::SerialNumber> table;
        for (int p = 1; p <= count; ++p)
            table.push_back(sensor(std::uint32_t(100 * c + p)));
        ch.table = table;
        s.channels.push_back(ch);
    }
    return s;
}

void setRaw(kv::ModuleSurvey& s, int c, int p, std::uint16_t raw, int round = -1)
{
    auto& rounds = s.channels[std::size_t(c - 1)].rounds;
    for (int r = 0; r < int(rounds.size()); ++r)
        if ((round < 0 || r == round) && rounds[std::size_t(r)].ok())
            rounds[std::size_t(r)].raw[std::size_t(p - 1)] = raw;
}

kv::SerialNumber& entry(kv::ModuleSurvey& s, int c, int p)
{
    return (*s.channels[std::size_t(c - 1)].table)[std::size_t(p - 1)];
}

// "1:2 power_on_value 85.00 | detail" per finding, for readable comparisons.
QStringList lines(const std::vector<kv::Finding>& findings)
{
    QStringList out;
    for (const kv::Finding& f : findings) {
        QString line = QStringLiteral("%1:%2 %3")
                           .arg(f.channel)
                           .arg(f.position)
                           .arg(QString::fromUtf8(kv::findingKey(f.kind)));
        if (f.raw)
            line += ' ' + QString::fromStdString(kv::findingValueText(f));
        if (!f.detail.empty())
            line += " | " + QString::fromStdString(f.detail);
        out << line;
    }
    return out;
}

} // namespace

class TestCommissionCheck : public QObject
{
    Q_OBJECT

  private slots:
    void healthyModuleHasNoFindings();
    void plantedFaultsAreFoundAtTheirPlaces();
    void overRounds();
    void channelsThatDidNotAnswer();
    void limits_data();
    void limits();
    void channelLists_data();
    void channelLists();
    void stuckNeedsALongLook_data();
    void stuckNeedsALongLook();
    void scopeSaysWhatWasTested_data();
    void scopeSaysWhatWasTested();
    void acceptances();
    void findingAsJson();
    void positionStatsOverRounds();
};

void TestCommissionCheck::healthyModuleHasNoFindings()
{
    for (int rounds : {1, 3}) {
        const kv::ModuleSurvey s = healthy(4, 40, rounds);
        QCOMPARE(lines(kv::checkModule(s, {}, {})), QStringList());
    }
}

void TestCommissionCheck::plantedFaultsAreFoundAtTheirPlaces()
{
    // The faults a commissioning must find, on 2 channels of 6.
    kv::ModuleSurvey s = healthy(2, 6, 1);
    setRaw(s, 1, 2, 8500);                 // 85.00: never converted
    setRaw(s, 1, 3, 0xBAD2);               // not wired ...
    entry(s, 1, 3) = kv::SerialNumber{};   // ... and so no number: not also empty_serial
    setRaw(s, 1, 5, 0xB492);               // not recognised
    entry(s, 1, 4) = entry(s, 2, 5);       // one number at two places, across channels
    entry(s, 2, 1)[7] ^= 0x01;             // a bad CRC
    entry(s, 2, 6) = kv::SerialNumber{};   // wired, reads, but no number
    setRaw(s, 2, 2, 13000);                // 130.00 above 125
    setRaw(s, 2, 3, std::uint16_t(-6000)); // -60.00 below -55
    kv::SensorNames names;
    QVERIFY(names.set(1, 2, "3号仓 2号缆 5米"));

    const auto findings = kv::checkModule(s, {}, names);
    const kv::SerialNumber twin = entry(s, 2, 5);
    const QString bad = QString::fromStdString(kv::snText(entry(s, 2, 1)));
    const int rightCrc = kv::oneWireCrc8(kv::ByteView(entry(s, 2, 1).data(), 7));
    QCOMPARE(lines(findings), (QStringList{
                                  "1:2 power_on_value 85.00",
                                  "1:3 not_wired 未接线",
                                  "1:4 duplicate_serial 21.04 | 也在通道2位置5",
                                  "1:5 not_recognised 未识别",
                                  "2:1 bad_serial_crc 22.01 | 校验字节应为" +
                                      QStringLiteral("%1").arg(rightCrc, 2, 16, QChar('0')).toUpper(),
                                  "2:2 out_of_range 130.00 | 范围-55.00至125.00",
                                  "2:3 out_of_range -60.00 | 范围-55.00至125.00",
                                  "2:5 duplicate_serial 22.05 | 也在通道1位置4",
                                  "2:6 empty_serial 22.06",
                              }));
    // Every finding carries its module, its name and its place's table entry.
    for (const kv::Finding& f : findings) {
        QCOMPARE(f.address, 3);
        QCOMPARE(f.name, f.channel == 1 && f.position == 2 ? std::string("3号仓 2号缆 5米") : std::string());
        QVERIFY(f.serial.has_value());
    }
    QVERIFY(findings[2].serial == twin);
    QCOMPARE(QString::fromStdString(kv::findingSerialText(findings[4])), bad);

    // A number at three places names the two others at each.
    entry(s, 1, 6) = twin;
    QCOMPARE(lines(kv::checkModule(s, {}, names)).filter("duplicate_serial"),
             (QStringList{"1:4 duplicate_serial 21.04 | 也在通道1位置6、通道2位置5",
                          "1:6 duplicate_serial 21.06 | 也在通道1位置4、通道2位置5",
                          "2:5 duplicate_serial 22.05 | 也在通道1位置4、通道1位置6"}));
    // Entries of all FF count as empty, as the module reads them where no sensor answered.
    entry(s, 2, 6).fill(0xFF);
    entry(s, 2, 4).fill(0xFF);
    QCOMPARE(
        lines(kv::checkModule(s, {}, names)).filter("2:"),
        (QStringList{"2:1 bad_serial_crc 22.01 | " + lines(findings)[4].section(" | ", 1),
                     "2:2 out_of_range 130.00 | 范围-55.00至125.00",
                     "2:3 out_of_range -60.00 | 范围-55.00至125.00", "2:4 empty_serial 22.04",
                     "2:5 duplicate_serial 22.05 | 也在通道1位置4、通道1位置6", "2:6 empty_serial 22.06"}));
}

void TestCommissionCheck::overRounds()
{
    kv::ModuleSurvey s = healthy(1, 6, 3);
    setRaw(s, 1, 1, 2345);      // the same value every round
    setRaw(s, 1, 2, 8500);      // 85.00 every round: power_on_value, not also stuck
    setRaw(s, 1, 3, 0xBAD2, 1); // not wired in one round of three
    setRaw(s, 1, 4, 13000, 0);  // out of range twice, the worst is given
    setRaw(s, 1, 4, 14000, 2);
    setRaw(s, 1, 5, 0xB492); // not recognised every round: not stuck
    QCOMPARE(lines(kv::checkModule(s, {}, {})),
             (QStringList{"1:1 stuck 23.45 | 3轮相同（40分钟）", "1:2 power_on_value 85.00",
                          "1:3 not_wired 未接线 | 3轮中1轮", "1:4 out_of_range 140.00 | 范围-55.00至125.00",
                          "1:5 not_recognised 未识别"}));
    // Narrower limits catch more; 85.00 stays a power-on value only.
    kv::CheckLimits cold{-1000, 2300};
    QCOMPARE(lines(kv::checkModule(s, cold, {})).filter("out_of_range"),
             (QStringList{"1:1 out_of_range 23.45 | 范围-10.00至23.00",
                          "1:4 out_of_range 140.00 | 范围-10.00至23.00"}));
    // One round cannot tell a stuck sensor.
    s = healthy(1, 6, 1);
    QCOMPARE(lines(kv::checkModule(s, {}, {})), QStringList());
}

void TestCommissionCheck::channelsThatDidNotAnswer()
{
    kv::ModuleSurvey s = healthy(3, 4, 3);
    // Channel 1: its reading failed in one round of three; the other two still count.
    auto& r1 = s.channels[0].rounds[1];
    r1.raw.clear();
    r1.failure = "crc";
    setRaw(s, 1, 2, 3000); // 30.00 both rounds it read: stuck over the rounds that answered
    // Channel 2: no reply at all, and no table.
    for (auto& r : s.channels[1].rounds) {
        r.raw.clear();
        r.failure = "no_reply";
    }
    s.channels[1].table.reset();
    s.channels[1].tableFailure = "no_reply";
    // Channel 3: readings fine, the table read got an exception.
    s.channels[2].table.reset();
    s.channels[2].tableFailure = "exception";
    QCOMPARE(lines(kv::checkModule(s, {}, {})),
             (QStringList{"1:0 no_reply | 读数：CRC错误（3轮中1轮）", "1:2 stuck 30.00 | 2轮相同（40分钟）",
                          "2:0 no_reply | 读数：无应答；序列号表：无应答", "3:0 no_reply | 序列号表：异常"}));
}

void TestCommissionCheck::limits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("hundredths"); // -99999: refused
    QTest::newRow("whole") << "125" << 12500;
    QTest::newRow("negative") << "-55" << -5500;
    QTest::newRow("one decimal") << "30.5" << 3050;
    QTest::newRow("two decimals") << "-0.25" << -25;
    QTest::newRow("blanks") << " 10 " << 1000;
    QTest::newRow("three decimals") << "30.125" << -99999;
    QTest::newRow("beyond the registers") << "401" << -99999;
    QTest::newRow("not a number") << "warm" << -99999;
    QTest::newRow("empty") << "" << -99999;
}

void TestCommissionCheck::limits()
{
    QFETCH(QString, text);
    QFETCH(int, hundredths);
    const auto v = kv::parseLimit(text.toStdString());
    QCOMPARE(v.value_or(-99999), hundredths);
}

void TestCommissionCheck::channelLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("channels"); // "-": refused
    QTest::newRow("range") << "1-4"
                           << "1 2 3 4";
    QTest::newRow("list and range") << "3, 1,5-6"
                                    << "3 1 5 6";
    QTest::newRow("repeats once") << "2,2,1-3"
                                  << "2 1 3";
    QTest::newRow("one") << "10"
                         << "10";
    QTest::newRow("channel 0") << "0-2"
                               << "-";
    QTest::newRow("channel 11") << "9-11"
                                << "-";
    QTest::newRow("backwards") << "4-1"
                               << "-";
    QTest::newRow("empty item") << "1,,2"
                                << "-";
    QTest::newRow("empty") << ""
                           << "-";
    QTest::newRow("words") << "all"
                           << "-";
}

void TestCommissionCheck::channelLists()
{
    QFETCH(QString, text);
    QFETCH(QString, channels);
    const auto list = kv::parseChannelList(text.toStdString());
    QStringList got;
    if (list)
        for (int c : *list)
            got << QString::number(c);
    QCOMPARE(list ? got.join(' ') : QStringLiteral("-"), channels);
}

// A value unchanged over a short look is no finding: sound sensors in grain
// hold one value for many minutes. Only rounds the set span apart can tell.
void TestCommissionCheck::stuckNeedsALongLook_data()
{
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("apartMs");
    QTest::addColumn<int>("spanMs"); // 0: the default, 30 minutes
    QTest::addColumn<bool>("stuck");
    QTest::newRow("2 rounds 1 s apart") << 2 << 1000 << 0 << false;
    QTest::newRow("5 rounds 1 s apart") << 5 << 1000 << 0 << false;
    QTest::newRow("3 rounds, 29 min 59 s") << 3 << (15 * 60 * 1000 - 500) << 0 << false;
    QTest::newRow("2 rounds 30 min apart") << 2 << 30 * 60 * 1000 << 0 << true;
    QTest::newRow("2 rounds 3 s apart, span set to 2 s") << 2 << 3000 << 2000 << true;
    QTest::newRow("2 rounds 1 s apart, span set to 2 s") << 2 << 1000 << 2000 << false;
}

void TestCommissionCheck::stuckNeedsALongLook()
{
    QFETCH(int, rounds);
    QFETCH(int, apartMs);
    QFETCH(int, spanMs);
    QFETCH(bool, stuck);
    kv::ModuleSurvey s = healthy(1, 4, rounds, std::chrono::milliseconds(apartMs));
    // Three sensors hold their value exactly (a calm silo); one drifts.
    for (int p = 1; p <= 3; ++p)
        setRaw(s, 1, p, std::uint16_t(1500 + p));
    kv::CheckLimits limits;
    if (spanMs > 0)
        limits.stuckSpan = std::chrono::milliseconds(spanMs);
    const QStringList found = lines(kv::checkModule(s, limits, {}));
    QCOMPARE(found.size(), stuck ? 3 : 0);
    for (const QString& f : found)
        QVERIFY2(f.contains(" stuck "), qPrintable(f));
    QCOMPARE(kv::checkScope(s, limits).stuckTested, stuck);
}

void TestCommissionCheck::scopeSaysWhatWasTested_data()
{
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("apartMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("one round") << 1 << 0
                               << QStringLiteral("只读了1轮，未检查“数值不变”（需至少30分钟的多轮读数）。");
    QTest::newRow("short") << 3 << 60'000
                           << QStringLiteral("观察时长2分钟（3轮），不足30分钟：未检查“数值不变”。");
    QTest::newRow("long") << 4 << 20 * 60'000
                          << QStringLiteral("观察时长1小时（4轮）：已检查“数值不变”（30分钟以上不变）。");
    QTest::newRow("seconds") << 2 << 1500
                             << QStringLiteral("观察时长1.5秒（2轮），不足30分钟：未检查“数值不变”。");
}

void TestCommissionCheck::scopeSaysWhatWasTested()
{
    QFETCH(int, rounds);
    QFETCH(int, apartMs);
    QFETCH(QString, text);
    // Channels are read one after the other: the span runs from the first channel's first round.
    kv::ModuleSurvey s = healthy(1, 2, rounds, std::chrono::milliseconds(apartMs));
    QCOMPARE(QString::fromStdString(kv::checkScope(s, {}).text), text);
}

void TestCommissionCheck::acceptances()
{
    const auto a = kv::parseAcceptance("2:7:stuck=已知坏传感器");
    QVERIFY(a);
    QCOMPARE(a->channel, 2);
    QCOMPARE(a->position, 7);
    QCOMPARE(a->kind, FindingKind::Stuck);
    QCOMPARE(a->note, std::string("已知坏传感器"));
    QCOMPARE(kv::parseAcceptance("3:0:no_reply= 通道3未用 ")->note, std::string("通道3未用"));
    for (const char* bad : {"2:7:stuck", "2:7:stuck=", "2:7:sticky=x", "0:7:stuck=x", "11:1:stuck=x",
                            "2:x:stuck=x", "2:7=x", "2:256:stuck=x", "", "2:7:stuck=a\nb"})
        QVERIFY2(!kv::parseAcceptance(bad), bad);

    kv::ModuleSurvey s = healthy(1, 4, 1);
    setRaw(s, 1, 2, 8500);
    setRaw(s, 1, 3, 0xBAD2);
    std::vector<kv::Finding> findings = kv::checkModule(s, {}, {});
    QCOMPARE(kv::openFindingCount(findings), 2);
    kv::applyAcceptances(findings,
                         {{1, 3, FindingKind::NotWired, "备用位置"}, {1, 2, FindingKind::Stuck, "无此发现"}});
    QCOMPARE(kv::openFindingCount(findings), 1);
    QVERIFY(!findings[0].accepted);
    QVERIFY(findings[1].accepted);
    QCOMPARE(findings[1].note, std::string("备用位置"));
}

void TestCommissionCheck::findingAsJson()
{
    kv::Finding f;
    f.address = 1;
    f.channel = 3;
    f.position = 12;
    f.name = "3号仓 \"东\" 2号缆\\5米";
    f.kind = FindingKind::PowerOnValue;
    f.raw = 8500;
    f.serial = kv::SerialNumber{0x28, 0xFF, 0x4A, 0x1B, 0x02, 0x00, 0x00, 0x7C};
    QCOMPARE(
        QString::fromStdString(kv::findingJson(f)),
        QStringLiteral(
            R"({"address":1,"channel":3,"position":12,"name":"3号仓 \"东\" 2号缆\\5米",)"
            R"("kind":"power_on_value","value":85.00,"serial":"28 FF 4A 1B 02 00 00 7C","detail":"","accepted":null})"));
    f.kind = FindingKind::NotWired;
    f.raw = 0xBAD2;
    f.name.clear();
    f.serial.reset();
    const QString notWired = QString::fromStdString(kv::findingJson(f));
    QVERIFY2(notWired.contains(
                 QStringLiteral("\"name\":null,\"kind\":\"not_wired\",\"value\":\"未接线\",\"serial\":null")),
             qPrintable(notWired));
    f.kind = FindingKind::NoReply;
    f.position = 0;
    f.raw.reset();
    f.detail = "读数：无应答";
    QCOMPARE(QString::fromStdString(kv::findingJson(f)),
             QStringLiteral(
                 R"({"address":1,"channel":3,"position":null,"name":null,"kind":"no_reply","value":null,)"
                 R"("serial":null,"detail":"读数：无应答","accepted":null})"));
    f.accepted = true;
    f.note = "模块通道3未接 \"备用\"";
    const QString accepted = QString::fromStdString(kv::findingJson(f));
    QVERIFY2(accepted.endsWith(QStringLiteral("\"accepted\":\"模块通道3未接 \\\"备用\\\"\"}")),
             qPrintable(accepted));
    // Every kind has its key and word, and the key leads back to it.
    for (int k = 0; k < kv::kFindingKinds; ++k) {
        const auto kind = FindingKind(k);
        QVERIFY(!kv::findingWord(kind).empty());
        QCOMPARE(kv::findingKindOf(kv::findingKey(kind)), std::optional(kind));
    }
}

void TestCommissionCheck::positionStatsOverRounds()
{
    kv::ModuleSurvey s = healthy(1, 3, 4);
    setRaw(s, 1, 1, 2000, 0);
    setRaw(s, 1, 1, 0xBAD2, 1); // a status word is no temperature
    setRaw(s, 1, 1, std::uint16_t(-150), 2);
    setRaw(s, 1, 1, 2600, 3);
    s.channels[0].rounds[3].raw.resize(2); // a short reply: position 3 not read in the last round
    const kv::PositionStats a = kv::positionStats(s.channels[0], 1);
    QCOMPARE(a.rounds, 4);
    QCOMPARE(a.values, 3);
    QCOMPARE(a.min, -150);
    QCOMPARE(a.max, 2600);
    QCOMPARE(a.mean, (2000.0 - 150.0 + 2600.0) / 3.0);
    QCOMPARE(a.last, std::optional<std::uint16_t>(2600));
    const kv::PositionStats c = kv::positionStats(s.channels[0], 3);
    QCOMPARE(c.rounds, 3);
    QCOMPARE(c.last, std::optional<std::uint16_t>(2103 + 2));
}

QTEST_APPLESS_MAIN(TestCommissionCheck)
#include "test_commission_check.moc"
