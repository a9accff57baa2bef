#include "serial/SerialPort.h"

#include "serial/TextScan.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMetaObject>
#include <QSysInfo>

#include <algorithm>
#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace kvlink
{

namespace
{

// "9600,N,8,1": the tool only ever speaks 8N1, so only the rate varies.
// Blanks around each part are allowed. By hand: the command-line tool
// parses this at every start.
std::optional<int> baudFromSettings(const QString& settings)
{
    TextScan scan(settings);
    // One part of the text, blanks around it allowed.
    const auto part = [&](QStringView word) {
        scan.skipBlanks();
        const bool taken = scan.take(word);
        scan.skipBlanks();
        return taken;
    };
    scan.skipBlanks();
    const std::optional<int> baud = scan.number(9);
    if (!baud || !part(u",") || !part(u"n") || !part(u",") || !part(u"8") || !part(u",") || !part(u"1") ||
        !scan.atEnd() || *baud <= 0)
        return std::nullopt;
    return baud;
}

QString errorKind(QSerialPort::SerialPortError e)
{
    switch (e) {
    case QSerialPort::ResourceError:
        return QStringLiteral("device lost");
    case QSerialPort::ReadError:
        return QStringLiteral("read failed");
    case QSerialPort::WriteError:
        return QStringLiteral("write failed");
    case QSerialPort::PermissionError:
        return QStringLiteral("permission denied");
    default:
        return QStringLiteral("port error %1").arg(int(e));
    }
}

#ifdef Q_OS_UNIX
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

// Who holds the device's lock, as "kv7200 (PID 1234)"; empty when nobody alive does.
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

// Removes the lock file QSerialPort keeps for the device when nobody holds it
// any more. Qt itself goes by the PID written in it and so, when that number
// now names another process of the same program (a killed run in one PID
// namespace, the next in another), waits 30 s. True when one was removed.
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

// Unix 98 pseudo-terminal slaves have majors 136 to 143.
bool isPseudoTerminal(int fd)
{
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}
#endif

} // namespace

SerialPort::SerialPort(PortResolver resolver, QObject* parent)
    : QObject(parent), m_resolver(std::move(resolver))
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPort::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPort::onError);
}

SerialPort::~SerialPort()
{
    // The members below m_port are gone by the time its destructor runs;
    // no signal of it may reach us then.
    disconnect(&m_port, nullptr, this, nullptr);
    if (m_port.isOpen())
        m_port.close();
}

bool SerialPort::setCommPort(int n)
{
    if (n < 1 || m_port.isOpen() || m_resolver.device(n).isEmpty())
        return false;
    m_commPort = n;
    return true;
}

bool SerialPort::setResolver(PortResolver resolver)
{
    if (m_port.isOpen())
        return false;
    m_resolver = std::move(resolver);
    return true;
}

QString SerialPort::deviceName() const
{
    return m_resolver.device(m_commPort);
}

bool SerialPort::setSettings(const QString& settings)
{
    const auto baud = baudFromSettings(settings);
    if (!baud)
        return false;
    if (m_port.isOpen() && *baud != m_baud) {
        m_applying = true;
        const bool ok = m_port.setBaudRate(*baud);
        if (!ok)
            m_port.setBaudRate(m_baud);
        m_port.clearError();
        m_applying = false;
        if (!ok)
            return false;
    }
    m_baud = *baud;
    m_settings = settings.trimmed();
    return true;
}

bool SerialPort::portOpen() const
{
    return m_port.isOpen();
}

bool SerialPort::open()
{
    if (m_port.isOpen())
        return true;
    const QString device = deviceName();
    if (device.isEmpty()) {
        m_error = tr("COM%1 names no device").arg(m_commPort);
        return false;
    }
    m_port.setPortName(device);
    m_port.setBaudRate(m_baud);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.clearError();
    bool opened = m_port.open(QIODevice::ReadWrite);
#ifdef Q_OS_UNIX
    if (!opened && m_port.error() == QSerialPort::PermissionError && removeStaleLock(device)) {
        m_port.clearError();
        opened = m_port.open(QIODevice::ReadWrite);
    }
#endif
    if (!opened) {
        m_error = QStringLiteral("%1: %2").arg(device, m_port.errorString());
#ifdef Q_OS_UNIX
        // Qt says "Permission error while locking the device" also when another program has it.
        if (m_port.error() == QSerialPort::PermissionError) {
            if (const QString holder = lockHolder(device); !holder.isEmpty())
                m_error = QStringLiteral("%1: busy: in use by %2").arg(device, holder);
        }
#endif
        m_port.clearError();
        return false;
    }
    m_error.clear();
    m_reported = 0;
    m_vmin = 0;
    m_waitingSince.reset();
#ifdef Q_OS_UNIX
    m_pty = isPseudoTerminal(int(m_port.handle()));
#endif
    applyWakeCount();
    return true;
}

bool SerialPort::hasWire() const
{
    return m_wireOverride.value_or(!m_pty);
}

std::chrono::microseconds SerialPort::wireTime(long long bytes) const
{
    if (!hasWire() || bytes <= 0)
        return std::chrono::microseconds(0);
    const long long rate = m_baud > 0 ? m_baud : 9600;
    return std::chrono::microseconds((bytes * 10 * 1'000'000 + rate - 1) / rate);
}

void SerialPort::noteWaiting()
{
    const qint64 waiting = m_port.isOpen() ? m_port.bytesAvailable() : 0;
    if (waiting <= 0) {
        m_waitingSince.reset();
        return;
    }
    if (!m_waitingSince)
        // At the latest, less one character for the clocks' jitter.
        m_waitingSince = std::chrono::steady_clock::now() - wireTime(waiting);
}

void SerialPort::close()
{
    if (!m_port.isOpen())
        return;
    m_closing = true;
    m_port.close();
    m_port.clearError();
    m_closing = false;
    m_reported = 0;
    m_vmin = 0; // the driver's settings are restored on close
    m_waitingSince.reset();
}

QByteArray SerialPort::input()
{
    if (!m_port.isOpen())
        return {};
    pull();
    noteArrivals();
    const qint64 waiting = m_port.bytesAvailable();
    const qint64 n = m_inputLen > 0 ? std::min<qint64>(m_inputLen, waiting) : waiting;
    QByteArray bytes = m_port.read(n);
    m_consumed += bytes.size();
    m_reported = std::max<qint64>(m_reported - bytes.size(), 0);
    noteWaiting();
    applyWakeCount();
    return bytes;
}

int SerialPort::inBufferCount() const
{
    if (!m_port.isOpen())
        return 0;
    const qint64 held = m_vmin > 0 ? driverWaiting() : 0;
    return static_cast<int>(std::min<qint64>(m_port.bytesAvailable() + held, 32767));
}

void SerialPort::clearInBuffer()
{
    if (!m_port.isOpen())
        return;
    // clear() flushes the driver's queue; what Qt has already read in sits in
    // its own buffer and is dropped by reading it. Bytes the driver holds
    // back are taken in first, so the line monitor still sees them.
    pull();
    noteArrivals();
    m_port.clear(QSerialPort::Input);
    m_consumed += m_port.readAll().size();
    m_reported = 0;
    m_waitingSince.reset();
    applyWakeCount();
}

void SerialPort::clearOutBuffer()
{
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Output);
}

void SerialPort::output(const QByteArray& bytes)
{
    if (!m_port.isOpen() || bytes.isEmpty())
        return;
    m_port.write(bytes);
    emit sentBytes(bytes);
    // Hand the bytes to the driver now rather than on the next event-loop
    // turn: the module's timing starts when the request was sent.
    if (m_port.isOpen())
        m_port.flush();
}

void SerialPort::setRThreshold(int n)
{
    m_rThreshold = std::max(n, 0);
    // Bytes already waiting raise the event as well, but only once events
    // are handled again: the handlers rely on no event between their steps.
    if (m_rThreshold > 0 && inBufferCount() >= m_rThreshold) {
        pull();
        postThresholdCheck();
    }
}

void SerialPort::postThresholdCheck()
{
    if (m_rThreshold <= 0 || m_checkPosted)
        return;
    m_checkPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_checkPosted = false;
            raiseReceiveEvents();
        },
        Qt::QueuedConnection);
}

void SerialPort::onReadyRead()
{
    noteWaiting();
    if (!m_holdArrivals)
        noteArrivals();
    applyWakeCount();
    // Inside pull() the caller is in the middle of its steps.
    if (m_pulling) {
        postThresholdCheck();
        return;
    }
    raiseReceiveEvents();
}

void SerialPort::holdArrivals(bool hold)
{
    m_holdArrivals = hold;
    if (!hold && m_port.isOpen())
        noteArrivals();
}

void SerialPort::setWakeCount(int n)
{
    m_wakeCount = std::max(n, 1);
    applyWakeCount();
}

qint64 SerialPort::driverWaiting() const
{
#ifdef Q_OS_UNIX
    int n = 0;
    if (m_port.isOpen() && ::ioctl(int(m_port.handle()), TIOCINQ, &n) == 0)
        return n;
#endif
    return 0;
}

void SerialPort::applyWakeCount()
{
#ifdef Q_OS_UNIX
    if (!m_port.isOpen()) {
        m_vmin = 0;
        return;
    }
    // The driver wakes a reader once VMIN bytes wait (VTIME 0); 1 is what 0
    // does already. Its count is a byte.
    const qint64 lacking = m_wakeCount - m_port.bytesAvailable();
    const int vmin = lacking > 1 ? int(std::min<qint64>(lacking, 255)) : 0;
    if (vmin == m_vmin)
        return;
    const int fd = int(m_port.handle());
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return;
    tio.c_cc[VMIN] = cc_t(vmin);
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) == 0)
        m_vmin = vmin;
#endif
}

void SerialPort::pull(Pull event)
{
    if (!m_port.isOpen() || m_vmin == 0 || m_inPull || driverWaiting() <= 0)
        return;
    // Down to every byte for a moment, so the port finds them readable.
    const int wake = m_wakeCount;
    m_wakeCount = 1;
    applyWakeCount();
    m_wakeCount = wake;
    if (m_vmin == 0) {
        m_inPull = true;
        m_pulling = event == Pull::PostEvent;
        m_port.waitForReadyRead(0);
        m_pulling = false;
        m_inPull = false;
        if (m_port.isOpen() && m_port.error() == QSerialPort::TimeoutError)
            m_port.clearError();
    }
    applyWakeCount();
}

void SerialPort::noteArrivals()
{
    const qint64 waiting = m_port.bytesAvailable();
    if (waiting <= m_reported)
        return;
    const QByteArray fresh = m_port.peek(waiting).mid(m_reported);
    m_reported = waiting;
    emit arrivedBytes(fresh);
}

void SerialPort::raiseReceiveEvents()
{
    if (m_inEvent) {
        // A handler pumped events; its caller looks again when it returns.
        m_eventAgain = true;
        return;
    }
    m_inEvent = true;
    bool again = false;
    do {
        m_eventAgain = false;
        if (!m_port.isOpen() || m_rThreshold <= 0 || m_port.bytesAvailable() < m_rThreshold)
            break;
        const qint64 before = m_port.bytesAvailable();
        m_consumed = 0;
        emit onComm(kCommEvReceive);
        // QSerialPort does not repeat readyRead while we are inside its
        // emission, so bytes that a pumping handler let in are found by count.
        const bool arrived = m_port.isOpen() && m_port.bytesAvailable() + m_consumed > before;
        again = m_eventAgain || arrived;
    } while (again);
    m_inEvent = false;
}

void SerialPort::onError(QSerialPort::SerialPortError e)
{
    if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError)
        return;
    if (m_closing || m_applying || !m_port.isOpen())
        return; // failures of open() are returned by open(); close() is already on its way
    // A hung-up device keeps the descriptor readable, so Qt would report the
    // same error again on every event-loop turn: close before anything else.
    // (After a hang-up the read returns end-of-file and Qt's text then shows
    // whatever errno was left over, so the kind of error leads the reason.)
    const QString reason =
        QStringLiteral("%1: %2 (%3)").arg(deviceName(), errorKind(e), m_port.errorString());
    close();
    emit portLost(reason);
}

void SerialPort::resetReceiveSide()
{
    setInputLen(0);
    clearInBuffer();
    clearOutBuffer();
    setSThreshold(0);
    setRThreshold(1);
}

} // namespace kvlink
