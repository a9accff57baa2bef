#pragma once
// The page "温度分布": every sensor of every channel as one picture, its
// colour scale (automatic or a fixed range) and the key of its marks beside
// it, and a line naming the coldest and hottest sensor. A sink of the
// acquisition's readings and failures; a click on a cell opens its trend.
#include "acquisition/Reading.h"
#include "heatmap/HeatMapView.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

namespace kvwin
{

// The scale beside the picture: the colours from the lowest to the highest
// value with round ticks, and below it what each pattern and mark means.
class HeatScale final : public QWidget
{
    Q_OBJECT
  public:
    explicit HeatScale(const HeatMapView& view, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {110, 400}; }
    QSize minimumSizeHint() const override { return {110, 200}; }
    // Says the range in words too, for a screen reader.
    void rangeChanged();

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    const HeatMapView& m_view;
};

class HeatMapPage final : public QWidget
{
    Q_OBJECT
  public:
    explicit HeatMapPage(QWidget* parent = nullptr);

    void addReading(const kv::ChannelReading& reading);
    void addFailure(const kv::ChannelFailure& failure);
    // The port went away: nothing shown is live any more.
    void portLost();
    // The configured channels and positions, shown empty until read.
    void configure(int channels, int positions);
    void setSerialNumbers(int address, int channel, const QStringList& serials);
    void setNameLookup(std::function<QString(int address, int channel, int position)> lookup);
    // Brings the line under the picture and the scale up to date now
    // (otherwise once per turn of the event loop, however many readings came).
    void refresh();

    [[nodiscard]] HeatMapView& view() { return *picHeatMap; }

    QComboBox* cboHeatScale = nullptr;
    QDoubleSpinBox* txtHeatMin = nullptr;
    QDoubleSpinBox* txtHeatMax = nullptr;
    QLabel* lblHeatNote = nullptr;
    QPushButton* cmdHeatClear = nullptr;
    QScrollArea* scrHeatMap = nullptr;
    HeatMapView* picHeatMap = nullptr;
    HeatScale* picHeatScale = nullptr;
    QLabel* lblHeatStatus = nullptr;

    void cboHeatScale_Click();
    void cmdHeatClear_Click();

  signals:
    // A cell was clicked: show that sensor's trend.
    void trendRequested(int address, int channel, int position);

  private:
    void applyFixedRange();
    void changed(int column = -1);

    QTimer m_refreshSoon;
    int m_channels = 0, m_positions = 0;
};

} // namespace kvwin
