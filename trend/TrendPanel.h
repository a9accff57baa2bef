#pragma once
// The trend chart of "温度记录": any set of sensors of any channels, over the
// last 10 min / 1 h / 8 h or everything, live from the readings or from a CSV
// file (the window's recording or `kv7200 read -f csv`), which it can follow
// as it grows. Each sensor is reduced to the minimum and maximum per pixel
// column before the plot sees it; 未接线 / 未识别, failed and missing readings
// break the line. Drawn by TrendPlot (QCustomPlot: it redraws 8 h of 160
// sensors several times faster than Qt Charts did, see bench/README.md); a
// file is read by TrendFile.
#include "acquisition/Reading.h"
#include "trend/TrendData.h"
#include "trend/TrendFile.h"
#include "trend/TrendPlot.h"
#include "ui/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace kvwin
{

// address, channel, position
using SensorKey = std::tuple<int, int, int>;

class TrendPanel final : public QWidget
{
    Q_OBJECT
  public:
    enum Window { Last10Min, LastHour, Last8Hours, All };

    explicit TrendPanel(Dialogs& dialogs, QWidget* parent = nullptr);

    void addReading(const kv::ChannelReading& reading);
    // A failed reading: a gap in the lines of the channel it asked for.
    void addFailure(const kv::ChannelFailure& failure);
    // Shows the readings of a CSV file instead of the live ones; false (and a message) when unreadable.
    bool loadCsv(const QString& path);
    void showLive();
    // Follows the loaded file as it grows (a recording in progress elsewhere).
    void setFollow(bool on) { chkTrendFollow->setChecked(on); }
    // Reads what was appended to the followed file since; false when it is gone.
    bool pollFile();
    // Reduces and hands the plot what it shows now.
    void redraw();
    // Back to the chosen time window and an automatic temperature range.
    void resetZoom();
    // PNG or PDF by the name's ending, with a title, legend and axis labels.
    bool exportChart(const QString& path);

    void setWindow(Window w) { cboTrendWindow->setCurrentIndex(int(w)); }
    // Shows exactly these positions of the channel in the list (and no other sensor).
    void selectSensors(const QList<int>& positions);
    // Shows exactly these sensors, of any channels.
    void selectKeys(const std::set<SensorKey>& keys);
    void selectChannel(int address, int channel);
    // The live trend of one sensor alone (a click on the heat map).
    void openSensor(int address, int channel, int position);
    // The sensor's name from the names table, for the list, legend and stats.
    void setNameLookup(std::function<QString(int address, int channel, int position)> lookup);

    [[nodiscard]] const kv::TrendStore& shownStore() const { return m_showFile ? m_src.store() : m_live; }
    [[nodiscard]] bool showsFile() const { return m_showFile; }
    [[nodiscard]] TrendPlot* plot() const { return chtTrend; }
    [[nodiscard]] const std::set<SensorKey>& selected() const { return m_selected; }
    // The line pieces drawn for a sensor of the current channel (empty when it is not shown).
    [[nodiscard]] QList<QList<QPointF>> piecesOf(int position) const;
    [[nodiscard]] QList<QList<QPointF>> piecesOf(const SensorKey& key) const;
    [[nodiscard]] QCPGraph* graphOf(const SensorKey& key) const;
    [[nodiscard]] std::pair<qint64, qint64> shownRange() const { return {m_t0, m_t1}; }
    [[nodiscard]] std::pair<double, double> shownValueRange() const;
    [[nodiscard]] std::size_t pointsDrawn() const { return m_pointsDrawn; }
    // The title an export carries: address, channels and time range.
    [[nodiscard]] QString exportTitle() const;

    QComboBox* cboTrendChannel = nullptr;
    QListWidget* lstTrendSensors = nullptr;
    QPushButton* cmdTrendAll = nullptr;
    QPushButton* cmdTrendNone = nullptr;
    QComboBox* cboTrendWindow = nullptr;
    QPushButton* cmdTrendLoad = nullptr;
    QCheckBox* chkTrendFollow = nullptr;
    QPushButton* cmdTrendLive = nullptr;
    QPushButton* cmdTrendReset = nullptr;
    QPushButton* cmdTrendExport = nullptr;
    QLabel* lblTrendSource = nullptr;
    TrendPlot* chtTrend = nullptr;
    QTableWidget* tblTrendStats = nullptr;

    void cmdTrendLoad_Click();
    void cmdTrendExport_Click();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void fillChannels();
    void fillSensors();
    void scheduleRedraw();
    [[nodiscard]] std::optional<kv::TrendStore::Key> currentKey() const;
    QCPGraph* pooled(std::size_t i);
    void showSource();
    [[nodiscard]] QString sensorText(const SensorKey& key) const;

    // A window left running for days must not grow: the last half hour at
    // one reading a second stays whole, older readings go into at most a
    // thousand min / max buckets per channel (10 x 160 sensors: about 13 MB).
    static constexpr kv::TrendLimits kLiveLimits{1800, 10, 1000, 16};
    Dialogs& m_dialogs;
    kv::TrendStore m_live;
    TrendFile m_src;
    bool m_showFile = false;
    QTimer m_follow;
    std::function<QString(int, int, int)> m_names;

    std::set<SensorKey> m_selected;
    bool m_choseOnce = false; // the operator (or the first fill) has chosen
    std::vector<QCPGraph*> m_pool;
    std::map<SensorKey, QCPGraph*> m_drawn;
    // A look's line as a small picture, drawn once per look (there are forty), not on every redraw.
    QIcon lookIcon(const SeriesLook& look);
    QHash<quint64, QIcon> m_lookIcons;
    std::optional<std::pair<qint64, qint64>> m_userRange;
    std::optional<std::pair<double, double>> m_userValues;
    qint64 m_t0 = 0, m_t1 = 0;
    std::size_t m_pointsDrawn = 0;
    QTimer m_redrawSoon;
    QTimer m_liveRedraw; // live readings redraw at most once a second
};

} // namespace kvwin
