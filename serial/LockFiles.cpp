#include "serial/LockFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>
#include <QSysInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace kvlink
{

#ifdef Q_OS_UNIX
namespace
{

// Whether the process named in a lock file still exists: a zombie, killed and
// not yet reaped by its parent, holds nothing.
bool processExists(qint64 pid)
{
    if (pid <= 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return true;
    const char state = text.at(close + 2);
    return state != 'Z' && state != 'X';
}

// A Qt program holds an flock on its lock file for as long as it has the port.
bool flockHeld(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd); // and with it the lock just taken
    return held;
}

// How long a lock file may stay empty while its maker is about to take its flock.
constexpr qint64 kFreshLockMs = 1000;

// Where QSerialPort keeps the lock files of a device.
QStringList lockPaths(const QString& device)
{
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    static const char* const dirs[] = {"/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
                                       "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
    QStringList paths;
    for (const char* dir : dirs)
        paths << QString::fromLatin1(dir) + QStringLiteral("/LCK..") + name;
    return paths;
}

} // namespace

QString lockHolder(const QString& device)
{
    for (const QString& path : lockPaths(device)) {
        qint64 pid = 0;
        QString host;
        QString app;
        if (!QFile::exists(path) || !QLockFile(path).getLockInfo(&pid, &host, &app) || !processExists(pid))
            continue;
        return app.isEmpty() ? QStringLiteral("PID %1").arg(pid)
                             : QStringLiteral("%1 (PID %2)").arg(app).arg(pid);
    }
    return {};
}

bool removeStaleLock(const QString& device)
{
    bool removed = false;
    for (const QString& path : lockPaths(device)) {
        if (!QFile::exists(path))
            continue;
        qint64 pid = 0;
        QString host;
        QString app;
        // Qt writes the PID, program and host after taking the flock: a file
        // still being written is left alone.
        if (!QLockFile(path).getLockInfo(&pid, &host, &app)) {
            // Left empty by a run killed between taking the flock and writing
            // its PID: once nobody holds the flock, nobody will write it. A
            // file just made may be one whose flock is a moment away, so one
            // younger than a second is waited for (once, that second at most)
            // rather than refused: the next run after a kill opens the port.
            const QFileInfo info(path);
            if (info.size() != 0 || flockHeld(path))
                continue;
            const qint64 age = info.lastModified().msecsTo(QDateTime::currentDateTime());
            if (age <= kFreshLockMs)
                ::usleep(useconds_t(std::clamp<qint64>(kFreshLockMs + 1 - age, 0, kFreshLockMs + 1) * 1000));
            if (QFileInfo(path).size() == 0 && !flockHeld(path))
                removed = QFile::remove(path) || removed;
            continue;
        }
        if (!host.isEmpty() && host != QSysInfo::machineHostName())
            continue; // another machine's process: we cannot tell
        // Other programs' lock files carry a PID only and no flock: go by the PID there.
        const bool stale = app.isEmpty() ? !processExists(pid) : !flockHeld(path) || !processExists(pid);
        if (stale)
            removed = QFile::remove(path) || removed;
    }
    return removed;
}

#else
QString lockHolder(const QString&)
{
    return {};
}

bool removeStaleLock(const QString&)
{
    return false;
}
#endif

} // namespace kvlink
