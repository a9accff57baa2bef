#pragma once
// Output that survives a kill: a round's text goes out in one write, and a
// log whose last line a killed run cut short is continued on a new line.
#include <cstdio>
#include <string_view>

namespace kvcli
{

// Flushes `out`, then writes the text straight to its descriptor, in one
// call where the system takes it whole (a regular file does, unless a kill
// stops the write half-way). False on a write error.
bool writeWhole(std::FILE* out, std::string_view text);

// As writeWhole; when the write fails part-way (a full disk), a regular file
// that nobody else wrote to meanwhile is cut back to where it began, so it
// never ends in a cut line. `cutLeft` is set when a part stayed (a pipe).
// 0, or the errno of the failure.
int writeWholeOrNothing(std::FILE* out, std::string_view text, bool& cutLeft);
// True when `out` is a regular file that is not empty and whose last byte is not a line end.
[[nodiscard]] bool endsInCutLine(std::FILE* out);

} // namespace kvcli
