#include "plant/PlantText.h"

#include "plant/AlarmText.h"

#include "acquisition/Decode.h"
#include "common/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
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

std::string channelTopic(std::string_view prefix, int address, int channel)
{
    std::string t(prefix);
    t += '/';
    t += std::to_string(address);
    t += '/';
    t += std::to_string(channel);
    return t;
}

// "kv7200,bus=b1,address=1,channel=2,sensor=": a channel's lines up to the sensor's number,
// escaped once for all its sensors.
std::string channelSeries(std::string_view measurement, const Tags& tags, int address, int channel)
{
    std::string out = influxMeasurement(measurement);
    for (const Tag& t : tags)
        out += ',' + influxTag(t.key) + '=' + influxTag(t.value);
    return out + ",address=" + std::to_string(address) + ",channel=" + std::to_string(channel) + ",sensor=";
}

// bus="bus1", for each tag, to lead a sample's labels.
std::string promTags(const Tags& tags)
{
    std::string out;
    for (const Tag& t : tags)
        out += t.key + "=\"" + promLabel(t.value) + "\",";
    return out;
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

std::string jsonTags(const Tags& tags)
{
    std::string out;
    for (const Tag& t : tags)
        out += ',' + jsonString(t.key) + ':' + jsonString(t.value);
    return out;
}

std::string tagProblem(std::string_view key, std::string_view value)
{
    // Names the outputs use themselves, and those Prometheus gives its own meaning.
    static const std::set<std::string_view> taken{
        "address", "channel", "sensor", "result",   "status", "time", "start",    "values", "error",
        "celsius", "reason",  "output", "instance", "job",    "le",   "quantile", "version"};
    const auto nameChar = [](char c, bool first) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
               (!first && c >= '0' && c <= '9');
    };
    if (key.empty() || key.size() > 64 || !nameChar(key.front(), true) ||
        !std::all_of(key.begin(), key.end(), [&](char c) { return nameChar(c, false); }))
        return "the key must be 1..64 letters, digits or _, not starting with a digit";
    if (key.substr(0, 2) == "__")
        return "a key starting with __ is reserved for Prometheus";
    if (taken.count(key))
        return "\"" + std::string(key) + "\" is a name the outputs use themselves";
    if (value.empty() || value.size() > 256)
        return "the value must be 1..256 bytes";
    if (!isUtf8(value) || std::any_of(value.begin(), value.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        }))
        return "the value must be UTF-8 text without control characters";
    return {};
}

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

std::string influxLines(const PlantReading& r, std::string_view measurement, const Tags& tags)
{
    const std::string stamp = ' ' + std::to_string(nanosecondsOf(r.time)) + '\n';
    const std::string series = channelSeries(measurement, tags, r.address, r.channel);
    std::string out;
    out.reserve(r.raw.size() * 80);
    for (std::size_t k = 0; k < r.raw.size(); ++k) {
        out += series + std::to_string(r.start + static_cast<int>(k));
        const SensorStatus s = sensorStatus(r.raw[k]);
        out += ' ';
        if (s == SensorStatus::Ok)
            out += "celsius=" + hundredthsText(decodeRaw(r.raw[k])) + ',';
        out += "status=" + influxString(statusKey(s));
        out += stamp;
    }
    return out;
}

std::string influxLines(const PlantFailure& f, std::string_view measurement, const Tags& tags)
{
    const std::string rest =
        " status=" + influxString(f.status) + ' ' + std::to_string(nanosecondsOf(f.time)) + '\n';
    const std::string series = channelSeries(measurement, tags, f.address, f.channel);
    std::string out;
    for (int k = 0; k < f.count; ++k)
        out += series + std::to_string(f.start + k) + rest;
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

std::vector<MqttMessage> mqttMessages(const PlantReading& r, std::string_view prefix, bool perSensor,
                                      const Tags& tags)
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
            out.push_back(
                {channel + '/' + std::to_string(r.start + static_cast<int>(k)), number, false, r.timeText});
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
                   "{\"time\":" + jsonString(r.timeText) + jsonTags(tags) +
                       ",\"address\":" + std::to_string(r.address) +
                       ",\"channel\":" + std::to_string(r.channel) + ",\"start\":" + std::to_string(r.start) +
                       ",\"values\":[" + values + "],\"status\":[" + status + "]}",
                   false, r.timeText});
    return out;
}

MqttMessage mqttMessage(const PlantFailure& f, std::string_view prefix, const Tags& tags)
{
    return {channelTopic(prefix, f.address, f.channel),
            "{\"time\":" + jsonString(f.timeText) + jsonTags(tags) +
                ",\"address\":" + std::to_string(f.address) + ",\"channel\":" + std::to_string(f.channel) +
                ",\"start\":" + std::to_string(f.start) + ",\"error\":" + jsonString(f.status) + "}",
            false, f.timeText};
}

std::string mqttStatusTopic(std::string_view prefix)
{
    return std::string(prefix) + "/status";
}

std::string mqttModulesTopic(std::string_view prefix)
{
    return std::string(prefix) + "/modules";
}

std::string mqttModulesPayload(const std::vector<std::pair<int, bool>>& up)
{
    std::string out = "{";
    for (const auto& [address, on] : up) {
        if (out.size() > 1)
            out += ',';
        out += '"' + std::to_string(address) + (on ? "\":\"online\"" : "\":\"offline\"");
    }
    return out + '}';
}

namespace
{

std::string idText(std::string id)
{
    for (char& c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
    return id;
}

// The identity as earlier versions made it: the prefix, then every tag value.
std::string formerIdentity(std::string_view prefix, const Tags& tags)
{
    std::string id(prefix);
    for (const Tag& t : tags)
        id += '_' + t.value;
    return idText(std::move(id));
}

} // namespace

std::string haIdentity(std::string_view prefix, const Tags& tags)
{
    std::set<std::string_view> levels;
    for (std::size_t at = 0; at <= prefix.size();) {
        const std::size_t slash = std::min(prefix.find('/', at), prefix.size());
        levels.insert(prefix.substr(at, slash - at));
        at = slash + 1;
    }
    std::string id(prefix);
    for (const Tag& t : tags)
        if (!levels.count(t.value)) // plant1/bus1 with bus=bus1 is plant1_bus1, not plant1_bus1_bus1
            id += '_' + t.value;
    return idText(std::move(id));
}

MqttMessage haDevice(std::string_view discoveryPrefix, std::string_view prefix, const Tags& tags,
                     const HaModule& m, const HaNames& names)
{
    const std::string module = "kv7200_" + haIdentity(prefix, tags) + '_' + std::to_string(m.address);
    std::string where;
    for (const Tag& t : tags)
        where += (where.empty() ? "" : " ") + t.value;
    if (where.empty())
        where = std::string(prefix);
    const std::string address = std::to_string(m.address);
    std::string out =
        "{\"device\":{\"identifiers\":[" + jsonString(module) +
        "],\"name\":" + jsonString("KV7200 " + where + " 地址" + address) +
        ",\"model\":\"KV7200\"},\"origin\":{\"name\":\"kv7200\",\"sw_version\":" + jsonString(m.version) +
        "},\"availability_mode\":\"all\",\"availability\":[{\"topic\":" +
        jsonString(mqttStatusTopic(prefix)) + "},{\"topic\":" + jsonString(mqttModulesTopic(prefix)) +
        ",\"value_template\":" + jsonString("{{ value_json['" + address + "'] }}") + "}],\"components\":{";
    out.reserve(out.size() + m.channels.size() * std::size_t(m.count) * 420);
    const std::string expire = m.expireAfter > 0 ? ",\"expire_after\":" + std::to_string(m.expireAfter) : "";
    bool first = true;
    for (int channel : m.channels) {
        const std::string state = jsonString(channelTopic(prefix, m.address, channel));
        for (int k = 0; k < m.count; ++k) {
            const int sensor = m.start + k;
            const std::string id = module + '_' + std::to_string(channel) + '_' + std::to_string(sensor);
            std::string name = names ? names(channel, sensor) : std::string();
            if (name.empty())
                name = "通道" + std::to_string(channel) + " 位置" + std::to_string(sensor);
            out += first ? "" : ",";
            first = false;
            out += jsonString(id) + ":{\"platform\":\"sensor\",\"name\":" + jsonString(name) +
                   ",\"unique_id\":" + jsonString(id) +
                   ",\"default_entity_id\":" + jsonString("sensor." + id) + ",\"state_topic\":" + state +
                   // A status word is null in the JSON, which the template renders as None: unknown.
                   ",\"value_template\":" +
                   jsonString("{{ value_json['values'][" + std::to_string(k) +
                              "] if value_json['values'] is defined else None }}") +
                   ",\"device_class\":\"temperature\",\"unit_of_measurement\":\"°C\","
                   "\"state_class\":\"measurement\",\"suggested_display_precision\":2" +
                   expire + '}';
        }
    }
    out += "}}";
    return {std::string(discoveryPrefix) + "/device/" + module + "/config", std::move(out), true, {}};
}

std::vector<MqttMessage> haFormerConfigsRemoved(std::string_view discoveryPrefix, std::string_view prefix,
                                                const Tags& tags, const HaModule& m)
{
    const std::string module = "kv7200_" + formerIdentity(prefix, tags) + '_' + std::to_string(m.address);
    std::vector<MqttMessage> out;
    out.reserve(m.channels.size() * std::size_t(m.count));
    for (int channel : m.channels)
        for (int k = 0; k < m.count; ++k)
            out.push_back({std::string(discoveryPrefix) + "/sensor/" + module + '_' +
                               std::to_string(channel) + '_' + std::to_string(m.start + k) + "/config",
                           {},
                           true,
                           {}});
    return out;
}

void DurationHistogram::observe(double seconds)
{
    ++count;
    sum += seconds;
    for (std::size_t i = 0; i < kBounds.size(); ++i) {
        if (seconds <= kBounds[i]) {
            ++counts[i];
            return;
        }
    }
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

std::vector<ChannelCounts> channelCounts(const LineCounters& counters)
{
    std::vector<ChannelCounts> out;
    out.reserve(counters.byChannel().size());
    for (const auto& [key, set] : counters.byChannel()) {
        ChannelCounts c;
        c.address = key.first;
        c.channel = key.second;
        c.results = {set.sound,    set.noReply,   set.crc,   set.address,
                     set.function, set.exception, set.shape, set.incomplete};
        c.lastSuccess = counters.lastSuccess(key);
        out.push_back(c);
    }
    return out;
}

std::string promText(const std::vector<PlantReading>& round, const LineCounters& counters)
{
    CollectorStatus s;
    s.readings = round;
    s.channels = channelCounts(counters);
    return promText(s);
}

std::string promText(const CollectorStatus& s, const Tags& tags)
{
    const std::string lead = promTags(tags);
    const auto labels = [&](int address, int channel) {
        return lead + "address=\"" + std::to_string(address) + "\",channel=\"" + std::to_string(channel) +
               '"';
    };
    const auto family = [](std::string& out, const char* name, const char* type, const char* help) {
        out += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    };
    // Without labels: the tags alone, or nothing.
    const std::string plain = tags.empty() ? std::string() : '{' + lead.substr(0, lead.size() - 1) + '}';
    std::string out;
    out.reserve(64 + s.readings.size() * 160 * 150);

    family(out, "kv7200_temperature_celsius", "gauge", "Sensor temperature of the last round.");
    if (s.running) {
        for (const auto& r : s.readings) {
            for (std::size_t k = 0; k < r.raw.size(); ++k) {
                if (sensorStatus(r.raw[k]) != SensorStatus::Ok)
                    continue;
                out += "kv7200_temperature_celsius{" + labels(r.address, r.channel) + ",sensor=\"" +
                       std::to_string(r.start + static_cast<int>(k)) + "\"} " +
                       hundredthsText(decodeRaw(r.raw[k])) + '\n';
            }
        }
    }
    // A sensor with a temperature has its gauge above: a status series of its own would double them.
    family(out, "kv7200_sensor_status", "gauge",
           "1 for each sensor without a temperature in the last round: not_wired, not_recognised, or why "
           "its channel gave no reading (no_reply, crc, ...).");
    if (s.running) {
        for (const auto& r : s.readings)
            for (std::size_t k = 0; k < r.raw.size(); ++k)
                if (const SensorStatus st = sensorStatus(r.raw[k]); st != SensorStatus::Ok)
                    out += "kv7200_sensor_status{" + labels(r.address, r.channel) + ",sensor=\"" +
                           std::to_string(r.start + static_cast<int>(k)) + "\",status=\"" + statusKey(st) +
                           "\"} 1\n";
        for (const auto& f : s.failures)
            for (int k = 0; k < f.count; ++k)
                out += "kv7200_sensor_status{" + labels(f.address, f.channel) + ",sensor=\"" +
                       std::to_string(f.start + k) + "\",status=\"" + promLabel(f.status) + "\"} 1\n";
    }

    // Per module: answered in the last round, and when it last did.
    std::map<int, std::optional<std::chrono::system_clock::time_point>> modules;
    for (const auto& c : s.channels) {
        auto& last = modules[c.address];
        if (c.lastSuccess && (!last || *c.lastSuccess > *last))
            last = c.lastSuccess;
    }
    std::set<int> answered;
    for (const auto& r : s.readings) {
        answered.insert(r.address);
        modules[r.address];
    }
    for (const auto& f : s.failures)
        modules[f.address];
    family(out, "kv7200_module_up", "gauge", "1 when the module gave a usable reply in the last round.");
    if (s.running)
        for (const auto& m : modules)
            out += "kv7200_module_up{" + lead + "address=\"" + std::to_string(m.first) + "\"} " +
                   (answered.count(m.first) ? "1\n" : "0\n");
    family(out, "kv7200_module_last_reply_timestamp_seconds", "gauge",
           "When the module last gave a sound reply (Unix time).");
    for (const auto& m : modules)
        if (m.second)
            out += "kv7200_module_last_reply_timestamp_seconds{" + lead + "address=\"" +
                   std::to_string(m.first) + "\"} " + secondsText(*m.second) + '\n';

    family(out, "kv7200_requests_total", "counter", "Modbus exchanges by their result.");
    static constexpr Verdict kResults[] = {Verdict::Sound,   Verdict::NoReply,   Verdict::Crc,
                                           Verdict::Address, Verdict::Function,  Verdict::Exception,
                                           Verdict::Shape,   Verdict::Incomplete};
    for (const auto& c : s.channels)
        for (std::size_t i = 0; i < c.results.size(); ++i)
            out += "kv7200_requests_total{" + labels(c.address, c.channel) + ",result=\"" +
                   verdictKey(kResults[i]) + "\"} " + std::to_string(c.results[i]) + '\n';
    family(out, "kv7200_last_success_timestamp_seconds", "gauge",
           "When the channel last gave a sound reply.");
    for (const auto& c : s.channels)
        if (c.lastSuccess)
            out += "kv7200_last_success_timestamp_seconds{" + labels(c.address, c.channel) + "} " +
                   secondsText(*c.lastSuccess) + '\n';

    char number[64];
    family(out, "kv7200_build_info", "gauge", "1, with the collector's version.");
    out += "kv7200_build_info{" + lead + "version=\"" + promLabel(s.version) + "\"} 1\n";
    family(out, "kv7200_collector_running", "gauge", "1 while the collector runs, 0 once it has ended.");
    out += "kv7200_collector_running" + plain + (s.running ? " 1\n" : " 0\n");
    family(out, "kv7200_rounds_total", "counter", "Rounds read.");
    out += "kv7200_rounds_total" + plain + ' ' + std::to_string(s.rounds) + '\n';
    family(out, "kv7200_round_duration_seconds", "histogram", "How long the rounds took.");
    {
        std::uint64_t below = 0;
        for (std::size_t i = 0; i < DurationHistogram::kBounds.size(); ++i) {
            below += s.roundSeconds.counts[i];
            std::snprintf(number, sizeof number, "%g", DurationHistogram::kBounds[i]);
            out += "kv7200_round_duration_seconds_bucket{" + lead + "le=\"" + number + "\"} " +
                   std::to_string(below) + '\n';
        }
        out += "kv7200_round_duration_seconds_bucket{" + lead + "le=\"+Inf\"} " +
               std::to_string(s.roundSeconds.count) + '\n';
        std::snprintf(number, sizeof number, "%.6f", s.roundSeconds.sum);
        out += "kv7200_round_duration_seconds_sum" + plain + ' ' + number + '\n';
        out +=
            "kv7200_round_duration_seconds_count" + plain + ' ' + std::to_string(s.roundSeconds.count) + '\n';
    }
    family(out, "kv7200_round_overruns_total", "counter", "Rounds that took longer than the interval.");
    out += "kv7200_round_overruns_total" + plain + ' ' + std::to_string(s.overruns) + '\n';
    family(out, "kv7200_stdout_dropped_rounds_total", "counter",
           "Rounds not written to stdout because its reader did not keep up.");
    out += "kv7200_stdout_dropped_rounds_total" + plain + ' ' + std::to_string(s.stdoutDroppedRounds) + '\n';
    family(out, "kv7200_stdout_failed_rounds_total", "counter",
           "Rounds lost because stdout could not be written (a full disk, a closed pipe).");
    out += "kv7200_stdout_failed_rounds_total" + plain + ' ' + std::to_string(s.stdoutFailedRounds) + '\n';
    family(out, "kv7200_textfile_failed_writes_total", "counter",
           "Rounds the textfile (--prom) could not be written.");
    out += "kv7200_textfile_failed_writes_total" + plain + ' ' + std::to_string(s.promFailedWrites) + '\n';
    if (s.mqtt) {
        family(out, "kv7200_mqtt_queue_messages", "gauge",
               "MQTT messages waiting to be handed to the broker.");
        out += "kv7200_mqtt_queue_messages" + plain + ' ' + std::to_string(s.mqttQueued) + '\n';
        family(out, "kv7200_mqtt_dropped_messages_total", "counter",
               "MQTT messages dropped (oldest whole rounds first) while the broker was unreachable, or "
               "while it took them slower than they were read.");
        out += "kv7200_mqtt_dropped_messages_total{" + lead + "reason=\"unreachable\"} " +
               std::to_string(s.mqttDroppedUnreachable) + '\n';
        out += "kv7200_mqtt_dropped_messages_total{" + lead + "reason=\"slow\"} " +
               std::to_string(s.mqttDroppedSlow) + '\n';
    }
    // Alarms and groups only while the collector runs: once it ends nobody watches them.
    if (s.running && !s.alarms.empty())
        out += promAlarmText(s.alarms, tags);
    return out;
}

} // namespace kv
