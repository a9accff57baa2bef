#include "alarm/DailySummary.h"

#include "acquisition/Decode.h"
#include "common/CsvRows.h"
#include "common/ReportStyle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace kv
{

namespace
{

std::string placeText(std::size_t slot)
{
    return std::to_string(slot / 160 + 1) + '-' + std::to_string(slot % 160 + 1);
}

std::string htmlText(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// The module's figures ("") and, when the sensor is in one, its group's.
std::vector<std::string> keysOf(const std::string& group)
{
    std::vector<std::string> keys{std::string()};
    if (!group.empty())
        keys.push_back(group);
    return keys;
}

std::string joined(const std::vector<std::string>& v, const char* sep)
{
    std::string out;
    for (const std::string& s : v)
        out += (out.empty() ? "" : sep) + s;
    return out;
}

} // namespace

// One piece read: its text, and its rows in order (their times point into the text).
struct SummaryPiece {
    // A reading, or a channel without one (its place and time, no raw word).
    struct Item {
        CsvRowView row;
        bool failure = false;
    };
    std::string text;
    std::deque<std::string> spilled; // a time not inside `text` (cannot happen with whole lines)
    std::vector<Item> items;
    std::size_t skipped = 0;
};

namespace
{

class PieceSink final : public CsvRowSink
{
  public:
    explicit PieceSink(SummaryPiece& p) : m_p(p) {}
    void reading(const CsvRowView& row) override
    {
        SummaryPiece::Item item;
        item.row = row;
        const char* begin = m_p.text.data();
        if (row.time.data() < begin || row.time.data() + row.time.size() > begin + m_p.text.size())
            item.row.time = m_p.spilled.emplace_back(row.time);
        m_p.items.push_back(item);
    }
    void failure(const CsvFailedRow& row) override
    {
        SummaryPiece::Item item;
        item.failure = true;
        item.row.when = row.when;
        item.row.address = row.address;
        item.row.channel = row.channel;
        item.row.position = row.position;
        m_p.items.push_back(item);
    }
    void skipped() override { ++m_p.skipped; }

  private:
    SummaryPiece& m_p;
};

std::unique_ptr<SummaryPiece> parsePiece(std::unique_ptr<SummaryPiece> p, bool fileStart, bool last)
{
    ReadingCsvStream stream(fileStart);
    PieceSink sink(*p);
    stream.feed(p->text, sink);
    if (last)
        stream.finish(sink);
    return p;
}

} // namespace

void DailySummary::feed(std::string_view bytes)
{
    // Whole lines go to the next piece, about m_pieceSize of them; the unfinished one waits for
    // more. A line already longer than any row is kept as a stand-in of that length only, which
    // the piece's reader skips once.
    while (!bytes.empty()) {
        const std::size_t room = m_pieceSize > m_text.size() ? m_pieceSize - m_text.size() : 1;
        std::size_t nl = bytes.substr(0, room).rfind('\n');
        if (nl == std::string_view::npos)
            nl = bytes.find('\n', std::min(room, bytes.size()));
        if (nl == std::string_view::npos) {
            if (!m_overlong) {
                m_carry.append(bytes);
                if (m_carry.size() > ReadingCsvStream::kMaxLine) {
                    m_carry.assign(ReadingCsvStream::kMaxLine + 1, 'x');
                    m_overlong = true;
                }
            }
            return;
        }
        if (m_text.capacity() < m_pieceSize)
            m_text.reserve(m_pieceSize + 2 * ReadingCsvStream::kMaxLine);
        m_text += m_carry;
        m_carry.clear();
        m_overlong = false;
        m_text.append(bytes.substr(0, nl + 1));
        bytes.remove_prefix(nl + 1);
        if (m_text.size() + ReadingCsvStream::kMaxLine >= m_pieceSize)
            submit(false);
    }
}

void DailySummary::endFile()
{
    m_text += m_carry; // an unfinished last line: skipped by the reader's finish
    m_carry.clear();
    m_overlong = false;
    submit(true);
    while (!m_pending.empty())
        takeOldest();
    m_fileStart = true;
}

void DailySummary::submit(bool last)
{
    if (m_text.empty() && !last)
        return;
    auto p = std::make_unique<SummaryPiece>();
    p->text = std::move(m_text);
    m_text.clear();
    // Room for every row here, not on the reading thread: memory freed there would stay with
    // that thread's heap, one such heap per thread.
    // No row is shorter than 35 bytes with its line end ("...:00Z,1,1,1,异常,").
    p->items.reserve(p->text.size() / 35 + 1);
    const bool start = m_fileStart;
    m_fileStart = false;
    if (!m_threadsKnown) {
        // Leave a core to the summary itself; a few readers keep it busy.
        const unsigned cores = std::thread::hardware_concurrency();
        m_piecesAhead = cores > 2 ? std::min<std::size_t>(cores - 1, 4) : 0;
        m_threadsKnown = true;
    }
    auto done = std::make_shared<std::promise<std::unique_ptr<SummaryPiece>>>();
    m_pending.push_back(done->get_future());
    if (m_piecesAhead > 0) {
        SummaryPiece* piece = p.release();
        try {
            std::thread([piece, start, last, done] {
                done->set_value(parsePiece(std::unique_ptr<SummaryPiece>(piece), start, last));
            }).detach();
        } catch (const std::system_error&) {
            p.reset(piece); // no thread to be had: read here from now on
            m_piecesAhead = 0;
        }
    }
    if (p)
        done->set_value(parsePiece(std::move(p), start, last));
    while (m_pending.size() > m_piecesAhead)
        takeOldest();
}

void DailySummary::takeOldest()
{
    const std::unique_ptr<SummaryPiece> p = m_pending.front().get();
    m_pending.pop_front();
    for (const SummaryPiece::Item& item : p->items) {
        if (item.failure)
            addFailure({item.row.when, item.row.address, item.row.channel, item.row.position});
        else
            add(item.row);
    }
    m_skipped += p->skipped;
}

DailySummary::DailySummary(std::map<int, SensorNames> names, std::map<int, std::vector<AlarmRule>> rules)
    : m_names(std::move(names)), m_rules(std::move(rules))
{
}

DailySummary::Module& DailySummary::module(int address)
{
    // Rows come module by module: the last one is asked for again and again.
    if (m_last && address == m_lastAddress)
        return *m_last;
    auto it = m_modules.find(address);
    if (it != m_modules.end()) {
        m_lastAddress = address;
        m_last = &it->second;
        return it->second;
    }
    Module m;
    if (auto n = m_names.find(address); n != m_names.end())
        m.names = n->second;
    m.groups = SensorGroups(m.names);
    auto r = m_rules.find(address);
    m.engine = AlarmEngine(r == m_rules.end() ? std::vector<AlarmRule>() : r->second, m.names);
    m.minima.resize(ModuleRound::kPlaces);
    m.lowOthers.assign(ModuleRound::kPlaces, {LLONG_MIN, INT_MAX});
    Module& added = m_modules.emplace(address, std::move(m)).first->second;
    m_lastAddress = address;
    m_last = &added;
    return added;
}

DailySummary::Figures& DailySummary::figures(const std::string& date, int address, const std::string& group)
{
    return m_days[{date, address, group}];
}

// The rules judge round after round on a thread of their own while the next rounds are read; the
// raises come back in the order of the rounds. At most kAhead rounds wait.
class SummaryJudge
{
  public:
    static constexpr std::size_t kAhead = 32;
    struct Job {
        AlarmEngine* engine = nullptr;
        int address = 0;
        std::string date;
        ModuleRound round;
        std::vector<AlarmChange> changes;
    };

    SummaryJudge()
    {
        try {
            m_thread = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            // no thread to be had: judged as they come
        }
    }
    ~SummaryJudge()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    // A job to fill, from those done with.
    std::unique_ptr<Job> job()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_spare.empty())
            return std::make_unique<Job>();
        auto j = std::move(m_spare.back());
        m_spare.pop_back();
        return j;
    }
    void submit(std::unique_ptr<Job> j)
    {
        if (!m_thread.joinable()) {
            j->changes = j->engine->evaluate(j->round);
            m_done.push_back(std::move(j));
            return;
        }
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_waitRoom.wait(lock, [&] { return m_todo.size() + m_busy < kAhead; });
            m_todo.push_back(std::move(j));
        }
        m_wake.notify_all();
    }
    // The next judged job in order: waits for it when `wait`, else null when none is ready.
    std::unique_ptr<Job> next(bool wait)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (wait)
            m_doneWake.wait(lock, [&] { return !m_done.empty() || (m_todo.empty() && m_busy == 0); });
        if (m_done.empty())
            return nullptr;
        auto j = std::move(m_done.front());
        m_done.pop_front();
        return j;
    }
    void recycle(std::unique_ptr<Job> j)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_spare.size() < kAhead)
            m_spare.push_back(std::move(j));
    }

  private:
    void work()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || !m_todo.empty(); });
            if (m_stop)
                return;
            auto j = std::move(m_todo.front());
            m_todo.pop_front();
            ++m_busy;
            lock.unlock();
            j->changes = j->engine->evaluate(j->round);
            lock.lock();
            --m_busy;
            m_done.push_back(std::move(j));
            m_doneWake.notify_all();
            m_waitRoom.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_doneWake, m_waitRoom;
    std::deque<std::unique_ptr<Job>> m_todo, m_done, m_spare;
    std::size_t m_busy = 0;
    bool m_stop = false;
    std::thread m_thread;
};

DailySummary::DailySummary(DailySummary&&) noexcept = default;
DailySummary& DailySummary::operator=(DailySummary&&) noexcept = default;

DailySummary::~DailySummary()
{
    // Pieces still being read (an error stopped the caller) end before their summary, and the
    // rules' thread before the engines it judges with.
    for (auto& f : m_pending)
        if (f.valid())
            f.wait();
    m_judge.reset();
}

void DailySummary::closeRound(int address, Module& m)
{
    if (!m.open)
        return;
    m.open = false;
    std::fill(m.filled.begin(), m.filled.end(), false);
    if (m.engine.rules().empty())
        return;
    if (!m_judge)
        m_judge = std::make_unique<SummaryJudge>();
    std::unique_ptr<SummaryJudge::Job> j = m_judge->job();
    j->engine = &m.engine;
    j->address = address;
    j->date = m.roundDate;
    j->round.time = m.round.time;
    j->round.state = m.round.state;
    j->round.hundredths = m.round.hundredths;
    m_judge->submit(std::move(j));
    takeJudged(false);
}

void DailySummary::takeJudged(bool all)
{
    if (!m_judge)
        return;
    while (std::unique_ptr<SummaryJudge::Job> j = m_judge->next(all)) {
        const Module& m = m_modules.at(j->address);
        for (const AlarmChange& c : j->changes) {
            if (c.kind != AlarmChange::Kind::Raised)
                continue;
            const std::string& id = m.engine.rules()[c.rule].id;
            const std::string at = id + ' ' + std::to_string(c.channel) + '-' + std::to_string(c.position);
            const std::string group = m.names.group(c.channel, c.position);
            for (const std::string& g : keysOf(group)) {
                Figures& f = figures(j->date, j->address, g);
                ++f.alarms;
                // The first few by name; the count says how many in all.
                if (f.alarms <= 10)
                    f.alarmText += (f.alarmText.empty() ? "" : "; ") + at;
            }
        }
        m_judge->recycle(std::move(j));
    }
}

void DailySummary::add(const CsvReadingRow& row)
{
    add(CsvRowView{row.time, row.when, row.address, row.channel, row.position, row.raw});
}

void DailySummary::add(const CsvRowView& row)
{
    if (!ModuleRound::inTable(row.channel, row.position) || row.time.size() < 10)
        return;
    Module& m = module(row.address);
    const std::size_t at = ModuleRound::slot(row.channel, row.position);
    const std::string_view date = std::string_view(row.time).substr(0, 10);
    // A place read again starts the next round of that module.
    if (m.open && (m.filled[at] || (!m.roundDate.empty() && date != m.roundDate)))
        closeRound(row.address, m);
    if (!m.open) {
        m.round.begin(row.when);
        m.open = true;
    }
    if (m.roundDate != date)
        m.roundDate = std::string(date);
    m.filled[at] = true;
    m.round.addRaw(at, row.raw);
    if (m.round.state[at] != PlaceState::Value)
        return;
    const int v = m.round.hundredths[at];

    // The day's figures are looked up once a day, not once a row.
    if (m.day != date || !m.dayAll) {
        m.day = std::string(date);
        m.dayAll = &figures(m.day, row.address, {});
        m.dayGroups.assign(m.groups.names().size(), nullptr);
        auto& dayMax = m_dayMax[{m.day, row.address}];
        if (dayMax.empty())
            dayMax.assign(ModuleRound::kPlaces, INT_MIN);
        m.dayMax = &dayMax;
    }
    const int g = m.groups.of(at);
    Figures* inGroup = nullptr;
    if (g >= 0) {
        Figures*& cached = m.dayGroups[std::size_t(g)];
        if (!cached)
            cached = &figures(m.day, row.address, m.groups.names()[std::size_t(g)]);
        inGroup = cached;
    }
    for (Figures* f : {m.dayAll, inGroup}) {
        if (!f)
            continue;
        f->min = f->count == 0 ? v : std::min(f->min, v);
        f->max = f->count == 0 ? v : std::max(f->max, v);
        f->sum += v;
        ++f->count;
    }
    (*m.dayMax)[at] = std::max((*m.dayMax)[at], v);

    // The rise within 24 hours: this value over the lowest of the last 24 hourly minima.
    const long long hour =
        std::chrono::duration_cast<std::chrono::hours>(row.when.time_since_epoch()).count();
    auto& minima = m.minima[at];
    if (!m.seen[at]) {
        minima.fill({LLONG_MIN, 0});
        m.seen[at] = true;
    }
    auto& bucket = minima[std::size_t(((hour % 24) + 24) % 24)];
    if (bucket.first != hour)
        bucket = {hour, v};
    else
        bucket.second = std::min(bucket.second, v);
    // The other hours' minima change only when a row of another hour comes: kept per hour.
    auto& others = m.lowOthers[at];
    if (others.first != hour) {
        others = {hour, INT_MAX};
        for (const auto& b : minima)
            if (b.first != LLONG_MIN && b.first < hour && hour - b.first < 24)
                others.second = std::min(others.second, b.second);
    }
    const int lowest = std::min({v, bucket.second, others.second});
    const int rise = v - lowest;
    for (Figures* f : {m.dayAll, inGroup})
        if (f && rise > f->rise) {
            f->rise = rise;
            f->riseAt = placeText(at);
        }
}

void DailySummary::addFailure(const CsvFailedRow& row)
{
    if (!ModuleRound::inTable(row.channel, row.position))
        return;
    Module& m = module(row.address);
    const std::size_t at = ModuleRound::slot(row.channel, row.position);
    if (m.open && m.filled[at])
        closeRound(row.address, m);
    if (!m.open) {
        m.round.begin(row.when);
        m.roundDate.clear();
        m.open = true;
    }
    m.filled[at] = true;
    m.round.addFailure(row.channel, row.position, 1);
}

std::vector<SummaryRow> DailySummary::rows()
{
    for (auto& [address, m] : m_modules)
        closeRound(address, m);
    takeJudged(true);
    std::vector<SummaryRow> out;
    for (const auto& [key, f] : m_days) {
        const auto& [date, address, group] = key;
        SummaryRow r;
        r.date = date;
        r.address = address;
        r.group = group;
        r.count = f.count;
        r.min = f.min;
        r.max = f.max;
        r.mean = f.count > 0 ? double(f.sum) / double(f.count) : 0;
        r.rise = f.rise;
        r.riseAt = f.riseAt;
        r.alarms = f.alarms;
        r.alarmText = f.alarmText;
        if (const auto d = m_dayMax.find({date, address}); d != m_dayMax.end()) {
            const Module& m = m_modules.at(address);
            std::vector<std::pair<int, std::size_t>> hot;
            for (std::size_t at = 0; at < d->second.size(); ++at)
                if (d->second[at] != INT_MIN &&
                    (group.empty() || m.names.group(int(at / 160) + 1, int(at % 160) + 1) == group))
                    hot.emplace_back(d->second[at], at);
            const std::size_t n = std::min<std::size_t>(kHottest, hot.size());
            std::partial_sort(hot.begin(), hot.begin() + std::ptrdiff_t(n), hot.end(),
                              [](const auto& a, const auto& b) {
                                  return a.first > b.first || (a.first == b.first && a.second < b.second);
                              });
            for (std::size_t i = 0; i < n; ++i)
                r.hottest.push_back(placeText(hot[i].second) + ' ' + hundredthsText(hot[i].first));
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::string DailySummary::csv(const std::vector<SummaryRow>& rows)
{
    std::string out = "\xEF\xBB\xBF"
                      "date,address,group,count,min,max,mean,hottest,rise_24h,rise_at,alarms,alarm_list\r\n";
    for (const SummaryRow& r : rows) {
        const bool any = r.count > 0;
        out += r.date + ',' + std::to_string(r.address) + ',' + csvField(r.group) + ',' +
               std::to_string(r.count) + ',' + (any ? hundredthsText(r.min) : "") + ',' +
               (any ? hundredthsText(r.max) : "") + ',' +
               (any ? hundredthsText(int(std::lround(r.mean))) : "") + ',' +
               csvField(joined(r.hottest, "; ")) + ',' + hundredthsText(r.rise) + ',' + r.riseAt + ',' +
               std::to_string(r.alarms) + ',' + csvField(r.alarmText) + "\r\n";
    }
    return out;
}

std::string DailySummary::html(const std::vector<SummaryRow>& rows, const std::string& title)
{
    const auto cell = [](const std::string& text, const char* cls = nullptr) {
        return (cls ? std::string("<td class=\"") + cls + "\">" : std::string("<td>")) + htmlText(text) +
               "</td>";
    };
    std::string out = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                      htmlText(title) + "</title>\n<style>" + kReportStyle +
                      "@page { size: A4 landscape; margin: 15mm; }\n</style>\n</head>\n<body>\n<h1>" +
                      htmlText(title) + "</h1>\n";
    std::set<std::string> days;
    std::set<int> modules;
    long long alarms = 0;
    for (const SummaryRow& r : rows) {
        days.insert(r.date);
        modules.insert(r.address);
        alarms += r.group.empty() ? r.alarms : 0;
    }
    out += "<table class=\"info\">\n";
    const auto infoRow = [&](const char* what, const std::string& value) {
        out += std::string("<tr><th>") + what + "</th>" + cell(value) + "</tr>\n";
    };
    infoRow("日期", days.empty()
                        ? std::string("（无读数）")
                        : *days.begin() + (days.size() > 1 ? " 至 " + *days.rbegin() : std::string()) + "（" +
                              std::to_string(days.size()) + "天）");
    std::string addresses;
    for (int a : modules)
        addresses += (addresses.empty() ? "" : "、") + std::to_string(a);
    infoRow("模块地址", addresses);
    infoRow("报警", std::to_string(alarms) + "次");
    out += "</table>\n";
    out += "<p>" +
           htmlText("每天、每个模块（粗体）及其各分组：正常读数的个数、最低、最高与平均温度，当天最高温度最高"
                    "的传感器，"
                    "24小时内的最大升温及其位置，以及报警规则当天发出的报警。") +
           "</p>\n";
    out += "<table class=\"summary\" width=\"100%\" border=\"1\" cellspacing=\"0\" "
           "cellpadding=\"3\">\n<thead><tr>";
    for (const auto& [name, percent] :
         std::initializer_list<std::pair<const char*, int>>{{"日期", 9},
                                                            {"地址", 4},
                                                            {"分组", 8},
                                                            {"读数", 7},
                                                            {"最低 °C", 6},
                                                            {"最高 °C", 6},
                                                            {"平均 °C", 6},
                                                            {"最热的传感器", 20},
                                                            {"24小时最大升温 °C", 7},
                                                            {"位置", 5},
                                                            {"报警", 22}})
        out += "<th width=\"" + std::to_string(percent) + "%\">" + name + "</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (const SummaryRow& r : rows) {
        const bool any = r.count > 0;
        out += r.alarms > 0
                   ? (r.group.empty() ? "<tr class=\"total attention\">" : "<tr class=\"attention\">")
                   : (r.group.empty() ? "<tr class=\"total\">" : "<tr>");
        out += cell(r.date) + cell(std::to_string(r.address), "num") +
               cell(r.group.empty() ? std::string("全部") : r.group) + cell(std::to_string(r.count), "num") +
               cell(any ? hundredthsText(r.min) : "–", "num") +
               cell(any ? hundredthsText(r.max) : "–", "num") +
               cell(any ? hundredthsText(int(std::lround(r.mean))) : "–", "num") +
               cell(joined(r.hottest, "，")) + cell(hundredthsText(r.rise), "num") + cell(r.riseAt) +
               (r.alarms ? cell(std::to_string(r.alarms) + "：" + r.alarmText, "bad") : cell("")) + "</tr>\n";
    }
    return out + "</tbody></table>\n</body>\n</html>\n";
}

} // namespace kv
