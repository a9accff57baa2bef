// kv7200-sim: one or more KV7200 modules on a pseudo-terminal. The first
// line on stdout is the device to open; the process then serves until
// SIGTERM/SIGINT (or "quit" on stdin). All waiting is done in ppoll(), so an
// idle simulator costs no CPU.
#include "modbus/Hex.h"
#include "sim/Framer.h"
#include "sim/Options.h"
#include "sim/Pty.h"
#include "sim/Simulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

volatile std::sig_atomic_t g_stop = 0;

extern "C" void onStopSignal(int)
{
    g_stop = 1;
}

void say(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Outgoing {
    Clock::time_point due;
    kv::Bytes bytes;
};

class Server
{
  public:
    Server(kv::sim::Simulator& sim, kv::Pty& pty, bool verbose)
        : m_sim(sim), m_pty(pty), m_verbose(verbose), m_start(Clock::now())
    {
    }

    int run(const sigset_t& waitMask);

  private:
    void readStdin();
    void readPty();
    void handle(const std::vector<kv::Bytes>& frames);
    void flushDue();
    void unplug();
    [[nodiscard]] timespec* timeout(timespec& ts) const;

    kv::sim::Simulator& m_sim;
    kv::Pty& m_pty;
    kv::sim::Framer m_framer;
    bool m_verbose;
    Clock::time_point m_start;
    Clock::time_point m_lastByte{};
    std::deque<Outgoing> m_out;
    std::map<std::uint8_t, Clock::time_point> m_lastDue; // a module's replies go out in order
    std::string m_stdinLine;
    bool m_stdinOpen = true;
    bool m_quit = false;
    bool m_blocked = false; // the last write found the slave's buffer full
};

timespec* Server::timeout(timespec& ts) const
{
    std::optional<Clock::time_point> wake;
    if (!m_out.empty() && !m_blocked)
        wake = m_out.front().due;
    if (m_pty.isOpen() && m_framer.waiting()) {
        const auto silent = m_lastByte + kv::sim::Framer::silenceGap(m_pty.slaveBaud());
        if (!wake || silent < *wake)
            wake = silent;
    }
    if (!wake)
        return nullptr; // sleep until a byte, a line or a signal
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*wake - Clock::now());
    if (left < 0ns)
        left = 0ns;
    ts.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
    return &ts;
}

int Server::run(const sigset_t& waitMask)
{
    while (!g_stop && !m_quit) {
        pollfd fds[2];
        nfds_t n = 0;
        int ptyIndex = -1;
        int stdinIndex = -1;
        if (m_pty.isOpen()) {
            ptyIndex = static_cast<int>(n);
            fds[n++] = pollfd{m_pty.fd(), static_cast<short>(POLLIN | (m_blocked ? POLLOUT : 0)), 0};
        }
        if (m_stdinOpen) {
            stdinIndex = static_cast<int>(n);
            fds[n++] = pollfd{STDIN_FILENO, POLLIN, 0};
        }
        timespec ts{};
        const int r = ::ppoll(fds, n, timeout(ts), &waitMask);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            std::perror("kv7200-sim: ppoll");
            return 1;
        }
        if (stdinIndex >= 0 && fds[stdinIndex].revents != 0)
            readStdin();
        if (ptyIndex >= 0 && m_pty.isOpen()) {
            const short ev = fds[ptyIndex].revents;
            if (ev & POLLOUT)
                m_blocked = false;
            if (ev & POLLIN)
                readPty();
            else if (ev & (POLLERR | POLLHUP | POLLNVAL)) {
                std::fputs("kv7200-sim: the pseudo-terminal failed; no longer serving\n", stderr);
                unplug();
            }
        }
        if (m_pty.isOpen() && m_framer.waiting() &&
            Clock::now() >= m_lastByte + kv::sim::Framer::silenceGap(m_pty.slaveBaud()))
            handle(m_framer.silence());
        flushDue();
    }
    return 0;
}

void Server::readStdin()
{
    char buf[1024];
    const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        // Closed or /dev/null: keep serving, just stop listening.
        m_stdinOpen = false;
        m_stdinLine += '\n';
    } else {
        m_stdinLine.append(buf, static_cast<std::size_t>(got));
    }
    std::size_t eol;
    while ((eol = m_stdinLine.find('\n')) != std::string::npos) {
        const std::string line = m_stdinLine.substr(0, eol);
        m_stdinLine.erase(0, eol + 1);
        const auto result = kv::sim::control(m_sim, line);
        if (result.message.empty())
            continue;
        say(result.message);
        if (result.action == kv::sim::ControlAction::Unplug)
            unplug();
        else if (result.action == kv::sim::ControlAction::Quit)
            m_quit = true;
    }
}

void Server::readPty()
{
    const kv::Bytes bytes = m_pty.read(0);
    if (bytes.empty())
        return;
    m_lastByte = Clock::now();
    handle(m_framer.feed(bytes));
}

void Server::handle(const std::vector<kv::Bytes>& frames)
{
    const auto now = Clock::now();
    const auto t = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start);
    for (const kv::Bytes& frame : frames) {
        if (m_verbose)
            std::cerr << "<-" << kv::dumpText(frame) << '\n';
        const auto reply = m_sim.respond(frame, t);
        if (!reply) {
            if (m_verbose)
                std::cerr << "   (no reply)\n";
            continue;
        }
        // The search request is followed by a byte 00 on the wire.
        const std::size_t wireBytes = frame.size() + (frame.size() == 8 && frame[1] == 0x06 ? 1 : 0);
        // A module answers one request after the other: a reply never overtakes the previous one.
        // Its delay counts from its own request, though; counted from the previous reply, a
        // delay would pile up on every request sent meanwhile and replies would come ever later.
        const auto pieces = m_sim.transmission(*reply, wireBytes, m_pty.slaveBaud());
        // Modules on one line do not wait for each other: their replies may overlap, as on a bus.
        auto base = now;
        auto& last = m_lastDue[frame[0]];
        if (!pieces.empty() && base + pieces.front().at < last)
            base = last - pieces.front().at;
        for (const auto& piece : pieces) {
            const Outgoing out{base + piece.at, piece.bytes};
            const auto at =
                std::upper_bound(m_out.begin(), m_out.end(), out.due,
                                 [](Clock::time_point due, const Outgoing& o) { return due < o.due; });
            m_out.insert(at, out);
            last = std::max(last, out.due);
        }
        if (m_verbose) {
            std::cerr << "->" << kv::dumpText(reply->bytes) << "  (in " << reply->delay.count() << " ms, "
                      << pieces.size() << (pieces.size() == 1 ? " piece" : " pieces");
            if (m_sim.faults().strayBytes > 0)
                std::cerr << ", " << m_sim.faults().strayBytes << " stray bytes after it";
            std::cerr << ")\n";
        }
    }
}

void Server::flushDue()
{
    while (m_pty.isOpen() && !m_out.empty() && !m_blocked && m_out.front().due <= Clock::now()) {
        kv::Bytes& bytes = m_out.front().bytes;
        const ssize_t w = ::write(m_pty.fd(), bytes.data(), bytes.size());
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                m_blocked = true; // the tool is not reading; wait for room
                return;
            }
            std::perror("kv7200-sim: write");
            unplug();
            return;
        }
        bytes.erase(bytes.begin(), bytes.begin() + w);
        if (bytes.empty())
            m_out.pop_front();
    }
}

void Server::unplug()
{
    m_pty.close();
    m_out.clear();
    m_lastDue.clear();
    (void)m_framer.silence();
    m_blocked = false;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed = kv::sim::parseOptions(args);
    if (!parsed.options) {
        std::cerr << "kv7200-sim: " << parsed.error << "\n(try --help)\n";
        return 2;
    }
    const kv::sim::Options& opts = *parsed.options;
    if (opts.help) {
        std::cout << kv::sim::usageText();
        return 0;
    }

    // Signals are only let in while ppoll() waits, so a stop can never slip
    // in between the check and the wait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    struct sigaction sa {
    };
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Started in the background of a terminal, reading stdin fails instead of stopping the process.
    std::signal(SIGTTIN, SIG_IGN);

    try {
        kv::sim::Simulator sim(opts.modules);
        sim.faults() = opts.faults;
        kv::Pty pty;
        if (!opts.link.empty() && !pty.linkAs(opts.link)) {
            std::cerr << "kv7200-sim: cannot create the link " << opts.link << '\n';
            return 1;
        }
        // Replies are paced by the loop; a full buffer must not block it.
        ::fcntl(pty.fd(), F_SETFL, ::fcntl(pty.fd(), F_GETFL) | O_NONBLOCK);

        say(pty.slavePath());
        if (opts.verbose) {
            for (const auto& m : sim.modules())
                std::cerr << "kv7200-sim: module " << int(m.address()) << ", " << m.channels()
                          << " channels, " << m.sensors() << " sensors per channel\n";
        }
        Server server(sim, pty, opts.verbose);
        const int rc = server.run(waitMask);
        pty.close(); // removes the link
        return rc;
    } catch (const std::exception& e) {
        std::cerr << "kv7200-sim: " << e.what() << '\n';
        return 1;
    }
}
