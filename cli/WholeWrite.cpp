#include "WholeWrite.h"

#include <QtGlobal>

#include <cerrno>
#include <string>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kvcli
{

bool writeWhole(std::FILE* out, std::string_view text)
{
    std::fflush(out);
#ifdef Q_OS_UNIX
    const int fd = ::fileno(out);
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
#else
    const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fflush(out) == 0 && ok;
#endif
}

int writeWholeOrNothing(std::FILE* out, std::string_view text, bool& cutLeft)
{
    cutLeft = false;
#ifdef Q_OS_UNIX
    std::fflush(out);
    const int fd = ::fileno(out);
    struct stat st {
    };
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // With `>>` the write goes to the end, with `>` to the offset: either way where it began.
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    const off_t begin = regular && (::fcntl(fd, F_GETFL) & O_APPEND) ? st.st_size : offset;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n >= 0) {
            written += std::size_t(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        const int err = errno;
        if (written == 0)
            return err;
        struct stat now {
        };
        if (regular && begin >= 0 && ::fstat(fd, &now) == 0 && now.st_size == begin + off_t(written) &&
            ::ftruncate(fd, begin) == 0) {
            if (!(::fcntl(fd, F_GETFL) & O_APPEND))
                ::lseek(fd, begin, SEEK_SET);
            return err;
        }
        cutLeft = true;
        return err;
    }
    return 0;
#else
    const bool ok = writeWhole(out, text);
    cutLeft = !ok;
    return ok ? 0 : EIO;
#endif
}

bool endsInCutLine(std::FILE* out)
{
#ifdef Q_OS_UNIX
    const int fd = ::fileno(out);
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return false;
    char last = '\n';
    // `>> log` opens the file for writing only: read its end through a descriptor of our own.
    int readFd = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (readFd < 0)
        readFd = ::dup(fd);
    if (readFd < 0)
        return false;
    const bool read = ::pread(readFd, &last, 1, st.st_size - 1) == 1;
    ::close(readFd);
    return read && last != '\n';
#else
    (void)out;
    return false;
#endif
}

} // namespace kvcli
