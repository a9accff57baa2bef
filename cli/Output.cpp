#include "Output.h"

#include "PlantSinks.h"
#include "RoundWriter.h"
#include "WholeWrite.h"

#include "acquisition/Decode.h"
#include "acquisition/ReadingCsv.h"
#include "modbus/Hex.h"

#include <algorithm>
#include <map>
#include <utility>

namespace kvcli
{

namespace
{

std::string valueText(std::uint16_t raw)
{
    return kv::temperatureText(kv::decodeRaw(raw));
}

// One line per register: time,address,channel,position,value,raw.
class CsvSink final : public ReadingSink
{
  public:
    CsvSink(RoundWriter& out, std::string lead, bool withHeader) : m_out(out), m_pending(std::move(lead))
    {
        if (withHeader)
            m_pending += kv::kReadingCsvHeader;
    }
    void add(const ChannelReading& r) override
    {
        m_pending += kv::readingCsvRows(r.timeText, r.address, r.channel, r.start, r.raw);
    }
    // A channel without a reading: its rows carry the reason and no raw word.
    void failed(const ChannelFailure& f) override
    {
        m_pending += kv::failedCsvRows(f.timeText, f.address, f.channel, f.start, f.count, f.status);
    }
    void endRound() override { m_out.put(std::exchange(m_pending, {})); }

  private:
    RoundWriter& m_out;
    std::string m_pending;
};

// One object per channel reading. A temperature is a JSON number written as
// the window shows it ("25.10"); a status word is a string.
class JsonSink final : public ReadingSink
{
  public:
    JsonSink(RoundWriter& out, std::string lead) : m_out(out), m_pending(std::move(lead)) {}
    void add(const ChannelReading& r) override
    {
        std::string values;
        std::string raws;
        for (std::uint16_t raw : r.raw) {
            const int decoded = kv::decodeRaw(raw);
            const std::string text = kv::temperatureText(decoded);
            if (!values.empty()) {
                values += ',';
                raws += ',';
            }
            const bool status = decoded == kv::kNotWired || decoded == kv::kNotRecognised;
            values += status ? '"' + text + '"' : text;
            raws += std::to_string(raw);
        }
        m_pending += std::string("{\"time\":\"") + r.timeText +
                     "\",\"address\":" + std::to_string(r.address) +
                     ",\"channel\":" + std::to_string(r.channel) + ",\"start\":" + std::to_string(r.start) +
                     ",\"values\":[" + values + "],\"raw\":[" + raws + "]}\n";
    }
    void endRound() override { m_out.put(std::exchange(m_pending, {})); }
    // A channel that failed: its object names why instead of values.
    void failed(const ChannelFailure& f) override
    {
        m_pending += "{\"time\":\"" + f.timeText + "\",\"address\":" + std::to_string(f.address) +
                     ",\"channel\":" + std::to_string(f.channel) + ",\"start\":" + std::to_string(f.start) +
                     ",\"error\":\"" + f.status + "\"}\n";
    }

  private:
    RoundWriter& m_out;
    std::string m_pending;
};

// Per round: a line with the time and address, then positions down and
// channels across, as the window's groups stand side by side.
class TableSink final : public ReadingSink
{
  public:
    TableSink(RoundWriter& out, std::string lead) : m_out(out), m_text(std::move(lead)) {}
    void add(const ChannelReading& r) override
    {
        column(r.timeText, r.address, r.channel, r.start).raw = r.raw;
    }
    // A channel without a reading: the reason in each of its cells.
    void failed(const ChannelFailure& f) override
    {
        Column& c = column(f.timeText, f.address, f.channel, f.start);
        c.raw.assign(std::size_t(std::max(0, f.count)), 0);
        c.failure = kv::failureWord(f.status);
    }
    void endRound() override
    {
        writeTable();
        m_out.put(std::exchange(m_text, {}));
    }

  private:
    struct Column {
        std::string time;
        int address = 0;
        int channel = 0;
        int start = 0;
        std::vector<std::uint16_t> raw;
        std::string failure; // set: the channel gave no reading, this fills its cells
    };

    Column& column(const std::string& time, int address, int channel, int start)
    {
        // Several modules on the line: one table per module.
        if (!m_round.empty() && m_round.front().address != address)
            writeTable();
        m_round.push_back({time, address, channel, start, {}, {}});
        return m_round.back();
    }

    void writeTable()
    {
        if (m_round.empty())
            return;
        constexpr int kPosWidth = 4;
        int valueWidth = 9; // "-255.35" and "未接线" with room between
        for (const auto& r : m_round)
            valueWidth = std::max(valueWidth, displayWidth(r.failure) + 2); // "功能码不符" too
        std::string text;
        if (m_rounds++ > 0)
            text += '\n';
        text += m_round.front().time + "  address " + std::to_string(m_round.front().address) + '\n';
        text += padLeft("pos", kPosWidth);
        for (const auto& r : m_round)
            text += padLeft("ch" + std::to_string(r.channel), valueWidth);
        text += '\n';

        // Rows by position; a channel whose reply was shorter leaves its cell empty.
        std::map<int, std::vector<std::string>> rows;
        for (std::size_t c = 0; c < m_round.size(); ++c) {
            const auto& r = m_round[c];
            for (std::size_t k = 0; k < r.raw.size(); ++k) {
                auto& row = rows[r.start + static_cast<int>(k)];
                row.resize(m_round.size());
                row[c] = r.failure.empty() ? valueText(r.raw[k]) : r.failure;
            }
        }
        for (auto& [pos, cells] : rows) {
            cells.resize(m_round.size());
            text += padLeft(std::to_string(pos), kPosWidth);
            for (const auto& cell : cells)
                text += padLeft(cell, valueWidth);
            text += '\n';
        }
        m_text += text;
        m_round.clear();
    }

    RoundWriter& m_out;
    std::string m_text; // this round's tables
    std::vector<Column> m_round;
    int m_rounds = 0;
};

} // namespace

std::unique_ptr<ReadingSink> makeSink(Format format, RoundWriter& out, bool withHeader, const kv::Tags& tags)
{
    // A run killed in the middle of a line: ours start on the next one.
    std::string lead = endsInCutLine(stdout) ? "\n" : "";
    switch (format) {
    case Format::Csv:
        return std::make_unique<CsvSink>(out, std::move(lead), withHeader);
    case Format::Json:
        return std::make_unique<JsonSink>(out, std::move(lead));
    case Format::Influx:
        return makeInfluxSink(out, std::move(lead), tags);
    case Format::None:
        return std::make_unique<FanOut>();
    case Format::Table:
        break;
    }
    return std::make_unique<TableSink>(out, std::move(lead));
}

int displayWidth(const std::string& utf8)
{
    int width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::size_t len = 1;
        char32_t cp = c;
        if (c >= 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else if (c >= 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xC0) {
            len = 2;
            cp = c & 0x1F;
        }
        for (std::size_t j = 1; j < len && i + j < utf8.size(); ++j)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + j]) & 0x3F);
        i += len;
        // CJK, full-width forms and Hangul take two cells.
        const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                          (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                          (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

std::string padLeft(const std::string& utf8, int width)
{
    return std::string(static_cast<std::size_t>(std::max(0, width - displayWidth(utf8))), ' ') + utf8;
}

} // namespace kvcli
