#include "common/BoundedFile.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <filesystem>
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kv
{

namespace
{

BoundedRead failed(BoundedRead::Fail fail, std::string error)
{
    BoundedRead r;
    r.fail = fail;
    r.error = std::move(error);
    return r;
}

BoundedRead tooLarge(std::size_t limit)
{
    return failed(BoundedRead::Fail::TooLarge, "is larger than " + std::to_string(limit) + " bytes");
}

} // namespace

OpenedFile openRegularFile(const std::string& path)
{
    OpenedFile o;
    const auto refuse = [&](BoundedRead::Fail fail, std::string error) {
        o.fail = fail;
        o.error = std::move(error);
        return o;
    };
#ifdef _WIN32
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status))
        return refuse(BoundedRead::Fail::Missing, "does not exist");
    if (!std::filesystem::is_regular_file(status))
        return refuse(BoundedRead::Fail::NotRegular, "is not a regular file");
    return o;
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return refuse(errno == ENOENT ? BoundedRead::Fail::Missing : BoundedRead::Fail::Unreadable,
                      errno == ENOENT ? "does not exist" : std::strerror(errno));
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(BoundedRead::Fail::NotRegular, "is not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    o.fd = fd;
    return o;
#endif
}

std::string refusalText(BoundedRead::Fail fail, const std::string& error)
{
    switch (fail) {
    case BoundedRead::Fail::None:
        return {};
    case BoundedRead::Fail::Missing:
        return "文件不存在";
    case BoundedRead::Fail::NotRegular:
        return "不是普通文件";
    case BoundedRead::Fail::TooLarge:
        return "文件太大";
    case BoundedRead::Fail::Unreadable:
        break;
    }
    return "无法读取" + (error.empty() ? std::string() : "（" + error + "）");
}

BoundedRead readBoundedFile(const std::string& path, std::size_t limit)
{
#ifdef _WIN32
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status))
        return failed(BoundedRead::Fail::Missing, "does not exist");
    if (!std::filesystem::is_regular_file(status))
        return failed(BoundedRead::Fail::NotRegular, "is not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return failed(BoundedRead::Fail::Unreadable, "cannot be read");
    BoundedRead r;
    r.text.resize(limit + 1);
    in.read(r.text.data(), std::streamsize(limit + 1));
    r.text.resize(std::size_t(in.gcount()));
    if (r.text.size() > limit)
        return tooLarge(limit);
    return r;
#else
    // Non-blocking: opening a FIFO with no writer must not hang before it is refused.
    const OpenedFile opened = openRegularFile(path);
    if (!opened.ok())
        return failed(opened.fail, opened.error);
    const int fd = opened.fd;
    struct stat st {
    };
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return failed(BoundedRead::Fail::Unreadable, std::strerror(errno));
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        ::close(fd);
        return tooLarge(limit);
    }
    BoundedRead r;
    // One byte more than the bound: a file that grew meanwhile is still caught.
    r.text.resize(limit + 1);
    std::size_t got = 0;
    while (got < r.text.size()) {
        const ssize_t n = ::read(fd, r.text.data() + got, r.text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return failed(BoundedRead::Fail::Unreadable, std::strerror(err));
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    if (got > limit)
        return tooLarge(limit);
    r.text.resize(got);
    return r;
#endif
}

} // namespace kv
