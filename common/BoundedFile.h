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

// A file a user names, opened for reading only when it is a regular file,
// and without blocking before that is known (a FIFO with no writer would
// block an open() for good). `fd` is the open descriptor (blocking again) for
// the caller to own; -1 when refused, or where descriptors are not used
// (Windows: the caller opens by name, the check having been made).
struct OpenedFile {
    int fd = -1;
    BoundedRead::Fail fail = BoundedRead::Fail::None;
    std::string error;
    [[nodiscard]] bool ok() const { return fail == BoundedRead::Fail::None; }
};
[[nodiscard]] OpenedFile openRegularFile(const std::string& path);

// Why a file was refused, in the window's words: "文件不存在", "不是普通文件", ...
[[nodiscard]] std::string refusalText(BoundedRead::Fail fail, const std::string& error);

} // namespace kv
