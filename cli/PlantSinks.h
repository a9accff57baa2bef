#pragma once
// The collector's outputs besides the table, CSV and JSON forms: InfluxDB
// line protocol on stdout, the Prometheus exposition (a textfile and /metrics)
// and a fan-out that hands every reading to several sinks.
#include "MetricsServer.h"
#include "Output.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kvcli
{

class RoundWriter;

// One line per sensor, one batch per round, handed to `out` at the end of the round.
[[nodiscard]] std::unique_ptr<ReadingSink> makeInfluxSink(RoundWriter& out, std::string lead,
                                                          const kv::Tags& tags);

// The last round's readings and failures, for the exposition.
class RoundKeeper final : public ReadingSink
{
  public:
    void add(const ChannelReading& r) override { m_readings.push_back(r); }
    void failed(const ChannelFailure& f) override { m_failures.push_back(f); }
    void endRound() override {}
    // Hands the round over and starts the next one empty.
    void takeRound(kv::CollectorStatus& into)
    {
        into.readings = std::exchange(m_readings, {});
        into.failures = std::exchange(m_failures, {});
    }

  private:
    std::vector<kv::PlantReading> m_readings;
    std::vector<kv::PlantFailure> m_failures;
};

// The Prometheus exposition, made and written by a thread of its own after every
// round, so that a slow disk or scraper never holds up the polling: the textfile
// (through a temporary file and a rename, so a reader never sees half a file) and
// the text /metrics serves. The newest round wins: one that comes while the
// previous is still being written replaces any that waits.
class PromOutput
{
  public:
    PromOutput(QString file, std::unique_ptr<MetricsServer> server, kv::Tags tags);
    ~PromOutput();
    PromOutput(const PromOutput&) = delete;
    PromOutput& operator=(const PromOutput&) = delete;

    // Writes `status` now, in this thread; false (reported) when the file cannot be written.
    bool writeNow(const kv::CollectorStatus& status);
    void publish(kv::CollectorStatus status);
    // Lets the thread finish, then writes the last status (the collector has ended).
    void finish(const kv::CollectorStatus& status);
    // Rounds the file could not be written.
    [[nodiscard]] std::uint64_t failedWrites() const { return m_failedWrites; }

  private:
    void run();
    bool write(const std::string& text);

    QString m_file;
    std::unique_ptr<MetricsServer> m_server;
    kv::Tags m_tags;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<kv::CollectorStatus> m_next;
    bool m_stop = false;
    bool m_reportedFailure = false;
    std::atomic<std::uint64_t> m_failedWrites{0};
    std::uint64_t m_failedBefore = 0; // at the failure said last
    std::thread m_thread;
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
