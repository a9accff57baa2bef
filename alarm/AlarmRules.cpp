#include "alarm/AlarmRules.h"

#include "acquisition/Decode.h"
#include "common/CsvRows.h"
#include "common/NumText.h"
#include "common/Utf8.h"
#include "common/Utf8Bom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace kv
{

namespace
{

enum class Col { Id, Scope, Target, Kind, Level, Threshold, Hysteresis, Hold, Window, Name };
constexpr std::array<const char*, 10> kColNames{"id",        "scope",      "target", "kind",   "level",
                                                "threshold", "hysteresis", "hold",   "window", "name"};

struct KindName {
    AlarmKind kind;
    const char* key;
};
constexpr std::array<KindName, 11> kKinds{{{AlarmKind::Above, "above"},
                                           {AlarmKind::Below, "below"},
                                           {AlarmKind::RisePerHour, "rise_per_hour"},
                                           {AlarmKind::RisePerDay, "rise_per_day"},
                                           {AlarmKind::HotSpot, "hot_spot"},
                                           {AlarmKind::Failure, "failure"},
                                           {AlarmKind::NotWired, "not_wired"},
                                           {AlarmKind::NotRecognised, "not_recognised"},
                                           {AlarmKind::PowerOn, "power_on"},
                                           {AlarmKind::NoReply, "no_reply"},
                                           {AlarmKind::Stale, "stale"}}};

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Degrees with at most two decimals, |v| <= 1000, as hundredths.
std::optional<int> hundredths(std::string_view s)
{
    if (s.size() > 16)
        return std::nullopt;
    const std::size_t dot = s.find('.');
    if (dot != std::string_view::npos && s.size() - dot - 1 > 2)
        return std::nullopt;
    const auto v = parseNumber(s);
    if (!v || std::fabs(*v) > 1000)
        return std::nullopt;
    return int(std::lround(*v * 100));
}

// "30s", "10min", "6h", "1d" (also 秒, 分钟, 小时, 天).
std::optional<std::chrono::seconds> duration(std::string_view s)
{
    struct Unit {
        const char* text;
        long long seconds;
    };
    static constexpr std::array<Unit, 8> units{{{"s", 1},
                                                {"秒", 1},
                                                {"min", 60},
                                                {"分钟", 60},
                                                {"h", 3600},
                                                {"小时", 3600},
                                                {"d", 86400},
                                                {"天", 86400}}};
    const std::string lower = lowerAscii(s);
    for (const Unit& u : units) {
        const std::string_view unit(u.text);
        if (lower.size() <= unit.size() || lower.compare(lower.size() - unit.size(), unit.size(), unit) != 0)
            continue;
        const std::string_view number =
            kv::blankTrimmed(std::string_view(lower).substr(0, lower.size() - unit.size()));
        const auto n = digitsNumber(number, 1, 999999, 6);
        if (!n)
            return std::nullopt;
        return std::chrono::seconds(*n * u.seconds);
    }
    return std::nullopt;
}

bool validId(std::string_view id)
{
    if (id.empty() || id.size() > 32)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

bool isText(std::string_view s)
{
    if (utf8End(s) != s.size() || s.size() > 255)
        return false;
    return std::none_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; });
}

AlarmRulesRead failed(std::string error, int line)
{
    AlarmRulesRead r;
    r.error = std::move(error);
    r.errorLine = line;
    return r;
}

std::string durationText(std::chrono::seconds s)
{
    const long long n = s.count();
    if (n % 86400 == 0)
        return std::to_string(n / 86400) + "d";
    if (n % 3600 == 0)
        return std::to_string(n / 3600) + "h";
    if (n % 60 == 0)
        return std::to_string(n / 60) + "min";
    return std::to_string(n) + "s";
}

// One row against the header's columns; an error without the line.
std::string ruleOf(const std::vector<std::optional<std::string>>& v, AlarmRule& r)
{
    auto at = [&](Col c) -> const std::string& {
        static const std::string none;
        const auto& f = v[std::size_t(c)];
        return f ? *f : none;
    };
    r.id = at(Col::Id);
    if (!validId(r.id))
        return "编号“" + r.id + "”应为1到32个字母、数字、_或-";
    r.name = at(Col::Name);
    if (!isText(r.name))
        return "名称不是一行UTF-8文本（255字节以内）";

    const std::string scope = lowerAscii(at(Col::Scope));
    const std::string& target = at(Col::Target);
    if (scope == "all" || scope == "全部") {
        r.scope = AlarmScope::All;
        if (!target.empty())
            return "范围“全部”不需要对象";
    } else if (scope == "channel" || scope == "通道") {
        r.scope = AlarmScope::Channel;
        const auto ch = digitsNumber(target, 1, 10, 2);
        if (!ch)
            return "通道“" + target + "”不是1到10的整数";
        r.channel = *ch;
    } else if (scope == "group" || scope == "分组") {
        r.scope = AlarmScope::Group;
        if (target.empty() || !isText(target))
            return "范围“分组”应给出分组名称";
        r.group = target;
    } else if (scope == "sensor" || scope == "传感器") {
        r.scope = AlarmScope::Sensor;
        const std::size_t dash = target.find('-');
        const auto ch = dash == std::string::npos
                            ? std::nullopt
                            : digitsNumber(kv::blankTrimmed(target.substr(0, dash)), 1, 10, 2);
        const auto pos = dash == std::string::npos
                             ? std::nullopt
                             : digitsNumber(kv::blankTrimmed(target.substr(dash + 1)), 1, 160, 3);
        if (!ch || !pos)
            return "传感器“" + target + "”应写作“通道-位置”（如3-12）";
        r.channel = *ch;
        r.position = *pos;
    } else {
        return "范围“" + at(Col::Scope) + "”应为all、channel、group或sensor";
    }

    const std::string kind = lowerAscii(at(Col::Kind));
    const auto k =
        std::find_if(kKinds.begin(), kKinds.end(), [&](const KindName& n) { return kind == n.key; });
    if (k == kKinds.end())
        return "类型“" + at(Col::Kind) + "”不是可用的报警类型";
    r.kind = k->kind;
    if (r.kind == AlarmKind::HotSpot && (r.scope == AlarmScope::Sensor))
        return "hot_spot比较分组平均，范围不能是一个传感器";

    const std::string level = lowerAscii(at(Col::Level));
    if (level == "报警" || level == "alarm")
        r.level = AlarmLevel::Alarm;
    else if (level == "预警" || level == "warning")
        r.level = AlarmLevel::Warning;
    else
        return "级别“" + at(Col::Level) + "”应为预警或报警";

    const std::string& threshold = at(Col::Threshold);
    const bool rise = r.kind == AlarmKind::RisePerHour || r.kind == AlarmKind::RisePerDay;
    const bool valued =
        r.kind == AlarmKind::Above || r.kind == AlarmKind::Below || r.kind == AlarmKind::HotSpot || rise;
    if (valued) {
        const auto t = hundredths(threshold);
        if (!t)
            return "阈值“" + threshold + "”不是-1000到1000之间、至多两位小数的数";
        if ((rise || r.kind == AlarmKind::HotSpot) && *t <= 0)
            return "阈值“" + threshold + "”应大于0";
        r.threshold = *t;
    } else if (r.kind == AlarmKind::Stale) {
        const auto t = digitsNumber(threshold, 1, 100000, 6);
        if (!t)
            return "阈值“" + threshold + "”应为1到100000的分钟数";
        r.threshold = *t;
    } else if (!threshold.empty()) {
        return "类型" + std::string(k->key) + "不需要阈值";
    }

    const std::string& hysteresis = at(Col::Hysteresis);
    if (!hysteresis.empty()) {
        if (!valued)
            return "类型" + std::string(k->key) + "不需要回差";
        const auto h = hundredths(hysteresis);
        if (!h || *h < 0)
            return "回差“" + hysteresis + "”应为0到1000之间、至多两位小数的数";
        r.hysteresis = *h;
    }

    const std::string& hold = at(Col::Hold);
    if (!hold.empty()) {
        if (const auto n = digitsNumber(hold, 0, 10000, 5))
            r.holdReadings = *n;
        else if (const auto d = duration(hold); d && *d <= kMaxRiseWindow)
            r.holdFor = *d;
        else
            return "保持“" + hold + "”应为读数次数（如3）或时长（如10min）";
    }

    const std::string& window = at(Col::Window);
    if (rise) {
        const auto w = duration(window);
        if (!w || *w < std::chrono::seconds(60) || *w > kMaxRiseWindow)
            return "窗口“" + window + "”应为1min到7d的时长（如30min、6h、1d）";
        r.window = *w;
    } else if (!window.empty()) {
        return "类型" + std::string(k->key) + "不需要窗口";
    }
    return {};
}

} // namespace

AlarmRulesRead readAlarmRules(std::string_view text)
{
    if (text.size() > kMaxAlarmRulesBytes)
        return failed("报警规则文件太大（超过" + std::to_string(kMaxAlarmRulesBytes >> 10) + " KiB）", 0);
    text = withoutUtf8Bom(text);
    if (const std::size_t bad = utf8End(text); bad != text.size()) {
        int line = 1;
        for (std::size_t i = 0; i < bad; ++i)
            if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
                ++line;
        return failed(csvLineText(line) + "不是UTF-8文本（GBK等编码的文件请另存为UTF-8）", line);
    }
    // The whole file first: a quote that does not close is told before any row's fault.
    std::vector<CsvRow> rows;
    CsvRows reader(text);
    while (auto row = reader.next()) {
        for (std::string& field : row->fields)
            field = std::string(kv::blankTrimmed(field));
        rows.push_back(std::move(*row));
    }
    if (!reader.error().empty())
        return failed(reader.error(), reader.errorLine());

    AlarmRulesRead out;
    std::vector<int> columns; // the Col of each field, by the header
    for (CsvRow& row : rows) {
        auto& f = row.fields;
        if (std::all_of(f.begin(), f.end(), [](const std::string& s) { return s.empty(); }))
            continue;
        if (!f.empty() && !f[0].empty() && f[0][0] == '#')
            continue;
        const std::string at = csvLineText(row.line);
        if (columns.empty()) {
            for (const std::string& field : f) {
                const std::string name = lowerAscii(field);
                const auto c = std::find(kColNames.begin(), kColNames.end(), name);
                if (c == kColNames.end())
                    return failed(at + "表头的“" + field + "”不是报警规则的列（" +
                                      "id,scope,target,kind,level,threshold,hysteresis,hold,window,name）",
                                  row.line);
                const int col = int(c - kColNames.begin());
                if (std::find(columns.begin(), columns.end(), col) != columns.end())
                    return failed(at + "表头的“" + field + "”出现了两次", row.line);
                columns.push_back(col);
            }
            for (Col need : {Col::Id, Col::Scope, Col::Kind, Col::Level})
                if (std::find(columns.begin(), columns.end(), int(need)) == columns.end())
                    return failed(at + "表头应有id、scope、kind和level列", row.line);
            continue;
        }
        while (f.size() > columns.size() && f.back().empty())
            f.pop_back();
        if (f.size() > columns.size())
            return failed(at + "多于表头的" + std::to_string(columns.size()) + "列", row.line);
        if (out.rules.size() >= kMaxAlarmRules)
            return failed(at + "规则多于" + std::to_string(kMaxAlarmRules) + "条", row.line);
        std::vector<std::optional<std::string>> v(kColNames.size());
        for (std::size_t i = 0; i < f.size(); ++i)
            v[std::size_t(columns[i])] = f[i];
        AlarmRule rule;
        rule.line = row.line;
        if (const std::string why = ruleOf(v, rule); !why.empty())
            return failed(at + why, row.line);
        for (const AlarmRule& other : out.rules)
            if (other.id == rule.id)
                return failed(at + "编号“" + rule.id + "”在第" + std::to_string(other.line) + "行已用过",
                              row.line);
        out.rules.push_back(std::move(rule));
    }
    return out;
}

std::string alarmRulesCsv(const std::vector<AlarmRule>& rules)
{
    std::string out(kUtf8Bom);
    out += "id,scope,target,kind,level,threshold,hysteresis,hold,window,name\r\n";
    for (const AlarmRule& r : rules) {
        std::string target;
        if (r.scope == AlarmScope::Channel)
            target = std::to_string(r.channel);
        else if (r.scope == AlarmScope::Group)
            target = r.group;
        else if (r.scope == AlarmScope::Sensor)
            target = std::to_string(r.channel) + '-' + std::to_string(r.position);
        std::string threshold, hysteresis, hold, window;
        if (r.kind == AlarmKind::Stale)
            threshold = std::to_string(r.threshold);
        else if (!isFailureKind(r.kind)) {
            threshold = hundredthsText(r.threshold);
            hysteresis = hundredthsText(r.hysteresis);
        }
        if (r.holdReadings > 0)
            hold = std::to_string(r.holdReadings);
        else if (r.holdFor.count() > 0)
            hold = durationText(r.holdFor);
        if (r.window.count() > 0)
            window = durationText(r.window);
        out += r.id + ',' + alarmScopeKey(r.scope) + ',' + csvField(target) + ',' + alarmKindKey(r.kind) +
               ',' + alarmLevelText(r.level) + ',' + threshold + ',' + hysteresis + ',' + hold + ',' +
               window + ',' + csvField(r.name) + "\r\n";
    }
    return out;
}

std::string alarmRulesFileName(int address)
{
    return "alarms-" + std::to_string(address) + ".csv";
}

const char* alarmKindKey(AlarmKind kind)
{
    for (const KindName& k : kKinds)
        if (k.kind == kind)
            return k.key;
    return "above";
}

const char* alarmScopeKey(AlarmScope scope)
{
    switch (scope) {
    case AlarmScope::Channel:
        return "channel";
    case AlarmScope::Group:
        return "group";
    case AlarmScope::Sensor:
        return "sensor";
    case AlarmScope::All:
        break;
    }
    return "all";
}

const char* alarmLevelText(AlarmLevel level)
{
    return level == AlarmLevel::Warning ? "预警" : "报警";
}

const char* alarmLevelKey(AlarmLevel level)
{
    return level == AlarmLevel::Warning ? "warning" : "alarm";
}

bool isFailureKind(AlarmKind kind)
{
    switch (kind) {
    case AlarmKind::Failure:
    case AlarmKind::NotWired:
    case AlarmKind::NotRecognised:
    case AlarmKind::PowerOn:
    case AlarmKind::NoReply:
    case AlarmKind::Stale:
        return true;
    default:
        return false;
    }
}

std::string alarmRuleText(const AlarmRule& r)
{
    const std::string t = hundredthsText(r.threshold);
    switch (r.kind) {
    case AlarmKind::Above:
        return "高于 " + t + " °C";
    case AlarmKind::Below:
        return "低于 " + t + " °C";
    case AlarmKind::RisePerHour:
        return durationText(r.window) + "内升温快于 " + t + " °C/h";
    case AlarmKind::RisePerDay:
        return durationText(r.window) + "内升温快于 " + t + " °C/d";
    case AlarmKind::HotSpot:
        return "高出分组平均 " + t + " °C";
    case AlarmKind::Failure:
        return "传感器失效";
    case AlarmKind::NotWired:
        return "未接线";
    case AlarmKind::NotRecognised:
        return "未识别";
    case AlarmKind::PowerOn:
        return "85.00（上电默认值）";
    case AlarmKind::NoReply:
        return "无应答";
    case AlarmKind::Stale:
        return "超过 " + std::to_string(r.threshold) + " 分钟无读数";
    }
    return {};
}

} // namespace kv
