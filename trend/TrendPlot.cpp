#include "trend/TrendPlot.h"

#include "trend/AxisTicks.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QPdfWriter>
#include <QSaveFile>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace kvwin
{

namespace
{

QString timeFormat(kv::TimeLabel label)
{
    switch (label) {
    case kv::TimeLabel::Seconds:
        return QStringLiteral("HH:mm:ss");
    case kv::TimeLabel::Minutes:
        return QStringLiteral("HH:mm");
    case kv::TimeLabel::DayMinutes:
        break;
    }
    return QStringLiteral("MM-dd HH:mm");
}

// The widest label a time axis over `span` can carry.
int widestTimeLabel(const QFont& font, qint64 span)
{
    const QFontMetrics fm(font);
    return fm.horizontalAdvance(span >= 86'400'000 ? QStringLiteral("00-00 00:00")
                                                   : QStringLiteral("00:00:00"));
}

// A ticker that knows its axis: how many ticks fit depends on the axis' length and font.
class AxisTicker : public QCPAxisTicker
{
  public:
    explicit AxisTicker(QCPAxis* axis) : m_axis(axis) {}
    void generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks,
                  QVector<double>* subTicks, QVector<QString>* tickLabels) final
    {
        ticks.clear();
        if (subTicks)
            subTicks->clear();
        if (tickLabels)
            tickLabels->clear();
        place(range, ticks, tickLabels);
    }

  protected:
    virtual void place(const QCPRange& range, QVector<double>& ticks, QVector<QString>* tickLabels) = 0;
    QCPAxis* m_axis;
};

// Ticks on whole local seconds, minutes, hours or days, as many as fit
// beside each other with room between them.
class TimeTicker final : public AxisTicker
{
  public:
    using AxisTicker::AxisTicker;

  protected:
    void place(const QCPRange& range, QVector<double>& ticks, QVector<QString>* tickLabels) override
    {
        const auto t0 = qint64(std::ceil(range.lower)), t1 = qint64(std::floor(range.upper));
        if (t1 < t0)
            return;
        const int width = std::max(1, m_axis->axisRect()->width());
        const int label = widestTimeLabel(m_axis->tickLabelFont(), t1 - t0);
        const int maxTicks = std::max(2, width / (label + 24));
        const qint64 offset = qint64(QDateTime::fromMSecsSinceEpoch(t0).offsetFromUtc()) * 1000;
        const kv::TimeTicks t = kv::timeTicks(t0, t1, offset, maxTicks);
        const QString format = timeFormat(t.label);
        for (std::int64_t tick : t.values) {
            ticks.append(double(tick));
            if (tickLabels)
                tickLabels->append(QDateTime::fromMSecsSinceEpoch(tick).toString(format));
        }
    }
};

// Ticks at 1, 2 or 5 times a power of ten.
class ValueTicker final : public AxisTicker
{
  public:
    using AxisTicker::AxisTicker;

  protected:
    void place(const QCPRange& range, QVector<double>& ticks, QVector<QString>* tickLabels) override
    {
        const int height = std::max(1, m_axis->axisRect()->height());
        const int maxTicks =
            std::clamp(int(height / (QFontMetrics(m_axis->tickLabelFont()).height() * 2.5)), 2, 12);
        const kv::ValueTicks t = kv::valueTicks(range.lower, range.upper, maxTicks);
        for (double v : t.values) {
            ticks.append(v);
            if (tickLabels)
                tickLabels->append(QString::fromStdString(kv::tickText(v, t.decimals)));
        }
    }
};

} // namespace

SeriesLook seriesLook(int n)
{
    // Ten colours far apart (Tableau 10), then the same with other dashes.
    static const QColor kColours[] = {QColor(31, 119, 180),  QColor(255, 127, 14),  QColor(44, 160, 44),
                                      QColor(214, 39, 40),   QColor(148, 103, 189), QColor(140, 86, 75),
                                      QColor(227, 119, 194), QColor(127, 127, 127), QColor(188, 189, 34),
                                      QColor(23, 190, 207)};
    static constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
    n = std::max(n, 0);
    return {kColours[n % 10], kStyles[(n / 10) % 4]};
}

TrendPlot::TrendPlot(QWidget* parent) : QCustomPlot(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // The box is ours: it zooms both axes and the data is reduced afresh for it.
    setSelectionRectMode(QCP::srmCustom);
    connect(selectionRect(), &QCPSelectionRect::accepted, this, [this](const QRect& r, QMouseEvent*) {
        const QRect box = r.normalized();
        if (box.width() < 4 || box.height() < 4)
            return; // a click, not a box
        emit boxZoomed(xAxis->pixelToCoord(box.left()), xAxis->pixelToCoord(box.right()),
                       yAxis->pixelToCoord(box.bottom()), yAxis->pixelToCoord(box.top()));
    });
    useScreenLook();
    xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new TimeTicker(xAxis)));
    yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new ValueTicker(yAxis)));
    xAxis->setLabel(QStringLiteral("时间"));
    yAxis->setLabel(QStringLiteral("温度 (°C)"));
    xAxis->setSubTicks(false);
    yAxis->setSubTicks(false);
    // The legend beside the plot, never over the lines.
    auto* legendRect = new QCPLayoutGrid;
    plotLayout()->addElement(0, 1, legendRect);
    legendRect->addElement(0, 0, legend);
    legendRect->addElement(1, 0, new QCPLayoutElement(this)); // the legend keeps its own height
    legendRect->setRowStretchFactor(0, 0.001);
    legendRect->setMargins(QMargins(0, 4, 4, 4));
    plotLayout()->setColumnStretchFactor(1, 0.001);
    legend->setVisible(false);
    legend->setIconSize(28, 10);
}

void TrendPlot::useScreenLook()
{
    // Lines are drawn without smoothing on screen: 160 of them redraw several times faster.
    setNotAntialiasedElements(QCP::aePlottables | QCP::aeGrid | QCP::aeAxes);
}

void TrendPlot::replotSettled()
{
    const QRect before = axisRect()->rect();
    replot();
    if (axisRect()->rect() != before)
        replot();
}

void TrendPlot::fitTimeMargins(qint64 spanMs)
{
    const int half = widestTimeLabel(xAxis->tickLabelFont(), spanMs) / 2 + 6;
    axisRect()->setMinimumMargins(QMargins(half, 10, half, 0));
}

bool TrendPlot::saveReport(const QString& path, bool pdf, const QString& title, const QFont& titleFont)
{
    // A report's page: title, every line named, smooth lines.
    auto* heading = new QCPTextElement(this, title, titleFont);
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, heading);
    constexpr int kWidth = 1600, kHeight = 1000;
    // Beyond what one column holds the legend wraps into more.
    const int perColumn = std::max(1, (kHeight - 120) / (QFontMetrics(legend->font()).height() + 6));
    legend->setFillOrder(QCPLayoutGrid::foRowsFirst, false);
    legend->setWrap(perColumn);
    legend->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
    legend->setVisible(legend->itemCount() > 0);
    const auto antialiased = antialiasedElements();
    setAntialiasedElements(QCP::aeAll);
    setNotAntialiasedElements(QCP::aeNone);
    // Once at the page's size first, so the ticks are chosen for it.
    (void)toPixmap(kWidth, kHeight);

    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok && pdf) {
        QPdfWriter writer(&file);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("KV7200"));
        writer.setResolution(96);
        writer.setPageSize(QPageSize(QSizeF(kWidth * 72.0 / 96, kHeight * 72.0 / 96), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QCPPainter painter;
        ok = painter.begin(&writer);
        if (ok) {
            painter.setMode(QCPPainter::pmVectorized);
            painter.setMode(QCPPainter::pmNoCaching);
            painter.setWindow(0, 0, kWidth, kHeight);
            toPainter(&painter, kWidth, kHeight);
            ok = painter.end();
        }
    } else if (ok) {
        ok = toPixmap(kWidth, kHeight).save(&file, "PNG");
    }
    ok = ok && file.commit();
    if (!ok)
        file.cancelWriting();

    // Back as it was on screen.
    plotLayout()->remove(heading);
    plotLayout()->simplify();
    setAntialiasedElements(antialiased);
    useScreenLook();
    return ok;
}

QList<QList<QPointF>> TrendPlot::piecesOf(const QCPGraph* graph)
{
    QList<QList<QPointF>> pieces;
    if (!graph)
        return pieces;
    QList<QPointF> piece;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
        if (std::isnan(it->value)) {
            if (!piece.isEmpty())
                pieces << piece;
            piece.clear();
            continue;
        }
        piece << QPointF(it->key, it->value);
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces;
}

void TrendPlot::resizeEvent(QResizeEvent* event)
{
    const QRect before = axisRect()->rect();
    QCustomPlot::resizeEvent(event);
    if (axisRect()->rect() != before)
        replot(rpQueuedRefresh);
}

void TrendPlot::wheelEvent(QWheelEvent* event)
{
    emit zoomAbout(xAxis->pixelToCoord(event->position().x()), event->angleDelta().y() > 0 ? 0.8 : 1.25);
    event->accept();
}

void TrendPlot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        m_panFrom = event->position().x();
        event->accept();
        return;
    }
    QCustomPlot::mousePressEvent(event);
}

void TrendPlot::mouseMoveEvent(QMouseEvent* event)
{
    if (m_panFrom) {
        emit panBy(*m_panFrom - event->position().x());
        m_panFrom = event->position().x();
        event->accept();
        return;
    }
    QCustomPlot::mouseMoveEvent(event);
}

void TrendPlot::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        m_panFrom.reset();
        event->accept();
        return;
    }
    QCustomPlot::mouseReleaseEvent(event);
}

void TrendPlot::keyPressEvent(QKeyEvent* event)
{
    const QRect area = axisRect()->rect();
    const double step = area.width() / 10.0;
    const double middle = xAxis->pixelToCoord(area.center().x());
    switch (event->key()) {
    case Qt::Key_Left:
        emit panBy(-step);
        break;
    case Qt::Key_Right:
        emit panBy(step);
        break;
    case Qt::Key_Plus:
        emit zoomAbout(middle, 0.8);
        break;
    case Qt::Key_Minus:
        emit zoomAbout(middle, 1.25);
        break;
    default:
        QCustomPlot::keyPressEvent(event);
    }
}

} // namespace kvwin
