#pragma once
// A serial-number file against a channel's table in the module, position by
// position, before anything is written: what is the same, what a write would
// change, what the module lacks and what it holds beyond the file, with
// duplicated numbers and bad CRCs marked on either side.
#include "modbus/Frames.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv
{

enum class DiffState {
    Same,    // 相同: the module holds the file's number (or neither holds one)
    Changed, // 不同: both hold a number, not the same one
    Missing, // 缺少: the file has a number, the module's entry is empty
    Extra,   // 多余: the module holds a number where the file has none
};

[[nodiscard]] std::string_view diffWord(DiffState state);
[[nodiscard]] std::string_view diffKey(DiffState state); // same / changed / missing / extra

struct SnDiffRow {
    int position = 0;
    std::optional<SerialNumber> file;   // none beyond the file's entries, or an empty entry
    std::optional<SerialNumber> module; // none beyond what was read, or an empty entry
    DiffState state = DiffState::Same;
    bool fileInvalid = false; // not a valid sensor number ([无效]: not 28 .. 00 00 ..)
    bool fileBadCrc = false;
    bool moduleBadCrc = false;
    std::vector<int> fileDuplicates;     // other positions of the file with the same number
    std::vector<int> moduleDuplicates;   // other positions of the module's table with the same number
    std::vector<int> fileNumberInModule; // positions of the module that hold this row's file number

    // A write of the file's entry would change the module (changed or missing).
    [[nodiscard]] bool toWrite() const { return state == DiffState::Changed || state == DiffState::Missing; }
    // What a person should look at beside the state: "文件中重复（位置9）；模块中在位置7" and so on.
    [[nodiscard]] std::string note() const;
};

struct SnDiff {
    std::vector<SnDiffRow> rows; // positions 1 .. the longer of the two
    int same = 0, changed = 0, missing = 0, extra = 0;
    [[nodiscard]] bool differs() const { return changed + missing + extra > 0; }
    // Positions whose file entry a write would change, in order.
    [[nodiscard]] std::vector<int> positionsToWrite() const;
};

// `fileEntries` as the serial-number file holds them (entry k for position
// k, text of eight hexadecimal groups); `module` positions 1..n as read.
[[nodiscard]] SnDiff diffSnTable(const std::vector<std::string>& fileEntries,
                                 const std::vector<SerialNumber>& module);

// The plan's numbers for a channel (position k at k-1; none where the plan
// names no number) against the module's table: only the planned positions
// count, so a plan of some positions says nothing of the others.
[[nodiscard]] SnDiff diffPlanTable(const std::vector<std::optional<SerialNumber>>& plan,
                                   const std::vector<SerialNumber>& module);

} // namespace kv
