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
#include <map>
#include <memory>
#include <set>

namespace kvcli
{

// Modules that fell silent in a read with --keep-going. A module that gave no reply at all in
// a round is silent until it answers again: its failures are said while it is not known to be
// silent and its coming back is said with how long it was away, so a dead module is one line,
// not one a round. With several modules on the line it is asked without retries meanwhile, so it
// costs the others one time-out a round.
class SilentModules
{
  public:
    // The retries for the next request to `address`.
    [[nodiscard]] int retriesFor(int address, int configured, bool several) const
    {
        return several && m_silent.count(address) ? 0 : configured;
    }
    // After an exchange with `address` that did not end in an interrupt; `failure` says why it failed.
    void exchanged(int address, const Exchange& ex, const QString& failure);
    void endRound();

  private:
    using Clock = std::chrono::steady_clock;
    struct Silence {
        Clock::time_point since;
        std::uint64_t rounds = 0;
    };
    std::map<int, Silence> m_silent;                 // known silent, since the round it fell silent
    std::map<int, Clock::time_point> m_nothingSince; // this round: asked, no byte came yet
    std::set<int> m_answered;                        // this round: some reply came
};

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
    kv::DurationHistogram m_roundSeconds;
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
