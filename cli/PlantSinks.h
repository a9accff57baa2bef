#pragma once
// The collector's outputs besides the table, CSV and JSON forms: InfluxDB
// line protocol on a stream, the Prometheus textfile, and a fan-out that
// hands every reading to several sinks.
#include "Output.h"

#include "modbus/LineCounters.h"

#include <QString>

#include <memory>
#include <vector>

namespace kvcli
{

[[nodiscard]] kv::PlantReading plantReading(const ChannelReading& r);

// One line per sensor, one batch per round, flushed at the end of the round.
[[nodiscard]] std::unique_ptr<ReadingSink> makeInfluxSink(std::FILE* out);

// Rewrites `path` after every round through a temporary file and a rename,
// so that a reader never sees half a file. Failures to write go to stderr.
class PromFileSink final : public ReadingSink
{
  public:
    PromFileSink(QString path, const kv::LineCounters& counters)
        : m_path(std::move(path)), m_counters(counters)
    {
    }
    void add(const ChannelReading& r) override { m_round.push_back(plantReading(r)); }
    void endRound() override;
    // Writes the file now; false when it could not be written.
    bool write();

  private:
    QString m_path;
    const kv::LineCounters& m_counters;
    std::vector<kv::PlantReading> m_round;
    bool m_reportedFailure = false;
};

class FanOut final : public ReadingSink
{
  public:
    void attach(ReadingSink* sink) { m_sinks.push_back(sink); }
    void add(const ChannelReading& r) override
    {
        for (auto* s : m_sinks)
            s->add(r);
    }
    void failed(const ChannelFailure& f) override
    {
        for (auto* s : m_sinks)
            s->failed(f);
    }
    void endRound() override
    {
        for (auto* s : m_sinks)
            s->endRound();
    }

  private:
    std::vector<ReadingSink*> m_sinks;
};

} // namespace kvcli
