#pragma once
// What the collector hands to plant systems, as text: InfluxDB line protocol,
// MQTT topics and payloads, the Prometheus text format. Pure formatting; the
// sockets and files that carry it live in the command-line tool.
#include "modbus/LineCounters.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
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

// One line per sensor: `kv7200,address=1,channel=2,sensor=5 celsius=17.05,status="ok" <ns>`;
// a status word gives its status and no celsius.
[[nodiscard]] std::string influxLines(const PlantReading& r, std::string_view measurement = "kv7200");
// One line per sensor of a failed channel: only its status (no_reply, crc, ...).
[[nodiscard]] std::string influxLines(const PlantFailure& f, std::string_view measurement = "kv7200");

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retain = false;
};

// A usable topic prefix: not empty, no wildcards, no NUL, no leading or trailing '/', no empty level.
[[nodiscard]] bool validTopicPrefix(std::string_view prefix);
// Per sensor with a temperature a plain number on <prefix>/<address>/<channel>/<sensor>, then
// one JSON message on <prefix>/<address>/<channel> with time, values and status.
// `perSensor` false: the JSON message only.
[[nodiscard]] std::vector<MqttMessage> mqttMessages(const PlantReading& r, std::string_view prefix,
                                                    bool perSensor = true);
// A failed channel: one JSON message on <prefix>/<address>/<channel> saying why.
[[nodiscard]] MqttMessage mqttMessage(const PlantFailure& f, std::string_view prefix);
// <prefix>/status
[[nodiscard]] std::string mqttStatusTopic(std::string_view prefix);

// Prometheus label value escaping: backslash, double quote, newline.
[[nodiscard]] std::string promLabel(std::string_view text);
// The whole textfile-collector file: this round's temperatures, the request
// counters per address, channel and result, and each channel's last sound reply.
[[nodiscard]] std::string promText(const std::vector<PlantReading>& round, const LineCounters& counters);

} // namespace kv
