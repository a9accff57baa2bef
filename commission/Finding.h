#pragma once
// A sensor that needs attention, as the health check finds it. The window's
// table, the command-line tool's table and JSON and the commissioning report
// are views of one list of these.
#include "modbus/Frames.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv
{

// In the order a place's findings are listed.
enum class FindingKind {
    NoReply,         // no_reply 无应答: a channel that did not answer (its reading or its table)
    NotWired,        // not_wired 未接线
    NotRecognised,   // not_recognised 未识别
    PowerOnValue,    // power_on_value 上电默认值: 85.00, before the sensor's first conversion
    OutOfRange,      // out_of_range 超出范围
    Stuck,           // stuck 数值不变: the same register in every round
    DuplicateSerial, // duplicate_serial 序列号重复: the same number at two places in the module
    BadSerialCrc,    // bad_serial_crc 序列号校验错误
    EmptySerial,     // empty_serial 序列号为空: a wired position without a table entry
};
inline constexpr int kFindingKinds = 9;

// "not_wired", as JSON and scripts know it.
[[nodiscard]] std::string_view findingKey(FindingKind kind);
// "未接线", as people read it.
[[nodiscard]] std::string_view findingWord(FindingKind kind);
[[nodiscard]] std::optional<FindingKind> findingKindOf(std::string_view key);

struct Finding {
    int address = 0;
    int channel = 0;
    int position = 0; // 0: the whole channel (no_reply)
    std::string name; // from the names table; empty when the place has none
    FindingKind kind = FindingKind::NoReply;
    // The register the finding is about: the reading that made it (85.00,
    // the value out of range, the stuck one), otherwise the place's last
    // reading; none when there was no reading.
    std::optional<std::uint16_t> raw;
    std::optional<SerialNumber> serial; // the place's table entry, when the table was read
    // What else a person needs: the other places of a duplicate ("通道2位置7"),
    // what failed for no_reply ("读数：无应答"), rounds for stuck ("3轮相同").
    std::string detail;
    // Accepted by the technician with a note (a known dead sensor, a cable
    // out of the grain): still listed, no longer open.
    bool accepted = false;
    std::string note;

    bool operator==(const Finding&) const = default;
};

// A finding the technician has accepted: the place, the kind, the note.
struct Acceptance {
    int channel = 0;
    int position = 0; // 0: the whole channel
    FindingKind kind = FindingKind::NoReply;
    std::string note;
    bool operator==(const Acceptance&) const = default;
};

// "2:7:stuck=已知坏传感器" (channel:position:kind=note, position 0 for a whole
// channel, the note required); nothing for anything else.
[[nodiscard]] std::optional<Acceptance> parseAcceptance(std::string_view text);
// Marks the findings the acceptances name as accepted, with their notes.
void applyAcceptances(std::vector<Finding>& findings, const std::vector<Acceptance>& accepted);
// The findings not accepted.
[[nodiscard]] int openFindingCount(const std::vector<Finding>& findings);

// "85.00", "-3.10", "未接线", "未识别"; empty without a register.
[[nodiscard]] std::string findingValueText(const Finding& f);
// "28 FF 4A 1B 02 00 00 7C"; empty without a table entry.
[[nodiscard]] std::string findingSerialText(const Finding& f);

// One JSON object on one line (no line end): address, channel, position
// (null for a whole channel), name (null when none), kind (the key), value
// (a number for a temperature, the status word as a string, null when
// none), serial (text or null), detail, accepted (the note, or null when open).
[[nodiscard]] std::string findingJson(const Finding& f);

// A string as a JSON string literal, quotes included.
[[nodiscard]] std::string jsonQuoted(std::string_view utf8);

} // namespace kv
