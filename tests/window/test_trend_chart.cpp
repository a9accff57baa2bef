// The trend chart as a person uses it: the time range fits readings that
// cover less than it, a dragged box zooms both axes, ticks sit at round
// values and every label shows whole, failed readings break the lines,
// sensors of several channels share one chart, it exports a report's PNG and
// PDF, and a loaded CSV follows its growing file.
#include "FifoWatch.h"
#include "RecordingDialogs.h"
#include "acquisition/ReadingCsv.h"
#include "trend/TrendPanel.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace std::chrono;

namespace
{

kv::ChannelReading reading(qint64 ms, int channel, std::vector<std::uint16_t> raw, int address = 1)
{
    kv::ChannelReading r;
    r.time = system_clock::time_point(milliseconds(ms));
    r.address = address;
    r.channel = channel;
    r.start = 1;
    r.raw = std::move(raw);
    return r;
}

kv::ChannelFailure failure(qint64 ms, int channel, int count)
{
    kv::ChannelFailure f;
    f.time = system_clock::time_point(milliseconds(ms));
    f.address = 1;
    f.channel = channel;
    f.start = 1;
    f.count = count;
    f.status = "no_reply";
    return f;
}

std::string timeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms)
        .toOffsetFromUtc(8 * 3600)
        .toString(Qt::ISODateWithMs)
        .toStdString();
}

// Today at hh:mm:ss, local time.
qint64 today(int h, int m, int s)
{
    return QDateTime(QDate::currentDate(), QTime(h, m, s)).toMSecsSinceEpoch();
}

bool writeFile(const QString& path, const QByteArray& content,
               QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile f(path);
    return f.open(mode) && f.write(content) == content.size();
}

QByteArray rows(qint64 ms, int channel, const std::vector<std::uint16_t>& raw)
{
    return QByteArray::fromStdString(kv::readingCsvRows(timeText(ms), 1, channel, 1, raw));
}

// The label rectangles of an axis' ticks, where the plot draws them.
QList<QRectF> timeLabelRects(const kvwin::TrendPlot* plot)
{
    QList<QRectF> out;
    const QFontMetrics fm(plot->xAxis->tickLabelFont());
    const auto ticks = plot->xAxis->tickVector();
    const auto labels = plot->xAxis->tickVectorLabels();
    for (int i = 0; i < ticks.size(); ++i) {
        const double x = plot->xAxis->coordToPixel(ticks[i]);
        const double w = fm.horizontalAdvance(labels[i]);
        out << QRectF(x - w / 2, 0, w, fm.height());
    }
    return out;
}

} // namespace

class TrendChartTest : public QObject
{
    Q_OBJECT

    kvtest::RecordingDialogs m_dialogs;
    QTemporaryDir m_dir;

    std::unique_ptr<kvwin::TrendPanel> shownPanel()
    {
        auto panel = std::make_unique<kvwin::TrendPanel>(m_dialogs);
        panel->resize(1000, 560);
        panel->show();
        if (!QTest::qWaitForWindowExposed(panel.get()))
            qWarning("panel not exposed");
        return panel;
    }

  private slots:
    // Three minutes of readings under the default "最近1小时": the plot
    // spans the three minutes, not an hour with the lines squeezed right.
    void timeRangeFitsShortReadings()
    {
        auto panel = shownPanel();
        QCOMPARE(panel->cboTrendWindow->currentText(), QStringLiteral("最近1小时"));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 first = now - 180'000;
        for (qint64 t = first; t <= now; t += 3000)
            panel->addReading(reading(t, 1, {2500, 2510}));
        panel->redraw();
        const auto [t0, t1] = panel->shownRange();
        QCOMPARE(t0, first);
        QVERIFY2(t1 - t0 < 190'000, qPrintable(QString::number(t1 - t0)));
        // The line runs from the plot's left edge to (nearly) its right one.
        const auto pieces = panel->piecesOf(1);
        QCOMPARE(pieces.size(), 1);
        const QCPAxis* x = panel->plot()->xAxis;
        const QRect area = panel->plot()->axisRect()->rect();
        QVERIFY(x->coordToPixel(pieces.front().front().x()) - area.left() <= 1);
        QVERIFY(area.right() - x->coordToPixel(pieces.front().back().x()) < area.width() * 0.02);

        // More readings than the window holds: the window wins.
        panel->addReading(reading(now - 2 * 3600'000, 1, {2500, 2510}));
        panel->redraw();
        QVERIFY(std::abs((panel->shownRange().second - panel->shownRange().first) - 3600'000) < 5000);
    }

    // A box dragged over the plot zooms both axes to it, and keeps them while
    // readings come in; "复位缩放" goes back.
    void draggedBoxZoomsBothAxes()
    {
        auto panel = shownPanel();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < 120; ++i)
            panel->addReading(reading(now - 360'000 + i * 3000, 1, {std::uint16_t(2000 + 10 * i)}));
        panel->selectSensors({1});
        panel->redraw();
        kvwin::TrendPlot* plot = panel->plot();
        const QRect area = plot->axisRect()->rect();
        const QPoint from(area.left() + area.width() / 4, area.top() + area.height() / 4);
        const QPoint to(area.left() + area.width() / 2, area.top() + area.height() * 3 / 4);
        const double t0 = plot->xAxis->pixelToCoord(from.x()), t1 = plot->xAxis->pixelToCoord(to.x());
        const double vHi = plot->yAxis->pixelToCoord(from.y()), vLo = plot->yAxis->pixelToCoord(to.y());
        const auto before = panel->shownValueRange();

        QTest::mousePress(plot, Qt::LeftButton, {}, from);
        QTest::mouseMove(plot, (from + to) / 2);
        QTest::mouseMove(plot, to);
        QTest::mouseRelease(plot, Qt::LeftButton, {}, to);

        QVERIFY(std::abs(panel->shownRange().first - t0) < 1000);
        QVERIFY(std::abs(panel->shownRange().second - t1) < 1000);
        const auto [lo, hi] = panel->shownValueRange();
        QVERIFY2(std::abs(lo - vLo) < 0.05 && std::abs(hi - vHi) < 0.05,
                 qPrintable(QStringLiteral("%1..%2, box %3..%4, before %5..%6")
                                .arg(lo)
                                .arg(hi)
                                .arg(vLo)
                                .arg(vHi)
                                .arg(before.first)
                                .arg(before.second)));

        panel->addReading(reading(now + 3000, 1, {3500}));
        panel->redraw();
        QCOMPARE(panel->shownValueRange(), std::pair(lo, hi));

        panel->cmdTrendReset->click();
        // The automatic range again, now taking the new reading.
        QVERIFY(panel->shownValueRange().first < 20 && panel->shownValueRange().second > 35);
        // A click is no box: nothing zooms.
        const auto reset = panel->shownRange();
        QTest::mouseClick(plot, Qt::LeftButton, {}, area.center());
        QCOMPARE(panel->shownRange(), reset);
    }

    // Ticks at round values on both axes, for ranges that gave odd ones.
    void ticksAtRoundValues_data()
    {
        QTest::addColumn<int>("lo"); // hundredths
        QTest::addColumn<int>("hi");
        QTest::addColumn<int>("minutes");
        QTest::newRow("19.93..23.71 over 3 min") << 1993 << 2371 << 3;
        QTest::newRow("-3.21..0.47 over 50 min") << -321 << 47 << 50;
        QTest::newRow("24.01..24.23 over 7 h") << 2401 << 2423 << 7 * 60;
        QTest::newRow("0.00..10.00 over 20 min") << 0 << 1000 << 20;
    }
    void ticksAtRoundValues()
    {
        QFETCH(int, lo);
        QFETCH(int, hi);
        QFETCH(int, minutes);
        auto panel = shownPanel();
        panel->setWindow(kvwin::TrendPanel::All);
        const qint64 end = QDateTime::currentMSecsSinceEpoch() - 1234, start = end - minutes * 60'000LL;
        const int n = 60;
        for (int i = 0; i <= n; ++i) {
            const int v = lo + int(std::lround((hi - lo) * (0.5 + 0.5 * std::sin(i / 6.0))));
            panel->addReading(reading(start + (end - start) * i / n, 1, {std::uint16_t(v)}));
        }
        panel->addReading(reading(end + 1, 1, {std::uint16_t(lo)}));
        panel->selectSensors({1});
        panel->redraw();
        const QCPAxis* y = panel->plot()->yAxis;
        const auto ticks = y->tickVector();
        QVERIFY(ticks.size() >= 3);
        const double step = ticks[1] - ticks[0];
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        QVERIFY2(std::abs(mantissa - 1) < 1e-6 || std::abs(mantissa - 2) < 1e-6 ||
                     std::abs(mantissa - 5) < 1e-6,
                 qPrintable(QString::number(step)));
        for (double t : ticks)
            QVERIFY2(std::abs(t / step - std::round(t / step)) < 1e-6, qPrintable(QString::number(t)));
        for (const QString& label : y->tickVectorLabels())
            QVERIFY2(QString::number(label.toDouble() / step, 'f', 6).endsWith(QStringLiteral(".000000")),
                     qPrintable(label));

        const QCPAxis* x = panel->plot()->xAxis;
        const auto times = x->tickVector();
        QVERIFY(times.size() >= 3);
        const auto tstep = qint64(times[1] - times[0]);
        static const QList<qint64> kRound{1000,    2000,      5000,      10'000,   15'000,
                                          30'000,  60'000,    120'000,   300'000,  600'000,
                                          900'000, 1'800'000, 3'600'000, 7'200'000};
        QVERIFY2(kRound.contains(tstep), qPrintable(QString::number(tstep)));
        for (double t : times) {
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(t));
            const qint64 sinceMidnight = QTime(0, 0).msecsTo(local.time());
            QCOMPARE(sinceMidnight % tstep, 0);
        }
    }

    // A tick at the very end of the time axis shows its label whole ("11:16:0"
    // was cut), with the short labels of minutes and the long ones of days.
    void everyTimeLabelShowsWhole_data()
    {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<qint64>("step");
        // The file's last reading on a round minute: a tick stands on the right edge.
        QTest::newRow("3 minutes") << today(11, 13, 0) << today(11, 16, 0) << qint64(3000);
        QTest::newRow("2 days") << today(0, 0, 0) - 2 * 86'400'000LL << today(0, 0, 0) << qint64(600'000);
    }
    void everyTimeLabelShowsWhole()
    {
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        QFETCH(qint64, step);
        auto panel = shownPanel();
        const QString path = m_dir.filePath(QStringLiteral("end.csv"));
        QByteArray text(kv::kReadingCsvHeader);
        for (qint64 t = first; t <= last; t += step)
            text += rows(t, 1, std::vector<std::uint16_t>(14, 2200));
        QVERIFY(writeFile(path, text));
        QVERIFY(panel->loadCsv(path));
        // More lines than the plot names: no legend beside it leaves room at the right.
        panel->cmdTrendAll->click();
        for (int width : {1000, 700, 1300}) {
            panel->resize(width, 560);
            QTest::qWait(20);
            panel->redraw();
            const kvwin::TrendPlot* plot = panel->plot();
            QVERIFY(!plot->legend->visible());
            const auto labels = timeLabelRects(plot);
            QVERIFY2(labels.size() >= 2, qPrintable(plot->xAxis->tickVectorLabels().join(' ')));
            QCOMPARE(qint64(plot->xAxis->tickVector().last()), last); // on the right edge
            for (const QRectF& r : labels)
                QVERIFY2(r.left() >= 0 && r.right() <= plot->width(),
                         qPrintable(
                             QStringLiteral("%1..%2 in %3").arg(r.left()).arg(r.right()).arg(plot->width())));
            for (int i = 1; i < labels.size(); ++i)
                QVERIFY(labels[i].left() > labels[i - 1].right()); // none over another
        }
    }

    // A failed reading is a gap in the live chart and in a loaded recording.
    void failedReadingsAreGaps()
    {
        auto panel = shownPanel();
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 60'000;
        for (int i = 0; i < 10; ++i) {
            if (i == 5)
                panel->addFailure(failure(start + i * 3000, 1, 2));
            else
                panel->addReading(reading(start + i * 3000, 1, {2500, 2600}));
        }
        panel->selectSensors({1, 2});
        panel->redraw();
        QCOMPARE(panel->piecesOf(1).size(), 2);
        QCOMPARE(panel->piecesOf(2).size(), 2);

        // The same as the recorder writes it.
        const QString path = m_dir.filePath(QStringLiteral("failed.csv"));
        QByteArray text(kv::kReadingCsvHeader);
        for (int i = 0; i < 10; ++i)
            text += i == 5 ? QByteArray::fromStdString(
                                 kv::failedCsvRows(timeText(start + i * 3000), 1, 1, 1, 2, "crc"))
                           : rows(start + i * 3000, 1, {2500, 2600});
        QVERIFY(writeFile(path, text));
        QVERIFY(panel->loadCsv(path));
        panel->selectSensors({1, 2});
        panel->redraw();
        QCOMPARE(panel->piecesOf(1).size(), 2);
        QCOMPARE(panel->piecesOf(2).size(), 2);
        QVERIFY(panel->lblTrendSource->text().contains(QStringLiteral("2 行读取失败")));
    }

    // Sensors of three channels in one chart: 24 lines, no two drawn alike;
    // the export carries a title naming address, channels and time range,
    // a legend and the axis labels, as PNG and as PDF.
    void severalChannelsInOneReportChart()
    {
        auto panel = shownPanel();
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 600'000;
        std::set<kvwin::SensorKey> keys;
        for (int i = 0; i < 100; ++i)
            for (int ch = 1; ch <= 3; ++ch) {
                std::vector<std::uint16_t> raw;
                for (int k = 0; k < 8; ++k)
                    raw.push_back(std::uint16_t(2000 + 100 * ch + 10 * k + i % 7));
                panel->addReading(reading(start + i * 6000, ch, raw));
            }
        for (int ch = 1; ch <= 3; ++ch)
            for (int k = 1; k <= 8; ++k)
                keys.insert({1, ch, k});
        panel->selectKeys(keys);
        panel->redraw();
        QSet<QPair<QRgb, int>> looks;
        for (const auto& key : keys) {
            const QCPGraph* g = panel->graphOf(key);
            QVERIFY(g && g->visible());
            QVERIFY(!panel->piecesOf(key).isEmpty());
            looks.insert({g->pen().color().rgb(), int(g->pen().style())});
        }
        QCOMPARE(looks.size(), 24);
        QVERIFY(panel->tblTrendStats->rowCount() == 24);

        const QString title = panel->exportTitle();
        QVERIFY2(title.contains(QStringLiteral("地址1 通道1、2、3")), qPrintable(title));
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        QVERIFY(title.contains(QDateTime::fromMSecsSinceEpoch(panel->shownRange().first).toString(format)));
        QVERIFY(title.contains(QDateTime::fromMSecsSinceEpoch(panel->shownRange().second).toString(format)));

        const QString png = m_dir.filePath(QStringLiteral("report"));
        m_dialogs.answerFile(png);
        panel->cmdTrendExport->click();
        const QImage image(png + QStringLiteral(".png"));
        QCOMPARE(image.size(), QSize(1600, 1000));
        // A title over the plot, and a legend right of it showing every line's colour.
        const auto dark = [&](const QRect& r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    n += qGray(image.pixel(x, y)) < 100;
            return n;
        };
        QVERIFY(dark(QRect(600, 0, 400, 30)) > 50);
        QCOMPARE(dark(QRect(0, 0, 300, 30)), 0);
        QSet<QRgb> legendColours;
        for (int y = 0; y < 1000; ++y)
            for (int x = 1350; x < 1600; ++x)
                legendColours.insert(image.pixel(x, y) & 0xFFFFFF);
        for (int n = 0; n < 10; ++n)
            QVERIFY2(legendColours.contains(kvwin::seriesLook(n).colour.rgb() & 0xFFFFFF),
                     qPrintable(QString::number(n)));
        const QString pdf = m_dir.filePath(QStringLiteral("report.pdf"));
        m_dialogs.answerFile(pdf);
        panel->cmdTrendExport->click();
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("%PDF-"));
        QVERIFY(bytes.trimmed().endsWith("%%EOF"));
        QVERIFY(bytes.contains("/Title"));
        QVERIFY(m_dialogs.prompts().isEmpty());
        // The screen is as it was: no title over the plot, the legend left to the list.
        QCOMPARE(panel->plot()->plotLayout()->rowCount(), 1);
        QVERIFY(!panel->plot()->legend->visible());

        // Where nothing can be written, nothing is, and the operator is told.
        m_dialogs.answerFile(m_dir.filePath(QStringLiteral("no/such/dir/x.png")));
        panel->cmdTrendExport->click();
        QCOMPARE(m_dialogs.prompts().size(), 1);
        QVERIFY(m_dialogs.prompts().first().contains(QStringLiteral("未能导出")));
        m_dialogs.clear();
    }

    // A recording in progress watched from a second window: what is appended
    // shows, a line still being written waits for its end, a file written
    // anew is read anew, a file gone stops the following.
    void loadedFileFollowsItsGrowth()
    {
        auto panel = shownPanel();
        const QString path = m_dir.filePath(QStringLiteral("growing.csv"));
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 60'000;
        QVERIFY(writeFile(path, QByteArray(kv::kReadingCsvHeader)));
        // A recording just begun holds only its header: it opens, to be followed.
        QVERIFY(panel->loadCsv(path));
        QVERIFY(m_dialogs.prompts().isEmpty());
        panel->setFollow(true);
        QVERIFY(panel->lblTrendSource->text().contains(QStringLiteral("跟随中")));

        QVERIFY(writeFile(path, rows(start, 1, {2500, 2600}) + rows(start + 3000, 1, {2501, 2601}),
                          QIODevice::Append));
        const QByteArray third = rows(start + 6000, 1, {2502, 2602});
        QVERIFY(writeFile(path, third.left(30), QIODevice::Append));
        QVERIFY(panel->pollFile());
        const kv::ChannelTrend* ch = panel->shownStore().channel({1, 1});
        QVERIFY(ch);
        QCOMPARE(ch->times.size(), std::size_t(2));
        QVERIFY(panel->lblTrendSource->text().contains(QStringLiteral("4 行")));
        QCOMPARE(panel->piecesOf(1).size(), 1); // the first eight are chosen when they appear

        QVERIFY(writeFile(path, third.mid(30), QIODevice::Append));
        // The timer does it once a second.
        QTRY_COMPARE_WITH_TIMEOUT(panel->shownStore().channel({1, 1})->times.size(), std::size_t(3), 3000);
        QCOMPARE(panel->shownStore().channel({1, 1})->values.at(2).back(), std::uint16_t(2602));
        QCOMPARE(panel->piecesOf(2).front().size(), 3);

        // Written anew, shorter: read again from its start.
        QVERIFY(writeFile(path, QByteArray(kv::kReadingCsvHeader) + rows(start + 9000, 2, {1000})));
        QVERIFY(panel->pollFile());
        QVERIFY(!panel->shownStore().channel({1, 1}));
        QVERIFY(panel->shownStore().channel({1, 2}));

        QVERIFY(QFile::remove(path));
        QVERIFY(!panel->pollFile());
        QVERIFY(!panel->chkTrendFollow->isChecked());
        QVERIFY(panel->lblTrendSource->text().contains(QStringLiteral("文件已不存在")));

        // Back to the live readings: nothing is followed.
        panel->cmdTrendLive->click();
        QVERIFY(!panel->showsFile());
        QVERIFY(!panel->chkTrendFollow->isEnabled());
    }

    // A FIFO (or a device) is refused before anything can block on it: the window never freezes.
    void specialFileIsRefusedWithoutBlocking()
    {
        auto panel = shownPanel();
        const QString path = m_dir.filePath(QStringLiteral("pipe.csv"));
        const kvtest::FifoWatch fifo(path);
        QVERIFY(fifo.made());
        QVERIFY(!panel->loadCsv(path));
        QVERIFY(!fifo.blocked());
        QCOMPARE(m_dialogs.prompts().size(), 1);
        QVERIFY2(m_dialogs.prompts().first().contains(QStringLiteral("不是普通文件")),
                 qPrintable(m_dialogs.prompts().first()));
        m_dialogs.clear();
        // A device gives its reason too, never "未知错误".
        QVERIFY(!panel->loadCsv(QStringLiteral("/dev/zero")));
        QVERIFY(m_dialogs.prompts().first().contains(QStringLiteral("不是普通文件")));
        QVERIFY(!panel->showsFile());
        m_dialogs.clear();
    }

    // A file that is not a recording is refused with a message; what was shown stays.
    void unreadableFileIsRefused()
    {
        auto panel = shownPanel();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        panel->addReading(reading(now, 1, {2500}));
        const QString path = m_dir.filePath(QStringLiteral("notes.csv"));
        QVERIFY(writeFile(path, "name,value\nfoo,1\n"));
        QVERIFY(!panel->loadCsv(path));
        QCOMPARE(m_dialogs.prompts().size(), 1);
        QVERIFY(m_dialogs.prompts().first().contains(QStringLiteral("没有可读的温度记录")));
        QVERIFY(!panel->showsFile());
        QVERIFY(panel->shownStore().channel({1, 1}));
        m_dialogs.clear();
    }
};

QTEST_MAIN(TrendChartTest)
#include "test_trend_chart.moc"
