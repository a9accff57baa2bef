// kv7200-sim: one or more KV7200 modules on a pseudo-terminal, or on a TCP
// port of 127.0.0.1 as a serial device server or a Modbus TCP gateway would
// serve them. The first line on stdout is the device (or address) to open;
// the process then serves until SIGTERM/SIGINT (or "quit" on stdin). All
// waiting is done in ppoll(), so an idle simulator costs no CPU.
#include "modbus/Crc.h"
#include "modbus/Hex.h"
#include "modbus/Mbap.h"
#include "sim/Framer.h"
#include "sim/Options.h"
#include "sim/Pty.h"
#include "sim/Simulator.h"
#include "sim/TcpLine.h"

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

// The pseudo-terminal as the line the server serves.
class PtyLine
{
  public:
    explicit PtyLine(kv::Pty& pty) : m_pty(pty) {}
    [[nodiscard]] int fd() const { return m_pty.fd(); }
    [[nodiscard]] bool isOpen() const { return m_pty.isOpen(); }
    [[nodiscard]] int slaveBaud() const { return m_pty.slaveBaud(); }
    [[nodiscard]] kv::Bytes read(int timeoutMs) { return m_pty.read(timeoutMs); }
    ssize_t write(const std::uint8_t* data, std::size_t n) { return ::write(m_pty.fd(), data, n); }
    void close() { m_pty.close(); }
    [[nodiscard]] static bool takeDropped() { return false; }
    [[nodiscard]] static int listenFd() { return -1; }
    static void accept() {}
    static void hangUp() {}

  private:
    kv::Pty& m_pty;
};

template <class Line> class Server
{
  public:
    Server(kv::sim::Simulator& sim, Line& pty, bool verbose, bool mbap = false)
        : m_sim(sim), m_pty(pty), m_verbose(verbose), m_mbap(mbap), m_start(Clock::now())
    {
    }

    int run(const sigset_t& waitMask);

  private:
    void readStdin();
    void readPty();
    void handle(const std::vector<kv::Bytes>& frames);
    void handleOne(const kv::Bytes& frame, std::optional<std::uint16_t> tid);
    void flushDue();
    void unplug();
    [[nodiscard]] timespec* timeout(timespec& ts) const;

    kv::sim::Simulator& m_sim;
    Line& m_pty;
    kv::sim::Framer m_framer;
    kv::MbapReader m_mbapReader;
    bool m_verbose;
    bool m_mbap; // requests and replies in MBAP frames
    Clock::time_point m_start;
    Clock::time_point m_lastByte{};
    std::deque<Outgoing> m_out;
    std::map<std::uint8_t, Clock::time_point> m_lastDue; // a module's replies go out in order
    std::string m_stdinLine;
    bool m_stdinOpen = true;
    bool m_quit = false;
    bool m_blocked = false; // the last write found the slave's buffer full
};

template <class Line> timespec* Server<Line>::timeout(timespec& ts) const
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

template <class Line> int Server<Line>::run(const sigset_t& waitMask)
{
    while (!g_stop && !m_quit) {
        pollfd fds[3];
        nfds_t n = 0;
        int ptyIndex = -1;
        int stdinIndex = -1;
        int listenIndex = -1;
        if (m_pty.isOpen() && m_pty.listenFd() >= 0) {
            listenIndex = static_cast<int>(n);
            fds[n++] = pollfd{m_pty.listenFd(), POLLIN, 0};
        }
        if (m_pty.isOpen() && m_pty.fd() >= 0) {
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
        if (listenIndex >= 0 && fds[listenIndex].revents != 0)
            m_pty.accept();
        if (m_pty.takeDropped()) {
            // A new connection, or the old one gone: what was due for it is not sent.
            m_out.clear();
            (void)m_framer.silence();
            m_mbapReader.clear();
            m_blocked = false;
            ptyIndex = -1;
        }
        if (ptyIndex >= 0 && m_pty.isOpen()) {
            const short ev = fds[ptyIndex].revents;
            if (ev & POLLOUT)
                m_blocked = false;
            if (ev & POLLIN)
                readPty();
            else if ((ev & (POLLERR | POLLHUP | POLLNVAL)) && m_pty.listenFd() >= 0)
                m_pty.hangUp(); // the client went; the server goes on listening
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

template <class Line> void Server<Line>::readStdin()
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

template <class Line> void Server<Line>::readPty()
{
    const kv::Bytes bytes = m_pty.read(0);
    if (m_pty.takeDropped()) {
        m_out.clear();
        (void)m_framer.silence();
        m_mbapReader.clear();
        m_blocked = false;
        return;
    }
    if (bytes.empty())
        return;
    m_lastByte = Clock::now();
    if (!m_mbap) {
        handle(m_framer.feed(bytes));
        return;
    }
    m_mbapReader.feed(bytes);
    while (const auto frame = m_mbapReader.next())
        handleOne(frame->rtu, frame->tid);
    if (m_mbapReader.broken()) {
        std::fputs("kv7200-sim: no Modbus TCP frame; the connection is closed\n", stderr);
        m_pty.hangUp();
        m_mbapReader.clear();
    }
}

template <class Line> void Server<Line>::handle(const std::vector<kv::Bytes>& frames)
{
    for (const kv::Bytes& frame : frames)
        handleOne(frame, std::nullopt);
}

template <class Line> void Server<Line>::handleOne(const kv::Bytes& frame, std::optional<std::uint16_t> tid)
{
    const auto now = Clock::now();
    const auto t = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start);
    {
        if (m_verbose)
            std::cerr << "<-" << kv::dumpText(frame) << '\n';
        const auto reply = m_sim.respond(frame, t);
        if (!reply) {
            if (m_verbose)
                std::cerr << "   (no reply)\n";
            return;
        }
        // The search request is followed by a byte 00 on the wire.
        const std::size_t wireBytes = frame.size() + (frame.size() == 8 && frame[1] == 0x06 ? 1 : 0);
        // A module answers one request after the other: a reply never overtakes the previous one.
        // Its delay counts from its own request, though; counted from the previous reply, a
        // delay would pile up on every request sent meanwhile and replies would come ever later.
        auto pieces = m_sim.transmission(*reply, wireBytes, m_pty.slaveBaud());
        if (tid) {
            // A gateway sends the reply once it has it whole, and one with a
            // broken CRC not at all; noise on its line never reaches the network.
            if (m_sim.faults().strayBytes > 0 && pieces.size() > 1)
                pieces.pop_back();
            const auto mbap =
                kv::crcMatches(reply->bytes) ? kv::mbapFromRtu(reply->bytes, *tid) : std::nullopt;
            if (!mbap || pieces.empty())
                return;
            pieces = {kv::sim::Piece{pieces.back().at, *mbap}};
        }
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

template <class Line> void Server<Line>::flushDue()
{
    while (m_pty.isOpen() && !m_out.empty() && !m_blocked && m_out.front().due <= Clock::now()) {
        kv::Bytes& bytes = m_out.front().bytes;
        const ssize_t w = m_pty.write(bytes.data(), bytes.size());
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

template <class Line> void Server<Line>::unplug()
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
        if (opts.serve != kv::sim::Options::Serve::Pty) {
            const bool mbap = opts.serve == kv::sim::Options::Serve::ModbusTcp;
            kv::sim::TcpLine line(opts.tcpPort, opts.baud);
            say((mbap ? "modbus-tcp://127.0.0.1:" : "tcp://127.0.0.1:") + std::to_string(line.port()));
            Server<kv::sim::TcpLine> server(sim, line, opts.verbose, mbap);
            return server.run(waitMask);
        }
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
        PtyLine line(pty);
        Server<PtyLine> server(sim, line, opts.verbose);
        const int rc = server.run(waitMask);
        pty.close(); // removes the link
        return rc;
    } catch (const std::exception& e) {
        std::cerr << "kv7200-sim: " << e.what() << '\n';
        return 1;
    }
}
