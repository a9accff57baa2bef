#pragma once
// The page "通信监视": the traffic log (pause, clear, failures only, save as
// text) over the counters per channel and in total. It reads the line only
// through the observer it hands out.
#include "modbus/LineCounters.h"
#include "monitor/CountersModel.h"
#include "monitor/TrafficLog.h"
#include "monitor/TrafficModel.h"
#include "ui/Dialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>

namespace kvwin
{

class MonitorPage final : public QWidget
{
    Q_OBJECT
  public:
    MonitorPage(Dialogs& dialogs, QWidget* parent = nullptr);
    ~MonitorPage() override;

    // What the link's tap reports to: the log and the counters.
    [[nodiscard]] kv::LineObserver& observer() { return m_observers; }
    [[nodiscard]] kv::TrafficLog& log() { return m_log; }
    [[nodiscard]] const kv::LineCounters& counters() const { return m_counters; }
    [[nodiscard]] TrafficModel& trafficModel() { return *m_trafficModel; }
    [[nodiscard]] CountersModel& countersModel() { return *m_countersModel; }

    QTableView* tblTraffic = nullptr;
    QCheckBox* chkPauseTraffic = nullptr;
    QCheckBox* chkFailuresOnly = nullptr;
    QPushButton* cmdClearTraffic = nullptr;
    QPushButton* cmdSaveTraffic = nullptr;
    QLabel* lblTrafficCount = nullptr;
    QTableView* tblCounters = nullptr;
    QPushButton* cmdResetCounters = nullptr;

    void cmdSaveTraffic_Click();
    void cmdResetCounters_Click();
    // Counters and the count line; the page does it twice a second while shown.
    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    Dialogs& m_dialogs;
    kv::TrafficLog m_log;
    kv::LineCounters m_counters;
    kv::LineObservers m_observers;
    TrafficModel* m_trafficModel = nullptr;
    CountersModel* m_countersModel = nullptr;
    QTimer m_refresh;
    bool m_follow = true; // the view keeps the newest row in sight
};

} // namespace kvwin
