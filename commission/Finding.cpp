#include "commission/Finding.h"

#include "acquisition/Decode.h"
#include "sensors/SnFormat.h"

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
           ",\"detail\":" + jsonQuoted(f.detail) + '}';
}

} // namespace kv
