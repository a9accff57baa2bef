#include "monitor/TrafficLog.h"

#include "modbus/Hex.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace kv
{

namespace
{

std::tm localTm(WallClock::time_point time)
{
    const std::time_t t = WallClock::to_time_t(time);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

int millisOf(WallClock::time_point time)
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    return static_cast<int>(ms < 0 ? ms + 1000 : ms);
}

} // namespace

const char* directionText(Direction direction)
{
    return direction == Direction::Sent ? "发送" : "接收";
}

std::string entryVerdictText(const TrafficEntry& e)
{
    std::string text;
    if (e.verdict)
        text = verdictText(*e.verdict, e.exceptionCode);
    if (e.strayBytes > 0 && e.verdict != Verdict::Stray)
        text += (text.empty() ? "" : "，") + verdictText(Verdict::Stray) + ' ' + std::to_string(e.strayBytes);
    return text;
}

std::string hexText(ByteView bytes)
{
    std::string s;
    s.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            s += ' ';
        s += FormatHex(bytes[i]);
    }
    return s;
}

std::string clockText(WallClock::time_point time)
{
    const std::tm tm = localTm(time);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, millisOf(time));
    return buf;
}

std::string dateTimeText(WallClock::time_point time)
{
    const std::tm tm = localTm(time);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millisOf(time));
    return buf;
}

std::string trafficLine(const TrafficEntry& e)
{
    return dateTimeText(e.time) + '\t' + directionText(e.direction) + '\t' + hexText(e.bytes) + '\t' +
           entryVerdictText(e) + '\n';
}

TrafficEntry* TrafficLog::find(std::optional<std::uint64_t> seq)
{
    if (!seq || m_entries.empty() || *seq < m_entries.front().seq || *seq > m_entries.back().seq)
        return nullptr;
    return &m_entries[indexOf(*seq)];
}

void TrafficLog::append(TrafficEntry entry)
{
    if (m_paused) {
        ++m_unshown;
        return;
    }
    if (m_entries.size() >= m_capacity) {
        const std::size_t n =
            std::min(m_entries.size(), std::clamp<std::size_t>(m_capacity / 100, 1, kDropBlock));
        const std::uint64_t end = m_entries[n - 1].seq;
        const auto failures = static_cast<std::size_t>(
            std::upper_bound(m_failures.begin(), m_failures.end(), end) - m_failures.begin());
        if (failures > 0) {
            if (m_listener)
                m_listener->aboutToDropOldestFailures(failures);
            m_failures.erase(m_failures.begin(), m_failures.begin() + static_cast<std::ptrdiff_t>(failures));
            if (m_listener)
                m_listener->droppedOldestFailure();
        }
        if (m_listener)
            m_listener->aboutToDropOldest(n);
        m_entries.erase(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(n));
        m_dropped += n;
        if (m_listener)
            m_listener->droppedOldest();
    }
    entry.seq = m_nextSeq++;
    if (m_listener)
        m_listener->aboutToAppend();
    m_entries.push_back(std::move(entry));
    if (m_listener)
        m_listener->appended();
}

void TrafficLog::frameSent(const SentFrame& frame)
{
    m_command = frame.request.command;
    TrafficEntry e;
    e.time = frame.time;
    e.direction = Direction::Sent;
    e.bytes.assign(frame.bytes.begin(), frame.bytes.end());
    e.command = frame.request.command;
    append(std::move(e));
    m_lastSent = m_paused ? std::nullopt : std::optional(m_nextSeq - 1);
    m_lastReceived.reset();
}

void TrafficLog::bytesReceived(const ReceivedBytes& bytes)
{
    // A reply trickling in at the line's pace is one run, not a row per read.
    TrafficEntry* last = m_paused ? nullptr : find(m_lastReceived);
    if (last && last->seq == m_entries.back().seq && !last->verdict &&
        bytes.time - last->lastByte <= kRunGap) {
        last->bytes.insert(last->bytes.end(), bytes.bytes.begin(), bytes.bytes.end());
        last->lastByte = bytes.time;
        if (m_listener)
            m_listener->entryChanged(indexOf(last->seq));
        return;
    }
    TrafficEntry e;
    e.time = bytes.time;
    e.lastByte = bytes.time;
    e.direction = Direction::Received;
    e.bytes.assign(bytes.bytes.begin(), bytes.bytes.end());
    e.command = m_command;
    append(std::move(e));
    m_lastReceived = m_paused ? std::nullopt : std::optional(m_nextSeq - 1);
}

void TrafficLog::changed(TrafficEntry& entry, bool wasFailure)
{
    if (m_listener)
        m_listener->entryChanged(indexOf(entry.seq));
    if (wasFailure || !entry.failure())
        return;
    const auto place = std::upper_bound(m_failures.begin(), m_failures.end(), entry.seq);
    const auto at = static_cast<std::size_t>(place - m_failures.begin());
    if (m_listener)
        m_listener->aboutToAddFailure(at);
    m_failures.insert(m_failures.begin() + static_cast<std::ptrdiff_t>(at), entry.seq);
    if (m_listener)
        m_listener->failureAdded();
}

void TrafficLog::exchangeJudged(const ExchangeVerdict& v)
{
    TrafficEntry* sent = find(m_lastSent);
    TrafficEntry* received = find(m_lastReceived);
    TrafficEntry* target = nullptr;
    if (v.verdict == Verdict::Stray) {
        target = received;
        if (!target)
            return;
        const bool was = target->failure();
        if (!target->verdict)
            target->verdict = Verdict::Stray;
        target->strayBytes += v.strayBytes;
        changed(*target, was);
        return;
    }
    if (v.verdict == Verdict::NoReply) {
        target = sent;
    } else {
        // The run that completed the reply, when it came after the request.
        target = received && (!sent || received->seq > sent->seq) && !received->verdict ? received : sent;
    }
    if (!target)
        return;
    const bool was = target->failure();
    target->verdict = v.verdict;
    target->exceptionCode = v.exceptionCode;
    target->roundTrip = v.roundTrip;
    changed(*target, was);
}

void TrafficLog::clear()
{
    if (m_listener)
        m_listener->aboutToClear();
    m_entries.clear();
    m_failures.clear();
    m_lastSent.reset();
    m_lastReceived.reset();
    m_dropped = 0;
    m_unshown = 0;
    if (m_listener)
        m_listener->cleared();
}

std::string TrafficLog::text(bool failuresOnly) const
{
    std::string out;
    if (failuresOnly) {
        for (std::size_t i = 0; i < m_failures.size(); ++i)
            out += trafficLine(failureAt(i));
    } else {
        for (const TrafficEntry& e : m_entries)
            out += trafficLine(e);
    }
    return out;
}

} // namespace kv
