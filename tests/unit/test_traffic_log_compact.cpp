// What the traffic log's compact rows keep exactly: times to the microsecond,
// round trips, verdicts and stray counts, runs that grow, and rows in older
// (deflated) blocks read back byte for byte, also after the oldest blocks
// were dropped and through the failures index.
#include "../support/TrafficFeed.h"
#include "monitor/TrafficLog.h"

#include <QTest>

#include <cstdlib>
#include <ctime>
#include <random>

using namespace std::chrono;

namespace
{

kv::WallClock::time_point at(std::int64_t us)
{
    return kv::WallClock::time_point(duration_cast<kv::WallClock::duration>(microseconds(us)));
}

void send(kv::TrafficLog& log, kv::WallClock::time_point t, const kv::Bytes& frame,
          kv::Command command = kv::Command::Reading)
{
    kv::SentFrame f;
    f.time = t;
    f.request.command = command;
    f.bytes = frame;
    log.frameSent(f);
}

using trafficfeed::judge;

kv::Bytes copy(kv::ByteView v)
{
    return kv::Bytes(v.begin(), v.end());
}

// A reading reply of `words` temperatures that drift a little from pass to
// pass, as a module's do; `noise` > 0 spoils how well it deflates.
kv::Bytes reply(std::uint64_t pass, int channel, int words, std::mt19937& noise, bool random)
{
    kv::Bytes b{1, 3, std::uint8_t(2 * words)};
    for (int k = 0; k < words; ++k) {
        const int v = 1650 + 10 * channel + 7 * k + int((pass / 3 + std::uint64_t(k)) % 9);
        b.push_back(random ? std::uint8_t(noise()) : std::uint8_t(v >> 8));
        b.push_back(random ? std::uint8_t(noise()) : std::uint8_t(v));
    }
    b.push_back(std::uint8_t(pass));
    b.push_back(std::uint8_t(channel));
    return b;
}

} // namespace

class TestTrafficLogCompact : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        // The saved text is local time: pin the zone so the lines are known.
        qputenv("TZ", "UTC");
        tzset();
    }

    void rowKeepsWhatItWasGiven_data()
    {
        QTest::addColumn<qint64>("timeUs");
        QTest::addColumn<int>("verdict"); // -1: not judged
        QTest::addColumn<int>("exceptionCode");
        QTest::addColumn<qint64>("roundTripUs"); // -1: none
        QTest::addColumn<qint64>("stray");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QString>("shownVerdict");

        // 2026-12-13 14:03:07 UTC
        const qint64 t = 1'797'170'587'000'000;
        QTest::newRow("not judged") << t + 125'000 << -1 << 0 << qint64(-1) << qint64(0) << "14:03:07.125"
                                    << "";
        QTest::newRow("sound, ms boundary")
            << t + 999'999 << int(kv::Verdict::Sound) << 0 << qint64(41'500) << qint64(0) << "14:03:07.999"
            << "正常";
        QTest::newRow("zero round trip")
            << t << int(kv::Verdict::Sound) << 0 << qint64(0) << qint64(0) << "14:03:07.000"
            << "正常";
        QTest::newRow("round trip past 16 bits of ms")
            << t + 1000 << int(kv::Verdict::Crc) << 0 << qint64(4'000'000'000) << qint64(0) << "14:03:07.001"
            << "CRC错误";
        QTest::newRow("exception 02")
            << t << int(kv::Verdict::Exception) << 2 << qint64(9'000) << qint64(0) << "14:03:07.000"
            << "异常 02 (ILLEGAL DATA ADDRESS)";
        QTest::newRow("exception FF")
            << t << int(kv::Verdict::Exception) << 0xFF << qint64(9'000) << qint64(0) << "14:03:07.000"
            << "异常 FF (exception 255)";
        QTest::newRow("sound with stray")
            << t << int(kv::Verdict::Sound) << 0 << qint64(12'345) << qint64(3) << "14:03:07.000"
            << "正常，多余字节 3";
        QTest::newRow("stray count past 16 bits")
            << t << int(kv::Verdict::Address) << 0 << qint64(1) << qint64(70'000) << "14:03:07.000"
            << "地址不符，多余字节 70000";
        QTest::newRow("before the epoch's day changes") << qint64(86'399'999'000) << int(kv::Verdict::Shape)
                                                        << 0 << qint64(1) << qint64(0) << "23:59:59.999"
                                                        << "长度不符";
    }

    void rowKeepsWhatItWasGiven()
    {
        QFETCH(qint64, timeUs);
        QFETCH(int, verdict);
        QFETCH(int, exceptionCode);
        QFETCH(qint64, roundTripUs);
        QFETCH(qint64, stray);
        QFETCH(QString, clock);
        QFETCH(QString, shownVerdict);

        kv::TrafficLog log;
        send(log, at(timeUs - 50'000), {1, 3, 1, 1, 0, 2, 0x95, 0xCB}, kv::Command::SnList);
        log.bytesReceived({at(timeUs), kv::Bytes{1, 3, 4, 9, 9, 9, 9, 0x11, 0x22}});
        const std::optional<microseconds> rtt =
            roundTripUs < 0 ? std::nullopt : std::optional(microseconds(roundTripUs));
        if (verdict >= 0)
            judge(log, kv::Verdict(verdict), std::uint8_t(exceptionCode), 0, rtt);
        if (stray > 0)
            judge(log, kv::Verdict::Stray, 0, std::size_t(stray));

        QCOMPARE(log.size(), std::size_t(2));
        const kv::TrafficEntry e = log.at(1);
        QCOMPARE(duration_cast<microseconds>(e.time.time_since_epoch()).count(), timeUs);
        QCOMPARE(QString::fromStdString(kv::clockText(e.time)), clock);
        QCOMPARE(e.direction, kv::Direction::Received);
        QCOMPARE(e.command, kv::Command::SnList);
        QCOMPARE(copy(e.bytes), kv::Bytes({1, 3, 4, 9, 9, 9, 9, 0x11, 0x22}));
        QCOMPARE(e.roundTrip, verdict >= 0 ? rtt : std::nullopt);
        QCOMPARE(e.strayBytes, std::size_t(stray));
        QCOMPARE(QString::fromStdString(kv::entryVerdictText(e)), shownVerdict);
        const bool failing = (verdict >= 0 && kv::Verdict(verdict) != kv::Verdict::Sound) || stray > 0;
        QCOMPARE(e.failure(), failing);
        QCOMPARE(log.failure(1), failing);
        QCOMPARE(log.failureCount(), std::size_t(failing ? 1 : 0));
        QCOMPARE(log.byteCount(1), std::size_t(9));
        // The request row is untouched by its reply's verdict.
        const kv::TrafficEntry sent = log.at(0);
        QCOMPARE(sent.direction, kv::Direction::Sent);
        QVERIFY(!sent.verdict);
        QCOMPARE(duration_cast<microseconds>(sent.time.time_since_epoch()).count(), timeUs - 50'000);
    }

    // The saved format, byte for byte, from a known fixture.
    void savedLinesAreExact()
    {
        kv::TrafficLog log;
        const qint64 t = 1'797'170'587'000'000; // 2026-12-13 14:03:07 UTC
        send(log, at(t + 5'000), {1, 3, 1, 1, 0, 2, 0x95, 0xCB});
        log.bytesReceived({at(t + 46'000), kv::Bytes{1, 3, 4}});
        log.bytesReceived({at(t + 50'000), kv::Bytes{0, 0x0A, 0xFF, 2, 0x2A, 0x32}});
        judge(log, kv::Verdict::Exception, 4, 0, microseconds(45'000));
        judge(log, kv::Verdict::Stray, 0, 2);
        send(log, at(t + 3'000'000), {1, 3, 2, 1, 0, 2, 0x95, 0x8F});
        judge(log, kv::Verdict::NoReply);
        const std::string expected = "2026-12-13 14:03:07.005\t发送\t01 03 01 01 00 02 95 CB\t\n"
                                     "2026-12-13 14:03:07.046\t接收\t01 03 04 00 0A FF 02 2A 32\t"
                                     "异常 04 (SERVER DEVICE FAILURE)，多余字节 2\n"
                                     "2026-12-13 14:03:10.000\t发送\t01 03 02 01 00 02 95 8F\t无应答\n";
        QCOMPARE(QString::fromStdString(log.text()), QString::fromStdString(expected));
        QCOMPARE(QString::fromStdString(log.text(true)),
                 QString::fromStdString(expected.substr(expected.find('\n') + 1)));
    }

    // Bytes continue a run within the gap; a run past the row limit goes on in a new row.
    void runsGrowAndStopAtTheLimit()
    {
        kv::TrafficLog log;
        send(log, at(0), {1, 3, 1, 1, 0, 2, 0x95, 0xCB});
        const std::size_t chunk = 4096;
        const std::size_t chunks = kv::TrafficLog::kMaxRunBytes / chunk + 3;
        for (std::size_t i = 0; i < chunks; ++i)
            log.bytesReceived({at(std::int64_t(i) * 10'000), kv::Bytes(chunk, std::uint8_t(i))});
        QCOMPARE(log.size(), std::size_t(3));
        QCOMPARE(log.byteCount(1), kv::TrafficLog::kMaxRunBytes);
        QCOMPARE(log.byteCount(2), 3 * chunk);
        const kv::TrafficEntry first = log.at(1), second = log.at(2);
        QCOMPARE(int(first.bytes.front()), 0);
        QCOMPARE(int(first.bytes.back()), int(kv::TrafficLog::kMaxRunBytes / chunk - 1));
        QCOMPARE(int(second.bytes.front()), int(kv::TrafficLog::kMaxRunBytes / chunk));
        // The second row's time is that of its first bytes.
        QCOMPARE(duration_cast<microseconds>(second.time.time_since_epoch()).count(),
                 std::int64_t(kv::TrafficLog::kMaxRunBytes / chunk) * 10'000);
        // The verdict lands on the newest run.
        judge(log, kv::Verdict::Incomplete, 0, 0, microseconds(1));
        QVERIFY(!log.at(1).verdict);
        QCOMPARE(log.at(2).verdict, std::optional(kv::Verdict::Incomplete));
    }

    // Many passes through a small log: every row kept reads back as it was
    // given, whether its block was deflated or kept raw, after drops, and
    // through the failures index; a read of one old row does not spoil a
    // row read before it.
    void olderBlocksReadBackExactly_data()
    {
        QTest::addColumn<bool>("random");
        QTest::newRow("readings (deflate well)") << false;
        QTest::newRow("noise (kept raw)") << true;
    }

    void olderBlocksReadBackExactly()
    {
        QFETCH(bool, random);
        constexpr std::size_t kCapacity = 10'000; // blocks of 100 rows
        kv::TrafficLog log(kCapacity);
        std::mt19937 noise(7);
        std::vector<kv::Bytes> sentBytes, gotBytes;
        std::vector<bool> failing;
        const std::uint64_t passes = 13'777; // two rows each: the log is full and has dropped blocks
        for (std::uint64_t p = 0; p < passes; ++p) {
            const int channel = int(p % 10) + 1;
            // The same request for a channel every pass; now and then a reply one byte longer.
            const kv::Bytes request{1, 3, std::uint8_t(channel), 1, 0, 40, 0x55, std::uint8_t(channel)};
            send(log, at(std::int64_t(p) * 300'000), request);
            sentBytes.push_back(request);
            kv::Bytes r = reply(p, channel, 40, noise, random);
            if (p % 13 == 0)
                r.push_back(0xEE);
            log.bytesReceived({at(std::int64_t(p) * 300'000 + 90'000), r});
            gotBytes.push_back(r);
            const bool bad = p % 97 == 0;
            judge(log, bad ? kv::Verdict::Crc : kv::Verdict::Sound, 0, 0, microseconds(90'000 + p));
            failing.push_back(bad);
        }
        QCOMPARE(log.size() + log.dropped(), std::size_t(2 * passes));
        QVERIFY(log.size() <= kCapacity);
        QVERIFY(log.size() > kCapacity - 100);
        QCOMPARE(log.dropped() % 100, std::uint64_t(0));

        const std::uint64_t firstRow = log.dropped(); // rows are 2 per pass, sent first
        for (std::size_t i = 0; i < log.size(); ++i) {
            const std::uint64_t n = firstRow + i, p = n / 2;
            const kv::TrafficEntry e = log.at(i);
            QCOMPARE(e.seq, n);
            const kv::Bytes& want = n % 2 ? gotBytes[p] : sentBytes[p];
            if (copy(e.bytes) != want)
                QFAIL(qPrintable(QStringLiteral("row %1 (seq %2) differs").arg(i).arg(n)));
            QCOMPARE(duration_cast<microseconds>(e.time.time_since_epoch()).count(),
                     std::int64_t(p) * 300'000 + (n % 2 ? 90'000 : 0));
            if (n % 2)
                QCOMPARE(e.roundTrip, std::optional(microseconds(90'000 + std::int64_t(p))));
        }
        // A row of an old block stays whole while others are read (their blocks unpacked in its place).
        const kv::TrafficEntry held = log.at(1);
        for (std::size_t i = 1; i < log.size(); i += 250)
            (void)log.at(i).bytes.size();
        QCOMPARE(copy(held.bytes), gotBytes[(firstRow + 1) / 2]);

        // The failures index: exactly the CRC rows still kept, oldest first.
        std::vector<std::uint64_t> wanted;
        for (std::uint64_t p = 0; p < passes; ++p)
            if (failing[p] && 2 * p + 1 >= firstRow)
                wanted.push_back(2 * p + 1);
        QCOMPARE(log.failureCount(), wanted.size());
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const kv::TrafficEntry e = log.failureAt(i);
            QCOMPARE(e.seq, wanted[i]);
            QCOMPARE(e.verdict, std::optional(kv::Verdict::Crc));
            QCOMPARE(copy(e.bytes), gotBytes[wanted[i] / 2]);
        }

        // Beside the rows' headers, readings take well under half their raw
        // bytes; noise no more than raw.
        std::size_t raw = 0;
        for (std::size_t i = 0; i < log.size(); ++i)
            raw += log.byteCount(i);
        const std::size_t heads = log.size() * 32; // 24 bytes a row and the blocks' own
        const std::size_t held_ = log.bytesHeld();
        QVERIFY2(held_ < (random ? raw : raw / 2) + heads,
                 qPrintable(QStringLiteral("%1 of %2").arg(held_).arg(raw)));

        // The saved text is the rows' lines in order.
        const std::string text = log.text();
        std::string lines;
        for (std::size_t i = 0; i < log.size(); ++i)
            lines += kv::trafficLine(log.at(i));
        QVERIFY(text == lines);
        QCOMPARE(std::size_t(std::count(text.begin(), text.end(), '\n')), log.size());

        log.clear();
        QCOMPARE(log.size(), std::size_t(0));
        QCOMPARE(log.failureCount(), std::size_t(0));
        QVERIFY(log.bytesHeld() < 1000);
        send(log, at(1), {1, 2, 3});
        QCOMPARE(copy(log.at(0).bytes), kv::Bytes({1, 2, 3}));
        QCOMPARE(log.at(0).seq, std::uint64_t(2 * passes)); // seqs are never reused
    }
};

QTEST_APPLESS_MAIN(TestTrafficLogCompact)
#include "test_traffic_log_compact.moc"
