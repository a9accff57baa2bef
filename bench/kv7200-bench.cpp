// kv7200-bench: prints how the tool performs. Every figure comes from a
// child process of its own (this program started again in a child mode), so
// start-up time and peak memory are those of a fresh process:
//   start-up   time from process start to the window shown, peak memory
//              (ru_maxrss), for 1 channel x 40 sensors and 10 x 160;
//   cpu        CPU seconds per minute of cyclic passes over 10 channels
//              ("循 坏" with its default 3000 ms) against the simulator with
//              wire time at 9600 baud;
//   monitor    the same with the page "通信监视" open and 100,000 rows held,
//              and the memory those rows take;
//   chart      redraw of the trend chart over 8 h x 160 sensors read every
//              3 s, and the memory the trend data of 10 x 160 sensors holds;
//              the same drawn by Qt Charts and by QCustomPlot side by side;
//   heat map   a pass of 10 x 160 sensors taken into "温度分布" and repainted;
//   latency    time from the last byte of a reply reaching the port to the
//              values in the boxes, over 100 readings ("单次" of one
//              channel, and channels of a pass), against a module thread on
//              a pseudo-terminal that notes when it wrote each last byte.
#include "acquisition/AcquisitionCommands.h"
#include "app/frmMain.h"
#include "heatmap/HeatMapPage.h"
#include "modbus/Crc.h"
#include "monitor/MonitorPage.h"
#include "sim/Pty.h"
#include "trend/TrendPanel.h"
#include "ui/Allocator.h"
#include "ui/Dialogs.h"
#include "ui/EventLoop.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChartView>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineSeries>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using std::chrono::duration;

namespace
{

const auto g_mainEntered = Clock::now();

double msSince(Clock::time_point t)
{
    return duration<double, std::milli>(Clock::now() - t).count();
}

struct Usage {
    double cpuSeconds;
    long maxRssKb;
};

Usage selfUsage()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto secs = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return {secs(u.ru_utime) + secs(u.ru_stime), u.ru_maxrss};
}

// No modal box may stop a measurement: messages go to stderr.
class PrintingDialogs : public kvwin::Dialogs
{
  public:
    void message(const QString& prompt, int, const QString&) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(prompt));
    }
    std::optional<QString> showSave(const kvwin::FileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> showOpen(const kvwin::FileDialogRequest&) override { return std::nullopt; }
};

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// A settings directory: 9600 baud on COM4, which is `device`.
bool prepareDir(const QString& dir, int channels, int sensors, const QString& device)
{
    return writeFile(dir + QStringLiteral("/comm.set"), "4,9600\r\n") &&
           writeFile(dir + QStringLiteral("/ModSet.set"),
                     QStringLiteral("1,%1,%2,1\r\n").arg(channels).arg(sensors).toUtf8()) &&
           writeFile(dir + QStringLiteral("/ports.map"), QStringLiteral("COM4=%1\n").arg(device).toUtf8());
}

void useScreenDpi()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        kvwin::setTwipsDpi(screen->logicalDotsPerInch());
}

// Shows the window and returns once its first paint is done.
void showAndPaint(QWidget& w)
{
    struct PaintSpy : QObject {
        bool painted = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                painted = true;
            return false;
        }
    } spy;
    w.installEventFilter(&spy);
    w.show();
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!spy.painted && Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    w.removeEventFilter(&spy);
}

// ---- child: start-up ------------------------------------------------------

int startupChild(int argc, char** argv)
{
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QApplication app(argc, argv);
    const double appMs = msSince(g_mainEntered);
    useScreenDpi();
    PrintingDialogs dialogs;
    auto t = Clock::now();
    kvwin::frmMain w(dir, dialogs);
    const double buildMs = msSince(t);
    t = Clock::now();
    w.Form_Load();
    const double loadMs = msSince(t);
    t = Clock::now();
    showAndPaint(w);
    const double showMs = msSince(t);
    const Usage u = selfUsage();
    std::printf(
        "shown total_ms=%.1f app_ms=%.1f window_ms=%.1f load_ms=%.1f show_ms=%.1f maxrss_kb=%ld widgets=%lld "
        "port_open=%d\n",
        msSince(g_mainEntered), appMs, buildMs, loadMs, showMs, u.maxRssKb,
        static_cast<long long>(w.findChildren<QWidget*>().size()), int(w.MSComm1().portOpen()));
    std::fflush(stdout);
    return 0;
}

// ---- child: CPU of cyclic passes -------------------------------------------

// Fills the traffic log with `rows` rows of 160-sensor passes (request,
// reply) 3 s apart, with temperatures that swing slowly as a module's do, so
// the bytes deflate as real ones would.
void fillTraffic(kv::LineObserver& observer, int rows)
{
    kv::Bytes request{1, 3, 1, 1, 0, 160, 0, 0};
    const auto start = kv::WallClock::now() - std::chrono::seconds(3 * rows / 20);
    for (int i = 0; i < rows / 2; ++i) {
        const int channel = 1 + i % 10;
        const double seconds = 3.0 * (i / 10);
        request[2] = std::uint8_t(channel);
        const kv::Bytes sent = kv::withCrc(kv::ByteView(request).first(6));
        kv::Bytes body{1, 3,
                       std::uint8_t(160 * 2)}; // the count wraps past 127 registers, as the module sends it
        for (int k = 0; k < 160; ++k) {
            const unsigned h = unsigned(channel * 7919 + k * 104729) * 2654435761u;
            const double v =
                1650 + h % 1700 +
                (100 + (h >> 16) % 51) * std::sin(2 * 3.14159265 * seconds / (60 + (h >> 24) % 240) +
                                                  double((h >> 8) % 628) / 100);
            const auto raw = std::uint16_t(std::lround(v));
            body.push_back(std::uint8_t(raw >> 8));
            body.push_back(std::uint8_t(raw));
        }
        const kv::Bytes reply = kv::withCrc(body);
        const auto t = start + std::chrono::milliseconds(int(seconds * 1000) + 300 * (i % 10));
        observer.frameSent({t, kv::classifyRequest(sent), sent});
        observer.bytesReceived({t + std::chrono::milliseconds(350), reply});
        kv::ExchangeVerdict v;
        v.request = kv::classifyRequest(sent);
        v.roundTrip = std::chrono::microseconds(350'000 + i % 1000);
        observer.exchangeJudged(v);
    }
}

// Thread CPU time in ms: on a machine shared with builds, wall time says
// more about the others than about the code measured.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Counts the paints of a widget and the thread CPU time they take.
struct PaintMeter : QObject {
    int paints = 0;
    double cpuMs = 0;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Paint)
            return false;
        // The paint is delivered from here, so its cost can be timed.
        ++paints;
        const double t0 = threadCpuMs();
        o->removeEventFilter(this);
        QCoreApplication::sendEvent(o, e);
        o->installEventFilter(this);
        cpuMs += threadCpuMs() - t0;
        return true;
    }
};

int cpuChild(int argc, char** argv)
{
    const QString dir = QString::fromLocal8Bit(argv[2]);
    const double seconds = QByteArray(argv[3]).toDouble();
    const bool monitor = argc > 4 && QByteArray(argv[4]) == "monitor";
    QApplication app(argc, argv);
    useScreenDpi();
    PrintingDialogs dialogs;
    kvwin::frmMain w(dir, dialogs);
    w.Form_Load();
    auto& c = w.controls();
    long monitorKb = 0;
    std::size_t logBytes = 0;
    if (monitor) {
        // The page open, its log full: every new row drops the oldest.
        const long before = selfUsage().maxRssKb;
        fillTraffic(w.monitor().observer(), int(kv::TrafficLog::kDefaultCapacity));
        monitorKb = selfUsage().maxRssKb - before;
        logBytes = w.monitor().log().bytesHeld();
        c.SSTab1->setCurrentIndex(4);
    }
    showAndPaint(w);
    PaintMeter trafficPaints, countersPaints;
    if (monitor) {
        w.monitor().tblTraffic->viewport()->installEventFilter(&trafficPaints);
        w.monitor().tblCounters->viewport()->installEventFilter(&countersPaints);
    }
    int passes = 0;
    QObject::connect(c.txtChannel, &QLineEdit::textChanged, &app, [&](const QString& t) {
        if (t == QStringLiteral("1"))
            ++passes;
    });

    const Usage before = selfUsage();
    const auto start = Clock::now();
    c.CmdReadDataCircle->click(); // default interval "3000"
    QTimer::singleShot(int(seconds * 1000), &app, [&] {
        c.cmdStopCircle->click();
        // Let a pass in progress finish, then stop counting.
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, &app, [&] {
            if (!w.acquisition().isWaiting())
                QCoreApplication::quit();
        });
        poll->start(10);
    });
    QApplication::exec();
    const Usage after = selfUsage();
    const double wall = duration<double>(Clock::now() - start).count();
    std::printf("cpu cpu_s=%.3f wall_s=%.2f passes=%d port_open=%d rows=%zu monitor_kb=%ld log_kb=%zu "
                "traffic_paints=%d traffic_paint_ms=%.1f counters_paints=%d counters_paint_ms=%.1f\n",
                after.cpuSeconds - before.cpuSeconds, wall, passes, int(w.MSComm1().portOpen()),
                w.monitor().log().size(), monitorKb, logBytes / 1024, trafficPaints.paints,
                trafficPaints.cpuMs, countersPaints.paints, countersPaints.cpuMs);
    std::fflush(stdout);
    return 0;
}

// ---- child: pass times ------------------------------------------------------------

// One "单次" pass after another over 10 x 160, with the fixed wait or with
// "应答完整即读下一通道"; the median and worst wall time of a pass.
int passChild(int argc, char** argv)
{
    const QString dir = QString::fromLocal8Bit(argv[2]);
    const bool early = QByteArray(argv[3]) == "early";
    const int passes = QByteArray(argv[4]).toInt();
    QApplication app(argc, argv);
    useScreenDpi();
    PrintingDialogs dialogs;
    kvwin::frmMain w(dir, dialogs);
    w.Form_Load();
    auto& c = w.controls();
    c.chkReplyComplete->setChecked(early);
    showAndPaint(w);
    c.cmdOnceDo1->click(); // the first pass fills the boxes once
    std::vector<double> ms;
    for (int i = 0; i < passes; ++i) {
        const auto t = Clock::now();
        c.cmdOnceDo1->click();
        ms.push_back(msSince(t));
    }
    const bool sound = c.grid->valueBox(10, 159) && !c.grid->valueBox(10, 159)->text().isEmpty();
    std::printf("pass median_ms=%.1f worst_ms=%.1f sound=%d port_open=%d\n", median(ms),
                *std::max_element(ms.begin(), ms.end()), int(sound), int(w.MSComm1().portOpen()));
    std::fflush(stdout);
    return 0;
}

// ---- child: trend chart -------------------------------------------------------

// 10 channels x 160 sensors every 3 s for 8 hours, slow drifts, a few
// sensors not wired, now and then a reading missing.
void feedChart(const std::function<void(const kv::ChannelReading&)>& take, int channels)
{
    const auto now = std::chrono::system_clock::now();
    constexpr int kReadings = 8 * 3600 / 3;
    kv::ChannelReading r;
    r.address = 1;
    r.start = 1;
    r.raw.resize(160);
    for (int i = 0; i < kReadings; ++i) {
        r.time = now - std::chrono::seconds(3 * (kReadings - i));
        for (int ch = 1; ch <= channels; ++ch) {
            r.channel = ch;
            for (int k = 0; k < 160; ++k) {
                const double v = 2000 + 100 * ch + 10 * k + 150 * std::sin((i + 37 * k) / 300.0);
                r.raw[std::size_t(k)] = k % 40 == 39 ? 0xBAD2 : std::uint16_t(v);
            }
            if (i % 500 != 250)
                take(r);
        }
    }
}

// The reduction both bare paths use: one channel's 160 sensors over [t0, t1].
std::vector<std::vector<std::vector<kv::TrendPoint>>> reduceChannel(const kv::ChannelTrend& ch, qint64 t0,
                                                                    qint64 t1, int columns)
{
    std::vector<std::vector<std::vector<kv::TrendPoint>>> out;
    const std::int64_t maxStep = kv::gapStep(std::span<const std::int64_t>(ch.times).subspan(ch.coarse));
    for (const auto& [position, words] : ch.values)
        out.push_back(kv::reduceSeries(ch.times, words, t0, t1, columns, maxStep, ch.coarse));
    return out;
}

// The chart as the window drew it with Qt Charts before: a line series per
// piece of line, a category axis with local-time ticks, a value axis.
class ChartsPath
{
  public:
    ChartsPath() : m_view(new QChart)
    {
        m_chart = m_view.chart();
        m_chart->legend()->hide();
        m_chart->setMargins(QMargins(4, 4, 4, 4));
        m_x = new QCategoryAxis(m_chart);
        m_x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        m_y = new QValueAxis(m_chart);
        m_chart->addAxis(m_x, Qt::AlignBottom);
        m_chart->addAxis(m_y, Qt::AlignLeft);
        m_view.setRenderHint(QPainter::Antialiasing, false);
    }
    QWidget& widget() { return m_view; }
    void draw(const kv::ChannelTrend& ch, qint64 t0, qint64 t1)
    {
        const auto reduced = reduceChannel(ch, t0, t1, std::max(100, int(m_chart->plotArea().width())));
        std::size_t used = 0;
        double lo = 1e9, hi = -1e9;
        for (std::size_t i = 0; i < reduced.size(); ++i)
            for (const auto& piece : reduced[i]) {
                if (m_pool.size() <= used) {
                    auto* s = new QLineSeries(m_chart);
                    m_chart->addSeries(s);
                    s->attachAxis(m_x);
                    s->attachAxis(m_y);
                    m_pool.push_back(s);
                }
                QList<QPointF> pts;
                pts.reserve(qsizetype(piece.size()));
                for (const kv::TrendPoint& p : piece) {
                    pts.append(QPointF(p.t, p.v));
                    lo = std::min(lo, p.v);
                    hi = std::max(hi, p.v);
                }
                m_pool[used]->setColor(QColor::fromHsv(int(i * 47) % 360, 220, 200));
                m_pool[used++]->replace(pts);
            }
        for (std::size_t i = used; i < m_pool.size(); ++i)
            if (m_pool[i]->count() > 0)
                m_pool[i]->clear();
        for (const QString& label : m_x->categoriesLabels())
            m_x->remove(label);
        const qint64 step = std::max<qint64>(1000, (t1 - t0) / 6 / 60000 * 60000);
        m_x->setStartValue(double(t0));
        for (qint64 tick = (t0 / step + 1) * step; tick <= t1; tick += step)
            m_x->append(QDateTime::fromMSecsSinceEpoch(tick).toString(QStringLiteral("HH:mm")), double(tick));
        m_x->setRange(double(t0), double(t1));
        m_y->setRange(lo - 0.5, hi + 0.5);
        m_view.repaint();
    }

  private:
    QChartView m_view;
    QChart* m_chart = nullptr;
    QCategoryAxis* m_x = nullptr;
    QValueAxis* m_y = nullptr;
    std::vector<QLineSeries*> m_pool;
};

// The same with QCustomPlot: a graph per sensor, its pieces parted by NaN.
class QcpPath
{
  public:
    QcpPath()
    {
        m_plot.setNotAntialiasedElements(QCP::aePlottables | QCP::aeGrid | QCP::aeAxes);
        m_plot.xAxis->setTicker(QSharedPointer<QCPAxisTickerDateTime>(new QCPAxisTickerDateTime));
    }
    QWidget& widget() { return m_plot; }
    void draw(const kv::ChannelTrend& ch, qint64 t0, qint64 t1)
    {
        const auto reduced = reduceChannel(ch, t0, t1, std::max(100, m_plot.axisRect()->width()));
        while (m_plot.graphCount() < int(reduced.size()))
            m_plot.addGraph();
        double lo = 1e9, hi = -1e9;
        QVector<QCPGraphData> data;
        for (std::size_t i = 0; i < reduced.size(); ++i) {
            data.clear();
            for (const auto& piece : reduced[i]) {
                if (!data.isEmpty())
                    data.append(QCPGraphData((piece.front().t - 0.5) / 1000.0,
                                             std::numeric_limits<double>::quiet_NaN()));
                for (const kv::TrendPoint& p : piece) {
                    data.append(QCPGraphData(p.t / 1000.0, p.v));
                    lo = std::min(lo, p.v);
                    hi = std::max(hi, p.v);
                }
            }
            m_plot.graph(int(i))->data()->set(data, true);
            m_plot.graph(int(i))->setPen(QPen(QColor::fromHsv(int(i * 47) % 360, 220, 200)));
        }
        m_plot.xAxis->setRange(double(t0) / 1000.0, double(t1) / 1000.0);
        m_plot.yAxis->setRange(lo - 0.5, hi + 0.5);
        m_plot.replot();
        m_plot.repaint();
    }

  private:
    QCustomPlot m_plot;
};

struct Timings {
    std::vector<double> wall, cpu;
    void take(Clock::time_point t, double c)
    {
        wall.push_back(msSince(t));
        cpu.push_back(threadCpuMs() - c);
    }
    [[nodiscard]] double worst() const
    {
        return wall.empty() ? 0 : *std::max_element(wall.begin(), wall.end());
    }
};

// Redraw of 8 h x 160 sensors and of a one-hour zoom in the middle, five
// runs each. `path`: "window" (the window's chart panel), "charts" (Qt
// Charts) or "qcp" (QCustomPlot), the latter two on the same data and size.
int chartChild(int argc, char** argv)
{
    const QByteArray path = argc > 2 ? QByteArray(argv[2]) : QByteArray("window");
    QApplication app(argc, argv);
    useScreenDpi();
    PrintingDialogs dialogs;
    Timings full, zoomed;
    constexpr qint64 kHour = 3600'000;

    if (path == "window") {
        kvwin::TrendPanel panel(dialogs);
        panel.resize(1000, 560);
        const long rssBefore = selfUsage().maxRssKb;
        auto t = Clock::now();
        feedChart([&](const kv::ChannelReading& r) { panel.addReading(r); }, 10);
        const double fillMs = msSince(t);
        const long rssAfter = selfUsage().maxRssKb;
        showAndPaint(panel);
        panel.selectChannel(1, 1);
        panel.cmdTrendAll->click();
        panel.setWindow(kvwin::TrendPanel::Last8Hours);
        for (int run = 0; run < 5; ++run) {
            t = Clock::now();
            const double c = threadCpuMs();
            panel.resetZoom();
            panel.repaint();
            full.take(t, c);
        }
        const std::size_t drawn = panel.pointsDrawn();
        // The reduction alone: where a redraw's time goes.
        double reduceMs = 0;
        {
            const auto [t0, t1] = panel.shownRange();
            const kv::ChannelTrend* ch = panel.shownStore().channel({1, 1});
            const double c = threadCpuMs();
            if (reduceChannel(*ch, t0, t1, panel.plot()->axisRect()->width()).empty())
                std::fprintf(stderr, "no pieces\n");
            reduceMs = threadCpuMs() - c;
        }
        for (int run = 0; run < 5; ++run) {
            // One hour in the middle, as a wheel or a dragged box would choose it.
            const auto [t0, t1] = panel.shownRange();
            const double mid = double(t0 + t1) / 2;
            t = Clock::now();
            const double c = threadCpuMs();
            emit panel.chtTrend->zoomAbout(mid, 1.0 / 8);
            panel.repaint();
            zoomed.take(t, c);
            panel.resetZoom();
        }
        std::printf(
            "chart points=%zu store_mb=%.1f rss_mb=%.1f fill_ms=%.0f redraw_ms=%.1f redraw_max_ms=%.1f "
            "redraw_cpu_ms=%.1f zoom_ms=%.1f zoom_cpu_ms=%.1f drawn=%zu reduce_ms=%.1f\n",
            panel.shownStore().points(), double(panel.shownStore().bytes()) / 1048576.0,
            double(rssAfter - rssBefore) / 1024.0, fillMs, median(full.wall), full.worst(), median(full.cpu),
            median(zoomed.wall), median(zoomed.cpu), drawn, reduceMs);
        std::fflush(stdout);
        return 0;
    }

    kv::TrendStore store(kv::TrendLimits{1800, 10, 1000, 16}); // as the window's live store
    feedChart([&](const kv::ChannelReading& r) { store.add(r); }, 1);
    const kv::ChannelTrend& ch = *store.channel({1, 1});
    const qint64 t1 = ch.times.back(), t0 = t1 - 8 * kHour, mid = (t0 + t1) / 2;
    std::unique_ptr<ChartsPath> charts;
    std::unique_ptr<QcpPath> qcp;
    QWidget* w = nullptr;
    std::function<void(qint64, qint64)> draw;
    if (path == "charts") {
        charts = std::make_unique<ChartsPath>();
        w = &charts->widget();
        draw = [&](qint64 a, qint64 b) { charts->draw(ch, a, b); };
    } else {
        qcp = std::make_unique<QcpPath>();
        w = &qcp->widget();
        draw = [&](qint64 a, qint64 b) { qcp->draw(ch, a, b); };
    }
    // The plot area of the window's chart at the bench's size.
    w->resize(820, 440);
    showAndPaint(*w);
    draw(t0, t1); // the first draw makes the series
    for (int run = 0; run < 5; ++run) {
        auto t = Clock::now();
        double c = threadCpuMs();
        draw(t0, t1);
        full.take(t, c);
        t = Clock::now();
        c = threadCpuMs();
        draw(mid - kHour / 2, mid + kHour / 2);
        zoomed.take(t, c);
    }
    std::printf("chartpath redraw_ms=%.1f redraw_cpu_ms=%.1f zoom_ms=%.1f zoom_cpu_ms=%.1f\n",
                median(full.wall), median(full.cpu), median(zoomed.wall), median(zoomed.cpu));
    std::fflush(stdout);
    return 0;
}

// ---- child: heat map ----------------------------------------------------------

// "温度分布" at the window's page size with 10 x 160 sensors: the cost of
// taking one pass (ten channel readings) into the picture and repainting it.
int heatMapChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    useScreenDpi();
    kvwin::HeatMapPage page;
    page.resize(kvwin::twRect(0, 0, 15375, 8700).size());
    page.configure(10, 160);
    showAndPaint(page);
    kv::ChannelReading r;
    r.address = 1;
    r.start = 1;
    r.raw.resize(160);
    Timings passes;
    for (int pass = 0; pass < 40; ++pass) {
        r.time = std::chrono::system_clock::now();
        const auto t = Clock::now();
        const double c = threadCpuMs();
        for (int ch = 1; ch <= 10; ++ch) {
            r.channel = ch;
            for (int k = 0; k < 160; ++k) {
                const double v = 2000 + 40 * ch + 5 * k + 300 * std::sin((pass + 13 * k + 7 * ch) / 9.0);
                r.raw[std::size_t(k)] = (k + ch) % 53 == 0 ? 0xBAD2 : std::uint16_t(v);
            }
            page.addReading(r);
        }
        page.refresh();
        page.picHeatMap->repaint();
        page.picHeatScale->repaint();
        if (pass > 0) // the first pass lays the picture out
            passes.take(t, c);
    }
    std::printf("heatmap heatmap_ms=%.2f heatmap_max_ms=%.2f heatmap_cpu_ms=%.2f cells=%d\n",
                median(passes.wall), passes.worst(), median(passes.cpu),
                int(page.picHeatMap->model().columns().size()) * page.picHeatMap->model().positions());
    std::fflush(stdout);
    return 0;
}

// ---- child: latency ---------------------------------------------------------

// A module on a pseudo-terminal in a thread of its own: it answers each
// reading request at once, at the pace of the line, and notes when it
// wrote the reply's last byte.
class ModuleThread
{
  public:
    static constexpr int kBaud = 9600;
    ModuleThread() : m_thread([this] { run(); }) {}
    ~ModuleThread()
    {
        m_stop = true;
        m_thread.join();
    }
    [[nodiscard]] QString path() const { return QString::fromStdString(m_pty.slavePath()); }
    [[nodiscard]] std::vector<Clock::time_point> lastBytes()
    {
        const std::lock_guard lock(m_mutex);
        return m_lastBytes;
    }

  private:
    void run()
    {
        kv::Bytes pending;
        while (!m_stop) {
            const kv::Bytes in = m_pty.read(20);
            pending.insert(pending.end(), in.begin(), in.end());
            while (pending.size() >= 8) {
                const kv::Bytes req(pending.begin(), pending.begin() + 8);
                pending.erase(pending.begin(), pending.begin() + 8);
                kv::Bytes body;
                if (req[1] == 0x22 && req[2] == 0x02) {
                    // The serial-number list: 8 bytes per position.
                    body = {req[0], req[1], req[2]};
                    for (int k = 0; k < req[5]; ++k) {
                        const std::uint8_t sn[8] = {0x28, std::uint8_t(k), 0x11, 0x22, 0x33, 0, 0, 0x5A};
                        body.insert(body.end(), sn, sn + 8);
                    }
                } else {
                    body = {req[0], req[1], static_cast<std::uint8_t>(2 * req[5])};
                    for (int k = 0; k < req[5]; ++k) {
                        const int v = 1500 + 100 * req[2] + req[3] + k;
                        body.push_back(static_cast<std::uint8_t>(v >> 8));
                        body.push_back(static_cast<std::uint8_t>(v & 0xFF));
                    }
                }
                const kv::Bytes reply = kv::withCrc(body);
                // At the pace of a 9600-baud line, in the 16-byte pieces a USB
                // adapter hands on; the last byte on its own.
                const auto start = Clock::now();
                const auto byteTime = std::chrono::microseconds(10'000'000 / kBaud);
                for (std::size_t sent = 0; sent + 1 < reply.size();) {
                    const std::size_t n = std::min<std::size_t>(16, reply.size() - 1 - sent);
                    std::this_thread::sleep_until(start + byteTime * (sent + n));
                    m_pty.write(reply.data() + sent, n);
                    sent += n;
                }
                std::this_thread::sleep_until(start + byteTime * reply.size());
                const auto t = Clock::now();
                m_pty.write(&reply.back(), 1);
                const std::lock_guard lock(m_mutex);
                m_lastBytes.push_back(t);
            }
        }
    }

    kv::Pty m_pty;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_lastBytes;
    std::thread m_thread;
};

// The 255-entry serial-number list: last byte of the reply to the last line
// of the observation window rendered.
// From each reply's last byte to its values on screen, in ms, sorted; empty
// (and said) when replies and screen updates do not pair up.
std::vector<double> sortedDelaysMs(const char* figure, const std::vector<Clock::time_point>& last,
                                   const std::vector<Clock::time_point>& shown)
{
    if (last.empty() || last.size() != shown.size()) {
        std::printf("%s error replies=%zu shown=%zu\n", figure, last.size(), shown.size());
        return {};
    }
    std::vector<double> ms;
    for (std::size_t i = 0; i < last.size(); ++i)
        ms.push_back(duration<double, std::milli>(shown[i] - last[i]).count());
    std::sort(ms.begin(), ms.end());
    return ms;
}

int snListChild(int argc, char** argv)
{
    const int readings = QByteArray(argv[2]).toInt();
    QApplication app(argc, argv);
    useScreenDpi();
    ModuleThread module;
    QTemporaryDir dir;
    if (!prepareDir(dir.path(), 1, 160, module.path()))
        return 2;
    PrintingDialogs dialogs;
    kvwin::frmMain w(dir.path(), dialogs);
    w.Form_Load();
    showAndPaint(w);
    auto& c = w.controls();
    c.txtChnId->setText(QStringLiteral("1"));
    c.TXTsensorID->setText(QStringLiteral("255"));
    const QString lastNumber = QStringLiteral("255\r\n");
    std::vector<Clock::time_point> shown;
    for (int r = 0; r < readings; ++r) {
        c.txtShowID->setText(QString());
        c.txtSn->setText(QString());
        QCoreApplication::processEvents();
        c.cmdReadSensorID->click();
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!(c.txtShowID->text().endsWith(lastNumber) &&
                 c.txtSn->text().endsWith(QStringLiteral("\"\r\n"))) &&
               Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents(); // the deferred rendering of the text
        shown.push_back(Clock::now());
    }
    const std::vector<double> ms = sortedDelaysMs("snlist", module.lastBytes(), shown);
    if (ms.empty())
        return 3;
    std::printf("snlist n=%zu median_ms=%.3f worst_ms=%.3f\n", ms.size(), ms[ms.size() / 2], ms.back());
    std::fflush(stdout);
    return 0;
}

int latencyChild(int argc, char** argv)
{
    const bool pass = QByteArray(argv[2]) == "pass";
    const int sensors = QByteArray(argv[3]).toInt();
    const int readings = QByteArray(argv[4]).toInt();
    QApplication app(argc, argv);
    useScreenDpi();
    ModuleThread module;
    QTemporaryDir dir;
    const int channels = pass ? 10 : 1;
    if (!prepareDir(dir.path(), channels, sensors, module.path()))
        return 2;
    PrintingDialogs dialogs;
    kvwin::frmMain w(dir.path(), dialogs);
    w.Form_Load();
    showAndPaint(w);
    auto& c = w.controls();

    // The last box a reply fills: its text appears when the values are in.
    std::vector<Clock::time_point> shown;
    for (int g = 1; g <= channels; ++g)
        QObject::connect(c.grid->valueBox(g, sensors - 1), &kvwin::ValueBox::textChanged, &app,
                         [&](const QString& t) {
                             if (!t.isEmpty())
                                 shown.push_back(Clock::now());
                         });

    if (pass) {
        for (int p = 0; p < (readings + 9) / 10; ++p)
            c.cmdOnceDo1->click();
    } else {
        c.txtChannel->setText(QStringLiteral("1"));
        for (int r = 0; r < readings; ++r)
            c.comDoOnce->click();
    }
    QCoreApplication::processEvents();
    const std::vector<double> ms = sortedDelaysMs("latency", module.lastBytes(), shown);
    if (ms.empty())
        return 3;
    std::printf("latency n=%zu median_ms=%.3f p90_ms=%.3f worst_ms=%.3f\n", ms.size(), ms[ms.size() / 2],
                ms[ms.size() * 9 / 10], ms.back());
    std::fflush(stdout);
    return 0;
}

// ---- coordinator ----------------------------------------------------------

struct Fields {
    QMap<QString, double> v;
    bool ok = false;
};

// "tag key=value key=value" -> the values.
Fields parseLine(const QByteArray& line, const char* tag)
{
    Fields f;
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.isEmpty() || parts[0] != tag)
        return f;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype eq = parts[i].indexOf('=');
        if (eq > 0)
            f.v.insert(QString::fromLatin1(parts[i].left(eq)), parts[i].mid(eq + 1).toDouble());
    }
    f.ok = true;
    return f;
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY")) &&
        !env.contains(QStringLiteral("WAYLAND_DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Runs this program in a child mode; the wall time until its line, and the line's fields.
std::pair<double, Fields> runChild(const QStringList& args, const char* tag, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(childEnvironment());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    p.start(QCoreApplication::applicationFilePath(), args);
    QByteArray line;
    double wall = -1;
    while (clock.elapsed() < timeoutMs) {
        if (p.canReadLine()) {
            line = p.readLine();
            if (line.startsWith(tag)) {
                wall = double(clock.nsecsElapsed()) / 1e6;
                break;
            }
            continue;
        }
        if (p.state() == QProcess::NotRunning && !p.canReadLine()) {
            line = p.readAll();
            break;
        }
        p.waitForReadyRead(50);
    }
    p.waitForFinished(10000);
    if (wall < 0)
        std::fprintf(stderr, "child %s gave no '%s' line (%s)\n", qPrintable(args.join(' ')), tag,
                     line.constData());
    return {wall, parseLine(line, tag)};
}

// The simulator, serving until destroyed.
class Sim
{
  public:
    bool start(const QString& program, const QStringList& args)
    {
        m_proc.start(program, args);
        if (!m_proc.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!m_proc.canReadLine() && clock.elapsed() < 5000)
            m_proc.waitForReadyRead(100);
        m_path = QString::fromUtf8(m_proc.readLine()).trimmed();
        return !m_path.isEmpty();
    }
    ~Sim()
    {
        m_proc.terminate();
        if (!m_proc.waitForFinished(3000))
            m_proc.kill();
    }
    [[nodiscard]] const QString& path() const { return m_path; }

  private:
    QProcess m_proc;
    QString m_path;
};

struct Options {
    QString sim = QStringLiteral(KV_SIM_PATH);
    int startupRuns = 5;
    double cpuSeconds = 30;
    int readings = 100;
    int passes = 10;
};

int coordinator(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QStringLiteral("--quick")) {
            o.startupRuns = 2;
            o.cpuSeconds = 10;
            o.readings = 20;
            o.passes = 3;
        } else if (a == QStringLiteral("--sim") && hasValue) {
            o.sim = args[++i];
        } else if (a == QStringLiteral("--cpu-seconds") && hasValue) {
            o.cpuSeconds = args[++i].toDouble();
        } else if (a == QStringLiteral("--readings") && hasValue) {
            o.readings = args[++i].toInt();
        } else if (a == QStringLiteral("--passes") && hasValue) {
            o.passes = args[++i].toInt();
        } else if (a == QStringLiteral("--startup-runs") && hasValue) {
            o.startupRuns = args[++i].toInt();
        } else {
            std::printf("usage: kv7200-bench [--quick] [--startup-runs N] [--cpu-seconds S] [--readings N] "
                        "[--passes N] [--sim PATH]\n");
            return a == QStringLiteral("--help") ? 0 : 2;
        }
    }
    const QString platform =
        childEnvironment().value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("default"));
    std::printf("kv7200-bench: Qt %s, platform %s, %u cores\n\n", qVersion(), qPrintable(platform),
                std::thread::hardware_concurrency());

    // Start-up.
    std::printf(
        "Start-up to window shown (%d runs each; wall = process start to first paint, seen from outside)\n",
        o.startupRuns);
    std::printf("  %-18s %10s %10s %10s %10s %10s %12s %8s\n", "grid", "wall med", "wall max", "window",
                "load", "show", "peak RSS", "widgets");
    for (const auto& [channels, sensors] : {std::pair{1, 40}, std::pair{10, 160}}) {
        Sim sim;
        QTemporaryDir dir;
        if (!sim.start(o.sim, {QStringLiteral("--channels"), QString::number(channels)}) ||
            !prepareDir(dir.path(), channels, sensors, sim.path())) {
            std::printf("  cannot start the simulator %s\n", qPrintable(o.sim));
            return 1;
        }
        std::vector<double> wall, window, load, show;
        double rss = 0, widgets = 0;
        for (int r = 0; r < o.startupRuns; ++r) {
            const auto [ms, f] = runChild({QStringLiteral("--startup-child"), dir.path()}, "shown", 30000);
            if (!f.ok || ms < 0)
                return 1;
            wall.push_back(ms);
            window.push_back(f.v.value(QStringLiteral("window_ms")));
            load.push_back(f.v.value(QStringLiteral("load_ms")));
            show.push_back(f.v.value(QStringLiteral("show_ms")));
            rss = std::max(rss, f.v.value(QStringLiteral("maxrss_kb")));
            widgets = f.v.value(QStringLiteral("widgets"));
        }
        std::printf("  %2d ch x %3d sensors %8.0f ms %7.0f ms %7.0f ms %7.0f ms %7.0f ms %9.1f MiB %8.0f\n",
                    channels, sensors, median(wall), *std::max_element(wall.begin(), wall.end()),
                    median(window), median(load), median(show), rss / 1024.0, widgets);
    }

    // CPU of cyclic passes.
    std::printf("\nCPU of cyclic passes over 10 channels (\"循 坏\", interval 3000 ms; simulator with wire "
                "time at 9600 "
                "baud; %.0f s run, scaled to a minute)\n",
                o.cpuSeconds);
    double plain160 = 0;
    for (const auto& [sensors, monitor] :
         {std::pair{40, false}, std::pair{160, false}, std::pair{160, true}}) {
        Sim sim;
        QTemporaryDir dir;
        if (!sim.start(o.sim,
                       {QStringLiteral("--channels"), QStringLiteral("10"), QStringLiteral("--sensors"),
                        QString::number(sensors), QStringLiteral("--wire-time")}) ||
            !prepareDir(dir.path(), 10, sensors, sim.path()))
            return 1;
        QStringList args{QStringLiteral("--cpu-child"), dir.path(), QString::number(o.cpuSeconds)};
        if (monitor)
            args << QStringLiteral("monitor");
        const auto [ms, f] = runChild(args, "cpu", int(o.cpuSeconds * 1000) + 60000);
        if (!f.ok)
            return 1;
        const double cpu = f.v.value(QStringLiteral("cpu_s"));
        const double wallS = f.v.value(QStringLiteral("wall_s"));
        const double perMinute = wallS > 0 ? cpu * 60 / wallS : 0;
        std::printf("  10 ch x %3d sensors%s: %.2f CPU s per minute (%.2f s in %.1f s, %d passes)\n", sensors,
                    monitor ? ", 通信监视 open with 100,000 rows" : "", perMinute, cpu, wallS,
                    int(f.v.value(QStringLiteral("passes"))));
        if (sensors == 160 && !monitor)
            plain160 = perMinute;
        if (monitor)
            std::printf(
                "    monitor's cost: %+.1f %% CPU (goal: at most +10 %%); its 100,000 rows hold %.1f MiB "
                "(peak memory; %.1f MiB by the log's own count)\n",
                plain160 > 0 ? (perMinute / plain160 - 1) * 100 : 0,
                f.v.value(QStringLiteral("monitor_kb")) / 1024.0,
                f.v.value(QStringLiteral("log_kb")) / 1024.0);
        if (monitor)
            std::printf(
                "    paints: traffic log %.0f (%.0f ms CPU), counters %.0f (%.0f ms CPU)\n",
                f.v.value(QStringLiteral("traffic_paints")), f.v.value(QStringLiteral("traffic_paint_ms")),
                f.v.value(QStringLiteral("counters_paints")), f.v.value(QStringLiteral("counters_paint_ms")));
    }

    // Pass times at fast rates, fixed wait against "应答完整即读下一通道".
    std::printf("\nA pass over 10 ch x 160 sensors (simulator with wire time; medians of %d passes)\n",
                o.passes);
    std::printf("  (\"on whole reply\": the choice \"应答完整即读下一通道\")\n");
    std::printf("  %-8s %14s %16s %27s %10s\n", "baud", "replies' wire", "fixed 300 ms", "on whole reply",
                "goal");
    for (const int baud : {19200, 115200}) {
        // Ten channels' replies of 2 x 160 + 5 bytes, 10 bits a byte.
        const double replyWire = 10.0 * (2 * 160 + 5) * 10 / baud * 1000;
        double figures[2] = {0, 0};
        for (const bool early : {false, true}) {
            Sim sim;
            QTemporaryDir dir;
            if (!sim.start(o.sim,
                           {QStringLiteral("--channels"), QStringLiteral("10"), QStringLiteral("--sensors"),
                            QStringLiteral("160"), QStringLiteral("--wire-time")}) ||
                !prepareDir(dir.path(), 10, 160, sim.path()) ||
                !writeFile(dir.path() + QStringLiteral("/comm.set"),
                           QStringLiteral("4,%1\r\n").arg(baud).toUtf8()))
                return 1;
            const auto [ms, f] =
                runChild({QStringLiteral("--pass-child"), dir.path(),
                          QLatin1String(early ? "early" : "fixed"), QString::number(o.passes)},
                         "pass", o.passes * 10000 + 60000);
            if (!f.ok || f.v.value(QStringLiteral("sound")) < 1)
                return 1;
            figures[early ? 1 : 0] = f.v.value(QStringLiteral("median_ms"));
        }
        std::printf("  %-8d %11.0f ms %13.0f ms %14.0f ms (%.2f x) %6.0f ms\n", baud, replyWire, figures[0],
                    figures[1], figures[1] / replyWire, 1.1 * replyWire);
    }
    std::printf("  (goal: a pass under the choice within 1.1 x the wire time of its replies)\n");

    // Trend chart.
    std::printf(
        "\nTrend chart: 10 ch x 160 sensors every 3 s for 8 hours, one channel's 160 sensors shown\n");
    {
        const auto [ms, f] =
            runChild({QStringLiteral("--chart-child"), QStringLiteral("window")}, "chart", 300000);
        if (!f.ok)
            return 1;
        std::printf(
            "  data: %.0f points, %.1f MiB of trend data (peak memory +%.1f MiB), filled in %.0f ms\n",
            f.v.value(QStringLiteral("points")), f.v.value(QStringLiteral("store_mb")),
            f.v.value(QStringLiteral("rss_mb")), f.v.value(QStringLiteral("fill_ms")));
        std::printf("  redraw of 8 h x 160 sensors: median %.1f ms (goal: at most 50 ms), worst %.1f ms, "
                    "CPU %.1f ms (%.0f points handed to the plot after min/max per pixel column)\n",
                    f.v.value(QStringLiteral("redraw_ms")), f.v.value(QStringLiteral("redraw_max_ms")),
                    f.v.value(QStringLiteral("redraw_cpu_ms")), f.v.value(QStringLiteral("drawn")));
        std::printf("  of which the reduction of 160 x 9,600 values to pixel columns: %.1f ms CPU\n",
                    f.v.value(QStringLiteral("reduce_ms")));
        std::printf("  zoom to one hour (wheel or box) and redraw: median %.1f ms (goal: at most 16 ms), CPU "
                    "%.1f ms\n",
                    f.v.value(QStringLiteral("zoom_ms")), f.v.value(QStringLiteral("zoom_cpu_ms")));
        std::printf("  the two libraries on the same reduced data and plot size (medians, wall / CPU):\n");
        for (const auto& [mode, name] : {std::pair{"charts", "Qt Charts 6.4 (a series per piece)"},
                                         std::pair{"qcp", "QCustomPlot 2.1 (a graph per sensor)"}}) {
            const auto [pms, pf] =
                runChild({QStringLiteral("--chart-child"), QString::fromLatin1(mode)}, "chartpath", 300000);
            if (!pf.ok)
                return 1;
            std::printf("    %-38s redraw %6.1f / %6.1f ms   one-hour zoom %6.1f / %6.1f ms\n", name,
                        pf.v.value(QStringLiteral("redraw_ms")), pf.v.value(QStringLiteral("redraw_cpu_ms")),
                        pf.v.value(QStringLiteral("zoom_ms")), pf.v.value(QStringLiteral("zoom_cpu_ms")));
        }
    }

    // Heat map.
    {
        const auto [ms, f] = runChild({QStringLiteral("--heatmap-child")}, "heatmap", 120000);
        if (!f.ok)
            return 1;
        std::printf("\n\"温度分布\" at 10 ch x 160 sensors: a pass taken in and repainted: median %.2f ms "
                    "(goal: at most 5 ms), worst %.2f ms, CPU %.2f ms\n",
                    f.v.value(QStringLiteral("heatmap_ms")), f.v.value(QStringLiteral("heatmap_max_ms")),
                    f.v.value(QStringLiteral("heatmap_cpu_ms")));
    }

    // Latency.
    std::printf("\nLast byte of a reply at the port -> values in the boxes (%d readings)\n", o.readings);
    for (const char* mode : {"single", "pass"}) {
        for (int sensors : {40, 160}) {
            const auto [ms, f] = runChild({QStringLiteral("--latency-child"), QString::fromLatin1(mode),
                                           QString::number(sensors), QString::number(o.readings)},
                                          "latency", o.readings * 1000 + 60000);
            if (!f.ok)
                return 1;
            std::printf("  %-34s median %8.2f ms   p90 %8.2f ms   worst %8.2f ms\n",
                        qPrintable(QStringLiteral("%1, %2 sensors:")
                                       .arg(std::strcmp(mode, "single") == 0
                                                ? QStringLiteral("\"单次\" of one channel")
                                                : QStringLiteral("channels of a pass"))
                                       .arg(sensors)),
                        f.v.value(QStringLiteral("median_ms")), f.v.value(QStringLiteral("p90_ms")),
                        f.v.value(QStringLiteral("worst_ms")));
        }
    }
    std::printf("  (a single reading takes the reply as soon as it is complete; a pass when the channel's "
                "wait ends,\n"
                "   300 ms after the request or later when the reply needs longer on the line)\n");

    // The serial-number list of 255 entries (2045 bytes, 2.1 s at 9600 baud).
    const int lists = std::max(3, o.readings / 10);
    const auto [listMs, lf] =
        runChild({QStringLiteral("--snlist-child"), QString::number(lists)}, "snlist", lists * 5000 + 60000);
    if (!lf.ok)
        return 1;
    std::printf("\nLast byte of a 255-entry serial-number list -> its last line shown (%d lists)\n"
                "  median %8.2f ms   worst %8.2f ms\n",
                lists, lf.v.value(QStringLiteral("median_ms")), lf.v.value(QStringLiteral("worst_ms")));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    // The window's children run on the event loop the tool itself picks, with its allocator settings.
    if (mode.endsWith("-child")) {
        kvwin::fixAllocatorThresholds();
        kvwin::chooseEventLoop();
    }
    if (mode == "--startup-child" && argc > 2)
        return startupChild(argc, argv);
    if (mode == "--cpu-child" && argc > 3)
        return cpuChild(argc, argv);
    if (mode == "--pass-child" && argc > 4)
        return passChild(argc, argv);
    if (mode == "--snlist-child" && argc > 2)
        return snListChild(argc, argv);
    if (mode == "--chart-child")
        return chartChild(argc, argv);
    if (mode == "--heatmap-child")
        return heatMapChild(argc, argv);
    if (mode == "--latency-child" && argc > 4)
        return latencyChild(argc, argv);
    return coordinator(argc, argv);
}
