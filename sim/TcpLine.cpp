#include "sim/TcpLine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace kv::sim
{

TcpLine::TcpLine(int port, int baud) : m_baud(baud > 0 ? baud : 9600)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen < 0)
        throw std::runtime_error("cannot make a socket");
    const int on = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // only this machine
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 4) != 0) {
        const int e = errno;
        ::close(m_listen);
        m_listen = -1;
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                 std::to_string(e));
    }
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
}

TcpLine::~TcpLine()
{
    close();
}

void TcpLine::accept()
{
    const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0)
        return;
    const int on = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    hangUp();
    m_client = c;
    m_dropped = true;
}

std::vector<std::uint8_t> TcpLine::read(int)
{
    std::vector<std::uint8_t> out;
    if (m_client < 0)
        return out;
    std::uint8_t buf[4096];
    const ssize_t got = ::recv(m_client, buf, sizeof buf, 0);
    if (got > 0)
        out.assign(buf, buf + got);
    else if (got == 0 || (errno != EAGAIN && errno != EINTR))
        hangUp();
    return out;
}

ssize_t TcpLine::write(const std::uint8_t* data, std::size_t n)
{
    if (m_client < 0)
        return static_cast<ssize_t>(n); // nobody to hear it
    const ssize_t w = ::send(m_client, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno != EAGAIN && errno != EINTR) {
        hangUp(); // the client went away: keep serving the next one
        return static_cast<ssize_t>(n);
    }
    return w;
}

void TcpLine::hangUp()
{
    if (m_client < 0)
        return;
    ::close(m_client);
    m_client = -1;
    m_dropped = true;
}

bool TcpLine::takeDropped()
{
    const bool d = m_dropped;
    m_dropped = false;
    return d;
}

void TcpLine::close()
{
    hangUp();
    if (m_listen >= 0)
        ::close(m_listen);
    m_listen = -1;
}

} // namespace kv::sim
