#include "modbus/LineCounters.h"

#include <algorithm>

namespace kv
{

using std::chrono::microseconds;

void CounterSet::addVerdict(const ExchangeVerdict& v)
{
    switch (v.verdict) {
    case Verdict::Sound:
        ++sound;
        break;
    case Verdict::Crc:
        ++crc;
        break;
    case Verdict::Address:
        ++address;
        break;
    case Verdict::Function:
        ++function;
        break;
    case Verdict::Exception:
        ++exception;
        break;
    case Verdict::Shape:
        ++shape;
        break;
    case Verdict::Incomplete:
        ++incomplete;
        break;
    case Verdict::NoReply:
        ++noReply;
        break;
    case Verdict::Stray:
        strayBytes += v.strayBytes;
        ++strayEvents;
        break;
    }
    if (v.roundTrip && v.verdict != Verdict::Stray)
        addRoundTrip(*v.roundTrip);
}

std::uint64_t CounterSet::failures() const
{
    return noReply + crc + address + function + exception + shape + incomplete;
}

void CounterSet::addRoundTrip(microseconds rtt)
{
    rtt = std::max(rtt, microseconds(0));
    if (m_samples == 0 || rtt < m_min)
        m_min = rtt;
    if (m_samples == 0 || rtt > m_max)
        m_max = rtt;
    const auto ms = static_cast<std::size_t>(rtt.count() / 1000);
    ++m_histogram[std::min(ms, kBuckets - 1)];
    ++m_samples;
}

std::optional<RoundTripStats> CounterSet::roundTrip() const
{
    if (m_samples == 0)
        return std::nullopt;
    // The bucket holding the sample of rank ceil(q * n), as its upper bound,
    // kept within the exact min and max.
    const auto quantile = [&](double q) {
        const auto rank =
            std::max<std::uint64_t>(1, static_cast<std::uint64_t>(q * double(m_samples) + 0.999999));
        std::uint64_t seen = 0;
        for (std::size_t ms = 0; ms < kBuckets; ++ms) {
            seen += m_histogram[ms];
            if (seen >= rank) {
                const microseconds upper(static_cast<long long>(ms + 1) * 1000 - 1);
                return std::clamp(upper, m_min, m_max);
            }
        }
        return m_max;
    };
    return RoundTripStats{m_min, quantile(0.5), quantile(0.95), m_max};
}

void LineCounters::frameSent(const SentFrame& frame)
{
    ++m_total.requests;
    ++m_byChannel[{frame.request.address, frame.request.channel}].requests;
}

void LineCounters::exchangeJudged(const ExchangeVerdict& verdict)
{
    const Key key{verdict.request.address, verdict.request.channel};
    m_total.addVerdict(verdict);
    m_byChannel[key].addVerdict(verdict);
    if (verdict.verdict == Verdict::Sound)
        m_lastSuccess[key] = verdict.time;
}

void LineCounters::reset()
{
    m_total = CounterSet{};
    m_byChannel.clear();
    m_lastSuccess.clear();
}

std::optional<WallClock::time_point> LineCounters::lastSuccess(Key key) const
{
    const auto it = m_lastSuccess.find(key);
    if (it == m_lastSuccess.end())
        return std::nullopt;
    return it->second;
}

} // namespace kv
