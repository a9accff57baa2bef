#pragma once
// The module at a glance: the newest word of every sensor of every channel
// seen, what became of each channel's last attempt, the colour scale and
// where each cell sits on the page. Plain C++ so it is tested (and timed)
// without a window; the page draws what this says.
#include "acquisition/Reading.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kv
{

// What a cell shows besides its colour.
enum class CellLook : std::uint8_t {
    Empty,         // never read
    Value,         // a live temperature
    NotWired,      // 未接线
    NotRecognised, // 未识别
    Failed,        // the last attempt at it failed; the value before stays for the hover
    Stale,         // read, but too long ago or the port went away since
};

struct HeatCell {
    std::uint16_t raw = 0;   // the module's word, meaningful when read
    bool read = false;       // a word has been taken
    bool failed = false;     // the last attempt at this position failed
    std::int64_t timeMs = 0; // when the word was taken
    std::int64_t failedMs = 0;
};

struct HeatColumn {
    int address = 0; // 0 until a reading names the module (configured channels wait for it)
    int channel = 0;
    std::vector<HeatCell> cells; // position 1 first
    std::int64_t lastMs = 0;     // the channel's newest sound reading
    std::int64_t stepMs = 0;     // the step between its last two readings (0: not known)
    std::string failure;         // verdict key of the last failed attempt (no_reply, crc, ...)
    bool portLost = false;       // the port went away after the last sound reading
};

struct HeatRange {
    double lo = 0;
    double hi = 1;
};

// A value's place on the colour scale of 256 steps, blue (cold) to red (hot).
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};
[[nodiscard]] Rgb heatColour(double fraction);

class HeatMap
{
  public:
    // Values older than this many steps of the channel's own rhythm look
    // stale, and never before kMinStaleMs.
    static constexpr int kStaleSteps = 3;
    static constexpr std::int64_t kMinStaleMs = 10'000;
    // Positions a reading can name: start and count are one byte each.
    static constexpr int kMaxPositions = 510;
    static constexpr int kMaxColumns = 64;

    // The configured channels and positions, shown empty until read. The
    // columns a reading brought stay.
    void configure(int channels, int positions);
    void clear();

    // False when nothing shown changed (a channel beyond kMaxColumns).
    bool add(const ChannelReading& reading);
    bool fail(const ChannelFailure& failure);
    // Every value shown is no longer live.
    void portLost();

    [[nodiscard]] const std::vector<HeatColumn>& columns() const { return m_columns; }
    [[nodiscard]] int positions() const { return m_positions; }
    [[nodiscard]] int columnOf(int address, int channel) const;
    [[nodiscard]] bool manyAddresses() const;

    [[nodiscard]] CellLook look(int column, int position, std::int64_t nowMs) const;
    [[nodiscard]] const HeatCell* cell(int column, int position) const;
    // When the values of a column stop being live.
    [[nodiscard]] std::int64_t staleAfterMs(const HeatColumn& c) const;

    // The range the scale spans: fixed, or from the values shown (without
    // the extreme 1 % at either end) rounded out to round numbers (a span of
    // at least 1 degree).
    void setFixedRange(std::optional<HeatRange> range) { m_fixed = range; }
    [[nodiscard]] std::optional<HeatRange> fixedRange() const { return m_fixed; }
    [[nodiscard]] HeatRange range() const;
    // 0..255 on the scale for a value in hundredths.
    [[nodiscard]] int scaleIndex(int hundredths, const HeatRange& range) const;

  private:
    HeatColumn& columnFor(int address, int channel, bool& added);
    void growPositions(int positions);

    std::vector<HeatColumn> m_columns; // by address, then channel
    int m_positions = 0;
    std::optional<HeatRange> m_fixed;
};

// Where cells sit: channels across, positions down. A channel whose
// positions do not fit the height at a readable cell height is folded into
// bands side by side (1-40, 41-80, ...), so 10 x 160 fits the page's width
// and height without scrolling; only a picture taller than that even at the
// smallest cells scrolls, and only down.
struct HeatLayout {
    int columns = 0;
    int positions = 0;
    int bands = 1;
    int rowsPerBand = 0;
    int cellW = 0, cellH = 0;
    int left = 0, top = 0; // the first cell's corner
    int bandGap = 1, channelGap = 6;
    int width = 0, height = 0; // what the cells and their labels take

    static constexpr int kMinCellH = 12, kMaxCellH = 24, kMinCellW = 12, kMaxCellW = 160;

    [[nodiscard]] int channelWidth() const { return bands * cellW + (bands - 1) * bandGap; }
    [[nodiscard]] int columnLeft(int column) const { return left + column * (channelWidth() + channelGap); }
    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
    };
    // Position 1 first.
    [[nodiscard]] Rect cellRect(int column, int position) const;
    [[nodiscard]] std::optional<std::pair<int, int>> cellAt(int x, int y) const; // column, position
};

// The layout for an area of width x height (labels left of and above the
// cells take labelW and headerH).
[[nodiscard]] HeatLayout heatLayout(int columns, int positions, int width, int height, int labelW,
                                    int headerH);

} // namespace kv
