#include "serial/SerialTransport.h"

#include "serial/LockFiles.h"

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#endif

namespace kvlink
{

namespace
{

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

SerialTransport::SerialTransport(QObject* parent) : Transport(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &Transport::bytesArrived);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialTransport::onError);
}

SerialTransport::~SerialTransport()
{
    disconnect(&m_port, nullptr, this, nullptr);
    if (m_port.isOpen())
        m_port.close();
}

bool SerialTransport::open(int baud)
{
    if (m_port.isOpen())
        return true;
    m_port.setPortName(m_device);
    m_port.setBaudRate(baud);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.clearError();
    bool opened = m_port.open(QIODevice::ReadWrite);
    if (!opened && m_port.error() == QSerialPort::PermissionError && removeStaleLock(m_device)) {
        m_port.clearError();
        opened = m_port.open(QIODevice::ReadWrite);
    }
    if (!opened) {
        m_error = QStringLiteral("%1: %2").arg(m_device, m_port.errorString());
        // Qt says "Permission error while locking the device" also when another program has it.
        if (m_port.error() == QSerialPort::PermissionError) {
            if (const QString holder = lockHolder(m_device); !holder.isEmpty())
                m_error = QStringLiteral("%1: busy: in use by %2").arg(m_device, holder);
        }
        m_port.clearError();
        return false;
    }
    m_error.clear();
    m_vmin = 0;
#ifdef Q_OS_UNIX
    m_pty = isPseudoTerminal(int(m_port.handle()));
#endif
    return true;
}

void SerialTransport::close()
{
    if (!m_port.isOpen())
        return;
    m_closing = true;
    m_port.close();
    m_port.clearError();
    m_closing = false;
    m_vmin = 0; // the driver's settings are restored on close
}

void SerialTransport::write(const QByteArray& bytes)
{
    if (!m_port.isOpen())
        return;
    m_port.write(bytes);
}

void SerialTransport::flush()
{
    if (m_port.isOpen())
        m_port.flush();
}

QByteArray SerialTransport::peek(qint64 max) const
{
    return const_cast<QSerialPort&>(m_port).peek(max);
}

void SerialTransport::clearInput()
{
    // clear() flushes the driver's queue; what Qt has already read in sits in
    // its own buffer and is dropped by reading it.
    m_port.clear(QSerialPort::Input);
    m_port.readAll();
}

void SerialTransport::clearOutput()
{
    m_port.clear(QSerialPort::Output);
}

bool SerialTransport::setBaudRate(int baud)
{
    if (!m_port.isOpen())
        return true;
    m_applying = true;
    const int old = m_port.baudRate();
    const bool ok = m_port.setBaudRate(baud);
    if (!ok)
        m_port.setBaudRate(old);
    m_port.clearError();
    m_applying = false;
    return ok;
}

qint64 SerialTransport::heldBelow() const
{
#ifdef Q_OS_UNIX
    int n = 0;
    if (m_port.isOpen() && ::ioctl(int(m_port.handle()), TIOCINQ, &n) == 0)
        return n;
#endif
    return 0;
}

void SerialTransport::wakeWhenLacking(qint64 lacking)
{
#ifdef Q_OS_UNIX
    if (!m_port.isOpen()) {
        m_vmin = 0;
        return;
    }
    // The driver wakes a reader once VMIN bytes wait (VTIME 0); 1 is what 0
    // does already. Its count is a byte.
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
#else
    (void)lacking;
#endif
}

void SerialTransport::takeHeld()
{
    // Down to every byte for a moment, so the port finds them readable.
    wakeWhenLacking(0);
    if (m_vmin != 0)
        return;
    m_port.waitForReadyRead(0);
    if (m_port.isOpen() && m_port.error() == QSerialPort::TimeoutError)
        m_port.clearError();
}

void SerialTransport::onError(QSerialPort::SerialPortError e)
{
    if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError)
        return;
    if (m_closing || m_applying || !m_port.isOpen())
        return; // failures of open() are returned by open(); close() is already on its way
    // A hung-up device keeps the descriptor readable, so Qt would report the
    // same error again on every event-loop turn: the port closes before
    // anything else. (After a hang-up the read returns end-of-file and Qt's
    // text then shows whatever errno was left over, so the kind of error
    // leads the reason.)
    const QString reason = QStringLiteral("%1: %2 (%3)").arg(m_device, errorKind(e), m_port.errorString());
    close();
    emit lost(reason);
}

} // namespace kvlink
