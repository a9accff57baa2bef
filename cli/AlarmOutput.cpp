#include "AlarmOutput.h"

#include "Commands.h"
#include "MqttPlugin.h"
#include "RoundWriter.h"

#include "plant/AlarmText.h"

namespace kvcli
{

AlarmOutput::AlarmOutput(const std::vector<ModuleAlarms>& modules, kv::Tags tags) : m_tags(std::move(tags))
{
    m_modules.reserve(modules.size());
    for (const ModuleAlarms& m : modules)
        m_modules.push_back({m, kv::AlarmEngine(m.rules, m.names), {}, false, {}});
}

void AlarmOutput::setMqtt(MqttOutput* sink, const MqttOptions& options)
{
    m_mqtt = sink;
    m_mqttOptions = options;
}

AlarmOutput::Module* AlarmOutput::moduleAt(int address, std::chrono::system_clock::time_point time,
                                           const std::string& timeText)
{
    for (Module& m : m_modules) {
        if (m.setup.address != address)
            continue;
        if (!m.begun) {
            m.round.begin(time);
            m.timeText = timeText;
            m.begun = true;
        }
        return &m;
    }
    return nullptr;
}

void AlarmOutput::add(const ChannelReading& r)
{
    if (Module* m = moduleAt(r.address, r.time, r.timeText))
        m->round.addReading(r.channel, r.start, r.raw);
}

void AlarmOutput::failed(const ChannelFailure& f)
{
    if (Module* m = moduleAt(f.address, f.time, f.timeText))
        m->round.addFailure(f.channel, f.start, f.count);
}

void AlarmOutput::endRound()
{
    std::string influx;
    std::vector<kv::MqttMessage> messages;
    // Discovery with the first round, and again on a new connection: a broker restarted without
    // persistence has lost the retained configs (the sensors' are sent again likewise).
    const std::uint64_t connections = m_mqtt ? m_mqtt->stats().connections : 0;
    // (What the first round queued before the first connection goes out on that one.)
    const bool announce = !m_announced || (connections > 1 && connections != m_announcedOn);
    m_announcedOn = connections;
    for (Module& m : m_modules) {
        if (!m.begun)
            continue;
        m.begun = false;
        const std::vector<kv::AlarmChange> changes = m.engine.evaluate(m.round);
        const kv::SensorNames& names = m.setup.names;
        for (const kv::AlarmChange& c : changes) {
            const kv::AlarmRule& rule = m.engine.rules()[c.rule];
            const bool raised = c.kind == kv::AlarmChange::Kind::Raised;
            QString where = QStringLiteral("address %1 channel %2 sensor %3")
                                .arg(m.setup.address)
                                .arg(c.channel)
                                .arg(c.position);
            const std::string name = names.name(c.channel, c.position);
            const std::string group = names.group(c.channel, c.position);
            if (!name.empty() || !group.empty())
                where += QStringLiteral(" (%1)").arg(QString::fromStdString(name.empty() ? group
                                                                            : group.empty()
                                                                                ? name
                                                                                : name + ", " + group));
            report(QStringLiteral("alarm %1: %2 %3 %4: %5, %6")
                       .arg(raised ? QStringLiteral("raised") : QStringLiteral("cleared"),
                            QString::fromUtf8(kv::alarmLevelText(rule.level)),
                            QString::fromStdString(rule.id), where, QString::fromStdString(c.value),
                            QString::fromStdString(kv::alarmRuleText(rule))),
                   raised ? Severity::Warning : Severity::Notice);
            if (m_influx)
                influx += kv::influxAlarmLine(m.setup.address, rule, c, names, m_tags);
        }
        if (m_influx && !m.engine.groupStats().empty())
            influx += kv::influxGroupLines(m.setup.address, m.engine.groupStats(), m.round.time, m_tags);
        if (m_mqtt) {
            const MqttOptions& o = *m_mqttOptions;
            if (announce && o.haPrefix) {
                auto configs =
                    kv::haAlarmDiscovery(*o.haPrefix, o.prefix, o.tags, m.setup.address, m.setup.rules);
                messages.insert(messages.end(), configs.begin(), configs.end());
            }
            // Every rule's retained state each round, so one dropped with a round comes back with the next.
            auto alarms = kv::mqttAlarmMessages(o.prefix, o.tags, m.setup.address, m.engine, changes, names,
                                                m.timeText, true);
            messages.insert(messages.end(), std::make_move_iterator(alarms.begin()),
                            std::make_move_iterator(alarms.end()));
            if (!m.engine.groupStats().empty())
                messages.push_back(kv::mqttGroupMessage(o.prefix, o.tags, m.setup.address,
                                                        m.engine.groupStats(), m.timeText));
        }
        m_announced = true;
    }
    if (!influx.empty())
        (void)m_influx->put(std::move(influx));
    if (m_mqtt && !messages.empty())
        m_mqtt->publish(std::move(messages));
}

std::vector<kv::AlarmStatus> AlarmOutput::status() const
{
    std::vector<kv::AlarmStatus> out;
    out.reserve(m_modules.size());
    for (const Module& m : m_modules)
        out.push_back({m.setup.address, m.setup.rules, m.engine.active(), m.engine.groupStats()});
    return out;
}

} // namespace kvcli
