#pragma once
// The page "温度记录": recording every reading the window takes to a CSV
// file, the newest reading of every sensor as a table, and the trend chart.
// It is a sink of the acquisition's readings; it never reads the boxes.
#include "acquisition/Reading.h"
#include "record/ReadingsModel.h"
#include "record/Recorder.h"
#include "ui/Dialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QWidget>

namespace kvwin
{

class TrendPanel;

class RecordPage final : public QWidget
{
    Q_OBJECT
  public:
    RecordPage(Dialogs& dialogs, QWidget* parent = nullptr);

    // A reading the window took: to the file (while recording), the table and the chart.
    void addReading(const kv::ChannelReading& reading);
    // A reading that failed: its rows say why, and its values turn stale.
    void addFailure(const kv::ChannelFailure& failure);
    // The port went away: the recording waits for it to come back.
    void portLost();

    [[nodiscard]] Recorder& recorder() { return m_recorder; }
    [[nodiscard]] ReadingsModel& readingsModel() { return *m_readings; }
    [[nodiscard]] TrendPanel& trend() { return *m_trend; }

    QLineEdit* txtRecordFile = nullptr;
    QPushButton* cmdRecordBrowse = nullptr;
    QCheckBox* chkRecordDaily = nullptr;
    QPushButton* cmdStartRecord = nullptr;
    QPushButton* cmdStopRecord = nullptr;
    QLabel* lblRecordStatus = nullptr;
    QTabWidget* tabRecord = nullptr;
    QTableView* tblReadings = nullptr;

    void cmdRecordBrowse_Click();
    void cmdStartRecord_Click();
    void cmdStopRecord_Click();

  private:
    void tellChangedCells(const QModelIndex& from, const QModelIndex& to);
    void showStatus();

    Dialogs& m_dialogs;
    Recorder m_recorder;
    ReadingsModel* m_readings = nullptr;
    TrendPanel* m_trend = nullptr;
    bool m_portLost = false;
};

} // namespace kvwin
