#pragma once
// The page "报警": the alarms the rules of each module (alarms-<address>.csv
// in the settings directory, the same file and engine as kv7200 read
// --alarms) raised from the readings, listed until they have cleared and
// been acknowledged ("确认", with who and an optional note), and their
// history. Every raise, acknowledgement and clear is a whole line of the
// alarm log (alarm-log.csv beside the rules), read back at start so the page
// shows what it showed before. A sink of the acquisition's readings.
#include "acquisition/Reading.h"
#include "alarm/AlarmEngine.h"
#include "alarm/AlarmLog.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QThread;

namespace kvwin
{

class Dialogs;
class AlarmListModel;
class AlarmHistoryModel;
class GroupModel;

class AlarmPage final : public QWidget
{
    Q_OBJECT
  public:
    AlarmPage(QString configDir, Dialogs& dialogs, QWidget* parent = nullptr);
    ~AlarmPage() override;

    // Each module's names table (names and groups), for the rules' groups and the list.
    void setNamesLookup(std::function<kv::SensorNames(int address)> lookup);
    void addReading(const kv::ChannelReading& reading);
    void addFailure(const kv::ChannelFailure& failure);
    // Judges what came since the last time now (otherwise once per turn of the event loop).
    void evaluate();

    [[nodiscard]] const kv::AlarmBook& book() const { return m_book; }
    // Whether an alarm stands at the place, for the marks of the other pages.
    [[nodiscard]] bool standsAt(int address, int channel, int position) const
    {
        return m_book.standsAt(address, channel, position);
    }
    // For the hover of a place elsewhere: its group's figures and its listed alarms.
    [[nodiscard]] QStringList placeLines(int address, int channel, int position) const;
    // The alarms standing at the place, worded as in the hover: what a screen reader says of its box.
    [[nodiscard]] QString standingText(int address, int channel, int position) const;
    // Each group's figures of the module, from the latest readings.
    [[nodiscard]] std::vector<kv::GroupStat> groupStats(int address) const;
    // "上层：3个正常，最低 16.01 °C，最高 16.05 °C，平均 16.03 °C"
    [[nodiscard]] static QString groupText(const kv::GroupStat& g);
    // "报警" or "报警 (3)": the alarms not yet acknowledged.
    [[nodiscard]] QString tabText() const;

    QTableView* tblAlarms = nullptr;
    QTableView* tblAlarmHistory = nullptr;
    QLineEdit* txtAlarmUser = nullptr;
    QLineEdit* txtAlarmNote = nullptr;
    QPushButton* cmdAlarmAck = nullptr;
    QPushButton* cmdDailyReport = nullptr;
    // Shown while a daily summary is made: stops it, nothing written.
    QPushButton* cmdDailyReportCancel = nullptr;
    // The summary's progress and outcome.
    QLabel* lblDailyReport = nullptr;
    QLabel* lblAlarmRules = nullptr;
    QLabel* lblAlarmNews = nullptr;
    // The group view: frmMain shows it beside "最新读数".
    QTableView* tblGroups = nullptr;

    void cmdAlarmAck_Click();
    // "生成日报...": a recording chosen, its daily summary per module and group saved as HTML
    // (one page to print) and CSV beside it, by the rules and groups of the settings directory.
    // The recordings are read on a worker thread; the files are written when it is done.
    void cmdDailyReport_Click();
    void cmdDailyReportCancel_Click();
    [[nodiscard]] bool dailyReportRunning() const { return m_summaryJob != nullptr; }

  signals:
    // The list changed: the tab's count and the marks elsewhere follow it.
    void alarmsChanged();
    // New readings changed the groups' figures.
    void figuresChanged();
    // A daily summary ended: written, failed or cancelled.
    void dailyReportFinished();

  private:
    struct Module {
        kv::AlarmEngine engine;
        kv::ModuleRound latest;
        std::vector<bool> fresh = std::vector<bool>(kv::ModuleRound::kPlaces, false);
        bool pending = false;
        kv::SensorNames names;
        qint64 checkedAt = 0; // ms
        QDateTime rulesModified;
        qint64 rulesSize = -2;
    };
    Module& module(int address);
    void record(const kv::AlarmLogEntry& entry);
    void loadLog();
    void showRules();
    void finishDailyReport();
    void showDailyReportProgress();

    QString m_dir;
    Dialogs& m_dialogs;
    std::function<kv::SensorNames(int)> m_names;
    std::map<int, Module> m_modules;
    std::map<int, QString> m_rulesNote; // per module: how its rules file was read
    kv::AlarmBook m_book;
    AlarmListModel* m_list = nullptr;
    AlarmHistoryModel* m_history = nullptr;
    GroupModel* m_groups = nullptr;
    QTimer m_soon;
    QString m_logError; // said once
    struct SummaryJob;
    std::shared_ptr<SummaryJob> m_summaryJob;
    QThread* m_summaryThread = nullptr;
    QTimer m_summaryProgress;
};

} // namespace kvwin
