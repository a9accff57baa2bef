#include "serial/Rs485.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <cstring>

#ifdef __linux__
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace kv
{

Rs485Result applyRs485(const QString& device, const Rs485Mode& mode)
{
#ifdef __linux__
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {QString::fromLocal8Bit(std::strerror(errno)), false, true};
    serial_rs485 rs{};
    rs.flags = SER_RS485_ENABLED | (mode.rtsHighOnSend ? SER_RS485_RTS_ON_SEND : SER_RS485_RTS_AFTER_SEND);
    rs.delay_rts_before_send = std::uint32_t(mode.beforeMs);
    rs.delay_rts_after_send = std::uint32_t(mode.afterMs);
    const int rc = ::ioctl(fd, TIOCSRS485, &rs);
    const int err = errno;
    ::close(fd);
    if (rc == 0)
        return {};
    return {QString::fromLocal8Bit(std::strerror(err)), err == ENOTTY || err == EINVAL || err == EOPNOTSUPP,
            false};
#else
    (void)device;
    (void)mode;
    return {QStringLiteral("RS-485模式只适用于Linux的串口驱动"), true, false};
#endif
}

QString setRs485(const QString& device, const Rs485Mode& mode)
{
    const Rs485Result r = applyRs485(device, mode);
    if (r.reason.isEmpty())
        return {};
#ifndef __linux__
    return QStringLiteral("--rs485 is for Linux's serial drivers");
#else
    if (r.cannotOpen)
        return QStringLiteral("cannot open %1: %2").arg(device, r.reason);
    if (r.noMode)
        return QStringLiteral(
                   "%1 has no RS-485 mode in its driver (%2): leave --rs485 out for an adapter that "
                   "switches its transceiver by itself")
            .arg(device, r.reason);
    return QStringLiteral("cannot set the RS-485 mode of %1: %2").arg(device, r.reason);
#endif
}

} // namespace kv
