#include "serial/LineStateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace kvlink
{

namespace
{

constexpr qint64 kMaxStateBytes = 1 << 20;

// The device node's number and when it was made: a pseudo-terminal of the
// same name later is another line, a serial device plugged in again a fresh one.
std::string deviceTag(const QString& device)
{
#ifdef Q_OS_UNIX
    struct stat st {
    };
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return {};
    return std::to_string(static_cast<unsigned long long>(st.st_rdev)) + ' ' +
           std::to_string(static_cast<long long>(st.st_ctim.tv_sec)) + '.' +
           std::to_string(static_cast<long long>(st.st_ctim.tv_nsec));
#else
    (void)device;
    return {};
#endif
}

} // namespace

std::string LineStateFile::pathFor(const QString& device)
{
    const QString canonical = QFileInfo(device).canonicalFilePath();
    QString name = canonical.isEmpty() ? device : canonical;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    // The directories QSerialPort keeps its lock files in, in its order.
    static const char* const dirs[] = {"/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
                                       "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
    for (const char* dir : dirs) {
        const QFileInfo info(QString::fromLatin1(dir));
        if (info.isDir() && info.isWritable())
            return (info.filePath() + QStringLiteral("/kv7200-line.") + name).toStdString();
    }
    const QString tmp = QDir::tempPath();
    return tmp.isEmpty() ? std::string() : (tmp + QStringLiteral("/kv7200-line.") + name).toStdString();
}

void LineStateFile::take(std::string path, const QString& device, kv::LineGuard& guard)
{
    m_path = std::move(path);
    m_written.clear();
    if (m_path.empty())
        return;
    m_deviceTag = deviceTag(device);
    QFile in(QString::fromStdString(m_path));
    // Only a regular file, and a small one: anything else leaves the past unknown.
    const QFileInfo info(in);
    if (info.exists() && (!info.isFile() || info.size() > kMaxStateBytes)) {
        guard.assumeUnknownPast();
    } else if (in.open(QIODevice::ReadOnly)) {
        const QByteArray text = in.read(kMaxStateBytes);
        const qsizetype eol = text.indexOf('\n');
        const QByteArray tag = text.left(eol < 0 ? 0 : eol);
        // Another device node under this name: that line's past is not this one's.
        if (tag == QByteArray::fromStdString("device " + m_deviceTag))
            guard.loadState(std::string_view(text.constData() + eol + 1, std::size_t(text.size() - eol - 1)),
                            kv::LineGuard::Clock::now());
    }
    store(guard, true);
}

void LineStateFile::store(const kv::LineGuard& guard, bool running)
{
    if (m_path.empty())
        return;
    const std::string text = "device " + m_deviceTag + '\n' + guard.saveState(running);
    if (text == m_written)
        return;
    // Whole or not at all; a state that cannot be kept costs the next program a line check.
    QSaveFile out(QString::fromStdString(m_path));
    if (out.open(QIODevice::WriteOnly) &&
        out.write(text.data(), qint64(text.size())) == qint64(text.size()) && out.commit())
        m_written = text;
}

void LineStateFile::release(const kv::LineGuard& guard)
{
    store(guard, false);
    m_path.clear();
    m_written.clear();
}

} // namespace kvlink
