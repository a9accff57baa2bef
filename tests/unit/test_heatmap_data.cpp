// "温度分布" without a window: what each cell shows (value, not wired, not
// recognised, failed, stale), the colour scale, and where cells sit so that
// 10 x 160 fits the page.
#include "heatmap/HeatMapData.h"

#include <QTest>

using namespace std::chrono;

namespace
{

constexpr std::int64_t kT0 = 1'800'000'000'000;

kv::ChannelReading reading(std::int64_t ms, int address, int channel, std::vector<std::uint16_t> raw,
                           int start = 1)
{
    kv::ChannelReading r;
    r.time = system_clock::time_point(milliseconds(ms));
    r.address = address;
    r.channel = channel;
    r.start = start;
    r.raw = std::move(raw);
    return r;
}

kv::ChannelFailure failure(std::int64_t ms, int address, int channel, int start, int count,
                           std::string status)
{
    kv::ChannelFailure f;
    f.time = system_clock::time_point(milliseconds(ms));
    f.address = address;
    f.channel = channel;
    f.start = start;
    f.count = count;
    f.status = std::move(status);
    return f;
}

} // namespace

class TestHeatMapData : public QObject
{
    Q_OBJECT

  private slots:
    // Each cell says what it holds; a failure marks only what it asked for
    // and keeps the last value for the hover; a sound reading clears it.
    void cellsLookAsTheirReadings()
    {
        kv::HeatMap m;
        m.configure(2, 4);
        QCOMPARE(m.columns().size(), std::size_t(2));
        QCOMPARE(m.look(0, 1, kT0), kv::CellLook::Empty);

        QVERIFY(m.add(reading(kT0, 3, 1, {2500, 0xBAD2, 0xB492, 0xFC18})));
        // The configured channels now belong to the module read.
        QCOMPARE(m.columns()[0].address, 3);
        QCOMPARE(m.columns()[1].address, 3);
        QCOMPARE(m.look(0, 1, kT0), kv::CellLook::Value);
        QCOMPARE(m.look(0, 2, kT0), kv::CellLook::NotWired);
        QCOMPARE(m.look(0, 3, kT0), kv::CellLook::NotRecognised);
        QCOMPARE(m.look(0, 4, kT0), kv::CellLook::Value);
        QCOMPARE(m.look(1, 1, kT0), kv::CellLook::Empty);

        QVERIFY(m.fail(failure(kT0 + 3000, 3, 1, 2, 2, "crc")));
        QCOMPARE(m.look(0, 1, kT0 + 3000), kv::CellLook::Value);
        QCOMPARE(m.look(0, 2, kT0 + 3000), kv::CellLook::Failed);
        QCOMPARE(m.look(0, 3, kT0 + 3000), kv::CellLook::Failed);
        QCOMPARE(m.cell(0, 2)->raw, std::uint16_t(0xBAD2)); // still there for the hover
        QCOMPARE(m.columns()[0].failure, std::string("crc"));
        // A channel that never answered is shown failed, not empty.
        QVERIFY(m.fail(failure(kT0 + 3000, 3, 2, 1, 4, "no_reply")));
        QCOMPARE(m.look(1, 4, kT0 + 3000), kv::CellLook::Failed);

        QVERIFY(m.add(reading(kT0 + 6000, 3, 1, {2501, 2502, 2503, 2504})));
        for (int p = 1; p <= 4; ++p)
            QCOMPARE(m.look(0, p, kT0 + 6000), kv::CellLook::Value);
        QCOMPARE(m.columns()[0].stepMs, std::int64_t(6000));
    }

    // Stale by time (the channel's own rhythm, at least 10 s) and when the port is lost.
    void valuesTurnStale()
    {
        kv::HeatMap m;
        m.add(reading(kT0, 1, 1, {2500}));
        QCOMPARE(m.look(0, 1, kT0 + 9'999), kv::CellLook::Value);
        QCOMPARE(m.look(0, 1, kT0 + 10'001), kv::CellLook::Stale);
        // A cycle of 8 s: values live for three steps.
        m.add(reading(kT0 + 8000, 1, 1, {2500}));
        QCOMPARE(m.look(0, 1, kT0 + 8000 + 23'000), kv::CellLook::Value);
        QCOMPARE(m.look(0, 1, kT0 + 8000 + 25'000), kv::CellLook::Stale);
        // Only the positions read are fresh.
        m.add(reading(kT0 + 9000, 1, 1, {0, 2400}, 2));
        QCOMPARE(m.look(0, 1, kT0 + 8000 + 25'000), kv::CellLook::Stale);

        m.add(reading(kT0 + 100'000, 1, 2, {2500}));
        m.portLost();
        QCOMPARE(m.look(1, 1, kT0 + 100'000), kv::CellLook::Stale);
        m.add(reading(kT0 + 101'000, 1, 2, {2500}));
        QCOMPARE(m.look(1, 1, kT0 + 101'000), kv::CellLook::Value);
        // A failed cell says failed, stale or not.
        m.fail(failure(kT0 + 102'000, 1, 2, 1, 1, "no_reply"));
        m.portLost();
        QCOMPARE(m.look(1, 1, kT0 + 500'000), kv::CellLook::Failed);
    }

    // Columns come in address and channel order; places a reading cannot
    // have are left out, and the picture stays bounded.
    void columnsAndPositionsStayBounded()
    {
        kv::HeatMap m;
        m.add(reading(kT0, 2, 5, {1000}));
        m.add(reading(kT0, 1, 7, {1000}));
        m.add(reading(kT0, 2, 1, {1000}));
        QCOMPARE(m.columnOf(1, 7), 0);
        QCOMPARE(m.columnOf(2, 1), 1);
        QCOMPARE(m.columnOf(2, 5), 2);
        QVERIFY(m.manyAddresses());

        m.add(reading(kT0, 1, 7, {1000, 1001}, 0)); // register 0 names no position
        QCOMPARE(m.cell(0, 1)->raw, std::uint16_t(1001));
        m.add(reading(kT0, 1, 7, std::vector<std::uint16_t>(255, 1234), 300));
        QCOMPARE(m.positions(), kv::HeatMap::kMaxPositions);
        QCOMPARE(m.cell(0, kv::HeatMap::kMaxPositions)->raw, std::uint16_t(1234));
        QVERIFY(!m.cell(0, kv::HeatMap::kMaxPositions + 1));

        for (int ch = 0; ch < 100; ++ch)
            m.add(reading(kT0, 9, ch, {1000}));
        QCOMPARE(int(m.columns().size()), kv::HeatMap::kMaxColumns);
        QVERIFY(!m.add(reading(kT0, 10, 1, {1000})));
        QVERIFY(!m.fail(failure(kT0, 10, 1, 1, 1, "crc")));
        // A failure asking for nothing marks the whole channel.
        QVERIFY(m.fail(failure(kT0, 2, 1, 1, 0, "shape")));
        QCOMPARE(m.look(1, kv::HeatMap::kMaxPositions, kT0), kv::CellLook::Failed);
    }

    void scaleRange_data()
    {
        QTest::addColumn<QList<int>>("hundredths");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::newRow("spread") << QList<int>{1993, 2371, 2200} << 19.0 << 24.0;
        QTest::newRow("one value") << QList<int>{2512} << 24.6 << 25.8;
        QTest::newRow("below zero") << QList<int>{-1250, 310} << -15.0 << 5.0;
        QTest::newRow("nothing") << QList<int>{} << 0.0 << 1.0;
        // 160 sensors near 18 °C and one at 85.00 (plus one frozen): the scale stays on the 160.
        QList<int> many;
        for (int i = 0; i < 160; ++i)
            many << 1790 + i % 20;
        many << 8500 << -2000;
        QTest::newRow("one outlier each way among 162") << many << 17.4 << 18.6;
    }
    void scaleRange()
    {
        QFETCH(QList<int>, hundredths);
        QFETCH(double, lo);
        QFETCH(double, hi);
        kv::HeatMap m;
        std::vector<std::uint16_t> raw;
        for (int h : hundredths)
            raw.push_back(std::uint16_t(h));
        raw.push_back(0xBAD2); // status words count for nothing
        m.add(reading(kT0, 1, 1, raw));
        // A failed value is not shown in colour, so it does not stretch the scale.
        m.add(reading(kT0, 1, 2, {9999}));
        m.fail(failure(kT0 + 1, 1, 2, 1, 1, "crc"));
        const kv::HeatRange r = m.range();
        QCOMPARE(r.lo, lo);
        QCOMPARE(r.hi, hi);
        for (int h : hundredths) {
            if (h == 8500 || h == -2000) {
                // Beyond the scale: at its ends.
                QCOMPARE(m.scaleIndex(h, r), h > 0 ? 255 : 0);
                continue;
            }
            QVERIFY(h / 100.0 >= r.lo && h / 100.0 <= r.hi);
            const int i = m.scaleIndex(h, r);
            QVERIFY(i >= 0 && i <= 255);
        }
    }

    void fixedRangeClampsAndColoursRunColdToHot()
    {
        kv::HeatMap m;
        m.add(reading(kT0, 1, 1, {1000, 2000, 3000}));
        m.setFixedRange(kv::HeatRange{15, 25});
        QCOMPARE(m.range().lo, 15.0);
        QCOMPARE(m.scaleIndex(1000, m.range()), 0);
        QCOMPARE(m.scaleIndex(2000, m.range()), 128);
        QCOMPARE(m.scaleIndex(3000, m.range()), 255);
        // Blue at the cold end, red at the hot one.
        const kv::Rgb cold = kv::heatColour(0), hot = kv::heatColour(1);
        QVERIFY(cold.b > cold.r);
        QVERIFY(hot.r > hot.b);
        const kv::Rgb nan = kv::heatColour(std::nan(""));
        QCOMPARE(nan.b, cold.b);
    }

    // 10 x 160 on the window's page: every cell within the width and the
    // height, none on another, and tall enough to point at and to carry a mark.
    void layoutFitsTheWholeModule_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("positions");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bands");
        QTest::newRow("10 x 160 on the page") << 10 << 160 << 915 << 520 << 4;
        QTest::newRow("10 x 160, HiDPI 1.5") << 10 << 160 << 1372 << 750 << 3;
        QTest::newRow("10 x 160, a lower page") << 10 << 160 << 915 << 480 << 5;
        QTest::newRow("4 x 40") << 4 << 40 << 915 << 520 << 1;
        QTest::newRow("1 x 255") << 1 << 255 << 915 << 520 << 7;
        QTest::newRow("10 x 20") << 10 << 20 << 915 << 520 << 1;
    }
    void layoutFitsTheWholeModule()
    {
        QFETCH(int, columns);
        QFETCH(int, positions);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bands);
        const kv::HeatLayout l = kv::heatLayout(columns, positions, width, height, 30, 36);
        QCOMPARE(l.bands, bands);
        QVERIFY(l.width <= width);
        QVERIFY(l.height <= height);
        QVERIFY(l.cellH >= kv::HeatLayout::kMinCellH && l.cellW >= kv::HeatLayout::kMinCellW);
        for (int c = 0; c < columns; ++c)
            for (int p = 1; p <= positions; ++p) {
                const auto r = l.cellRect(c, p);
                QVERIFY(r.x >= 30 && r.x + r.w <= width && r.y >= 36 && r.y + r.h <= height);
                // The middle of a cell finds that cell.
                const auto at = l.cellAt(r.x + r.w / 2, r.y + r.h / 2);
                QVERIFY(at);
                QCOMPARE(*at, std::pair(c, p));
                QVERIFY(l.cellAt(r.x + r.w / 2, r.y + r.h - 1) == at);
            }
        // Labels and the gaps between channels are no cell.
        QVERIFY(!l.cellAt(10, 40));
        QVERIFY(!l.cellAt(40, 10));
        if (columns > 1)
            QVERIFY(!l.cellAt(l.columnLeft(1) - 1, 40));
    }

    // A picture that cannot fit the height even at the smallest cells scrolls
    // down, never sideways.
    void tooTallScrollsDown()
    {
        const kv::HeatLayout l = kv::heatLayout(10, 510, 600, 300, 30, 36);
        QVERIFY(l.width <= 600);
        QVERIFY(l.height > 300);
        QCOMPARE(l.cellH, kv::HeatLayout::kMinCellH);
        QVERIFY(l.cellW >= kv::HeatLayout::kMinCellW);
        const auto last = l.cellRect(9, 510);
        QVERIFY(last.x + last.w <= 600 && last.y + last.h <= l.height);
    }
};

QTEST_APPLESS_MAIN(TestHeatMapData)
#include "test_heatmap_data.moc"
