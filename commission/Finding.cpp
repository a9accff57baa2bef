#include "commission/Finding.h"

#include "acquisition/Decode.h"
#include "common/NumText.h"
#include "sensors/SnFormat.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kv
{

namespace
{

struct KindText {
    FindingKind kind;
    std::string_view key;
    std::string_view word;
};

constexpr std::array<KindText, kFindingKinds> kKinds{{
    {FindingKind::NoReply, "no_reply", "无应答"},
    {FindingKind::NotWired, "not_wired", "未接线"},
    {FindingKind::NotRecognised, "not_recognised", "未识别"},
    {FindingKind::PowerOnValue, "power_on_value", "上电默认值"},
    {FindingKind::OutOfRange, "out_of_range", "超出范围"},
    {FindingKind::Stuck, "stuck", "数值不变"},
    {FindingKind::DuplicateSerial, "duplicate_serial", "序列号重复"},
    {FindingKind::BadSerialCrc, "bad_serial_crc", "序列号校验错误"},
    {FindingKind::EmptySerial, "empty_serial", "序列号为空"},
}};

const KindText& textOf(FindingKind kind)
{
    return kKinds[std::size_t(kind)];
}

} // namespace

std::string_view findingKey(FindingKind kind)
{
    return textOf(kind).key;
}

std::string_view findingWord(FindingKind kind)
{
    return textOf(kind).word;
}

std::optional<FindingKind> findingKindOf(std::string_view key)
{
    for (const KindText& k : kKinds)
        if (k.key == key)
            return k.kind;
    return std::nullopt;
}

std::string findingValueText(const Finding& f)
{
    if (!f.raw)
        return {};
    return temperatureText(decodeRaw(*f.raw));
}

std::string findingSerialText(const Finding& f)
{
    if (!f.serial)
        return {};
    return snText(*f.serial);
}

std::string jsonQuoted(std::string_view utf8)
{
    std::string out = "\"";
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string findingJson(const Finding& f)
{
    std::string value = "null";
    if (f.raw) {
        const int decoded = decodeRaw(*f.raw);
        const std::string text = temperatureText(decoded);
        value = decoded == kNotWired || decoded == kNotRecognised ? jsonQuoted(text) : text;
    }
    return "{\"address\":" + std::to_string(f.address) + ",\"channel\":" + std::to_string(f.channel) +
           ",\"position\":" + (f.position > 0 ? std::to_string(f.position) : std::string("null")) +
           ",\"name\":" + (f.name.empty() ? std::string("null") : jsonQuoted(f.name)) +
           ",\"kind\":" + jsonQuoted(findingKey(f.kind)) + ",\"value\":" + value +
           ",\"serial\":" + (f.serial ? jsonQuoted(snText(*f.serial)) : std::string("null")) +
           ",\"detail\":" + jsonQuoted(f.detail) +
           ",\"accepted\":" + (f.accepted ? jsonQuoted(f.note) : std::string("null")) + '}';
}

std::optional<Acceptance> parseAcceptance(std::string_view text)
{
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    std::string_view place = text.substr(0, eq);
    std::string note(text.substr(eq + 1));
    while (!note.empty() && (note.front() == ' ' || note.back() == ' '))
        note.erase(note.front() == ' ' ? note.begin() : note.end() - 1);
    if (note.empty() || note.find_first_of("\r\n") != std::string::npos)
        return std::nullopt;
    const auto number = [](std::string_view s, int hi) { return digitsNumber(s, 0, hi, 3); };
    const std::size_t a = place.find(':');
    const std::size_t b = a == std::string_view::npos ? a : place.find(':', a + 1);
    if (b == std::string_view::npos)
        return std::nullopt;
    const auto channel = number(place.substr(0, a), 10);
    const auto position = number(place.substr(a + 1, b - a - 1), 255);
    const auto kind = findingKindOf(place.substr(b + 1));
    if (!channel || *channel < 1 || !position || !kind)
        return std::nullopt;
    return Acceptance{*channel, *position, *kind, note};
}

void applyAcceptances(std::vector<Finding>& findings, const std::vector<Acceptance>& accepted)
{
    for (Finding& f : findings)
        for (const Acceptance& a : accepted)
            if (a.channel == f.channel && a.position == f.position && a.kind == f.kind) {
                f.accepted = true;
                f.note = a.note;
            }
}

int openFindingCount(const std::vector<Finding>& findings)
{
    return int(std::count_if(findings.begin(), findings.end(), [](const Finding& f) { return !f.accepted; }));
}

} // namespace kv
