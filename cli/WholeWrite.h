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

// True when `out` is a regular file that is not empty and whose last byte is not a line end.
[[nodiscard]] bool endsInCutLine(std::FILE* out);

} // namespace kvcli
