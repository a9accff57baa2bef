#pragma once
// The page "现场调试": the health check ("检查") over every channel's values
// and serial-number table with its findings as a sortable table, the
// comparison of a serial-number file with the module before writing it (with
// a backup and a read-back), the module's sensor names, and "生成报告..." for
// the commissioning record. It talks to the module through the window's
// link, one careful exchange at a time, while the other pages wait.
#include "acquisition/Reading.h"
#include "app/WindowContext.h"
#include "commission/Check.h"
#include "commission/Report.h"
#include "commission/WindowExchange.h"
#include "commission/WriteLog.h"
#include "sensors/PlanEdit.h"
#include "sensors/SensorNames.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <optional>

class QSortFilterProxyModel;

namespace kvwin
{

class FindingsModel;
class NamesModel;
class SnDiffModel;

class CommissionPage final : public QWidget
{
    Q_OBJECT
  public:
    explicit CommissionPage(WindowContext& ctx, QWidget* parent = nullptr);
    ~CommissionPage() override;

    // After the settings are loaded: the boxes get the module's address,
    // channels and sensors, and the module's names file is read.
    void loadAtStartup();
    // Whether a reading of another page waits for its reply: no check starts then.
    void setLineBusy(std::function<bool()> busy) { m_lineBusy = std::move(busy); }

    [[nodiscard]] const kv::SensorNames& names() const { return m_names; }
    // The names file of the module whose address the page's box holds.
    [[nodiscard]] QString namesPath() const;
    [[nodiscard]] FindingsModel& findingsModel() { return *m_findings; }
    [[nodiscard]] SnDiffModel& diffModel() { return *m_diff; }
    [[nodiscard]] NamesModel& namesModel() { return *m_namesModel; }
    // The findings accepted on this visit; they stay accepted over later checks.
    [[nodiscard]] const std::vector<kv::Acceptance>& acceptances() const { return m_accepted; }
    // Every write of this visit, as the report lists it.
    [[nodiscard]] const std::vector<kv::ChangeEntry>& changes() const { return m_changes; }
    // The last check, as the report shows it; none before the first.
    [[nodiscard]] const std::optional<kv::ReportModel>& lastCheck() const { return m_last; }
    [[nodiscard]] bool running() const { return m_running; }

    // Check.
    QLineEdit* txtCheckAddress = nullptr;
    QLineEdit* txtCheckChannels = nullptr;
    QLineEdit* txtCheckCount = nullptr;
    QLineEdit* txtCheckRounds = nullptr;
    QLineEdit* txtCheckInterval = nullptr;
    QLineEdit* txtCheckMin = nullptr;
    QLineEdit* txtCheckMax = nullptr;
    QLineEdit* txtCheckStuckMinutes = nullptr;
    QPushButton* cmdCheck = nullptr;
    QPushButton* cmdCheckStop = nullptr;
    QLineEdit* txtCustomer = nullptr;
    QLineEdit* txtProject = nullptr;
    QLineEdit* txtSite = nullptr;
    QLineEdit* txtTechnician = nullptr;
    QPushButton* cmdReport = nullptr;
    QLabel* lblCheckStatus = nullptr;
    // 找传感器: the channels read again and again, the fastest-rising position shown and named.
    QPushButton* cmdFindSensor = nullptr;
    QLabel* lblFindStatus = nullptr;
    QLineEdit* txtFindName = nullptr;
    QPushButton* cmdFindName = nullptr;
    QTabWidget* tabCommission = nullptr;
    QTableView* tblFindings = nullptr;
    QPushButton* cmdFindingTrend = nullptr;
    QPushButton* cmdFindingAccept = nullptr;
    // Comparison and writing.
    QLineEdit* txtDiffChannel = nullptr;
    QPushButton* cmdDiffOpen = nullptr;
    QLabel* lblDiffFile = nullptr;
    QPushButton* cmdDiffCompare = nullptr;
    QCheckBox* chkDiffChangedOnly = nullptr;
    QPushButton* cmdDiffWrite = nullptr;
    QLabel* lblDiffStatus = nullptr;
    QTableView* tblDiff = nullptr;
    // Names.
    QTableView* tblNames = nullptr;
    QPushButton* cmdNamesImport = nullptr;
    QPushButton* cmdNamesExport = nullptr;
    QLabel* lblNamesFile = nullptr;
    // The plan: the names file's serial numbers against the whole module.
    QPushButton* cmdPlanRead = nullptr;
    QPushButton* cmdPlanCompare = nullptr;
    QPushButton* cmdPlanWrite = nullptr;
    QLabel* lblPlanStatus = nullptr;
    // Editing many rows: a name pattern filled into the chosen rows, two rows swapped, a spreadsheet pasted.
    QLineEdit* txtNamesPattern = nullptr;
    QPushButton* cmdNamesFill = nullptr;
    QPushButton* cmdNamesSwap = nullptr;
    QPushButton* cmdNamesPaste = nullptr;

    void cmdCheck_Click();
    void cmdCheckStop_Click();
    // "找传感器": runs until "停止"; the leader so far stays for "命名".
    void cmdFindSensor_Click();
    // "命名": the found position gets the name typed beside it (into the plan).
    void cmdFindName_Click();
    [[nodiscard]] std::optional<std::pair<int, int>> foundSensor() const { return m_found; }
    // "接受...": the chosen finding accepted with a note (an empty note opens it again).
    void cmdFindingAccept_Click();
    void cmdReport_Click();
    void cmdDiffOpen_Click();
    void cmdDiffCompare_Click();
    void cmdDiffWrite_Click();
    void cmdNamesImport_Click();
    void cmdNamesExport_Click();
    // "读取全部": every channel's table becomes the plan's serial numbers.
    void cmdPlanRead_Click();
    // "全部比对": the plan against every channel of the module.
    void cmdPlanCompare_Click();
    // "全部写入": what differs, listed and asked; every channel backed up, written, read back.
    void cmdPlanWrite_Click();
    // "填充所选行": the pattern's names into the chosen rows (see kv::expandNamePattern).
    void cmdNamesFill_Click();
    // "交换两行": the two chosen rows' sensors change places (see kv::swapPlaces).
    void cmdNamesSwap_Click();
    // "粘贴" (also Ctrl+V in the table): the clipboard's cells from the current cell on.
    void cmdNamesPaste_Click();

  signals:
    // The check's readings are readings like any other: the recorder, the
    // readings table and the trend take them.
    void readingTaken(const kv::ChannelReading& reading);
    void readingFailed(const kv::ChannelFailure& failure);
    void namesChanged(const kv::SensorNames& names);
    // A finding was clicked: show the sensor in the grid (its trend made ready).
    void sensorChosen(int address, int channel, int position);
    // "显示趋势": the sensor's trend.
    void trendWanted(int address, int channel, int position);

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct CheckInput {
        int address = 1;
        std::vector<int> channels;
        int count = 40;
        int rounds = 1;
        int intervalMs = 1000;
        kv::CheckLimits limits;
    };
    // The module's channel a file is compared with or written to, and how many positions.
    struct DiffTarget {
        int address = 1;
        int channel = 1;
        int count = 40;
    };
    class Running;

    // What a running exchange must not be started again from.
    [[nodiscard]] std::vector<QWidget*> busyWidgets() const;
    [[nodiscard]] std::optional<CheckInput> checkInput();
    // The input of a check or a find, the module's names loaded; none while one runs or when unusable.
    [[nodiscard]] std::optional<CheckInput> runInput();
    [[nodiscard]] std::optional<int> addressInput();
    // What the comparison's fields say, or none (with a message) when they cannot be used.
    [[nodiscard]] std::optional<DiffTarget> diffTarget();
    [[nodiscard]] bool readyToTalk();
    struct PlanChannel {
        int channel = 0;
        std::vector<kv::SerialNumber> table;
        kv::SnDiff diff;
    };
    // The address to compare the plan at; none (said) without serial numbers in the plan or when busy.
    [[nodiscard]] std::optional<int> planAddress();
    // Every configured channel's table against the plan; none (said) when one could not be read.
    [[nodiscard]] std::optional<std::vector<PlanChannel>> comparePlan(int address);
    // Reads positions 1..count of a channel's table; none (status said) on failure.
    [[nodiscard]] std::optional<std::vector<kv::SerialNumber>> readTable(int address, int channel, int count,
                                                                         WindowReply& reply);
    // One line of the module's write log (time and tool filled in); why not, or empty.
    QString logWrite(int address, kv::WriteLogLine line);
    // Waits between rounds; false when stopped or the port went.
    bool pause(int ms);
    void loadNames(int address);
    QString applyName(int channel, int position, const QString& name);
    // An edit of the names table's serial number, name or group cell.
    QString applyCell(int channel, int position, int column, const QString& text);
    // The chosen rows of the names table, in table order (the current row when none is chosen).
    [[nodiscard]] std::vector<kv::PlanPlace> chosenPlaces() const;
    // Whether the names table can be edited now; says why not.
    bool namesEditable();
    // A whole edit of the table: refused (said), asked when it replaces what is held, else kept and saved.
    void keepPlanEdit(const kv::PlanEdit& edit, const QString& title);
    void saveNames();
    void showNamesFile(const QString& note = {});
    void chooseFinding(const QModelIndex& index, bool trend);
    void refreshShape();
    void showCheckVerdict();

    WindowContext& m_ctx;
    WindowExchange m_exchange;
    std::function<bool()> m_lineBusy;
    bool m_running = false;

    FindingsModel* m_findings = nullptr;
    QSortFilterProxyModel* m_findingsSorted = nullptr;
    SnDiffModel* m_diff = nullptr;
    NamesModel* m_namesModel = nullptr;
    std::optional<kv::ReportModel> m_last;
    std::vector<kv::Acceptance> m_accepted;
    std::optional<std::pair<int, int>> m_found; // channel, position
    // This visit's record: the comparisons made and every write.
    std::vector<kv::PlanComparison> m_comparisons;
    std::vector<kv::ChangeEntry> m_changes;
    std::optional<std::chrono::system_clock::time_point> m_lastWriteAt;
    QString m_openedAt; // when the page was made: the visit's writes in the write log are from then on

    std::vector<std::string> m_diffEntries; // the chosen file's entries
    QString m_diffPath;

    kv::SensorNames m_names;
    int m_namesAddress = 0;
    QString m_namesError; // the module's names file could not be read: edits are refused until it is replaced
};

} // namespace kvwin
