// Trend data for the chart: how readings are kept per channel, and the
// reduction to min / max per pixel column with gaps where no value was read.
#include "trend/TrendData.h"

#include <QTest>
#include <algorithm>
#include <random>

using namespace std::chrono;

namespace
{

kv::ChannelReading reading(std::int64_t ms, int channel, std::vector<std::uint16_t> raw, int start = 1)
{
    kv::ChannelReading r;
    r.time = system_clock::time_point(milliseconds(ms));
    r.address = 1;
    r.channel = channel;
    r.start = start;
    r.raw = std::move(raw);
    return r;
}

std::size_t pointCount(const std::vector<std::vector<kv::TrendPoint>>& pieces)
{
    std::size_t n = 0;
    for (const auto& p : pieces)
        n += p.size();
    return n;
}

} // namespace

class TestTrendData : public QObject
{
    Q_OBJECT

  private slots:
    void storeKeepsOneTimePerReading()
    {
        kv::TrendStore s;
        s.add(reading(1000, 1, {2500, 0xBAD2}));
        s.add(reading(4000, 1, {2510, 2600, 2700})); // a third sensor appears
        s.add(reading(4000, 2, {1000}));
        s.add(reading(2500, 1, {2505})); // late, kept in time order
        const kv::ChannelTrend* ch = s.channel({1, 1});
        QVERIFY(ch);
        QCOMPARE(ch->times, (std::vector<std::int64_t>{1000, 2500, 4000}));
        QCOMPARE(ch->values.at(1), (std::vector<std::uint16_t>{2500, 2505, 2510}));
        QCOMPARE(ch->values.at(2), (std::vector<std::uint16_t>{0xBAD2, kv::kGap, 2600}));
        QCOMPARE(ch->values.at(3), (std::vector<std::uint16_t>{kv::kGap, kv::kGap, 2700}));
        QCOMPARE(s.points(), std::size_t(3 * 3 + 1));
    }

    // Min and max of every column survive the reduction, in their order,
    // and no column gets more than two points.
    void reductionKeepsEachColumnsExtremes()
    {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> dist(-500, 4000);
        std::vector<std::int64_t> t;
        std::vector<std::int32_t> v;
        std::vector<std::uint16_t> words; // as the module sends them: negative values in two's complement
        for (int i = 0; i < 100'000; ++i) {
            t.push_back(i * 10);
            v.push_back(dist(rng));
            words.push_back(std::uint16_t(v.back()));
        }
        const int columns = 500;
        const auto pieces = kv::reduceSeries(t, words, 0, t.back(), columns, 1000);
        QCOMPARE(pieces.size(), std::size_t(1));
        const auto& p = pieces[0];
        QVERIFY(p.size() <= std::size_t(2 * columns + 2));
        // For every column, the points that fall in it are its min and max.
        const double span = double(t.back());
        std::vector<std::pair<int, int>> extremes(columns + 1, {INT32_MAX, INT32_MIN});
        for (std::size_t i = 0; i < t.size(); ++i) {
            const auto c = std::size_t(double(t[i]) / span * columns);
            extremes[c].first = std::min(extremes[c].first, v[i]);
            extremes[c].second = std::max(extremes[c].second, v[i]);
        }
        std::vector<std::pair<double, double>> seen(columns + 1, {1e9, -1e9});
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (i)
                QVERIFY(p[i].t > p[i - 1].t);
            const auto c = std::size_t(p[i].t / span * columns);
            seen[c].first = std::min(seen[c].first, p[i].v);
            seen[c].second = std::max(seen[c].second, p[i].v);
        }
        for (int c = 0; c <= columns; ++c) {
            if (extremes[std::size_t(c)].first == INT32_MAX)
                continue;
            QCOMPARE(seen[std::size_t(c)].first, extremes[std::size_t(c)].first / 100.0);
            QCOMPARE(seen[std::size_t(c)].second, extremes[std::size_t(c)].second / 100.0);
        }
    }

    void gapsBreakTheLine_data()
    {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<int>>("values"); // -1: gap
        QTest::addColumn<QList<int>>("pieceSizes");
        QTest::newRow("no gap") << QList<qint64>{0, 3000, 6000, 9000} << QList<int>{1, 2, 3, 4}
                                << QList<int>{4};
        QTest::newRow("not wired in the middle")
            << QList<qint64>{0, 3000, 6000, 9000, 12000} << QList<int>{1, 2, -1, 4, 5} << QList<int>{2, 2};
        QTest::newRow("missing readings")
            << QList<qint64>{0, 3000, 6000, 30000, 33000} << QList<int>{1, 2, 3, 4, 5} << QList<int>{3, 2};
        QTest::newRow("only gaps") << QList<qint64>{0, 3000} << QList<int>{-1, -1} << QList<int>{};
        QTest::newRow("gap at both ends")
            << QList<qint64>{0, 3000, 6000, 9000} << QList<int>{-1, 2, 3, -1} << QList<int>{2};
    }
    void gapsBreakTheLine()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<int>, values);
        QFETCH(QList<int>, pieceSizes);
        std::vector<std::int64_t> t(times.begin(), times.end());
        std::vector<std::uint16_t> v;
        for (int x : values)
            v.push_back(x < 0 ? kv::kGap : std::uint16_t(x * 100));
        // Many columns: every point has its own, so only gaps shape the pieces.
        const auto pieces = kv::reduceSeries(t, v, 0, t.back(), 10'000, kv::gapStep(t));
        QList<int> sizes;
        for (const auto& p : pieces)
            sizes << int(p.size());
        QCOMPARE(sizes, pieceSizes);
        for (const auto& p : pieces)
            for (const auto& pt : p)
                QVERIFY(pt.v > 0); // no gap became a zero
    }

    // With limits, the store keeps its newest readings whole and folds older
    // ones into min / max buckets: its size stops growing, and the whole run
    // still shows with its extremes, its stop and a stretch not wired.
    void liveStoreStaysBounded()
    {
        const kv::TrendLimits limits{200, 5, 200, 4};
        kv::TrendStore s(limits);
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> noise(-300, 300);
        const int n = 60'000;
        std::vector<std::int64_t> times;
        std::vector<std::uint16_t> first, second;
        std::size_t bytesHalfway = 0;
        for (int i = 0; i < n; ++i) {
            // One reading a second, and an hour's stop after reading 20000.
            times.push_back(1'000'000 + std::int64_t(i) * 1000 + (i >= 20'000 ? 3'600'000 : 0));
            std::uint16_t a = std::uint16_t(2500 + noise(rng));
            if (i == 1234)
                a = std::uint16_t(-1500); // -15.00, the run's minimum, early on
            if (i == 40'000)
                a = 9000; // its maximum
            first.push_back(a);
            // The second sensor is not wired for a while.
            second.push_back(i >= 5'000 && i < 6'000 ? 0xBAD2 : std::uint16_t(3000 + i % 100));
            s.add(reading(times.back(), 1, {first.back(), second.back()}));
            if (i == n / 2)
                bytesHalfway = s.bytes();
        }
        const kv::ChannelTrend* ch = s.channel({1, 1});
        QVERIFY(ch);
        const std::size_t rows = ch->times.size();
        QVERIFY(ch->coarse > 0 && ch->coarse % 2 == 0);
        QVERIFY(ch->coarse <= 2 * limits.maxBuckets);
        QVERIFY2(rows - ch->coarse < limits.fineRows + std::max(limits.fineRows, ch->bucketRows),
                 qPrintable(QString::number(rows - ch->coarse)));
        // Within what the limits allow (twice, for the room vectors keep), and
        // no more than halfway through bar the larger buckets' batch.
        const std::size_t rowBytes = sizeof(std::int64_t) + 2 * sizeof(std::uint16_t);
        const std::size_t bound =
            2 * rowBytes *
            (limits.fineRows + std::max(limits.fineRows, ch->bucketRows) + 2 * limits.maxBuckets);
        QVERIFY2(s.bytes() <= bound,
                 qPrintable(QStringLiteral("%1 bytes, at most %2").arg(s.bytes()).arg(bound)));
        QVERIFY2(s.bytes() < bytesHalfway + 2 * rowBytes * ch->bucketRows * limits.batch,
                 qPrintable(QStringLiteral("%1 bytes, %2 halfway").arg(s.bytes()).arg(bytesHalfway)));
        QCOMPARE(ch->values.at(1).size(), rows);
        QVERIFY(std::is_sorted(ch->times.begin(), ch->times.end()));

        // The newest readings as they came.
        for (std::size_t k = 1; k <= limits.fineRows; ++k) {
            QCOMPARE(ch->times[rows - k], times[n - k]);
            QCOMPARE(ch->values.at(1)[rows - k], first[n - k]);
            QCOMPARE(ch->values.at(2)[rows - k], second[n - k]);
        }
        // The whole run, with its extremes.
        QCOMPARE(ch->times.front(), times.front());
        const kv::SeriesStats st = kv::seriesStats(ch->times, ch->values.at(1), times.front(), times.back());
        QCOMPARE(st.min, -15.0);
        QCOMPARE(st.max, 90.0);

        // Drawn over the whole run: the first sensor breaks only at the stop,
        // the second also where it was not wired.
        const std::int64_t maxStep =
            kv::gapStep(std::span<const std::int64_t>(ch->times).subspan(ch->coarse));
        const auto pieces = [&](int position, std::size_t coarse) {
            return kv::reduceSeries(ch->times, ch->values.at(position), times.front(), times.back(), 1000,
                                    maxStep, coarse)
                .size();
        };
        QCOMPARE(pieces(1, ch->coarse), std::size_t(2));
        QCOMPARE(pieces(2, ch->coarse), std::size_t(3));
        // Judged by the rhythm of the newest readings, the buckets would fall apart.
        QVERIFY(pieces(1, 0) > 100);

        // A reading older than the buckets' end has nowhere to go; a newer one is kept.
        s.add(reading(times.front() + 500, 1, {1111, 1111}));
        QCOMPARE(ch->times.size(), rows);
        s.add(reading(times.back() + 1000, 1, {1111, 1111}));
        QCOMPARE(ch->values.at(1).back(), std::uint16_t(1111));
    }

    // A failed reading between two sound ones is a gap, although the two are
    // close enough to be joined by the rhythm of the readings.
    void aFailedReadingBreaksTheLine()
    {
        kv::TrendStore s;
        for (int i = 0; i < 10; ++i) {
            const std::int64_t t = 1'000'000 + i * 3000;
            if (i == 5)
                s.addFailure(t, 1, 1);
            else
                s.add(reading(t, 1, {std::uint16_t(2500 + i), std::uint16_t(2600 + i)}));
        }
        // A failure of another channel changes nothing here.
        s.addFailure(1'000'000 + 7 * 3000 + 1, 1, 2);
        const kv::ChannelTrend* ch = s.channel({1, 1});
        QCOMPARE(ch->times.size(), std::size_t(10));
        for (int position : {1, 2}) {
            const auto pieces = kv::reduceSeries(ch->times, ch->values.at(position), ch->times.front(),
                                                 ch->times.back(), 10'000, kv::gapStep(ch->times));
            QCOMPARE(pieces.size(), std::size_t(2));
            QCOMPARE(pieces[0].size(), std::size_t(5));
            QCOMPARE(pieces[1].size(), std::size_t(4));
        }
        // A failure at a sound reading's time does not undo it.
        s.addFailure(1'000'000 + 9 * 3000, 1, 1);
        QCOMPARE(ch->values.at(1).back(), std::uint16_t(2509));
    }

    void rangeAndStats()
    {
        const std::vector<std::int64_t> t{0, 1000, 2000, 3000, 4000};
        const std::vector<std::uint16_t> v{100, 0xB492, 300, 500, 900}; // 未识别 counts for nothing
        const auto pieces = kv::reduceSeries(t, v, 2000, 3000, 100, 5000);
        QCOMPARE(pointCount(pieces), std::size_t(2));
        const kv::SeriesStats s = kv::seriesStats(t, v, 0, 3000);
        QCOMPARE(s.count, std::size_t(3));
        QCOMPARE(s.min, 1.0);
        QCOMPARE(s.max, 5.0);
        QCOMPARE(s.mean, 3.0);
        QCOMPARE(kv::seriesStats(t, v, 1000, 1000).count, std::size_t(0));
    }
};

QTEST_APPLESS_MAIN(TestTrendData)
#include "test_trend_data.moc"
