// Where the display grid puts groups and value boxes, in twips.
#include "ui/GridGeometry.h"

#include <QTest>

class GridGeometryTest : public QObject
{
    Q_OBJECT
  private slots:
    void groupsFillFrame3_data()
    {
        QTest::addColumn<int>("n");
        for (int n = 1; n <= 10; ++n)
            QTest::addRow("n=%d", n) << n;
    }
    void groupsFillFrame3()
    {
        QFETCH(int, n);
        const auto g = kv::computeGridLayout({n, 40});
        QCOMPARE(int(g.groupLefts.size()), n);
        const double gap = 1000.0 / (n + 1);
        QCOMPARE(g.groupWidth, (15375.0 - 1000) / n);
        for (int i = 0; i < n; ++i)
            QVERIFY(qAbs(g.groupLefts[std::size_t(i)] - (gap + i * (g.groupWidth + gap))) < 1e-6);
        // The last group ends one gap before the right edge.
        QVERIFY(qAbs(g.groupLefts.back() + g.groupWidth + gap - 15375.0) < 1e-6);
    }

    void oneChannelFortySensors()
    {
        const auto g = kv::computeGridLayout({1, 40});
        QCOMPARE(g.groupWidth, 14375.0);
        QCOMPARE(g.groupLefts.front(), 500.0);
        QCOMPARE(g.rowPitch, 6315.0 / 21);
        QCOMPARE(g.columns, 2);
        QCOMPARE(int(g.cells.size()), 39);
        // Positions 2..20 in the first column, 21..40 in the second.
        for (int p = 1; p < 20; ++p) {
            QCOMPARE(g.cells[std::size_t(p - 1)].left, 420.0);
            QCOMPARE(g.cells[std::size_t(p - 1)].top, p * g.rowPitch + g.rowPitch);
        }
        for (int p = 20; p < 40; ++p)
            QCOMPARE(g.cells[std::size_t(p - 1)].left, 7607.5);
        QCOMPARE(g.cells[19].top, g.rowPitch); // position 21 heads its column
    }

    void fewSensorsUseOneColumnAndWiderRows()
    {
        const auto g = kv::computeGridLayout({1, 6});
        QCOMPARE(g.rowPitch, 6315.0 / 7);
        QCOMPARE(g.columns, 1);
        QCOMPARE(int(g.cells.size()), 5);
        for (int p = 1; p < 6; ++p)
            QCOMPARE(g.cells[std::size_t(p - 1)].top, (p + 1) * g.rowPitch);
    }

    void columnCount_data()
    {
        QTest::addColumn<int>("s");
        QTest::addColumn<int>("columns");
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("20") << 20 << 1;
        QTest::newRow("21") << 21 << 2;
        QTest::newRow("40") << 40 << 2;
        QTest::newRow("41") << 41 << 3;
        QTest::newRow("160") << 160 << 8;
    }
    void columnCount()
    {
        QFETCH(int, s);
        QFETCH(int, columns);
        const auto g = kv::computeGridLayout({10, s});
        QCOMPARE(g.columns, columns);
        QCOMPARE(int(g.cells.size()), s - 1);
        QCOMPARE(g.rowPitch, s >= 20 ? 6315.0 / 21 : 6315.0 / (s + 1));
        // Columns are a group's width apart, divided among them.
        if (s > 20)
            QCOMPARE(g.cells[19].left, g.groupWidth / columns + 420);
    }

    void noChannelsStillHasCells()
    {
        const auto g = kv::computeGridLayout({0, 40});
        QVERIFY(g.groupLefts.empty());
        QCOMPARE(int(g.cells.size()), 39);
    }

    void unusableSensorCountsGiveNoCells_data()
    {
        QTest::addColumn<int>("s");
        QTest::newRow("0") << 0;
        QTest::newRow("-1") << -1;
    }
    void unusableSensorCountsGiveNoCells()
    {
        QFETCH(int, s);
        const auto g = kv::computeGridLayout({1, s});
        QVERIFY(g.cells.empty());
    }
};

QTEST_APPLESS_MAIN(GridGeometryTest)
#include "test_grid_geometry.moc"
