#include "plant/AlarmText.h"

#include "acquisition/Decode.h"

#include <cmath>
#include <cstdio>
#include <set>

namespace kv
{

namespace
{

std::string number(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s(buf);
    // "30.00" -> "30", "2.50" -> "2.5": the figures as the file gave them.
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

// A mean in hundredths, to the hundredth (halves away from zero), as the values are written.
std::string meanText(double hundredths)
{
    return hundredthsText(int(std::lround(hundredths)));
}

std::string influxTags(const Tags& tags)
{
    std::string out;
    for (const Tag& t : tags)
        out += ',' + influxTag(t.key) + '=' + influxTag(t.value);
    return out;
}

std::string promLead(const Tags& tags)
{
    std::string out;
    for (const Tag& t : tags)
        out += t.key + "=\"" + promLabel(t.value) + "\",";
    return out;
}

std::string placeTopic(std::string_view prefix, int address, const AlarmRule& r, int channel, int position)
{
    return std::string(prefix) + '/' + std::to_string(address) + "/alarm/" + r.id + '/' +
           std::to_string(channel) + '/' + std::to_string(position);
}

std::string ruleTopic(std::string_view prefix, int address, const AlarmRule& r)
{
    return std::string(prefix) + '/' + std::to_string(address) + "/alarm/" + r.id;
}

// "rule":…,"name":…,"level":…,"kind":…,"threshold":…
std::string ruleFields(const AlarmRule& r)
{
    return "\"rule\":" + jsonString(r.id) + ",\"rule_name\":" + jsonString(r.name) +
           ",\"level\":" + jsonString(alarmLevelText(r.level)) +
           ",\"kind\":" + jsonString(alarmKindKey(r.kind)) + ",\"threshold\":" + number(alarmThreshold(r)) +
           ",\"text\":" + jsonString(alarmRuleText(r));
}

std::string placeFields(const SensorNames& names, int channel, int position)
{
    return "\"channel\":" + std::to_string(channel) + ",\"sensor\":" + std::to_string(position) +
           ",\"name\":" + jsonString(names.name(channel, position)) +
           ",\"group\":" + jsonString(names.group(channel, position));
}

} // namespace

double alarmThreshold(const AlarmRule& r)
{
    if (r.kind == AlarmKind::Stale)
        return r.threshold;
    return r.threshold / 100.0;
}

std::string influxAlarmLine(int address, const AlarmRule& rule, const AlarmChange& c,
                            const SensorNames& names, const Tags& tags)
{
    std::string line = "kv7200_alarm" + influxTags(tags) + ",address=" + std::to_string(address) +
                       ",channel=" + std::to_string(c.channel) + ",sensor=" + std::to_string(c.position) +
                       ",rule=" + influxTag(rule.id) + ",level=" + alarmLevelKey(rule.level) +
                       ",kind=" + alarmKindKey(rule.kind);
    line += std::string(" active=") + (c.kind == AlarmChange::Kind::Raised ? "true" : "false") +
            ",value=" + influxString(c.value) + ",threshold=" + number(alarmThreshold(rule)) +
            ",text=" + influxString(alarmRuleText(rule));
    if (const std::string n = names.name(c.channel, c.position); !n.empty())
        line += ",name=" + influxString(n);
    if (const std::string g = names.group(c.channel, c.position); !g.empty())
        line += ",group=" + influxString(g);
    return line + ' ' + std::to_string(nanosecondsOf(c.time)) + '\n';
}

std::string influxGroupLines(int address, const std::vector<GroupStat>& groups,
                             std::chrono::system_clock::time_point time, const Tags& tags)
{
    const std::string stamp = ' ' + std::to_string(nanosecondsOf(time)) + '\n';
    std::string out;
    for (const GroupStat& g : groups) {
        out += "kv7200_group" + influxTags(tags) + ",address=" + std::to_string(address) +
               ",group=" + influxTag(g.group) + " count=" + std::to_string(g.count) +
               "i,members=" + std::to_string(g.members) + 'i';
        if (g.count > 0)
            out += ",min=" + hundredthsText(g.min) + ",max=" + hundredthsText(g.max) +
                   ",mean=" + meanText(g.mean);
        out += stamp;
    }
    return out;
}

std::vector<MqttMessage> mqttAlarmMessages(std::string_view prefix, const Tags& tags, int address,
                                           const AlarmEngine& engine, const std::vector<AlarmChange>& changes,
                                           const SensorNames& names, const std::string& timeText,
                                           bool allRules)
{
    std::vector<MqttMessage> out;
    std::set<std::size_t> touched;
    const std::string lead =
        "{\"time\":" + jsonString(timeText) + jsonTags(tags) + ",\"address\":" + std::to_string(address);
    for (const AlarmChange& c : changes) {
        const AlarmRule& r = engine.rules()[c.rule];
        const bool raised = c.kind == AlarmChange::Kind::Raised;
        const std::string body = ',' + ruleFields(r) + ',' + placeFields(names, c.channel, c.position) +
                                 ",\"value\":" + jsonString(c.value);
        out.push_back({placeTopic(prefix, address, r, c.channel, c.position),
                       lead + ",\"state\":" + (raised ? "\"ON\"" : "\"OFF\"") + body + '}', true, timeText});
        out.push_back({std::string(prefix) + '/' + std::to_string(address) + "/alarm_event",
                       lead + ",\"event\":" + (raised ? "\"raised\"" : "\"cleared\"") + body + '}', false,
                       timeText});
        touched.insert(c.rule);
    }
    if (allRules)
        for (std::size_t i = 0; i < engine.rules().size(); ++i)
            touched.insert(i);
    if (touched.empty())
        return out;
    const std::vector<ActiveAlarm> active = engine.active();
    for (std::size_t i : touched) {
        const AlarmRule& r = engine.rules()[i];
        std::string places;
        for (const ActiveAlarm& a : active) {
            if (a.rule != i)
                continue;
            places += (places.empty() ? "{" : ",{") + placeFields(names, a.channel, a.position) +
                      ",\"value\":" + jsonString(a.value) + '}';
        }
        out.push_back({ruleTopic(prefix, address, r),
                       lead + ",\"state\":" + (places.empty() ? "\"OFF\"" : "\"ON\"") + ',' + ruleFields(r) +
                           ",\"places\":[" + places + "]}",
                       true, timeText});
    }
    return out;
}

MqttMessage mqttGroupMessage(std::string_view prefix, const Tags& tags, int address,
                             const std::vector<GroupStat>& groups, const std::string& timeText)
{
    std::string list;
    for (const GroupStat& g : groups) {
        list += (list.empty() ? "{" : ",{") + std::string("\"group\":") + jsonString(g.group) +
                ",\"count\":" + std::to_string(g.count) + ",\"members\":" + std::to_string(g.members);
        if (g.count > 0)
            list += ",\"min\":" + hundredthsText(g.min) + ",\"max\":" + hundredthsText(g.max) +
                    ",\"mean\":" + meanText(g.mean);
        list += '}';
    }
    return {std::string(prefix) + '/' + std::to_string(address) + "/groups",
            "{\"time\":" + jsonString(timeText) + jsonTags(tags) + ",\"address\":" + std::to_string(address) +
                ",\"groups\":[" + list + "]}",
            false, timeText};
}

std::vector<MqttMessage> haAlarmDiscovery(std::string_view discoveryPrefix, std::string_view prefix,
                                          const Tags& tags, int address, const std::vector<AlarmRule>& rules)
{
    const std::string ident = haIdentity(prefix, tags);
    // The same device as the module's temperature sensors.
    const std::string module = "kv7200_" + ident + '_' + std::to_string(address);
    std::string where;
    for (const Tag& t : tags)
        where += (where.empty() ? "" : " ") + t.value;
    if (where.empty())
        where = std::string(prefix);
    std::vector<MqttMessage> out;
    for (const AlarmRule& r : rules) {
        std::string id = module + "_alarm_" + r.id;
        for (char& c : id)
            if (c == '-')
                c = '_';
        const std::string name =
            std::string(alarmLevelText(r.level)) + " " + (r.name.empty() ? alarmRuleText(r) : r.name);
        const std::string topic = ruleTopic(prefix, address, r);
        std::string payload = "{\"name\":" + jsonString(name) + ",\"unique_id\":" + jsonString(id) +
                              ",\"default_entity_id\":" + jsonString("binary_sensor." + id) +
                              ",\"state_topic\":" + jsonString(topic) +
                              ",\"value_template\":" + jsonString("{{ value_json.state }}") +
                              ",\"payload_on\":\"ON\",\"payload_off\":\"OFF\"" +
                              ",\"json_attributes_topic\":" + jsonString(topic) +
                              ",\"device_class\":" + (isFailureKind(r.kind) ? "\"problem\"" : "\"heat\"") +
                              ",\"availability_topic\":" + jsonString(mqttStatusTopic(prefix)) +
                              ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"" +
                              ",\"device\":{\"identifiers\":[" + jsonString(module) + "],\"name\":" +
                              jsonString("KV7200 " + where + " 地址" + std::to_string(address)) +
                              ",\"model\":\"KV7200\"}}";
        out.push_back({std::string(discoveryPrefix) + "/binary_sensor/" + id + "/config",
                       std::move(payload),
                       true,
                       {}});
    }
    return out;
}

std::string promAlarmText(const std::vector<AlarmStatus>& modules, const Tags& tags)
{
    const std::string lead = promLead(tags);
    const auto family = [](std::string& out, const char* name, const char* type, const char* help) {
        out += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    };
    const auto ruleLabels = [&](int address, const AlarmRule& r) {
        return lead + "address=\"" + std::to_string(address) + "\",rule=\"" + r.id + "\",level=\"" +
               alarmLevelKey(r.level) + "\",kind=\"" + alarmKindKey(r.kind) + '"';
    };
    std::string out;
    family(out, "kv7200_alarm_active", "gauge",
           "1 for each place in alarm now, by rule (raised after its hold, cleared past its hysteresis).");
    for (const AlarmStatus& m : modules)
        for (const ActiveAlarm& a : m.active) {
            const AlarmRule& r = m.rules[a.rule];
            out += "kv7200_alarm_active{" + ruleLabels(m.address, r) + ",channel=\"" +
                   std::to_string(a.channel) + "\",sensor=\"" + std::to_string(a.position) + "\"} 1\n";
        }
    family(out, "kv7200_alarm_rule_active", "gauge", "Places in alarm now by each rule (0: none).");
    for (const AlarmStatus& m : modules)
        for (std::size_t i = 0; i < m.rules.size(); ++i) {
            std::size_t n = 0;
            for (const ActiveAlarm& a : m.active)
                n += a.rule == i;
            out += "kv7200_alarm_rule_active{" + ruleLabels(m.address, m.rules[i]) + "} " +
                   std::to_string(n) + '\n';
        }
    family(out, "kv7200_alarm_threshold", "gauge",
           "Each rule's threshold in its unit: °C (above, below, hot_spot), °C/h or °C/d (rises), minutes "
           "(stale), 0 (failures).");
    for (const AlarmStatus& m : modules)
        for (const AlarmRule& r : m.rules)
            out += "kv7200_alarm_threshold{" + ruleLabels(m.address, r) + "} " + number(alarmThreshold(r)) +
                   '\n';
    family(out, "kv7200_group_celsius", "gauge",
           "Minimum, maximum and mean temperature of each group's sound sensors in the last round.");
    for (const AlarmStatus& m : modules)
        for (const GroupStat& g : m.groups) {
            if (g.count == 0)
                continue;
            const std::string l =
                lead + "address=\"" + std::to_string(m.address) + "\",group=\"" + promLabel(g.group);
            out += "kv7200_group_celsius{" + l + "\",stat=\"min\"} " + hundredthsText(g.min) + '\n';
            out += "kv7200_group_celsius{" + l + "\",stat=\"max\"} " + hundredthsText(g.max) + '\n';
            out += "kv7200_group_celsius{" + l + "\",stat=\"mean\"} " + meanText(g.mean) + '\n';
        }
    family(out, "kv7200_group_sensors", "gauge",
           "Sensors of each group read in the last round, sound or all.");
    for (const AlarmStatus& m : modules)
        for (const GroupStat& g : m.groups) {
            const std::string l =
                lead + "address=\"" + std::to_string(m.address) + "\",group=\"" + promLabel(g.group);
            out += "kv7200_group_sensors{" + l + "\",state=\"sound\"} " + std::to_string(g.count) + '\n';
            out += "kv7200_group_sensors{" + l + "\",state=\"all\"} " + std::to_string(g.members) + '\n';
        }
    return out;
}

} // namespace kv
