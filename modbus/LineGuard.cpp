#include "modbus/LineGuard.h"

#include "modbus/Crc.h"
#include "modbus/Frames.h"

#include <algorithm>
#include <sstream>

namespace kv
{

namespace
{

template <class T> T clampTo(T v, T lo, T hi)
{
    return std::min(std::max(v, lo), hi);
}

} // namespace

std::uint64_t LineGuard::requestKey(ByteView frame)
{
    // FNV-1a; 0 is kept for "unknown".
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : frame) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h == 0 ? 1 : h;
}

void LineGuard::requestSent(const Request& request)
{
    m_repeatOf.reset();
    const auto pending = m_failures.find(request.address);
    if (pending != m_failures.end() && request.key != 0 && pending->second.request.key == request.key &&
        guardEnd(pending->second) > request.sentAt)
        m_repeatOf = pending->second.request.sentAt;
    m_last = request;
    m_haveLast = true;
    auto& owed = m_owed[request.address];
    if (unknownPast(request.address)) {
        owed.insert(owed.begin(), Owed{0, 0, 0, true});
        m_known.insert(request.address);
    }
    const Owed entry{request.key, request.function, request.replyLength, false};
    // Many asks of the same question owe no more than their number says; keep the list short.
    if (owed.size() >= kMaxOwed) {
        const auto same = std::find_if(owed.begin(), owed.end(), [&](const Owed& o) {
            return !o.unknown && o.key == entry.key && o.function == entry.function &&
                   o.replyLength == entry.replyLength;
        });
        if (same != owed.end())
            owed.erase(same);
    }
    owed.push_back(entry);
    // Whatever guard there was has been kept for this module (or never held it).
    if (request.address == kAnyAddress)
        m_failures.clear();
    else
        m_failures.erase(request.address);
    m_quietUntilFrom.reset();
}

LineGuard::Clock::time_point LineGuard::replyEarliest() const
{
    if (!m_haveLast)
        return Clock::time_point::min();
    return m_last.sentAt + m_last.requestWire + m_last.turnaround;
}

void LineGuard::answered(Clock::time_point at)
{
    if (!m_haveLast)
        return;
    // The answer to a repeat may have been the late one to the first asking,
    // with the answer to the repeat still to come.
    if (m_repeatOf) {
        holdQuiet(at, std::chrono::duration_cast<Duration>(at - *m_repeatOf));
        m_repeatOf.reset();
    }
    // Earlier failed requests stay outstanding: the answer taken may itself
    // have been a late one, with this request's still to come.
    m_failures.erase(m_last.address);
    // The answer is the oldest owed one that fits it; all before it are done.
    auto& owed = m_owed[m_last.address];
    const auto fits = std::find_if(owed.begin(), owed.end(), [&](const Owed& o) {
        return o.unknown ||
               ((o.function == m_last.function || o.function == 0 || m_last.function == 0) &&
                (o.replyLength == m_last.replyLength || o.replyLength == 0 || m_last.replyLength == 0));
    });
    if (fits != owed.end())
        owed.erase(owed.begin(), fits + 1);
    if (owed.empty())
        m_owed.erase(m_last.address);
}

void LineGuard::failed(Clock::time_point at, Duration wait, bool anyBytes)
{
    if (!m_haveLast)
        return;
    Failure f;
    f.request = m_last;
    f.failedAt = at;
    f.wait = std::max(wait, Duration::zero());
    f.anyBytes = anyBytes;
    m_failures[m_last.address] = f;
    // A broken reply was an answer; a request nothing came for is outstanding.
    if (!anyBytes)
        m_outstanding[m_last.address].push_back(m_last.sentAt);
    m_lastFailedAddress = m_last.address;
}

void LineGuard::holdQuiet(Clock::time_point at, Duration quiet)
{
    m_quietUntilFrom = at;
    m_holdQuiet = clampTo(quiet, kMinQuiet, kMaxQuiet);
}

std::optional<LineGuard::Duration> LineGuard::strayArrived(Clock::time_point at, std::optional<int> address)
{
    // Pieces of one run of bytes come close together; a new run is a new reply.
    const bool newRun = !m_lastStray || at - *m_lastStray > kMinQuiet;
    m_lastStray = m_lastStray ? std::max(*m_lastStray, at) : at;
    if (!newRun)
        return std::nullopt;
    // Lateness is learned from bytes that came after a failed request: of the
    // module whose address they carry when it has one outstanding, otherwise
    // of the module that failed last.
    int who = m_lastFailedAddress;
    if (address) {
        const auto own = m_outstanding.find(*address);
        if (own != m_outstanding.end() && !own->second.empty())
            who = *address;
    }
    return learnLate(who, at);
}

std::optional<LineGuard::Duration> LineGuard::learnLate(int who, Clock::time_point at)
{
    const auto it = m_outstanding.find(who);
    if (it == m_outstanding.end())
        return std::nullopt;
    auto& sent = it->second;
    // Long after any reply: noise, or a module answering something else.
    while (!sent.empty() && at - sent.front() > kMaxLateness)
        sent.pop_front();
    if (sent.empty() || at <= sent.front())
        return std::nullopt;
    const auto late = std::chrono::duration_cast<Duration>(at - sent.front());
    sent.pop_front();
    Duration& known = m_lateness[who];
    known = std::max(known, late);
    return late;
}

void LineGuard::lateReplyIn(Clock::time_point at, int address)
{
    const auto own = m_outstanding.find(address);
    if (own == m_outstanding.end() || own->second.empty())
        return;
    m_lastStray = m_lastStray ? std::max(*m_lastStray, at) : at;
    learnLate(address, at);
}

LineGuard::Clock::time_point LineGuard::guardEnd(const Failure& f) const
{
    const Request& r = f.request;
    // The line must have been quiet for the reply's time plus the wait, since
    // the request left it or since the last stray byte.
    const Duration quiet = std::max(r.replyWire + std::min(f.wait, kMaxQuiet), kMinQuiet);
    auto quietFrom = r.sentAt + r.requestWire;
    if (m_lastStray && *m_lastStray > quietFrom)
        quietFrom = *m_lastStray;
    const auto quietEnd = quietFrom + quiet;
    // And the module's lateness must have passed, with its reply's time on the line.
    const Duration late = std::max(lateness(r.address), kAssumedLateness);
    const auto lateEnd = r.sentAt + r.requestWire + late + r.replyWire + kMinQuiet;
    // A line that never falls quiet must not hold every request for ever.
    const auto cap = std::max(lateEnd, f.failedAt + quiet) + 2 * quiet;
    return std::min(std::max(quietEnd, lateEnd), cap);
}

LineGuard::Clock::time_point LineGuard::sendAt([[maybe_unused]] int address,
                                               [[maybe_unused]] std::uint64_t key) const
{
    auto at = Clock::time_point::min();
    for (const auto& [failedAddress, f] : m_failures) {
        // A module that kept silent and was never seen late cannot answer
        // for another: that one's reply names its own address.
        // Nor is it waited for itself: nothing late is to pass.
        if (!f.anyBytes && lateness(failedAddress) == Duration::zero())
            continue;
        at = std::max(at, guardEnd(f));
    }
    if (m_quietUntilFrom) {
        auto from = *m_quietUntilFrom;
        if (m_lastStray && *m_lastStray > from)
            from = *m_lastStray;
        at = std::max(at, std::min(from + m_holdQuiet, *m_quietUntilFrom + 3 * m_holdQuiet));
    }
    return at;
}

LineGuard::Duration LineGuard::lateness(int address) const
{
    const auto it = m_lateness.find(address);
    return it == m_lateness.end() ? Duration::zero() : it->second;
}

void LineGuard::reset()
{
    m_haveLast = false;
    m_failures.clear();
    m_lastStray.reset();
    m_quietUntilFrom.reset();
    m_repeatOf.reset();
    m_outstanding.clear();
}

void LineGuard::assumeUnknownPast()
{
    m_allUnknown = true;
    m_known.clear();
}

std::vector<LineGuard::Owed> LineGuard::owed(int address) const
{
    std::vector<Owed> out;
    if (unknownPast(address))
        out.push_back(Owed{0, 0, 0, true});
    const auto it = m_owed.find(address);
    if (it != m_owed.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
    return out;
}

std::optional<LineGuard::LineCheck> LineGuard::checkBefore(int address, std::uint64_t key,
                                                           std::uint8_t function, std::size_t replyLength,
                                                           std::uint8_t channel, std::uint8_t start) const
{
    const auto sameShape = [](std::uint8_t fa, std::size_t la, std::uint8_t fb, std::size_t lb) {
        return (fa == fb || fa == 0 || fb == 0) && (la == lb || la == 0 || lb == 0);
    };
    // Whose owed replies could fit: the module's own and the wildcard's; the
    // wildcard's request is answered by any module.
    std::vector<int> whose;
    if (address == kAnyAddress) {
        for (const auto& [a, list] : m_owed)
            whose.push_back(a);
        if (m_allUnknown)
            whose.push_back(kAnyAddress);
    } else {
        whose = {address, kAnyAddress};
    }
    for (const int a : whose) {
        // An unknown past is the asked module's own: a check to the wildcard
        // would have every module of a line answer at once.
        std::vector<Owed> list = owed(a);
        if (a != address && !list.empty() && list.front().unknown)
            list.erase(list.begin());
        const bool conflict = std::any_of(list.begin(), list.end(), [&](const Owed& o) {
            return o.unknown || (o.key != key && sameShape(o.function, o.replyLength, function, replyLength));
        });
        if (!conflict)
            continue;
        // A reading of the request's own place (a module that answers it
        // answers this) whose count fits no reply owed, nor the request's.
        const std::uint8_t fn = function == 0x04 ? 0x04 : 0x03;
        const auto countByte = [](std::size_t length) { return std::size_t((length - 5) & 0xFF); };
        // Best a count nothing owed has: its answer is then its own, and
        // everything owed before it is done. Failing that (many checks owed
        // already), one whose owed asks are of the same question.
        const auto usable = [&](std::size_t count, bool fresh) {
            const std::size_t len = 2 * count + 5;
            const Bytes body = readingFrame(std::uint8_t(a), fn, channel, start, std::uint8_t(count));
            const std::uint64_t k = requestKey(withCrc(body));
            if (sameShape(fn, len, function, replyLength))
                return false;
            return std::none_of(list.begin(), list.end(), [&](const Owed& o) {
                if (o.unknown || (o.key == k && !fresh))
                    return false;
                if (sameShape(o.function, o.replyLength, fn, len))
                    return true;
                // A longer reading's head must not pass for it either.
                return (o.function == 0x03 || o.function == 0x04) && o.replyLength > 5 &&
                       countByte(o.replyLength) == 2 * count;
            });
        };
        std::size_t count = 1;
        while (count <= 8 && !usable(count, true))
            ++count;
        if (count > 8)
            for (count = 1; count < 120 && !usable(count, false);)
                ++count;
        LineCheck c;
        c.address = a;
        c.body = readingFrame(std::uint8_t(a), fn, channel, start, std::uint8_t(count));
        c.replyLength = 2 * count + 5;
        return c;
    }
    return std::nullopt;
}

std::string LineGuard::saveState(bool running) const
{
    // One fact a line: "late A US", "owed A KEY FN LEN", "owed A unknown",
    // "failed A SENT_NS FAILED_NS WAIT_US REQWIRE_US REPLYWIRE_US BYTES",
    // "asked A SENT_NS" (got nothing), "stray 0 AT_NS" (the last late bytes),
    // "unknown" (every other module may owe anything), "running".
    std::ostringstream out;
    out << "kv7200-line 1\n";
    if (running)
        out << "running\n";
    if (m_allUnknown) {
        out << "unknown\n";
        for (const int a : m_known)
            out << "known " << a << "\n";
    }
    for (const auto& [a, d] : m_lateness)
        out << "late " << a << ' ' << d.count() << "\n";
    for (const auto& [a, list] : m_owed)
        for (const Owed& o : list) {
            if (o.unknown)
                out << "owed " << a << " unknown\n";
            else
                out << "owed " << a << ' ' << o.key << ' ' << int(o.function) << ' ' << o.replyLength << "\n";
        }
    const auto ns = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    };
    for (const auto& [a, f] : m_failures)
        out << "failed " << a << ' ' << ns(f.request.sentAt) << ' ' << ns(f.failedAt) << ' ' << f.wait.count()
            << ' ' << f.request.requestWire.count() << ' ' << f.request.replyWire.count() << ' '
            << (f.anyBytes ? 1 : 0) << "\n";
    if (m_lastStray)
        out << "stray 0 " << ns(*m_lastStray) << "\n";
    for (const auto& [a, sent] : m_outstanding)
        for (const auto t : sent)
            out << "asked " << a << ' ' << ns(t) << "\n";
    return out.str();
}

void LineGuard::loadState(std::string_view text, Clock::time_point now)
{
    LineGuard g;
    std::istringstream in{std::string(text)};
    std::string line;
    bool sound = std::getline(in, line) && line == "kv7200-line 1";
    const auto at = [&](long long ns) {
        const auto t =
            Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
        return std::min(t, now);
    };
    const auto inRange = [](long long a) { return a >= 0 && a <= 255; };
    bool running = false;
    while (sound && std::getline(in, line)) {
        std::istringstream f(line);
        std::string what;
        f >> what;
        long long a = -1;
        if (what == "running") {
            running = true;
            continue;
        }
        if (what == "unknown") {
            g.m_allUnknown = true;
            continue;
        }
        f >> a;
        if (!f || !inRange(a)) {
            sound = false;
            break;
        }
        const int address = int(a);
        if (what == "known") {
            g.m_known.insert(address);
        } else if (what == "late") {
            long long us = 0;
            f >> us;
            g.m_lateness[address] = clampTo(Duration(us), Duration::zero(), kMaxLateness);
        } else if (what == "owed") {
            std::string key;
            f >> key;
            Owed o;
            if (key == "unknown") {
                o.unknown = true;
            } else {
                int fn = 0;
                f >> fn >> o.replyLength;
                o.key = std::stoull(key.empty() || key.find_first_not_of("0123456789") != std::string::npos
                                        ? std::string("0")
                                        : key);
                o.function = std::uint8_t(fn);
                if (o.key == 0)
                    o.unknown = true;
            }
            if (g.m_owed[address].size() < kMaxOwed)
                g.m_owed[address].push_back(o);
        } else if (what == "failed") {
            long long sent = 0, failedAt = 0, wait = 0, reqWire = 0, replyWire = 0;
            int bytes = 0;
            f >> sent >> failedAt >> wait >> reqWire >> replyWire >> bytes;
            Failure fl;
            fl.request.address = address;
            fl.request.sentAt = at(sent);
            fl.failedAt = at(failedAt);
            fl.wait = clampTo(Duration(wait), Duration::zero(), kMaxQuiet);
            fl.request.requestWire = clampTo(Duration(reqWire), Duration::zero(), kMaxQuiet);
            fl.request.replyWire = clampTo(Duration(replyWire), Duration::zero(), kMaxQuiet);
            fl.anyBytes = bytes != 0;
            g.m_failures[address] = fl;
            g.m_lastFailedAddress = address;
        } else if (what == "stray") {
            long long t = 0;
            f >> t;
            g.m_lastStray = at(t);
        } else if (what == "asked") {
            long long sent = 0;
            f >> sent;
            g.m_outstanding[address].push_back(at(sent));
        } else {
            sound = false;
        }
        if (!f)
            sound = false;
    }
    *this = sound ? g : LineGuard{};
    // A process that ended without saying so may have left a request in flight.
    if (!sound || running)
        assumeUnknownPast();
}

} // namespace kv
