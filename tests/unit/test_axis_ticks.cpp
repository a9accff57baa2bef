// Ticks of the chart's axes and the heat map's scale: round values only
// (a value axis in steps of 1, 2 or 5 x 10^k, a time axis on whole local
// seconds, minutes, hours, days), never more than asked for.
#include "trend/AxisTicks.h"

#include <QTest>
#include <cmath>

namespace
{

bool roundStep(double step)
{
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    return std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 5) < 1e-9;
}

} // namespace

class TestAxisTicks : public QObject
{
    Q_OBJECT

  private slots:
    void valueTicksAreRound_data()
    {
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<int>("maxTicks");
        QTest::addColumn<QStringList>("texts");
        // The chart's automatic range of 19.9..23.7 once gave ticks at 19.9, 21.8, 23.7.
        QTest::newRow("19.9..23.7") << 19.81 << 23.79 << 5 << QStringList{"20", "21", "22", "23"};
        QTest::newRow("19.9..23.7, room for more")
            << 19.81 << 23.79 << 9
            << QStringList{"20.0", "20.5", "21.0", "21.5", "22.0", "22.5", "23.0", "23.5"};
        QTest::newRow("narrow") << 24.01 << 24.23 << 6 << QStringList{"24.05", "24.10", "24.15", "24.20"};
        QTest::newRow("below zero") << -12.3 << 3.1 << 5 << QStringList{"-10", "-5", "0"};
        QTest::newRow("wide") << -50.0 << 400.0 << 6 << QStringList{"0", "100", "200", "300", "400"};
        QTest::newRow("ends on ticks")
            << 20.0 << 30.0 << 6 << QStringList{"20", "22", "24", "26", "28", "30"};
    }
    void valueTicksAreRound()
    {
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(int, maxTicks);
        QFETCH(QStringList, texts);
        const kv::ValueTicks t = kv::valueTicks(lo, hi, maxTicks);
        QStringList got;
        for (double v : t.values)
            got << QString::fromStdString(kv::tickText(v, t.decimals));
        QCOMPARE(got, texts);
        QVERIFY(roundStep(t.step));
        QVERIFY(int(t.values.size()) <= maxTicks);
        for (double v : t.values) {
            QVERIFY(v >= lo - 1e-9 && v <= hi + 1e-9);
            QVERIFY(std::abs(v / t.step - std::round(v / t.step)) < 1e-6);
        }
    }

    // Any range: the ticks keep to the count asked for, sit on multiples of a
    // round step, and use it well (the next round step down would be too many).
    void valueTicksOverManyRanges()
    {
        for (double lo : {-40.0, -3.3, 0.0, 0.004, 18.7, 25.0, 99.99}) {
            for (double span : {0.013, 0.2, 0.77, 1.0, 3.9, 12.5, 80.0, 460.0}) {
                for (int maxTicks : {2, 4, 7, 12}) {
                    const kv::ValueTicks t = kv::valueTicks(lo, lo + span, maxTicks);
                    const QString where =
                        QStringLiteral("%1..%2 max %3").arg(lo).arg(lo + span).arg(maxTicks);
                    QVERIFY2(!t.values.empty() && int(t.values.size()) <= maxTicks, qPrintable(where));
                    QVERIFY2(roundStep(t.step), qPrintable(where));
                    for (std::size_t i = 1; i < t.values.size(); ++i)
                        QVERIFY2(std::abs(t.values[i] - t.values[i - 1] - t.step) < t.step * 1e-6,
                                 qPrintable(where));
                    // The next round step down would have given too many.
                    const double m = t.step / std::pow(10.0, std::floor(std::log10(t.step) + 1e-9));
                    const double finer = t.step * (m > 4 ? 0.4 : 0.5);
                    const double count =
                        std::floor((lo + span) / finer + 1e-9) - std::ceil(lo / finer - 1e-9) + 1;
                    QVERIFY2(count > maxTicks, qPrintable(where));
                }
            }
        }
    }

    void unusableRanges()
    {
        QVERIFY(kv::valueTicks(5, 4, 5).values.empty());
        QVERIFY(kv::valueTicks(NAN, 4, 5).values.empty());
        QVERIFY(kv::valueTicks(0, INFINITY, 5).values.empty());
        const kv::ValueTicks one = kv::valueTicks(21.5, 21.5, 5);
        QCOMPARE(one.values.size(), std::size_t(1));
        QCOMPARE(one.values[0], 21.5);
        QCOMPARE(QString::fromStdString(kv::tickText(-0.0001, 2)), QStringLiteral("0.00"));
        QCOMPARE(QString::fromStdString(kv::tickText(-0.5, 1)), QStringLiteral("-0.5"));
    }

    void timeTicksOnWholeLocalTimes_data()
    {
        QTest::addColumn<qint64>("span");
        QTest::addColumn<qint64>("offset"); // local time = UTC + offset
        QTest::addColumn<int>("maxTicks");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<int>("label");
        constexpr qint64 s = 1000, m = 60 * s, h = 60 * m;
        QTest::newRow("3 min") << 3 * m << 8 * h << 7 << 30 * s << int(kv::TimeLabel::Seconds);
        QTest::newRow("1 h") << h << 8 * h << 7 << 10 * m << int(kv::TimeLabel::Minutes);
        QTest::newRow("8 h, UTC+8") << 8 * h << 8 * h << 6 << 2 * h << int(kv::TimeLabel::Minutes);
        QTest::newRow("20 h, UTC+5:30")
            << 20 * h << 5 * h + 30 * m << 6 << 6 * h << int(kv::TimeLabel::Minutes);
        QTest::newRow("3 days") << 72 * h << -5 * h << 8 << 12 * h << int(kv::TimeLabel::DayMinutes);
        QTest::newRow("10 s") << 10 * s << 0LL << 12 << 1 * s << int(kv::TimeLabel::Seconds);
    }
    void timeTicksOnWholeLocalTimes()
    {
        QFETCH(qint64, span);
        QFETCH(qint64, offset);
        QFETCH(int, maxTicks);
        QFETCH(qint64, step);
        QFETCH(int, label);
        // A start on no round time.
        const qint64 t0 = 1'797'218'261'337LL;
        const kv::TimeTicks t = kv::timeTicks(t0, t0 + span, offset, maxTicks);
        QCOMPARE(t.step, step);
        QCOMPARE(int(t.label), label);
        QVERIFY(!t.values.empty() && int(t.values.size()) <= maxTicks);
        QVERIFY(t.values.front() >= t0 && t.values.front() - t0 < step);
        QVERIFY(t.values.back() <= t0 + span);
        for (std::int64_t v : t.values)
            QCOMPARE((v + offset) % step, qint64(0)); // whole in local time
    }

    void timeTicksBeforeTheEpochAndEmpty()
    {
        const kv::TimeTicks t = kv::timeTicks(-1500, 2500, 0, 10);
        QCOMPARE(t.values, (std::vector<std::int64_t>{-1000, 0, 1000, 2000}));
        QVERIFY(kv::timeTicks(10, 5, 0, 5).values.empty());
    }
};

QTEST_APPLESS_MAIN(TestAxisTicks)
#include "test_axis_ticks.moc"
