#pragma once
// Editing the plan (the names table) many rows at a time, as a technician
// does on site: names filled down from a pattern ("3号仓 2号缆 {n}米"), two
// places' sensors swapped, and a block pasted from a spreadsheet (the
// tab-separated rows Excel, WPS and LibreOffice put on the clipboard).
// Every edit is whole or nothing: it works on a copy and says why it refused.
#include "sensors/SensorNames.h"

#include <string>
#include <string_view>
#include <vector>

namespace kv
{

struct PlanPlace {
    int channel = 0;
    int position = 0;
    bool operator==(const PlanPlace&) const = default;
};

// The table as the page shows it: positions 1..sensors of channels 1..channels, channel by channel.
struct PlanShape {
    int channels = 0;
    int sensors = 0;
    [[nodiscard]] int rows() const { return channels * sensors; }
    [[nodiscard]] PlanPlace place(int row) const { return {row / sensors + 1, row % sensors + 1}; }
    [[nodiscard]] bool holds(PlanPlace p) const
    {
        return p.channel >= 1 && p.channel <= channels && p.position >= 1 && p.position <= sensors;
    }
};

// The table's columns, in the page's order.
enum class PlanColumn { Channel, Position, Serial, Name, Group };
inline constexpr int kPlanColumns = 5;
// "通道", "位置", "序列号", "名称", "分组".
[[nodiscard]] const char* planColumnWord(PlanColumn c);

struct PlanEdit {
    SensorNames names; // the table after the edit; the table as it was when refused
    std::string error; // why nothing was changed; empty when done
    int places = 0;    // places the edit wrote to
    int replaced = 0;  // of them, where something held gives way to something else
    std::string what;  // what was done, for the status line: "已填充40个位置的名称"
    [[nodiscard]] bool ok() const { return error.empty(); }
};

// The names a pattern gives the chosen places, in their order. In the
// pattern, {n} counts the places 1, 2, 3, … (the first chosen place is 1,
// whatever its position), {n=S} counts from S and {n=S,D} from S in steps
// of D (decimals and a negative step allowed: {n=0.5,0.5}, {n=40,-1});
// {p} is the place's position and {c} its channel; {{ and }} are braces.
// Each name must be one checkName keeps. Nothing (and `error` says why)
// for an empty pattern, an unknown or unclosed brace, a name refused.
[[nodiscard]] std::vector<std::string>
expandNamePattern(std::string_view pattern, const std::vector<PlanPlace>& places, std::string& error);

// The chosen places named from the pattern (their serial numbers and groups stay).
[[nodiscard]] PlanEdit fillNames(const SensorNames& names, const std::vector<PlanPlace>& places,
                                 std::string_view pattern);

// Two sensors mounted the wrong way round: their serial numbers change
// places, and names and groups stay where they are (a name says where a
// place is), so "全部写入" then puts the module's order right. When neither
// place has a serial number, the names and groups change places instead.
[[nodiscard]] PlanEdit swapPlaces(const SensorNames& names, PlanPlace a, PlanPlace b);

// Clipboard text of a spreadsheet as rows of cells: cells split at tabs,
// rows at CR LF, LF or CR, the line end after the last row dropped. A cell
// that begins with a double quote and whose closing quote ends the cell is
// quoted (doubled quotes inside are one); any other cell is taken as it is.
[[nodiscard]] std::vector<std::vector<std::string>> parseClipboardRows(std::string_view text);

// The largest clipboard text taken: more than the whole table could ever hold.
inline constexpr std::size_t kMaxPasteBytes = std::size_t(1) << 20;

// The clipboard pasted into the table from the cell at `row`, `column`.
// From 通道 each pasted row names its own place (its first two cells are
// channel and position) and the rest fill 序列号, 名称, 分组; from 位置 the
// first cell is a position of the current row's channel; from any other
// column the rows fill the table's rows from `row` down. An empty cell
// clears what it lands on. A first row of column headings is skipped.
// Refused whole: more columns than there are from `column`, more rows than
// the table has from `row`, a place outside the table or given twice, a
// serial number that is not eight hexadecimal bytes, a name checkName refuses.
[[nodiscard]] PlanEdit pasteIntoPlan(const SensorNames& names, PlanShape shape, int row, PlanColumn column,
                                     std::string_view text);

// A serial number as typed or pasted: eight hexadecimal bytes, with single
// blanks between them or none ("28 FF 4A 1B 02 00 00 7C", "28FF4A1B0200007C").
[[nodiscard]] std::optional<SerialNumber> parseSerialCell(std::string_view text);

} // namespace kv
