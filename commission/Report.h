#pragma once
// The commissioning record: who checked which module where and when, the
// module and its line, every channel's serial-number table with the check's
// result for each position, the readings over the rounds, the findings in
// words, the line's counters and a picture of the whole module. Written as
// one self-contained HTML page; the PDF is the same page laid out by Qt.
#include "commission/Check.h"
#include "commission/Finding.h"
#include "commission/SnDiff.h"
#include "modbus/LineCounters.h"
#include "sensors/SensorNames.h"

#include <string>
#include <vector>

namespace kv
{

struct ReportInfo {
    std::string customer; // 客户
    std::string project;  // 项目
    std::string site;     // 现场
    std::string technician;
    std::string date;      // when the report was made, as shown: "2026-12-14 10:04"
    std::string checkedAt; // when the check ran: "2026-12-14 10:02:11 – 10:02:40"
    std::string port;      // "COM4（/dev/ttyUSB0）"
    int baud = 9600;
    int intervalMs = 0; // between rounds
    CheckLimits limits;
    std::string tool;           // "kv7200 15.4.21"
    std::string timeZone;       // "UTC+08:00（CST）": every time of the record is in it
    std::string moduleSettings; // "地址1，4个通道，每通道40个传感器（ModSet.set）"
};

// One write of this visit: a position's number changed in the module.
struct ChangeEntry {
    std::string at; // "2026-12-14 10:12:03"
    int channel = 0;
    int position = 0;
    std::optional<SerialNumber> before; // none: the entry was empty
    bool beforeKnown = true;            // false: the writer did not read the entry first
    SerialNumber after{};
    // What the read-back after the write found there; none when it could not be read.
    std::optional<SerialNumber> readBack;
    bool refused = false;   // the module answered the write without storing it
    std::string backupFile; // the channel's table as it was, saved before the write
    // False when the write went out and no answer is known (no reply, or the
    // log ends there): it may or may not have been stored; the read-back tells.
    bool answered = true;
    std::string tool; // what made the write, when it came from the write log
    [[nodiscard]] bool verified() const { return !refused && readBack && *readBack == after; }
};

// A comparison of the module with the plan (a serial-number file) on this visit.
struct PlanComparison {
    std::string at;
    int channel = 0;
    std::string file;
    SnDiff diff;
};

// Everything the report shows, in one place for both its forms.
struct ReportModel {
    ReportInfo info;
    ModuleSurvey survey;
    std::vector<Finding> findings;
    SensorNames names;
    LineCounters counters;                   // of the check's exchanges
    std::vector<PlanComparison> comparisons; // latest per channel
    std::vector<ChangeEntry> changes;        // every write of this visit, in order
    // Whether the maker of the record saw this visit's writes (the window does;
    // kv7200 report runs on its own): without them "nothing written" is not said.
    bool changesKnown = true;
    // Where the changes come from and what they cover, said above them
    // (kv7200 report: the module's write log and the span taken from it).
    std::string changesSource;
    // The check ran before the last write: what it shows may no longer be the module.
    bool checkPredatesChange = false;
    std::string lastChangeAt;
};

// The record's verdict: 合格 when the check follows every write of the visit,
// each write was read back as written, and no finding is open (accepted ones
// with their note aside); 不合格 otherwise. The rule is printed with it.
[[nodiscard]] bool reportPasses(const ReportModel& report);
inline constexpr const char* kVerdictRule =
    "判定规则：检查晚于本次所有写入、每次写入回读一致，且没有未接受的发现时为“合格”，否则为“不合格”。"
    "已接受的发现须注明理由。";

// The checked sensors of one of the plan's groups, by their state.
struct GroupCount {
    std::string group; // empty: the checked sensors in no group
    int sensors = 0;
    int sound = 0;    // no finding
    int open = 0;     // a finding not accepted, at the place or for its whole channel
    int accepted = 0; // findings, every one accepted
    bool operator==(const GroupCount&) const = default;
};
// The survey's sensors by the plan's groups, in the order the groups first
// appear (by channel, then position), the sensors in no group last. Empty
// when the plan has no groups among the checked places.
[[nodiscard]] std::vector<GroupCount> groupCounts(const ReportModel& report);

struct ReportHtmlOptions {
    // The module picture as inline SVG (a browser); otherwise an <img> of
    // `pictureSource` that the renderer supplies (Qt's rich text has no SVG).
    bool inlinePicture = true;
    std::string pictureSource;
    double pictureMaxWidth = 0; // the <img> is scaled down to this width when wider (0: as it is)
};

[[nodiscard]] std::string reportHtml(const ReportModel& report, const ReportHtmlOptions& options = {});

// The check's outcome in one sentence: "检查了160个传感器，未发现需要处理的问题。"
// or "检查了160个传感器，发现4处需要处理：未接线 1、上电默认值 1、序列号重复 2。"
[[nodiscard]] std::string checkVerdictText(int sensors, const std::vector<Finding>& findings);

// "未接线 1、上电默认值 1、序列号重复 2"; "" for no findings.
[[nodiscard]] std::string findingCountsText(const std::vector<Finding>& findings);
// The result of one position: its findings' words joined by "、", or "正常".
[[nodiscard]] std::string positionResultText(const std::vector<Finding>& findings, int channel, int position);

// A report file's form by its name: ".pdf" or ".html"/".htm", any case.
enum class ReportForm { Html, Pdf, Unknown };
[[nodiscard]] ReportForm reportFormOf(std::string_view fileName);

} // namespace kv
