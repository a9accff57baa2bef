#pragma once
// The command line's side of commissioning: reading what the check needs
// over the careful master, and the findings and the comparison as text.
#include "Master.h"
#include "Options.h"

#include "commission/Check.h"
#include "commission/SnDiff.h"

#include <optional>
#include <string>
#include <vector>

namespace kvcli
{

struct SurveyEnd {
    bool complete = true;
    std::string why; // "interrupted", or the lost port's text
    bool interrupted = false;
};

// Every round's readings of every channel, then each channel's table. A
// channel that does not answer is part of the survey (a no_reply finding);
// only a lost port or an interrupt cut it short.
[[nodiscard]] kv::ModuleSurvey surveyModule(Master& master, const SurveyOptions& o, SurveyEnd& end);

// Positions 1..count of a channel's table as bytes; the exchange on failure.
[[nodiscard]] std::optional<std::vector<kv::SerialNumber>>
readTableBytes(Master& master, int address, int channel, int count, Exchange& ex);

// The findings as a table (a header, one line each) and the verdict sentence.
[[nodiscard]] std::string findingsTable(const std::vector<kv::Finding>& findings, int sensors);
// The comparison: the positions that differ or are marked (all with `all`), then the counts.
[[nodiscard]] std::string diffTable(const kv::SnDiff& diff, bool all);

// "2026-12-14 10:04:05"
[[nodiscard]] std::string localTimeText(std::chrono::system_clock::time_point t, bool seconds = true);

} // namespace kvcli
