#pragma once
// Reading a file a user names, with a bound that fits its format: only a
// regular file is read (never a device, a FIFO or a directory, which may be
// endless or block), and never more than the bound.
#include <cstddef>
#include <string>

namespace kv
{

struct BoundedRead {
    enum class Fail { None, Missing, NotRegular, TooLarge, Unreadable };
    Fail fail = Fail::None;
    std::string text;
    std::string error; // why not, to follow the file's name: "is not a regular file", ...
    [[nodiscard]] bool ok() const { return fail == Fail::None; }
};

[[nodiscard]] BoundedRead readBoundedFile(const std::string& path, std::size_t limit);

} // namespace kv
