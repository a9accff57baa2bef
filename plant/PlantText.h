#pragma once
// What the collector hands to plant systems, as text: InfluxDB line protocol,
// MQTT topics and payloads, the Prometheus text format. Pure formatting; the
// sockets and files that carry it live in the command-line tool.
#include "alarm/AlarmEngine.h"
#include "modbus/LineCounters.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv
{

// One channel's registers from one round.
struct PlantReading {
    std::chrono::system_clock::time_point time;
    std::string timeText; // ISO 8601, as in the other outputs
    int address = 0;
    int channel = 0;
    int start = 0; // position of the first register
    std::vector<std::uint16_t> raw;
};

// A channel that gave no usable reply this round.
struct PlantFailure {
    std::chrono::system_clock::time_point time;
    std::string timeText;
    int address = 0;
    int channel = 0;
    int start = 0;
    int count = 0;
    std::string status; // a verdict key: no_reply, crc, exception, ...
};

// A tag given with --tag KEY=VALUE, on every line, sample and message: where a value came from.
struct Tag {
    std::string key;
    std::string value;
};
using Tags = std::vector<Tag>;
// Why a tag cannot be used, empty when it can. The key is a Prometheus label
// name that none of the outputs uses itself (address, channel, time, ...); the
// value is 1..256 bytes of UTF-8 without control characters.
[[nodiscard]] std::string tagProblem(std::string_view key, std::string_view value);

enum class SensorStatus { Ok, NotWired, NotRecognised };
[[nodiscard]] SensorStatus sensorStatus(std::uint16_t raw);
// ok / not_wired / not_recognised
[[nodiscard]] const char* statusKey(SensorStatus status);

// Line protocol escaping: measurement (comma, space), tag keys and values
// (comma, equals sign, space), string field values (quoted; quote and backslash).
[[nodiscard]] std::string influxMeasurement(std::string_view name);
[[nodiscard]] std::string influxTag(std::string_view text);
[[nodiscard]] std::string influxString(std::string_view text);
[[nodiscard]] long long nanosecondsOf(std::chrono::system_clock::time_point t);

// A JSON string literal, quotes included: quote and backslash escaped, control characters as \u00XX.
[[nodiscard]] std::string jsonString(std::string_view text);
// ,"bus":"bus1" for each tag, to follow the time in a JSON object.
[[nodiscard]] std::string jsonTags(const Tags& tags);

// One line per sensor: `kv7200,address=1,channel=2,sensor=5 celsius=17.05,status="ok" <ns>`;
// a status word gives its status and no celsius. Tags go before the address.
[[nodiscard]] std::string influxLines(const PlantReading& r, std::string_view measurement = "kv7200",
                                      const Tags& tags = {});
// One line per sensor of a failed channel: only its status (no_reply, crc, ...).
[[nodiscard]] std::string influxLines(const PlantFailure& f, std::string_view measurement = "kv7200",
                                      const Tags& tags = {});

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retain = false;
    std::string time; // the reading's time, sent as the MQTT 5 user property "time"; empty: none
};

// A usable topic prefix: not empty, no wildcards, no NUL, no leading or trailing '/', no empty level.
[[nodiscard]] bool validTopicPrefix(std::string_view prefix);
// Per sensor with a temperature a plain number on <prefix>/<address>/<channel>/<sensor>, then
// one JSON message on <prefix>/<address>/<channel> with time, tags, values and status.
// `perSensor` false: the JSON message only. Every message carries the reading's time.
[[nodiscard]] std::vector<MqttMessage> mqttMessages(const PlantReading& r, std::string_view prefix,
                                                    bool perSensor = true, const Tags& tags = {});
// A failed channel: one JSON message on <prefix>/<address>/<channel> saying why.
[[nodiscard]] MqttMessage mqttMessage(const PlantFailure& f, std::string_view prefix, const Tags& tags = {});
// <prefix>/status
[[nodiscard]] std::string mqttStatusTopic(std::string_view prefix);

// <prefix>/modules: retained {"1":"online","3":"offline"}, each module read by whether it gave
// a usable reply in the last round; Home Assistant takes each module's availability from it.
[[nodiscard]] std::string mqttModulesTopic(std::string_view prefix);
[[nodiscard]] std::string mqttModulesPayload(const std::vector<std::pair<int, bool>>& up);

// Home Assistant's device-based MQTT discovery of one module: the retained config on
// <discovery>/device/<id>/config with the module as the device and one sensor component per
// position read (a silent module is announced like the others). Each sensor's state is its
// channel's JSON message (a status word, or a channel without a reading, leaves it unknown); it
// is available while <prefix>/status says "online" and the module is "online" in
// <prefix>/modules; with `expireAfter` (seconds, 0: none) a value not renewed becomes unavailable.
// The identity comes from the topic prefix and the tags (the bus), so two buses with the same
// addresses stay apart. A sensor without a name is "通道C 位置P".
struct HaModule {
    int address = 0;
    std::vector<int> channels;
    int start = 1; // the first position read
    int count = 0;
    int expireAfter = 0;
    std::string version; // the collector's, as the origin's
};
using HaNames = std::function<std::string(int channel, int position)>;
[[nodiscard]] MqttMessage haDevice(std::string_view discoveryPrefix, std::string_view prefix,
                                   const Tags& tags, const HaModule& module, const HaNames& names = {});
// The retained per-sensor configs of earlier versions of the collector
// (<discovery>/sensor/<id>/config), emptied so Home Assistant removes those entities: once per run.
[[nodiscard]] std::vector<MqttMessage> haFormerConfigsRemoved(std::string_view discoveryPrefix,
                                                              std::string_view prefix, const Tags& tags,
                                                              const HaModule& module);
// The identity part of unique ids: the prefix, then each tag value that is not already a level of
// it; letters, digits and _ only.
[[nodiscard]] std::string haIdentity(std::string_view prefix, const Tags& tags);

// Prometheus label value escaping: backslash, double quote, newline.
[[nodiscard]] std::string promLabel(std::string_view text);

// The request counters of one module channel, by result, as the exposition needs them.
struct ChannelCounts {
    int address = 0;
    int channel = 0;
    // sound, no reply, crc, address, function, exception, shape, incomplete
    std::array<std::uint64_t, 8> results{};
    std::optional<std::chrono::system_clock::time_point> lastSuccess;
};
[[nodiscard]] std::vector<ChannelCounts> channelCounts(const LineCounters& counters);

// How long rounds took, as a Prometheus histogram: counts per upper bound (seconds).
struct DurationHistogram {
    static constexpr std::array<double, 10> kBounds{0.1, 0.25, 0.5, 1, 2, 5, 10, 30, 60, 300};
    std::array<std::uint64_t, kBounds.size()> counts{}; // not cumulative: the rounds within each bucket
    std::uint64_t count = 0;                            // every round, +Inf included
    double sum = 0;
    void observe(double seconds);
};

// What the collector exposes to Prometheus after a round (or at its end).
struct CollectorStatus {
    bool running = true;                // false: the collector has ended, the file keeps no temperatures
    std::vector<PlantReading> readings; // the last round
    std::vector<PlantFailure> failures; // the last round's channels without a reading
    std::vector<ChannelCounts> channels;
    std::uint64_t rounds = 0;
    DurationHistogram roundSeconds; // how long the rounds took
    std::string version;            // the collector's, for kv7200_build_info
    std::uint64_t overruns = 0;     // rounds that took longer than the interval
    bool mqtt = false;
    std::uint64_t mqttQueued = 0;
    std::uint64_t mqttDroppedUnreachable = 0; // messages dropped while the broker could not be reached
    std::uint64_t mqttDroppedSlow = 0;        // ... while it was reached but took them slower than they came
    std::uint64_t stdoutDroppedRounds = 0;    // rounds the reader of stdout did not take in time
    std::uint64_t stdoutFailedRounds = 0;     // rounds stdout could not take (a full disk, a closed pipe)
    std::uint64_t promFailedWrites = 0;       // rounds the textfile could not be written
    std::vector<AlarmStatus> alarms;          // --alarms: each module's alarms and groups
};
// The whole exposition (the textfile-collector file and /metrics): temperatures and the
// status of each sensor that is not ok (or whose channel gave no reading) of the last round, per module
// whether it answered and when it last did, the request counters per address, channel and result, each
// channel's last sound reply, the round's duration and overruns, the MQTT queue and what stdout and MQTT
// dropped. Tags are the first labels of every sample.
[[nodiscard]] std::string promText(const CollectorStatus& status, const Tags& tags = {});
// This round and the counters only.
[[nodiscard]] std::string promText(const std::vector<PlantReading>& round, const LineCounters& counters);

} // namespace kv
