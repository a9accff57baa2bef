#pragma once
// The trend chart's plot: QCustomPlot with a time axis ticked on whole local
// seconds, minutes, hours or days, a temperature axis at 1, 2 or 5 times a
// power of ten, and the legend beside the lines. What it shows is the
// panel's to choose; the plot draws it, lets the operator zoom and pan, and
// renders it as a report's page.
#include <QColor>
#include <QList>
#include <QPointF>
#include <optional>
#include <qcustomplot.h>

namespace kvwin
{

// The wheel zooms the time axis about the pointer, a box dragged with the
// left button zooms both axes into it, the right button (or the arrow keys)
// drags the chart sideways, + and - zoom about the middle.
class TrendPlot final : public QCustomPlot
{
    Q_OBJECT
  public:
    explicit TrendPlot(QWidget* parent = nullptr);
    // Replots, twice when the plot area changed size meanwhile: the ticks are
    // chosen before the layout, for the area as it was.
    void replotSettled();
    // A tick at either end of the time axis has half its label beyond the
    // plot: leaves room for it over a time span of `spanMs`.
    void fitTimeMargins(qint64 spanMs);
    // A report's page, PNG or PDF by `pdf`, with a title above the lines and
    // every legend entry shown; the screen's look is restored after.
    bool saveReport(const QString& path, bool pdf, const QString& title, const QFont& titleFont);
    // The pieces a graph draws, between its breaks.
    [[nodiscard]] static QList<QList<QPointF>> piecesOf(const QCPGraph* graph);

  signals:
    void zoomAbout(double timeMs, double factor);
    void panBy(double pixels);
    // The box in axis values: time from, time to, temperature from, to.
    void boxZoomed(double t0, double t1, double v0, double v1);

  protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void useScreenLook();
    std::optional<double> m_panFrom;
};

// How the n-th sensor shown is drawn: ten colours, then the same ten
// dashed, dotted and dash-dotted, so 40 lines differ in colour or style.
struct SeriesLook {
    QColor colour;
    Qt::PenStyle style = Qt::SolidLine;
};
[[nodiscard]] SeriesLook seriesLook(int n);

} // namespace kvwin
