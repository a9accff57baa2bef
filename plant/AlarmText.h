#pragma once
// What the collector hands to plant systems about alarms and groups, as text:
// InfluxDB line protocol, MQTT topics and payloads (with Home Assistant
// discovery as binary sensors), the Prometheus text. Pure formatting beside
// PlantText; the sockets and files live in the command-line tool.
#include "alarm/AlarmEngine.h"
#include "plant/PlantText.h"

#include <string>
#include <string_view>
#include <vector>

namespace kv
{

// The rule's threshold in its own unit: °C, °C/h, °C/d, minutes (stale); 0 for the failures.
[[nodiscard]] double alarmThreshold(const AlarmRule& rule);

// `kv7200_alarm,address=1,channel=2,sensor=5,rule=hot,level=alarm,kind=above active=true,
// value="31.50",threshold=30,name="…",group="…" <ns>`: one line per raise or clear.
[[nodiscard]] std::string influxAlarmLine(int address, const AlarmRule& rule, const AlarmChange& change,
                                          const SensorNames& names, const Tags& tags = {});
// `kv7200_group,address=1,group=上层 count=3i,members=4i,min=…,max=…,mean=… <ns>` per group;
// min, max and mean only while the group has a sound sensor.
[[nodiscard]] std::string influxGroupLines(int address, const std::vector<GroupStat>& groups,
                                           std::chrono::system_clock::time_point time, const Tags& tags = {});

// <prefix>/<address>/alarm/<rule>/<channel>/<sensor>: the place's state, retained (ON or OFF,
// with the rule, value and time); <prefix>/<address>/alarm/<rule>: the rule's state, retained
// (ON while any place is in alarm, with the places); <prefix>/<address>/alarm_event: one
// message per raise or clear, not retained. `allRules`: every rule's state, not only the
// changed ones' (the first round, so a subscriber knows every rule from the start).
[[nodiscard]] std::vector<MqttMessage> mqttAlarmMessages(std::string_view prefix, const Tags& tags,
                                                         int address, const AlarmEngine& engine,
                                                         const std::vector<AlarmChange>& changes,
                                                         const SensorNames& names,
                                                         const std::string& timeText, bool allRules);
// <prefix>/<address>/groups: every group's figures in one JSON message.
[[nodiscard]] MqttMessage mqttGroupMessage(std::string_view prefix, const Tags& tags, int address,
                                           const std::vector<GroupStat>& groups, const std::string& timeText);
// Home Assistant: one binary sensor per rule, device class heat (temperature rules) or
// problem (sensor failures), on the rule's state topic, in the module's device.
[[nodiscard]] std::vector<MqttMessage> haAlarmDiscovery(std::string_view discoveryPrefix,
                                                        std::string_view prefix, const Tags& tags,
                                                        int address, const std::vector<AlarmRule>& rules);

// kv7200_alarm_active per standing alarm, kv7200_alarm_rule_active and kv7200_alarm_threshold
// per rule, kv7200_group_celsius (stat min / max / mean) and kv7200_group_sensors per group.
[[nodiscard]] std::string promAlarmText(const std::vector<AlarmStatus>& modules, const Tags& tags = {});

} // namespace kv
