#include "heatmap/HeatMapData.h"

#include "trend/AxisTicks.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kv
{

namespace
{

std::int64_t msOf(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

} // namespace

Rgb heatColour(double fraction)
{
    // Blue through pale yellow to red (ColorBrewer RdYlBu, reversed): cold
    // and hot read at a glance, and it stays readable to most colour-blind eyes.
    static constexpr Rgb kStops[] = {{49, 54, 149},   {69, 117, 180},  {116, 173, 209}, {171, 217, 233},
                                     {224, 243, 248}, {255, 255, 191}, {254, 224, 144}, {253, 174, 97},
                                     {244, 109, 67},  {215, 48, 39},   {165, 0, 38}};
    constexpr int n = int(std::size(kStops)) - 1;
    if (!(fraction > 0)) // NaN too
        return kStops[0];
    if (fraction >= 1)
        return kStops[n];
    const double at = fraction * n;
    const int i = int(at);
    const double f = at - i;
    const auto mix = [f](std::uint8_t a, std::uint8_t b) {
        return std::uint8_t(std::lround(a + (b - a) * f));
    };
    return {mix(kStops[i].r, kStops[i + 1].r), mix(kStops[i].g, kStops[i + 1].g),
            mix(kStops[i].b, kStops[i + 1].b)};
}

void HeatMap::clear()
{
    m_columns.clear();
    m_positions = 0;
}

void HeatMap::growPositions(int positions)
{
    positions = std::min(positions, kMaxPositions);
    if (positions <= m_positions)
        return;
    m_positions = positions;
    for (HeatColumn& c : m_columns)
        c.cells.resize(std::size_t(m_positions));
}

void HeatMap::configure(int channels, int positions)
{
    growPositions(std::max(positions, 0));
    for (int ch = 1; ch <= std::min(channels, kMaxColumns); ++ch) {
        const bool known = std::any_of(m_columns.begin(), m_columns.end(),
                                       [ch](const HeatColumn& c) { return c.channel == ch; });
        if (!known && int(m_columns.size()) < kMaxColumns) {
            HeatColumn c;
            c.channel = ch;
            c.cells.resize(std::size_t(m_positions));
            m_columns.push_back(std::move(c));
        }
    }
    std::stable_sort(m_columns.begin(), m_columns.end(), [](const HeatColumn& a, const HeatColumn& b) {
        return std::pair(a.address, a.channel) < std::pair(b.address, b.channel);
    });
}

int HeatMap::columnOf(int address, int channel) const
{
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].address == address && m_columns[i].channel == channel)
            return int(i);
    return -1;
}

bool HeatMap::manyAddresses() const
{
    for (const HeatColumn& c : m_columns)
        if (c.address != m_columns.front().address)
            return true;
    return false;
}

HeatColumn& HeatMap::columnFor(int address, int channel, bool& added)
{
    added = false;
    if (const int i = columnOf(address, channel); i >= 0)
        return m_columns[std::size_t(i)];
    // The configured channels wait for the module that is read: the first
    // reading names it for all of them.
    if (columnOf(0, channel) >= 0) {
        for (HeatColumn& c : m_columns)
            if (c.address == 0)
                c.address = address;
    } else {
        if (int(m_columns.size()) >= kMaxColumns)
            return m_columns.front(); // unused: callers check columnOf first
        HeatColumn c;
        c.address = address;
        c.channel = channel;
        c.cells.resize(std::size_t(m_positions));
        m_columns.push_back(std::move(c));
        added = true;
    }
    std::stable_sort(m_columns.begin(), m_columns.end(), [](const HeatColumn& a, const HeatColumn& b) {
        return std::pair(a.address, a.channel) < std::pair(b.address, b.channel);
    });
    return m_columns[std::size_t(columnOf(address, channel))];
}

bool HeatMap::add(const ChannelReading& r)
{
    if (columnOf(r.address, r.channel) < 0 && columnOf(0, r.channel) < 0 &&
        int(m_columns.size()) >= kMaxColumns)
        return false;
    const int last = std::min<long long>(kMaxPositions, (long long)r.start + (long long)r.raw.size() - 1);
    growPositions(last);
    bool added = false;
    HeatColumn& c = columnFor(r.address, r.channel, added);
    const std::int64_t t = msOf(r.time);
    if (c.lastMs > 0 && t > c.lastMs)
        c.stepMs = t - c.lastMs;
    c.lastMs = std::max(c.lastMs, t);
    c.portLost = false;
    for (std::size_t k = 0; k < r.raw.size(); ++k) {
        const long long position = (long long)r.start + (long long)k;
        if (position < 1 || position > m_positions)
            continue;
        HeatCell& cell = c.cells[std::size_t(position - 1)];
        cell.raw = r.raw[k];
        cell.read = true;
        cell.failed = false;
        cell.timeMs = t;
    }
    return true;
}

bool HeatMap::fail(const ChannelFailure& f)
{
    if (columnOf(f.address, f.channel) < 0 && columnOf(0, f.channel) < 0 &&
        int(m_columns.size()) >= kMaxColumns)
        return false;
    if (f.count > 0)
        growPositions(std::min<long long>(kMaxPositions, (long long)f.start + f.count - 1));
    bool added = false;
    HeatColumn& c = columnFor(f.address, f.channel, added);
    const std::int64_t t = msOf(f.time);
    c.failure = f.status;
    // Without a count the whole channel is meant.
    const long long first = f.count > 0 ? f.start : 1;
    const long long last = f.count > 0 ? (long long)f.start + f.count - 1 : m_positions;
    for (long long position = std::max(1LL, first); position <= std::min<long long>(last, m_positions);
         ++position) {
        HeatCell& cell = c.cells[std::size_t(position - 1)];
        cell.failed = true;
        cell.failedMs = t;
    }
    return true;
}

void HeatMap::portLost()
{
    for (HeatColumn& c : m_columns)
        c.portLost = true;
}

const HeatCell* HeatMap::cell(int column, int position) const
{
    if (column < 0 || column >= int(m_columns.size()) || position < 1 || position > m_positions)
        return nullptr;
    return &m_columns[std::size_t(column)].cells[std::size_t(position - 1)];
}

std::int64_t HeatMap::staleAfterMs(const HeatColumn& c) const
{
    return std::max(kMinStaleMs,
                    c.stepMs > 0 && c.stepMs < INT64_MAX / kStaleSteps ? kStaleSteps * c.stepMs : 0);
}

CellLook HeatMap::look(int column, int position, std::int64_t nowMs) const
{
    const HeatCell* cell = this->cell(column, position);
    if (!cell)
        return CellLook::Empty;
    if (cell->failed)
        return CellLook::Failed;
    if (!cell->read)
        return CellLook::Empty;
    const HeatColumn& c = m_columns[std::size_t(column)];
    if (c.portLost || nowMs - cell->timeMs > staleAfterMs(c))
        return CellLook::Stale;
    switch (sensorValue(cell->raw).state) {
    case SensorState::NotWired:
        return CellLook::NotWired;
    case SensorState::NotRecognised:
        return CellLook::NotRecognised;
    case SensorState::Value:
        break;
    }
    return CellLook::Value;
}

HeatRange HeatMap::range() const
{
    if (m_fixed)
        return *m_fixed;
    std::vector<int> values;
    for (const HeatColumn& c : m_columns)
        for (const HeatCell& cell : c.cells) {
            if (!cell.read || cell.failed)
                continue;
            const SensorValue v = sensorValue(cell.raw);
            if (v.state != SensorState::Value)
                continue;
            values.push_back(v.hundredths);
        }
    if (values.empty())
        return {0, 1};
    // One sensor at 85.00 or in the sun must not wash out the other 159:
    // the extreme 1 % at either end lies beyond the scale (shown at its ends).
    std::sort(values.begin(), values.end());
    const std::size_t cut = values.size() / 100;
    const int lo = values[cut];
    const int hi = values[values.size() - 1 - cut];
    double a = lo / 100.0, b = hi / 100.0;
    if (b - a < 1) {
        const double mid = (a + b) / 2;
        a = mid - 0.5;
        b = mid + 0.5;
    }
    // Out to the scale's round ticks.
    const double step = valueTicks(a, b, 5).step;
    if (step > 0) {
        a = std::floor(a / step + 1e-9) * step;
        b = std::ceil(b / step - 1e-9) * step;
    }
    return {a, b};
}

int HeatMap::scaleIndex(int hundredths, const HeatRange& range) const
{
    const double span = range.hi - range.lo;
    if (!(span > 0))
        return 0;
    const double f = (hundredths / 100.0 - range.lo) / span;
    return std::clamp(int(std::lround(f * 255)), 0, 255);
}

// ---- layout -----------------------------------------------------------------

HeatLayout::Rect HeatLayout::cellRect(int column, int position) const
{
    const int i = position - 1;
    const int band = rowsPerBand > 0 ? i / rowsPerBand : 0;
    const int row = rowsPerBand > 0 ? i % rowsPerBand : 0;
    return {columnLeft(column) + band * (cellW + bandGap), top + row * cellH, cellW, cellH};
}

std::optional<std::pair<int, int>> HeatLayout::cellAt(int x, int y) const
{
    if (x < left || y < top || cellW <= 0 || cellH <= 0 || rowsPerBand <= 0)
        return std::nullopt;
    const int pitch = channelWidth() + channelGap;
    const int column = (x - left) / pitch;
    const int inColumn = (x - left) % pitch;
    if (column >= columns || inColumn >= channelWidth())
        return std::nullopt;
    const int band = inColumn / (cellW + bandGap);
    if (inColumn % (cellW + bandGap) >= cellW || band >= bands)
        return std::nullopt;
    const int row = (y - top) / cellH;
    if (row >= rowsPerBand)
        return std::nullopt;
    const int position = band * rowsPerBand + row + 1;
    if (position > positions)
        return std::nullopt;
    return std::pair(column, position);
}

HeatLayout heatLayout(int columns, int positions, int width, int height, int labelW, int headerH)
{
    HeatLayout l;
    l.columns = std::max(columns, 0);
    l.positions = std::max(positions, 0);
    l.left = labelW;
    l.top = headerH;
    const int c = std::max(l.columns, 1), p = std::max(l.positions, 1);
    const int availW = std::max(0, width - labelW), availH = std::max(0, height - headerH);
    const auto cellWFor = [&](int bands) {
        const int room = availW - (c - 1) * l.channelGap - c * (bands - 1) * l.bandGap;
        return std::min(HeatLayout::kMaxCellW, room / (c * bands));
    };
    const auto rowsFor = [p](int bands) { return (p + bands - 1) / bands; };

    // The fewest bands whose cells are tall enough, as long as they stay wide enough.
    int bands = 0;
    for (int b = 1; b <= p; ++b) {
        if (cellWFor(b) < HeatLayout::kMinCellW)
            break;
        if (availH / rowsFor(b) >= HeatLayout::kMinCellH) {
            bands = b;
            break;
        }
    }
    if (bands > 0) {
        l.rowsPerBand = rowsFor(bands);
        // Bands of a round number of positions (1-40, 41-80) when that still fits.
        if (bands > 1)
            for (int round : {10, 5}) {
                const int rows = (l.rowsPerBand + round - 1) / round * round;
                if (availH / rows >= HeatLayout::kMinCellH) {
                    l.rowsPerBand = rows;
                    break;
                }
            }
        l.cellH = std::min(HeatLayout::kMaxCellH, availH / l.rowsPerBand);
    } else {
        // Too many to fit: as many bands as stay wide enough, and the rest scrolls down.
        bands = 1;
        while (bands < p && cellWFor(bands + 1) >= HeatLayout::kMinCellW)
            ++bands;
        l.rowsPerBand = rowsFor(bands);
        l.cellH = HeatLayout::kMinCellH;
    }
    l.bands = (p + l.rowsPerBand - 1) / l.rowsPerBand; // no empty band
    l.cellW = std::max(4, cellWFor(l.bands));
    l.width = labelW + c * l.channelWidth() + (c - 1) * l.channelGap;
    l.height = headerH + l.rowsPerBand * l.cellH;
    return l;
}

} // namespace kv
