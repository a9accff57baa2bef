#include "sim/Pty.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kv
{

namespace
{
int baudOf(speed_t s)
{
    switch (s) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    default:
        return 0;
    }
}
} // namespace

Pty::Pty()
{
    m_fd = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_fd < 0 || ::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0)
        throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
    const char* name = ::ptsname(m_fd);
    if (!name)
        throw std::runtime_error("pseudo-terminal: no slave name");
    m_slave = name;
    ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);

    // Raw on both sides, so no byte is translated or echoed.
    m_keepSlave = ::open(m_slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (::tcgetattr(m_fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(m_fd, TCSANOW, &t);
    }
    if (m_keepSlave >= 0 && ::tcgetattr(m_keepSlave, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, B9600);
        ::tcsetattr(m_keepSlave, TCSANOW, &t);
    }
}

Pty::~Pty()
{
    close();
}

bool Pty::linkAs(const std::string& link)
{
    ::unlink(link.c_str());
    if (::symlink(m_slave.c_str(), link.c_str()) != 0)
        return false;
    m_link = link;
    return true;
}

bool Pty::write(const std::uint8_t* data, std::size_t n)
{
    while (n > 0) {
        if (m_fd < 0)
            return false;
        const ssize_t w = ::write(m_fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd p{m_fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::vector<std::uint8_t> Pty::read(int timeoutMs)
{
    std::vector<std::uint8_t> out;
    if (m_fd < 0)
        return out;
    pollfd p{m_fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    if (r <= 0 || !(p.revents & POLLIN))
        return out;
    std::uint8_t buf[4096];
    const ssize_t n = ::read(m_fd, buf, sizeof buf);
    if (n > 0)
        out.assign(buf, buf + n);
    return out;
}

int Pty::slaveBaud() const
{
    termios t{};
    if (m_keepSlave < 0 || ::tcgetattr(m_keepSlave, &t) != 0)
        return 0;
    return baudOf(::cfgetospeed(&t));
}

void Pty::close()
{
    if (!m_link.empty()) {
        ::unlink(m_link.c_str());
        m_link.clear();
    }
    if (m_keepSlave >= 0) {
        ::close(m_keepSlave);
        m_keepSlave = -1;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace kv
