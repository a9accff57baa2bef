#pragma once
// Feeding a traffic log by hand in unit tests: the verdict of the last exchange.
#include "monitor/TrafficLog.h"

#include <chrono>
#include <optional>

namespace trafficfeed
{

inline void judge(kv::TrafficLog& log, kv::Verdict v, std::uint8_t code = 0, std::size_t stray = 0,
                  std::optional<std::chrono::microseconds> rtt = std::nullopt)
{
    kv::ExchangeVerdict e;
    e.verdict = v;
    e.exceptionCode = code;
    e.strayBytes = stray;
    e.roundTrip = rtt;
    log.exchangeJudged(e);
}

} // namespace trafficfeed
