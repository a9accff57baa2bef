#pragma once
// `kv7200 read --alarms`: each module's round goes through the rule engine at
// its end; every raise and clear is said on stderr, goes to stdout as a line
// protocol line (-f influx) and to MQTT (a retained state per place and per
// rule, an event per change); the group figures go along. The exposition
// takes status() after the round.
#include "AlarmSetup.h"
#include "MqttSink.h"
#include "Output.h"

#include "alarm/AlarmEngine.h"

#include <optional>
#include <string>
#include <vector>

namespace kvcli
{

class MqttOutput;
class RoundWriter;

class AlarmOutput final : public ReadingSink
{
  public:
    AlarmOutput(const std::vector<ModuleAlarms>& modules, kv::Tags tags);

    // Line protocol lines of changes and groups to stdout (-f influx).
    void setInflux(RoundWriter* out) { m_influx = out; }
    // Messages join the MQTT sink's round: this sink's round must end before that one's.
    void setMqtt(MqttOutput* sink, const MqttOptions& options);

    void add(const ChannelReading& reading) override;
    void failed(const ChannelFailure& failure) override;
    void endRound() override;

    [[nodiscard]] std::vector<kv::AlarmStatus> status() const;

  private:
    struct Module {
        ModuleAlarms setup;
        kv::AlarmEngine engine;
        kv::ModuleRound round;
        bool begun = false; // this round has readings or failures
        std::string timeText;
    };
    Module* moduleAt(int address, std::chrono::system_clock::time_point time, const std::string& timeText);

    std::vector<Module> m_modules;
    kv::Tags m_tags;
    RoundWriter* m_influx = nullptr;
    MqttOutput* m_mqtt = nullptr;
    std::optional<MqttOptions> m_mqttOptions;
    bool m_announced = false;        // discovery went out ...
    std::uint64_t m_announcedOn = 0; // ... on this connection
};

} // namespace kvcli
