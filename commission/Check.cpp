#include "commission/Check.h"

#include "acquisition/Decode.h"
#include "acquisition/ReadingCsv.h"
#include "common/NumText.h"
#include "common/NumberList.h"
#include "modbus/Hex.h"
#include "sensors/SnFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

namespace kv
{

namespace
{

std::string roundsText(int some, int all)
{
    return std::to_string(all) + "轮中" + std::to_string(some) + "轮";
}

// The registers of one position over the rounds that read it, in round order.
std::vector<std::uint16_t> registersAt(const ChannelSurvey& ch, int position)
{
    std::vector<std::uint16_t> out;
    for (const ChannelRound& r : ch.rounds)
        if (r.ok() && r.raw.size() >= std::size_t(position))
            out.push_back(r.raw[std::size_t(position - 1)]);
    return out;
}

// First to last of the rounds that read a position; 0 without two of them or their times.
std::chrono::milliseconds spanAt(const ChannelSurvey& ch, int position)
{
    std::optional<std::chrono::system_clock::time_point> first, last;
    for (const ChannelRound& r : ch.rounds) {
        if (!r.ok() || r.raw.size() < std::size_t(position) ||
            r.at == std::chrono::system_clock::time_point{})
            continue;
        if (!first)
            first = r.at;
        last = r.at;
    }
    if (!first || *last <= *first)
        return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(*last - *first);
}

bool isTemperature(int decoded)
{
    return decoded != kNotWired && decoded != kNotRecognised;
}

} // namespace

std::optional<int> parseLimit(std::string_view text)
{
    const auto v = parseNumber(text);
    if (!v || std::fabs(*v) > 400.0)
        return std::nullopt;
    const double hundredths = *v * 100.0;
    const double whole = std::round(hundredths);
    if (std::fabs(hundredths - whole) > 1e-6)
        return std::nullopt;
    return int(whole);
}

std::optional<std::vector<int>> parseChannelList(std::string_view text)
{
    NumberListRead r = parseNumberList(text, 1, 10);
    if (!r.ok())
        return std::nullopt;
    return std::move(r.values);
}

bool isEmptySerial(const SerialNumber& sn)
{
    return std::all_of(sn.begin(), sn.end(), [](std::uint8_t b) { return b == 0x00; }) ||
           std::all_of(sn.begin(), sn.end(), [](std::uint8_t b) { return b == 0xFF; });
}

bool serialCrcOk(const SerialNumber& sn)
{
    return oneWireCrc8(ByteView(sn.data(), 7)) == sn[7];
}

std::string placeText(int channel, int position)
{
    return "通道" + std::to_string(channel) + "位置" + std::to_string(position);
}

std::vector<Finding> checkModule(const ModuleSurvey& survey, const CheckLimits& limits,
                                 const SensorNames& names)
{
    // Where each stored number stands, over the whole module.
    std::map<SerialNumber, std::vector<std::pair<int, int>>> where;
    for (const ChannelSurvey& ch : survey.channels) {
        if (!ch.table)
            continue;
        const int n = std::min<int>(survey.count, int(ch.table->size()));
        for (int p = 1; p <= n; ++p)
            if (const SerialNumber& sn = (*ch.table)[std::size_t(p - 1)]; !isEmptySerial(sn))
                where[sn].emplace_back(ch.channel, p);
    }

    std::vector<Finding> out;
    for (const ChannelSurvey& ch : survey.channels) {
        const auto entryAt = [&](int p) -> std::optional<SerialNumber> {
            if (ch.table && p >= 1 && std::size_t(p) <= ch.table->size())
                return (*ch.table)[std::size_t(p - 1)];
            return std::nullopt;
        };
        const auto add = [&](int p, FindingKind kind, std::optional<std::uint16_t> raw, std::string detail) {
            Finding f;
            f.address = survey.address;
            f.channel = ch.channel;
            f.position = p;
            f.name = p > 0 ? names.name(ch.channel, p) : std::string();
            f.kind = kind;
            f.raw = raw;
            f.serial = entryAt(p);
            f.detail = std::move(detail);
            out.push_back(std::move(f));
        };

        // The channel itself: what did not answer.
        const int total = int(ch.rounds.size());
        int failed = 0;
        std::string firstFailure;
        for (const ChannelRound& r : ch.rounds) {
            if (!r.ok()) {
                if (failed++ == 0)
                    firstFailure = r.failure;
            }
        }
        std::string why;
        if (failed > 0) {
            why = "读数：" + failureWord(firstFailure);
            if (failed < total)
                why += "（" + roundsText(failed, total) + "）";
        }
        if (!ch.table) {
            if (!why.empty())
                why += "；";
            why += "序列号表：" + failureWord(ch.tableFailure.empty() ? "no_reply" : ch.tableFailure);
        }
        if (!why.empty())
            add(0, FindingKind::NoReply, std::nullopt, why);

        for (int p = 1; p <= survey.count; ++p) {
            const std::vector<std::uint16_t> regs = registersAt(ch, p);
            const std::optional<std::uint16_t> last =
                regs.empty() ? std::nullopt : std::optional(regs.back());
            const int read = int(regs.size());
            const auto countOf = [&](auto pred) {
                return int(std::count_if(regs.begin(), regs.end(),
                                         [&](std::uint16_t r) { return pred(decodeRaw(r)); }));
            };
            const auto some = [&](int k) { return k < read ? roundsText(k, read) : std::string(); };

            const int notWired = countOf([](int d) { return d == kNotWired; });
            if (notWired > 0)
                add(p, FindingKind::NotWired, std::uint16_t(0xBAD2), some(notWired));
            const int notRecognised = countOf([](int d) { return d == kNotRecognised; });
            if (notRecognised > 0)
                add(p, FindingKind::NotRecognised, std::uint16_t(0xB492), some(notRecognised));
            const int powerOn = countOf([](int d) { return d == kPowerOnHundredths; });
            if (powerOn > 0)
                add(p, FindingKind::PowerOnValue, std::uint16_t(kPowerOnHundredths), some(powerOn));

            // The value furthest outside the limits.
            std::optional<std::uint16_t> worst;
            int worstBy = 0;
            for (std::uint16_t r : regs) {
                const int d = decodeRaw(r);
                if (!isTemperature(d) || d == kPowerOnHundredths)
                    continue;
                const int by = d < limits.minHundredths   ? limits.minHundredths - d
                               : d > limits.maxHundredths ? d - limits.maxHundredths
                                                          : 0;
                if (by > worstBy) {
                    worstBy = by;
                    worst = r;
                }
            }
            if (worst)
                add(p, FindingKind::OutOfRange, worst,
                    "范围" + hundredthsText(limits.minHundredths) + "至" +
                        hundredthsText(limits.maxHundredths));

            // Unchanged over a short look means nothing: a sound sensor holds its value for minutes.
            if (read >= 2 && limits.stuckSpan.count() > 0 && spanAt(ch, p) >= limits.stuckSpan &&
                std::all_of(regs.begin(), regs.end(), [&](std::uint16_t r) { return r == regs[0]; })) {
                const int d = decodeRaw(regs[0]);
                if (isTemperature(d) && d != kPowerOnHundredths)
                    add(p, FindingKind::Stuck, regs[0],
                        std::to_string(read) + "轮相同（" + durationText(spanAt(ch, p)) + "）");
            }

            const auto entry = entryAt(p);
            if (!entry)
                continue;
            if (isEmptySerial(*entry)) {
                // A position that reads something but has no number: the module cannot know its sensor.
                if (read > notWired)
                    add(p, FindingKind::EmptySerial, last, {});
                continue;
            }
            const auto& places = where[*entry];
            if (places.size() > 1) {
                std::string others;
                for (const auto& [c, q] : places) {
                    if (c == ch.channel && q == p)
                        continue;
                    if (!others.empty())
                        others += "、";
                    others += placeText(c, q);
                }
                add(p, FindingKind::DuplicateSerial, last, "也在" + others);
            }
            if (!serialCrcOk(*entry))
                add(p, FindingKind::BadSerialCrc, last,
                    "校验字节应为" + FormatHex(oneWireCrc8(ByteView(entry->data(), 7))));
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) {
        if (a.channel != b.channel)
            return a.channel < b.channel;
        if (a.position != b.position)
            return a.position < b.position;
        return int(a.kind) < int(b.kind);
    });
    return out;
}

std::string durationText(std::chrono::milliseconds span)
{
    const long long s = span.count() / 1000;
    if (s < 10 && span.count() % 1000 != 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", double(span.count()) / 1000.0);
        return std::string(buf) + "秒";
    }
    if (s < 60)
        return std::to_string(s) + "秒";
    const long long minutes = s / 60;
    if (minutes < 60)
        return std::to_string(minutes) + "分钟";
    const long long rest = minutes % 60;
    return std::to_string(minutes / 60) + "小时" + (rest ? std::to_string(rest) + "分钟" : std::string());
}

std::chrono::milliseconds observationSpan(const ModuleSurvey& survey)
{
    std::optional<std::chrono::system_clock::time_point> first, last;
    for (const ChannelSurvey& ch : survey.channels)
        for (const ChannelRound& r : ch.rounds) {
            if (!r.ok() || r.at == std::chrono::system_clock::time_point{})
                continue;
            if (!first || r.at < *first)
                first = r.at;
            if (!last || r.at > *last)
                last = r.at;
        }
    if (!first || *last <= *first)
        return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(*last - *first);
}

CheckScope checkScope(const ModuleSurvey& survey, const CheckLimits& limits)
{
    CheckScope scope;
    scope.span = observationSpan(survey);
    int rounds = 0;
    for (const ChannelSurvey& ch : survey.channels)
        rounds = std::max(rounds, int(ch.rounds.size()));
    const std::string stuck = std::string("“") + std::string(findingWord(FindingKind::Stuck)) + "”";
    const std::string need = durationText(limits.stuckSpan);
    if (limits.stuckSpan.count() <= 0) {
        scope.text = "未检查" + stuck + "（已关闭）。";
        return scope;
    }
    if (rounds < 2) {
        scope.text = "只读了1轮，未检查" + stuck + "（需至少" + need + "的多轮读数）。";
        return scope;
    }
    const std::string watched =
        "观察时长" + durationText(scope.span) + "（" + std::to_string(rounds) + "轮）";
    scope.stuckTested = scope.span >= limits.stuckSpan;
    scope.text = scope.stuckTested ? watched + "：已检查" + stuck + "（" + need + "以上不变）。"
                                   : watched + "，不足" + need + "：未检查" + stuck + "。";
    return scope;
}

PositionStats positionStats(const ChannelSurvey& channel, int position)
{
    PositionStats s;
    const std::vector<std::uint16_t> regs = registersAt(channel, position);
    s.rounds = int(regs.size());
    if (!regs.empty())
        s.last = regs.back();
    long long sum = 0;
    for (std::uint16_t r : regs) {
        const int d = decodeRaw(r);
        if (!isTemperature(d))
            continue;
        if (s.values == 0 || d < s.min)
            s.min = d;
        if (s.values == 0 || d > s.max)
            s.max = d;
        sum += d;
        ++s.values;
    }
    if (s.values > 0)
        s.mean = double(sum) / s.values;
    return s;
}

} // namespace kv
