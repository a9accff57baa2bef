#pragma once
// The outputs of one `kv7200 read` run: the chosen form on stdout and, when
// asked for, MQTT publishing and the Prometheus file, behind one sink.
#include "Master.h"
#include "MqttPlugin.h"
#include "Options.h"
#include "PlantSinks.h"

#include "modbus/LineCounters.h"

#include <memory>

namespace kvcli
{

class Collector
{
  public:
    Collector() = default;
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Sets up every output the options ask for; false (reported) when one cannot start.
    // The Prometheus counters listen on `line`, beside the trace and the summary.
    [[nodiscard]] bool start(const ReadOptions& o, kv::LineObservers& line, bool withHeader);
    [[nodiscard]] ReadingSink& sink() { return m_fanOut; }
    // Lets MQTT deliver what is queued (a few seconds at most) and says "offline".
    void finish();

    // The time of a reading: the ISO text and the same moment as a time point.
    static void stamp(std::string& text, std::chrono::system_clock::time_point& at);
    // Why an exchange gave no reading, as a verdict key (no_reply, crc, ...).
    [[nodiscard]] static std::string statusOf(const Exchange& ex);

  private:
    std::unique_ptr<kv::LineCounters> m_counters; // for --prom only
    kv::LineObservers* m_line = nullptr;
    std::unique_ptr<ReadingSink> m_stdout;
    std::unique_ptr<MqttOutput> m_mqtt;
    std::unique_ptr<PromFileSink> m_prom;
    FanOut m_fanOut;
};

} // namespace kvcli
