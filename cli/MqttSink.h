#pragma once
// Readings to an MQTT broker (MQTT 5) through libmosquitto. Publishing never
// blocks a round: a round's messages join a bounded queue in memory whole; while
// it holds more than its limit the oldest whole rounds are dropped and counted,
// by whether the broker was unreachable or only slower than the reading. After a
// reconnect they go out in order. `<prefix>/status` is "online" (retained) while
// the collector runs (from its first reading, so a run that cannot open its port
// says nothing), "offline" when it ends or, through the last will, dies. A
// channel's messages join the queue as soon as it is read; a round is still
// queued, dropped and counted whole.
#include "Output.h"

#include "sensors/SensorNames.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvcli
{

struct MqttOptions {
    bool tls = false;
    std::string host;
    int port = 1883;
    std::string user;
    std::string password;
    bool hasPassword = false;
    std::string prefix;
    std::string caFile; // mqtts: the CA that signed the broker's certificate
    int qos = 1;
    std::size_t queueLimit = 10'000;
    std::size_t queueRounds =
        10;                // 0: queueLimit alone (--mqtt-queue); else at least this many of the largest round
    std::string clientId;  // empty: kv7200-<host>-<pid>
    bool perSensor = true; // a number topic per sensor besides the JSON per channel
    bool influx = false;   // --mqtt-influx: each channel's line protocol on <prefix>/influx
    kv::Tags tags;         // --tag: in every JSON message
    std::optional<std::string> haPrefix;  // --ha-discovery: Home Assistant's discovery prefix
    std::map<int, kv::SensorNames> names; // by module address: the sensors' names for Home Assistant
    // What is read, so that every module is announced and its availability said, a silent one too.
    std::vector<int> addresses;
    std::vector<int> channels;
    int start = 1;
    int count = 0;
    int expireAfter = 0; // seconds after which Home Assistant takes a value not renewed as unavailable
};

struct MqttStats {
    std::size_t queued = 0; // messages waiting to be handed to the broker
    std::size_t droppedUnreachable = 0;
    std::size_t droppedSlow = 0;
    std::size_t droppedRoundsUnreachable = 0;
    std::size_t droppedRoundsSlow = 0;
    std::size_t refused = 0;     // messages the library would not send (too large for the broker)
    std::size_t undelivered = 0; // still queued or unacknowledged when finish() gave up waiting
};

class MqttSink final : public ReadingSink
{
  public:
    // Starts connecting in the background; false (with `error` set) when the
    // client cannot be set up at all (bad CA file, ...).
    static std::unique_ptr<MqttSink> create(const MqttOptions& options, std::string& error);
    ~MqttSink() override;

    void add(const ChannelReading& reading) override;
    void failed(const ChannelFailure& failure) override;
    void endRound() override;
    // Messages of other outputs (the alarms): they join this round.
    void publish(std::vector<kv::MqttMessage> messages);

    // Waits up to `ms` for the queue to drain, says "offline" and disconnects.
    void finish(int ms);
    [[nodiscard]] MqttStats stats() const;

    class Impl;

  private:
    explicit MqttSink(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
    std::map<int, bool> m_up;   // this round: the modules asked, and whether each gave a reading
    std::map<int, bool> m_last; // as said last
};

} // namespace kvcli
