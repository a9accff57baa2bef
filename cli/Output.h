#pragma once
// The forms of `kv7200 read` output. A round's lines are written with one
// write at its end, so a log that is appended to keeps every whole round
// even when the program is killed; a run appending to a log whose last line
// was cut starts on a new line.
#include "plant/PlantText.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvcli
{

// A channel's reading: the plant outputs' own record, so that no output copies it.
using ChannelReading = kv::PlantReading;

// A channel of a module that gave no usable reply in a round.
using ChannelFailure = kv::PlantFailure;

enum class Format { Table, Csv, Json, Influx, None };

class ReadingSink
{
  public:
    virtual ~ReadingSink() = default;
    virtual void add(const ChannelReading& reading) = 0;
    // A channel that failed this round; the forms without a way to mark it leave it to stderr.
    virtual void failed(const ChannelFailure&) {}
    // Ends a round: writes what is pending and flushes.
    virtual void endRound() = 0;
};

class RoundWriter;

// `withHeader`: whether the CSV form starts with its header line. Each round's
// text goes to `out` at its end, whole. `tags` (--tag) go on every line protocol line.
[[nodiscard]] std::unique_ptr<ReadingSink> makeSink(Format format, RoundWriter& out, bool withHeader,
                                                    const kv::Tags& tags = {});

// Columns a text takes on a terminal: CJK characters count two.
[[nodiscard]] int displayWidth(const std::string& utf8);
// The text right-aligned in `width` columns.
[[nodiscard]] std::string padLeft(const std::string& utf8, int width);

} // namespace kvcli
