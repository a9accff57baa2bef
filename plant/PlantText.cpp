#include "plant/PlantText.h"

#include "acquisition/Decode.h"

#include <cstdio>
#include <utility>

namespace kv
{

namespace
{

std::string escaped(std::string_view text, std::string_view special)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (special.find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string channelTopic(std::string_view prefix, int address, int channel)
{
    std::string t(prefix);
    t += '/';
    t += std::to_string(address);
    t += '/';
    t += std::to_string(channel);
    return t;
}

std::string tagsOf(std::string_view measurement, int address, int channel, int sensor)
{
    return influxMeasurement(measurement) + ",address=" + std::to_string(address) +
           ",channel=" + std::to_string(channel) + ",sensor=" + std::to_string(sensor);
}

// Seconds with milliseconds, as Prometheus takes timestamps as values.
std::string secondsText(std::chrono::system_clock::time_point t)
{
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%03lld", ms / 1000, ms % 1000);
    return buf;
}

} // namespace

SensorStatus sensorStatus(std::uint16_t raw)
{
    const int decoded = decodeRaw(raw);
    if (decoded == kNotWired)
        return SensorStatus::NotWired;
    if (decoded == kNotRecognised)
        return SensorStatus::NotRecognised;
    return SensorStatus::Ok;
}

const char* statusKey(SensorStatus status)
{
    switch (status) {
    case SensorStatus::NotWired:
        return "not_wired";
    case SensorStatus::NotRecognised:
        return "not_recognised";
    case SensorStatus::Ok:
        break;
    }
    return "ok";
}

std::string influxMeasurement(std::string_view name)
{
    return escaped(name, ", ");
}

std::string influxTag(std::string_view text)
{
    return escaped(text, ",= ");
}

std::string influxString(std::string_view text)
{
    return '"' + escaped(text, "\"\\") + '"';
}

long long nanosecondsOf(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::string influxLines(const PlantReading& r, std::string_view measurement)
{
    const std::string stamp = ' ' + std::to_string(nanosecondsOf(r.time)) + '\n';
    std::string out;
    out.reserve(r.raw.size() * 80);
    for (std::size_t k = 0; k < r.raw.size(); ++k) {
        out += tagsOf(measurement, r.address, r.channel, r.start + static_cast<int>(k));
        const SensorStatus s = sensorStatus(r.raw[k]);
        out += ' ';
        if (s == SensorStatus::Ok)
            out += "celsius=" + hundredthsText(decodeRaw(r.raw[k])) + ',';
        out += "status=" + influxString(statusKey(s));
        out += stamp;
    }
    return out;
}

std::string influxLines(const PlantFailure& f, std::string_view measurement)
{
    const std::string rest =
        " status=" + influxString(f.status) + ' ' + std::to_string(nanosecondsOf(f.time)) + '\n';
    std::string out;
    for (int k = 0; k < f.count; ++k)
        out += tagsOf(measurement, f.address, f.channel, f.start + k) + rest;
    return out;
}

bool validTopicPrefix(std::string_view prefix)
{
    if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/' || prefix.size() > 32'000)
        return false;
    if (prefix.find_first_of(std::string_view("+#\0", 3)) != std::string_view::npos)
        return false;
    return prefix.find("//") == std::string_view::npos;
}

std::vector<MqttMessage> mqttMessages(const PlantReading& r, std::string_view prefix, bool perSensor)
{
    std::vector<MqttMessage> out;
    out.reserve(r.raw.size() + 1);
    const std::string channel = channelTopic(prefix, r.address, r.channel);
    std::string values;
    std::string status;
    for (std::size_t k = 0; k < r.raw.size(); ++k) {
        const SensorStatus s = sensorStatus(r.raw[k]);
        const std::string number = s == SensorStatus::Ok ? hundredthsText(decodeRaw(r.raw[k])) : "null";
        // The number topics carry numbers only, so that a consumer can take them as they are.
        if (perSensor && s == SensorStatus::Ok)
            out.push_back({channel + '/' + std::to_string(r.start + static_cast<int>(k)), number, false});
        if (k > 0) {
            values += ',';
            status += ',';
        }
        values += number;
        status += '"';
        status += statusKey(s);
        status += '"';
    }
    out.push_back({channel,
                   "{\"time\":" + jsonString(r.timeText) + ",\"address\":" + std::to_string(r.address) +
                       ",\"channel\":" + std::to_string(r.channel) + ",\"start\":" + std::to_string(r.start) +
                       ",\"values\":[" + values + "],\"status\":[" + status + "]}",
                   false});
    return out;
}

MqttMessage mqttMessage(const PlantFailure& f, std::string_view prefix)
{
    return {channelTopic(prefix, f.address, f.channel),
            "{\"time\":" + jsonString(f.timeText) + ",\"address\":" + std::to_string(f.address) +
                ",\"channel\":" + std::to_string(f.channel) + ",\"start\":" + std::to_string(f.start) +
                ",\"error\":" + jsonString(f.status) + "}",
            false};
}

std::string mqttStatusTopic(std::string_view prefix)
{
    return std::string(prefix) + "/status";
}

std::string promLabel(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

std::string promText(const std::vector<PlantReading>& round, const LineCounters& counters)
{
    const auto labels = [](int address, int channel) {
        return "address=\"" + promLabel(std::to_string(address)) + "\",channel=\"" +
               promLabel(std::to_string(channel)) + '"';
    };
    std::string out;
    out += "# HELP kv7200_temperature_celsius Sensor temperature of the last round.\n"
           "# TYPE kv7200_temperature_celsius gauge\n";
    for (const auto& r : round) {
        for (std::size_t k = 0; k < r.raw.size(); ++k) {
            if (sensorStatus(r.raw[k]) != SensorStatus::Ok)
                continue;
            out += "kv7200_temperature_celsius{" + labels(r.address, r.channel) + ",sensor=\"" +
                   std::to_string(r.start + static_cast<int>(k)) + "\"} " +
                   hundredthsText(decodeRaw(r.raw[k])) + '\n';
        }
    }
    out += "# HELP kv7200_requests_total Modbus exchanges by their result.\n"
           "# TYPE kv7200_requests_total counter\n";
    for (const auto& [key, set] : counters.byChannel()) {
        const std::pair<Verdict, std::uint64_t> results[] = {
            {Verdict::Sound, set.sound},       {Verdict::NoReply, set.noReply},
            {Verdict::Crc, set.crc},           {Verdict::Address, set.address},
            {Verdict::Function, set.function}, {Verdict::Exception, set.exception},
            {Verdict::Shape, set.shape},       {Verdict::Incomplete, set.incomplete},
        };
        for (const auto& [verdict, n] : results)
            out += "kv7200_requests_total{" + labels(key.first, key.second) + ",result=\"" +
                   verdictKey(verdict) + "\"} " + std::to_string(n) + '\n';
    }
    out += "# HELP kv7200_last_success_timestamp_seconds When the channel last gave a sound reply.\n"
           "# TYPE kv7200_last_success_timestamp_seconds gauge\n";
    for (const auto& entry : counters.byChannel()) {
        if (const auto t = counters.lastSuccess(entry.first))
            out += "kv7200_last_success_timestamp_seconds{" + labels(entry.first.first, entry.first.second) +
                   "} " + secondsText(*t) + '\n';
    }
    return out;
}

} // namespace kv
