#pragma once
// The daily summary of recordings (the CSV of `kv7200 read -f csv` or the
// window's recorder): per day (the recording's own local date), module and
// group, and for the whole module, the minimum, maximum and mean of the
// sound readings, the hottest sensors, the largest rise within 24 hours, and
// the alarms the rules raise over the recording. Rows are taken one at a
// time, so memory does not grow with the length of the recording: per sensor
// 24 hourly minima, per day and sensor its maximum.
#include "acquisition/ReadingCsv.h"
#include "alarm/AlarmEngine.h"

#include <algorithm>
#include <array>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace kv
{

struct SummaryRow {
    std::string date; // YYYY-MM-DD
    int address = 0;
    std::string group; // empty: the whole module
    long long count = 0;
    int min = 0, max = 0; // hundredths, when count > 0
    double mean = 0;
    // The hottest sensors of the day by their maximum, hottest first (at most 3): "3-12 31.20".
    std::vector<std::string> hottest;
    int rise = 0;          // the largest rise within 24 hours seen that day, hundredths (0: none)
    std::string riseAt;    // "3-12"
    int alarms = 0;        // raises that day
    std::string alarmText; // "hot 3-12; spot 2-5"
};

// A piece of a recording read on another thread, and the rounds judged by the rules on
// another (DailySummary.cpp).
struct SummaryPiece;
class SummaryJudge;

class DailySummary
{
  public:
    static constexpr int kHottest = 3;

    // Names (for the groups) and rules (for the alarms) by module address; either may be missing.
    DailySummary(std::map<int, SensorNames> names, std::map<int, std::vector<AlarmRule>> rules);
    // It keeps pointers into its own maps: moved, never copied.
    DailySummary(const DailySummary&) = delete;
    DailySummary& operator=(const DailySummary&) = delete;
    DailySummary(DailySummary&&) noexcept;
    DailySummary& operator=(DailySummary&&) noexcept;
    ~DailySummary();

    void add(const CsvReadingRow& row);
    void add(const CsvRowView& row);
    // A channel without a reply at that place (the recording's failure rows).
    void addFailure(const CsvFailedRow& row);
    // A recording read piece by piece, as a file is: its rows are taken as they come.
    void feed(std::string_view bytes);
    // The end of one recording (an unfinished last line counts as skipped); the next feed
    // starts the next one.
    void endFile();
    // The bytes of whole lines in a piece read on another thread (512 KiB; small in tests).
    void setPieceSize(std::size_t bytes) { m_pieceSize = std::max<std::size_t>(1, bytes); }
    // Lines of the recordings fed that are not whole readings.
    [[nodiscard]] std::size_t skipped() const { return m_skipped; }

    // Every day, module and group seen, in order: date, address, the module, then its groups.
    [[nodiscard]] std::vector<SummaryRow> rows();

    // The summary as CSV: date,address,group,count,min,max,mean,hottest,rise_24h,rise_at,alarms,alarm_list
    [[nodiscard]] static std::string csv(const std::vector<SummaryRow>& rows);
    // A one-page HTML report of the summary.
    [[nodiscard]] static std::string html(const std::vector<SummaryRow>& rows, const std::string& title);

  private:
    struct Figures {
        long long count = 0;
        long long sum = 0;
        int min = 0, max = 0;
        int rise = 0;
        std::string riseAt;
        int alarms = 0;
        std::string alarmText;
    };
    struct Module {
        SensorNames names;
        SensorGroups groups;
        AlarmEngine engine;
        ModuleRound round;
        std::vector<bool> filled = std::vector<bool>(ModuleRound::kPlaces, false);
        bool open = false;
        std::string roundDate;
        // Hourly minima of the last 24 hours per sensor: hour number and value.
        std::vector<std::array<std::pair<long long, int>, 24>> minima;
        // Per sensor, the lowest of those minima other than the current hour's, for that hour.
        std::vector<std::pair<long long, int>> lowOthers;
        std::vector<bool> seen = std::vector<bool>(ModuleRound::kPlaces, false);
        // The figures of the day under way: the module's, each group's, each sensor's maximum.
        std::string day;
        Figures* dayAll = nullptr;
        std::vector<Figures*> dayGroups;
        std::vector<int>* dayMax = nullptr;
    };
    Module& module(int address);
    void closeRound(int address, Module& m);
    // The raises of judged rounds, in the order of the rounds, into the figures of their day.
    void takeJudged(bool all);
    Figures& figures(const std::string& date, int address, const std::string& group);

    std::map<int, SensorNames> m_names;
    std::map<int, std::vector<AlarmRule>> m_rules;
    std::map<int, Module> m_modules;
    int m_lastAddress = -1;
    Module* m_last = nullptr;
    // The recording is read on other threads, a piece of whole lines each; their rows are taken
    // here in order. At most kPiecesAhead pieces wait, so memory stays bounded.
    void submit(bool last);
    void takeOldest();
    std::string m_text;      // whole lines gathered for the next piece
    std::string m_carry;     // the unfinished line at the end of what was fed
    bool m_overlong = false; // inside a line already too long to be a row (the carry marks it)
    bool m_fileStart = true; // the next piece begins the file
    std::deque<std::future<std::unique_ptr<SummaryPiece>>> m_pending;
    std::size_t m_piecesAhead = 0;
    bool m_threadsKnown = false;
    std::size_t m_pieceSize = std::size_t(512) << 10;
    std::size_t m_skipped = 0;
    std::unique_ptr<SummaryJudge> m_judge;
    // date, address, group ("" the module): the day's figures.
    std::map<std::tuple<std::string, int, std::string>, Figures> m_days;
    // date, address: each sensor's maximum that day (INT_MIN: none).
    std::map<std::pair<std::string, int>, std::vector<int>> m_dayMax;
};

} // namespace kv
