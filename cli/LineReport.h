#pragma once
// What a command tells about the line on stderr: with --trace one line per
// frame sent, run of bytes received and verdict, as they happen; with a
// summary, the counters of the whole run at its end. Both read the master's
// line observer; further observers can be added to observers().
#include "modbus/LineCounters.h"
#include "modbus/LineObserver.h"
#include "modbus/TrafficText.h"

#include <QString>

#include <memory>

namespace kvlink
{
class Master;
}

namespace kvcli
{

using kvlink::Master;

class LineReport
{
  public:
    LineReport(bool trace, bool summary);
    ~LineReport();
    LineReport(const LineReport&) = delete;
    LineReport& operator=(const LineReport&) = delete;

    void attach(Master& master);
    [[nodiscard]] kv::LineObservers& observers() { return m_observers; }
    // The summary's counters; none when no summary was asked for.
    [[nodiscard]] const kv::LineCounters* counters() const { return m_counters.get(); }
    // Ends the trace and prints the summary when one was asked for; once.
    void finish(const QString& label);

  private:
    kv::LineObservers m_observers;
    // Only for a summary: its latency histograms are tens of kilobytes a channel to clear and fill.
    std::unique_ptr<kv::LineCounters> m_counters;
    std::unique_ptr<kv::TrafficTrace> m_trace;
    bool m_finished = false;
};

} // namespace kvcli
