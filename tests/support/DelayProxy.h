#pragma once
// A TCP proxy on a free loopback port for the network tests: requests go on
// at once, each run of reply bytes `delay` after it came, as over a slow
// network. One connection at a time (a new one replaces the old); its own
// thread, so the test's event loop and blocking waits do not hold it up.
// stall() makes it a path that stops answering without closing.
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <arpa/inet.h>

namespace kvtest
{

// A TCP proxy that hands each run of reply bytes on `delay` after it came.
class DelayProxy
{
    using Clock = std::chrono::steady_clock;

  public:
    // How a stalled path treats what is sent over it.
    enum class Stall {
        None,
        Hold, // kept and delivered once the path is back, as TCP retransmits over a broken link
        Drop, // taken and lost, as by a device server whose serial side hangs
    };

    DelayProxy(int targetPort, std::chrono::milliseconds delay) : m_target(targetPort), m_delay(delay)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::pipe2(m_wake, O_CLOEXEC);
        m_thread = std::thread([this] { run(); });
    }
    ~DelayProxy()
    {
        const char b = 1;
        [[maybe_unused]] const auto n = ::write(m_wake[1], &b, 1);
        m_thread.join();
        ::close(m_listen);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }
    [[nodiscard]] int port() const { return m_port; }
    // Nothing passes either way until stall(Stall::None); the connection stays open.
    void stall(Stall how) { m_stall = how; }

  private:
    void run()
    {
        int client = -1;
        int server = -1;
        std::vector<std::pair<Clock::time_point, std::vector<char>>> due;
        for (;;) {
            const Stall stalled = m_stall;
            const bool held = stalled == Stall::Hold; // left in the kernel's buffers meanwhile
            pollfd fds[4] = {{m_wake[0], POLLIN, 0},
                             {m_listen, POLLIN, 0},
                             {held ? -1 : client, POLLIN, 0},
                             {held ? -1 : server, POLLIN, 0}};
            int timeout = -1;
            if (stalled != Stall::None)
                timeout = 20; // to see the stall end
            else if (!due.empty())
                timeout = int(std::max<long long>(
                    0,
                    std::chrono::ceil<std::chrono::milliseconds>(due.front().first - Clock::now()).count()));
            ::poll(fds, 4, timeout);
            if (fds[0].revents)
                break;
            if (fds[1].revents) {
                if (client >= 0)
                    ::close(client);
                if (server >= 0)
                    ::close(server);
                due.clear();
                client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(quint16(m_target));
                ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a);
            }
            char buf[4096];
            if (client >= 0 && fds[2].revents) {
                const ssize_t n = ::read(client, buf, sizeof buf);
                if (n <= 0) {
                    ::close(client);
                    ::close(server);
                    client = server = -1;
                    due.clear();
                    continue;
                }
                if (stalled == Stall::None)
                    ::send(server, buf, size_t(n), MSG_NOSIGNAL); // requests go at once
            }
            if (server >= 0 && fds[3].revents) {
                const ssize_t n = ::read(server, buf, sizeof buf);
                if (n > 0 && stalled == Stall::None)
                    due.push_back({Clock::now() + m_delay, std::vector<char>(buf, buf + n)});
            }
            while (stalled == Stall::None && !due.empty() && due.front().first <= Clock::now()) {
                if (client >= 0)
                    ::send(client, due.front().second.data(), due.front().second.size(), MSG_NOSIGNAL);
                due.erase(due.begin());
            }
        }
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }

    int m_target;
    std::chrono::milliseconds m_delay;
    std::atomic<Stall> m_stall{Stall::None};
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace kvtest
