#include "settings/WholeFile.h"

#include "common/Utf8.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>

#include <algorithm>
#include <vector>
#endif

namespace kvlink
{

QString fileNameFromNative(QByteArrayView bytes)
{
#ifdef Q_OS_WIN
    return QString::fromLocal8Bit(bytes);
#else
    return QString::fromStdU16String(
        kv::fileNameToUtf16(std::string_view(bytes.data(), std::size_t(bytes.size()))));
#endif
}

QByteArray nativeFileName(const QString& name)
{
#ifdef Q_OS_WIN
    return name.toUtf8();
#else
    return QByteArray::fromStdString(kv::fileNameFromUtf16(name.toStdU16String()));
#endif
}

namespace
{

const QString kTempMark = QStringLiteral(".kvsave-");
constexpr int kTempRandomLength = 6;

QString tempPrefix(const QString& fileName)
{
    return QLatin1Char('.') + fileName + kTempMark;
}

[[maybe_unused]] QString randomName(const QString& prefix)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = prefix;
    for (int i = 0; i < kTempRandomLength; ++i)
        name += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))]);
    return name;
}

#ifdef Q_OS_LINUX

QString systemError(const char* what, int code)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                        QString::fromLocal8Bit(std::strerror(code)));
}

// Closes a descriptor when it goes (and with it, the lock on the file).
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeAll(int fd, QByteArrayView content)
{
    const char* p = content.data();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Removes what killed saves of `fileName` (of any file, when empty) left in
// `dir`: names of our form whose file nobody holds locked.
void removeLeftovers(const QString& dir, const QString& fileName)
{
    const QString pattern = fileName.isEmpty() ? QStringLiteral(".*") + kTempMark + QStringLiteral("*")
                                               : tempPrefix(fileName) + QStringLiteral("*");
    const QStringList names = QDir(dir).entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!isSaveTempName(name, fileName))
            continue;
        const QByteArray path = nativeFileName(QDir(dir).filePath(name));
        Fd f{::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
        if (f.fd < 0)
            continue;
        struct stat st {
        };
        if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::flock(f.fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
    }
}

bool saveLinux(const QString& target, QByteArrayView content, QString* error)
{
    const QFileInfo info(target);
    // Put together as strings: QFileInfo's absolute forms lose bytes that are no UTF-8.
    const QString absolute =
        QDir::isAbsolutePath(target) ? target : QDir::currentPath() + QLatin1Char('/') + target;
    QString dir = absolute.left(absolute.lastIndexOf(QLatin1Char('/')));
    if (dir.isEmpty())
        dir = QStringLiteral("/");
    const QByteArray dirName = nativeFileName(dir);
    const QByteArray targetName = nativeFileName(absolute);
    // A name that is no UTF-8 makes no pattern: its leftovers stay (Qt lists names as UTF-8).
    if (info.fileName().isValidUtf16())
        removeLeftovers(dir, info.fileName());

    struct stat old {
    };
    const bool existed = ::stat(targetName.constData(), &old) == 0;
    const mode_t mode = existed ? (old.st_mode & 07777) : 0666;

    // Unnamed while it is written: a kill now leaves nothing at all.
    Fd f{::open(dirName.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode)};
    QString tempPath;
    if (f.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one from the start, locked at once.
        for (int tries = 0; tries < 100 && f.fd < 0; ++tries) {
            tempPath = randomName(QDir(dir).filePath(tempPrefix(info.fileName())));
            f.fd =
                ::open(nativeFileName(tempPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (f.fd < 0 && errno != EEXIST)
                break;
        }
    }
    if (f.fd < 0) {
        if (error)
            *error = systemError("cannot create a file beside it", errno);
        return false;
    }
    const auto fail = [&](const char* what) {
        const int code = errno;
        if (!tempPath.isEmpty())
            ::unlink(nativeFileName(tempPath).constData());
        if (error)
            *error = systemError(what, code);
        return false;
    };
    // Held until the rename: another save's clean-up leaves this one alone.
    if (::flock(f.fd, LOCK_EX) != 0)
        return fail("cannot lock the new file");
    if (existed && ::fchmod(f.fd, mode) != 0)
        return fail("cannot set its permissions");
    if (!writeAll(f.fd, content))
        return fail("cannot write");
    if (::fsync(f.fd) != 0)
        return fail("cannot write to disk");
    if (tempPath.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(f.fd);
        for (int tries = 0; tries < 100 && tempPath.isEmpty(); ++tries) {
            const QString candidate = randomName(QDir(dir).filePath(tempPrefix(info.fileName())));
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, nativeFileName(candidate).constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                tempPath = candidate;
            else if (errno != EEXIST)
                return fail("cannot name the new file");
        }
        if (tempPath.isEmpty())
            return fail("cannot name the new file");
    }
    if (::rename(nativeFileName(tempPath).constData(), targetName.constData()) != 0)
        return fail("cannot replace the file");
    return true;
}

#endif

#ifdef Q_OS_WIN

std::wstring native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

QString systemError(const char* what, DWORD code)
{
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString reason = text ? QString::fromWCharArray(text).trimmed() : QString::number(code);
    LocalFree(text);
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), reason);
}

// Closes a handle when it goes.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

// What killed saves left: a save in progress holds its file open unshared, so
// Windows refuses to delete it and only leftovers go.
void removeLeftovers(const QString& dir, const QString& fileName)
{
    const QString pattern = fileName.isEmpty() ? QStringLiteral(".*") + kTempMark + QStringLiteral("*")
                                               : tempPrefix(fileName) + QStringLiteral("*");
    const QStringList names = QDir(dir).entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (isSaveTempName(name, fileName))
            DeleteFileW(native(QDir(dir).filePath(name)).c_str());
}

// Written under a temporary name, held open unshared until it is renamed over
// the target through its own handle: Windows' replace-on-rename.
bool saveWindows(const QString& target, QByteArrayView content, QString* error)
{
    const QFileInfo info(target);
    const QString dir = info.absolutePath();
    removeLeftovers(dir, info.fileName());
    const auto fail = [&](const char* what) {
        if (error)
            *error = systemError(what, GetLastError());
        return false;
    };
    Handle f;
    QString tempPath;
    for (int tries = 0; tries < 100 && f.h == INVALID_HANDLE_VALUE; ++tries) {
        tempPath = randomName(QDir(dir).filePath(tempPrefix(info.fileName())));
        f.h = CreateFileW(native(tempPath).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f.h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (f.h == INVALID_HANDLE_VALUE)
        return fail("cannot create a file beside it");
    const auto failAndRemove = [&](const char* what) {
        const DWORD code = GetLastError();
        CloseHandle(f.h);
        f.h = INVALID_HANDLE_VALUE;
        DeleteFileW(native(tempPath).c_str());
        if (error)
            *error = systemError(what, code);
        return false;
    };
    const char* p = content.data();
    qsizetype left = content.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qsizetype>(left, 1 << 30));
        if (!WriteFile(f.h, p, chunk, &written, nullptr))
            return failAndRemove("cannot write");
        p += written;
        left -= written;
    }
    if (!FlushFileBuffers(f.h))
        return failAndRemove("cannot write to disk");
    const std::wstring to = native(info.absoluteFilePath());
    std::vector<char> buf(sizeof(FILE_RENAME_INFO) + (to.size() + 1) * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(to.size() * sizeof(wchar_t));
    std::copy(to.begin(), to.end(), rename->FileName);
    rename->FileName[to.size()] = L'\0';
    if (SetFileInformationByHandle(f.h, FileRenameInfo, rename, DWORD(buf.size())))
        return true;
    // A file system that cannot rename an open file: closed, then moved.
    CloseHandle(f.h);
    f.h = INVALID_HANDLE_VALUE;
    if (MoveFileExW(native(tempPath).c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD code = GetLastError();
    DeleteFileW(native(tempPath).c_str());
    if (error)
        *error = systemError("cannot replace the file", code);
    return false;
}

#endif

} // namespace

bool isSaveTempName(const QString& name, const QString& fileName)
{
    const qsizetype mark = name.lastIndexOf(kTempMark);
    if (mark < 2 || !name.startsWith(QLatin1Char('.')) ||
        name.size() != mark + kTempMark.size() + kTempRandomLength)
        return false;
    const QString prefix = fileName.isEmpty() ? name.left(mark + kTempMark.size()) : tempPrefix(fileName);
    if (!name.startsWith(prefix) || name.size() != prefix.size() + kTempRandomLength)
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i)
        if (!name[i].isLetterOrNumber() || name[i].unicode() > 0x7F)
            return false;
    return true;
}

void removeSaveLeftovers(const QString& dir)
{
#if defined(Q_OS_LINUX) || defined(Q_OS_WIN)
    removeLeftovers(dir, QString());
#else
    (void)dir;
#endif
}

bool saveWholeFile(const QString& path, QByteArrayView content, QString* error)
{
    // A link is followed, as the window always did: the file it names is replaced.
#ifdef Q_OS_LINUX
    QString target = path;
    struct stat st {
    };
    if (::lstat(nativeFileName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        QByteArray to(4096, '\0');
        const ssize_t n = ::readlink(nativeFileName(path).constData(), to.data(), std::size_t(to.size()));
        if (n > 0 && n < to.size())
            target = QDir(QFileInfo(path).absolutePath()).filePath(fileNameFromNative(to.left(n)));
    }
    return saveLinux(target, content, error);
#else
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
#if defined(Q_OS_WIN)
    return saveWindows(target, content, error);
#else
    QSaveFile f(target);
    const bool ok = f.open(QIODevice::WriteOnly) &&
                    f.write(content.data(), content.size()) == content.size() && f.commit();
    if (!ok && error)
        *error = f.errorString();
    return ok;
#endif
#endif
}

} // namespace kvlink
