#pragma once
// The CSV form of readings, shared by `kv7200 read -f csv` and the window's
// recorder so one script reads both: one line per sensor,
// time,address,channel,position,value,raw.
#include "acquisition/Reading.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv
{

inline constexpr const char* kReadingCsvHeader = "time,address,channel,position,value,raw\n";

// The lines of one channel reading, each ending in '\n'. `time` is the
// reading's time as text (ISO 8601 with milliseconds and the local offset).
[[nodiscard]] std::string readingCsvRows(const std::string& time, int address, int channel, int start,
                                         const std::vector<std::uint16_t>& raw);

// The lines of a channel that gave no reading: one per position, the reason
// in the value column (无应答, CRC错误, ...) and the raw column empty, so no
// reader takes them for temperatures. `status` is a verdict key (no_reply, crc, ...),
// or port_lost (端口断开) when the port went away during the reading.
[[nodiscard]] std::string failedCsvRows(const std::string& time, int address, int channel, int start,
                                        int count, std::string_view status);
// The value column's word for a verdict key: the traffic log's verdict text
// ("异常" without its code); an unknown key stays as it is.
[[nodiscard]] std::string failureWord(std::string_view status);

struct CsvReadingRow {
    std::string time;
    std::chrono::system_clock::time_point when;
    int address = 0;
    int channel = 0;
    int position = 0;
    std::uint16_t raw = 0;
    SensorValue value;
};

// A row of a channel that gave no reading: the place and the reason.
struct CsvFailedRow {
    std::chrono::system_clock::time_point when;
    int address = 0;
    int channel = 0;
    int position = 0;
};

struct CsvReadResult {
    std::vector<CsvReadingRow> rows;
    std::size_t skipped = 0;            // lines that are not whole rows (a cut last line among them)
    std::size_t failed = 0;             // rows of a channel that gave no reading (failedCsvRows)
    std::vector<CsvFailedRow> failures; // those rows, so a chart can break its lines there
};

// One row as the stream reads it: the time's text lives only during the call.
struct CsvRowView {
    std::string_view time;
    std::chrono::system_clock::time_point when;
    int address = 0;
    int channel = 0;
    int position = 0;
    std::uint16_t raw = 0;
};

// Where a stream hands its rows one at a time, so a long recording is read
// without a row object per line (the daily summary).
class CsvRowSink
{
  public:
    virtual ~CsvRowSink() = default;
    virtual void reading(const CsvRowView& row) = 0;
    virtual void failure(const CsvFailedRow& row) = 0;
    virtual void skipped() = 0;
};

// Reads the text of a readings CSV. The header is optional; a line that is
// not a whole row (a line cut by a crash, a value that does not match its
// raw word, a time that is not ISO 8601) is skipped and counted. A row that
// marks a channel without a reading is counted apart and gives no row.
[[nodiscard]] CsvReadResult readReadingCsv(std::string_view text);

// The same, for a file read piece by piece as it grows (a recording in
// progress): only whole lines are read, the rest of a line waits for the
// next piece. A line longer than any row can be is skipped whole without
// being kept.
class ReadingCsvStream
{
  public:
    static constexpr std::size_t kMaxLine = 512;

    ReadingCsvStream() = default;
    // A stream that starts inside a file (after its first line): no header or byte-order mark there.
    explicit ReadingCsvStream(bool atFileStart) : m_first(atFileStart) {}

    [[nodiscard]] CsvReadResult feed(std::string_view bytes);
    // No more input: an unfinished last line counts as skipped.
    [[nodiscard]] CsvReadResult finish();
    // The same, each row handed to `sink` as it is read.
    void feed(std::string_view bytes, CsvRowSink& sink);
    void finish(CsvRowSink& sink);
    // Bytes of an unfinished line held for the next piece.
    [[nodiscard]] std::size_t pending() const { return m_partial.size(); }
    // The first line was the header: a file of readings, if none yet.
    [[nodiscard]] bool sawHeader() const { return m_header; }

  private:
    void line(std::string_view line, CsvRowSink& sink);
    std::string m_partial;
    // Rows of one reading share their time: its text and instant, read once.
    std::string m_timeText;
    std::chrono::system_clock::time_point m_time;
    bool m_first = true;
    bool m_overlong = false; // inside a line already too long
    bool m_header = false;
};

// "2026-12-13T10:04:05.123+01:00" (also "Z", and without milliseconds).
[[nodiscard]] std::optional<std::chrono::system_clock::time_point> parseIsoTime(std::string_view text);

} // namespace kv
