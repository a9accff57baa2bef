#pragma once
// The outputs of one `kv7200 read` run: the chosen form on stdout and, when
// asked for, MQTT publishing and the Prometheus exposition (textfile, /metrics),
// behind one sink. None of them holds up a round: stdout is written by a thread
// of its own, MQTT queues, the exposition is made and written in the background.
#include "AlarmOutput.h"
#include "Master.h"
#include "MqttPlugin.h"
#include "Options.h"
#include "PlantSinks.h"
#include "RoundWriter.h"

#include "modbus/LineCounters.h"

#include <chrono>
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

    // Sets up every output the options ask for and checks that each can be written,
    // before the port is opened; false (reported) when one cannot start.
    // The Prometheus counters listen on `line`, beside the trace and the summary.
    [[nodiscard]] bool start(const ReadOptions& o, kv::LineObservers& line, bool withHeader);
    // Readings and failures of the round under way.
    [[nodiscard]] ReadingSink& sink() { return m_fanOut; }
    void beginRound();
    // Ends the round in every output; an overrun of the interval is said once and counted.
    void endRound();
    // Lets stdout and MQTT deliver what waits (MQTT a few seconds at most), says
    // "offline", leaves the textfile without temperatures and says what was lost.
    // True when everything went out.
    [[nodiscard]] bool finish();

    // The time of a reading: the ISO text and the same moment as a time point.
    static void stamp(std::string& text, std::chrono::system_clock::time_point& at);
    // Why an exchange gave no reading, as a verdict key (no_reply, crc, ...).
    [[nodiscard]] static std::string statusOf(const Exchange& ex);

  private:
    using Clock = std::chrono::steady_clock;
    [[nodiscard]] kv::CollectorStatus status();
    // Says when stdout begins to fail and when it writes again.
    void watchStdout();

    const ReadOptions* m_options = nullptr;
    std::unique_ptr<kv::LineCounters> m_counters; // for the exposition only
    kv::LineObservers* m_line = nullptr;
    std::unique_ptr<RoundWriter> m_writer;
    std::unique_ptr<ReadingSink> m_stdout;
    std::unique_ptr<MqttOutput> m_mqtt;
    std::unique_ptr<PromOutput> m_prom;
    std::unique_ptr<AlarmOutput> m_alarms;
    RoundKeeper m_round;
    FanOut m_fanOut;
    Clock::time_point m_roundStart{};
    std::uint64_t m_rounds = 0;
    double m_roundSeconds = 0;
    std::uint64_t m_overruns = 0;
    double m_longest = 0;
    bool m_overrunning = false;
    std::uint64_t m_stdoutDropped = 0; // said so far
    std::uint64_t m_stdoutLost = 0;    // rounds that could not be written, seen so far
    std::uint64_t m_stdoutLostBefore = 0;
    bool m_stdoutFailing = false;
    bool m_finished = false;
};

} // namespace kvcli
