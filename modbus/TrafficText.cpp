#include "modbus/TrafficText.h"

#include "modbus/Hex.h"

#include <cstdio>
#include <ctime>
#include <set>

namespace kv
{

using namespace std::chrono;

std::string timeOfDayText(WallClock::time_point time)
{
    const std::time_t t = WallClock::to_time_t(time);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count() % 1000;
    if (ms < 0)
        ms += 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return text;
}

std::string roundTripText(microseconds rtt)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(rtt.count()) / 1000.0);
    return text;
}

std::string trafficLine(WallClock::time_point time, const char* direction, ByteView bytes,
                        const std::string& verdict)
{
    std::string line = timeOfDayText(time) + "  " + direction + "  ";
    if (bytes.empty()) {
        line += "--";
    } else {
        std::string hex = echoText(bytes);
        hex.pop_back(); // echoText ends every byte with a blank
        line += hex;
    }
    if (!verdict.empty())
        line += "  " + verdict;
    return line;
}

void TrafficTrace::frameSent(const SentFrame& frame)
{
    flush();
    m_sink(trafficLine(frame.time, kDirectionSent, frame.bytes, {}));
}

void TrafficTrace::bytesReceived(const ReceivedBytes& bytes)
{
    flush();
    m_pending = Pending{bytes.time, Bytes(bytes.bytes.begin(), bytes.bytes.end())};
}

void TrafficTrace::exchangeJudged(const ExchangeVerdict& v)
{
    std::string verdict = verdictText(v.verdict, v.exceptionCode);
    if (v.verdict == Verdict::Stray)
        verdict += " " + std::to_string(v.strayBytes);
    if (v.verdict == Verdict::Stray && v.late)
        verdict += lateText(*v.late);
    if (v.roundTrip)
        verdict += " " + roundTripText(*v.roundTrip);
    if (m_pending) {
        m_sink(trafficLine(m_pending->time, kDirectionReceived, m_pending->bytes, verdict));
        m_pending.reset();
    } else {
        m_sink(trafficLine(v.time, kDirectionReceived, {}, verdict));
    }
}

void TrafficTrace::flush()
{
    if (!m_pending)
        return;
    m_sink(trafficLine(m_pending->time, kDirectionReceived, m_pending->bytes, {}));
    m_pending.reset();
}

namespace
{

std::string plural(std::uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

std::string countsText(const CounterSet& c)
{
    std::string text =
        plural(c.requests, "request", "requests") + ", " + plural(c.sound, "sound reply", "sound replies") +
        ", " + std::to_string(c.noReply) + " no reply, " + plural(c.crc, "CRC error", "CRC errors") + ", " +
        plural(c.exception, "exception", "exceptions") + ", " +
        plural(c.address + c.function + c.shape + c.incomplete, "other fault", "other faults") + ", " +
        plural(c.strayBytes, "stray/late byte", "stray/late bytes");
    if (const auto rtt = c.roundTrip()) {
        const auto ms = [](microseconds us) {
            char t[24];
            std::snprintf(t, sizeof t, "%.1f", static_cast<double>(us.count()) / 1000.0);
            return std::string(t);
        };
        text += "; round trip min/median/p95/max " + ms(rtt->min) + '/' + ms(rtt->median) + '/' +
                ms(rtt->p95) + '/' + ms(rtt->max) + " ms";
    }
    return text;
}

} // namespace

std::vector<std::string> summaryLines(const LineCounters& counters)
{
    std::vector<std::string> lines{"total: " + countsText(counters.total())};
    const auto& byChannel = counters.byChannel();
    if (byChannel.size() < 2)
        return lines;
    std::set<int> addresses;
    for (const auto& [key, set] : byChannel)
        addresses.insert(key.first);
    for (const auto& [key, set] : byChannel) {
        std::string label;
        if (key.second == 0)
            label = "address " + std::to_string(key.first);
        else if (addresses.size() > 1)
            label = "address " + std::to_string(key.first) + " channel " + std::to_string(key.second);
        else
            label = "channel " + std::to_string(key.second);
        lines.push_back(label + ": " + countsText(set));
    }
    return lines;
}

} // namespace kv
