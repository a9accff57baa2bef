#pragma once
// One channel's reading as it leaves the acquisition: when the reply came,
// which module and channel, the position of its first register and the
// registers as the module sent them. The grid, the recorder, the readings
// table and the chart are sinks of it.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kv
{

struct ChannelReading {
    std::chrono::system_clock::time_point time;
    int address = 0;
    int channel = 0;
    int start = 0; // position of the first register
    std::vector<std::uint16_t> raw;
};

// A channel that gave no usable reading, so its sinks can say so instead
// of going quiet. `status` is a verdict key as the command-line tool writes
// it: no_reply, crc, address, function, exception, shape, incomplete; and
// port_lost when the port went away during the reading.
struct ChannelFailure {
    std::chrono::system_clock::time_point time;
    int address = 0;
    int channel = 0;
    int start = 0; // position of the first register asked for
    int count = 0; // registers asked for
    std::string status;
};

enum class SensorState { Value, NotWired, NotRecognised };

struct SensorValue {
    SensorState state = SensorState::Value;
    int hundredths = 0; // the decoded value; meaningful for Value only
};

[[nodiscard]] SensorValue sensorValue(std::uint16_t raw);

} // namespace kv
