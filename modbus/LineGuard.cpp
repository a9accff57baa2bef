#include "modbus/LineGuard.h"

#include <algorithm>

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

bool LineGuard::repeatMayGo(const Failure& f, std::uint64_t key) const
{
    return key != 0 && f.request.key == key && !f.anyBytes && lateness(f.request.address) == Duration::zero();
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

LineGuard::Clock::time_point LineGuard::sendAt(int address, std::uint64_t key) const
{
    auto at = Clock::time_point::min();
    for (const auto& [failedAddress, f] : m_failures) {
        // A module that kept silent and was never seen late cannot answer
        // for another: that one's reply names its own address.
        const bool other = failedAddress != address && address != kAnyAddress && failedAddress != kAnyAddress;
        if (other && !f.anyBytes && lateness(failedAddress) == Duration::zero())
            continue;
        // Nor for another question than the one it was asked again.
        if (!other && repeatMayGo(f, key))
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

} // namespace kv
