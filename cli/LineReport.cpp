#include "LineReport.h"

#include "Commands.h"
#include "Master.h"

#include <cstdio>

namespace kvcli
{

namespace
{

void errLine(const std::string& line, Severity severity)
{
    // Rows already on stdout come first when both go to one terminal.
    std::fflush(stdout);
    const std::string text = journalPrefix(severity) + line + '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

LineReport::LineReport(bool trace, bool summary)
{
    if (summary) {
        m_counters = std::make_unique<kv::LineCounters>();
        m_observers.add(m_counters.get());
    }
    if (trace) {
        m_trace =
            std::make_unique<kv::TrafficTrace>([](const std::string& l) { errLine(l, Severity::Debug); });
        m_observers.add(m_trace.get());
    }
}

LineReport::~LineReport() = default;

void LineReport::attach(Master& master)
{
    master.setObserver(&m_observers);
}

void LineReport::finish(const QString& label)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_trace)
        m_trace->flush();
    // Nothing went over the line (the port did not open): nothing to sum up.
    if (!m_counters || m_counters->total().requests == 0)
        return;
    errLine("--- " + label.toStdString() + " line summary ---", Severity::Info);
    for (const std::string& line : kv::summaryLines(*m_counters))
        errLine(line, Severity::Info);
}

} // namespace kvcli
