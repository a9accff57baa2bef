#include "Collector.h"

#include "Commands.h"
#include "Interrupt.h"
#include "serial/Rs485.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <optional>

namespace kvcli
{

namespace
{

QString secondsText(double s)
{
    return QString::number(s, 'f', 3) + QStringLiteral(" s");
}

} // namespace

void SilentModules::exchanged(int address, const Exchange& ex, const QString& failure)
{
    const bool nothing = ex.end == Exchange::End::Timeout && ex.reply.empty();
    const auto silent = m_silent.find(address);
    if (!nothing) {
        m_answered.insert(address);
        if (silent != m_silent.end()) {
            const double s = std::chrono::duration<double>(Clock::now() - silent->second.since).count();
            report(QStringLiteral("address %1 answers again after %2 silent (%3 rounds)")
                       .arg(address)
                       .arg(secondsText(s))
                       .arg(silent->second.rounds),
                   Severity::Notice);
            m_silent.erase(silent);
        }
    } else {
        m_nothingSince.try_emplace(address, Clock::now());
    }
    // A module known to be silent was said when it fell silent.
    if (!ex.ok() && !(nothing && m_silent.count(address)))
        report(failure);
}

void SilentModules::endRound()
{
    for (auto& [address, silence] : m_silent)
        ++silence.rounds;
    for (const auto& [address, since] : m_nothingSince)
        if (!m_answered.count(address))
            m_silent.try_emplace(address, Silence{since, 1});
    m_nothingSince.clear();
    m_answered.clear();
}

Collector::~Collector()
{
    if (m_line)
        m_line->remove(m_counters.get());
}

bool Collector::start(const ReadOptions& o, kv::LineObservers& line, bool withHeader)
{
    m_options = &o;
    for (const QString& w : o.warnings)
        report(w, Severity::Warning);
    if (o.rs485) {
        if (const QString why = kv::setRs485(o.line.device, *o.rs485); !why.isEmpty()) {
            report(QStringLiteral("--rs485: ") + why);
            return false;
        }
    }
    // Every output is checked before the first round, so a run that cannot deliver
    // ends at once (exit status 2) and writes nothing anywhere.
    if (!o.promFile.isEmpty() || o.listen) {
        std::unique_ptr<MetricsServer> server;
        if (o.listen) {
            std::string error;
            server = startMetricsServer(o.listen->host, o.listen->port, error);
            if (!server) {
                report(QString::fromStdString(error));
                return false;
            }
        }
        m_line = &line;
        m_counters = std::make_unique<kv::LineCounters>();
        line.add(m_counters.get());
        m_prom = std::make_unique<PromOutput>(o.promFile, std::move(server), o.tags);
        if (!m_prom->writeNow(status())) // an unwritable place is found before the first round
            return false;
        m_fanOut.attach(&m_round);
    }
    if (!o.alarms.empty()) {
        // Before MQTT: its messages join that sink's round, which must still be open.
        m_alarms = std::make_unique<AlarmOutput>(o.alarms, o.tags);
        m_fanOut.attach(m_alarms.get());
    }
    if (o.mqtt) {
        std::string error;
        MqttOptions mqtt = *o.mqtt;
        mqtt.addresses = o.addresses;
        mqtt.channels = o.channels;
        mqtt.start = o.start;
        mqtt.count = o.count;
        // A value not renewed within three intervals (at least 10 s) is out of date: a round
        // may overrun, but not by that much.
        if (o.rounds != 1 && o.interval.count() > 0)
            mqtt.expireAfter = int(std::max<long long>(10, (3 * o.interval.count() + 999) / 1000));
        m_mqtt = loadMqttSink(mqtt, error);
        if (!m_mqtt) {
            report(QString::fromStdString(error));
            return false;
        }
        m_fanOut.attach(m_mqtt.get());
        if (m_alarms)
            m_alarms->setMqtt(m_mqtt.get(), *o.mqtt);
    }
    m_writer = std::make_unique<RoundWriter>(stdout);
    if (m_alarms && o.format == Format::Influx)
        m_alarms->setInflux(m_writer.get());
    m_stdout = makeSink(o.format, *m_writer, withHeader, o.tags);
    m_fanOut.attach(m_stdout.get());
    return true;
}

void Collector::beginRound()
{
    m_roundStart = Clock::now();
}

void Collector::endRound()
{
    m_fanOut.endRound();
    const double took = std::chrono::duration<double>(Clock::now() - m_roundStart).count();
    ++m_rounds;
    m_roundSeconds.observe(took);
    const auto interval = std::chrono::duration<double>(m_options->interval).count();
    const bool cyclic = m_options->rounds != 1 && m_options->interval.count() > 0;
    if (cyclic && took > interval) {
        ++m_overruns;
        m_longest = std::max(m_longest, took);
        // Once while it lasts: a bus that is too slow for its interval says so, not every round.
        if (!m_overrunning)
            report(QStringLiteral("round %1 took %2, longer than the interval of %3; the next starts at once "
                                  "(said once while rounds overrun, counted in the summary)")
                       .arg(m_rounds)
                       .arg(secondsText(took), secondsText(interval)),
                   Severity::Warning);
        m_overrunning = true;
    } else {
        m_overrunning = false;
    }
    if (m_writer) {
        const std::uint64_t dropped = m_writer->droppedRounds();
        if (dropped > 0 && m_stdoutDropped == 0)
            report(
                QStringLiteral("stdout: its reader does not keep up; the oldest whole rounds waiting for it "
                               "are dropped (counted, and said at the end)"),
                Severity::Warning);
        m_stdoutDropped = dropped;
        watchStdout();
    }
    if (m_prom)
        m_prom->publish(status());
}

void Collector::watchStdout()
{
    const std::uint64_t lost = m_writer->lostRounds();
    if (lost > m_stdoutLost && !m_stdoutFailing) {
        m_stdoutFailing = true;
        m_stdoutLostBefore = m_stdoutLost;
        report(QStringLiteral("stdout: cannot write: %1; the rounds it cannot take are lost (counted) and "
                              "each next round is tried again")
                   .arg(QString::fromLocal8Bit(std::strerror(m_writer->lastFailure()))),
               Severity::Warning);
    }
    m_stdoutLost = lost;
    if (m_stdoutFailing && m_writer->writeError() == 0) {
        m_stdoutFailing = false;
        report(QStringLiteral("stdout: writing again; %1 rounds were lost").arg(lost - m_stdoutLostBefore),
               Severity::Info);
    }
}

kv::CollectorStatus Collector::status()
{
    kv::CollectorStatus s;
    m_round.takeRound(s);
    if (m_counters)
        s.channels = kv::channelCounts(*m_counters);
    s.rounds = m_rounds;
    s.roundSeconds = m_roundSeconds;
    s.version = KV_VERSION;
    s.overruns = m_overruns;
    if (m_alarms)
        s.alarms = m_alarms->status();
    if (m_writer) {
        s.stdoutDroppedRounds = m_writer->droppedRounds();
        s.stdoutFailedRounds = m_writer->lostRounds();
    }
    if (m_prom)
        s.promFailedWrites = m_prom->failedWrites();
    if (m_mqtt) {
        const MqttStats st = m_mqtt->stats();
        s.mqtt = true;
        s.mqttQueued = st.queued;
        s.mqttDroppedUnreachable = st.droppedUnreachable;
        s.mqttDroppedSlow = st.droppedSlow;
    }
    return s;
}

bool Collector::finish()
{
    if (m_finished)
        return true;
    m_finished = true;
    bool whole = true;
    if (m_overruns > 0)
        report(QStringLiteral("%1 of %2 rounds took longer than the interval (the longest %3)")
                   .arg(m_overruns)
                   .arg(m_rounds)
                   .arg(secondsText(m_longest)),
               Severity::Warning);
    if (m_writer) {
        // A reader that is merely slow gets all; once the run was asked to stop, a stalled
        // one is given a moment, not forever.
        std::optional<Clock::time_point> until;
        m_writer->drain([&] {
            if (!interrupted())
                return false;
            if (!until)
                until = Clock::now() + std::chrono::seconds(2);
            return Clock::now() > *until;
        });
        watchStdout();
        const std::uint64_t dropped = m_writer->droppedRounds();
        const std::uint64_t unwritten = m_writer->unwrittenRounds();
        const std::uint64_t lost = m_writer->lostRounds();
        if (dropped > 0)
            report(
                QStringLiteral("stdout: %1 rounds dropped because its reader did not keep up").arg(dropped));
        if (unwritten > 0)
            report(QStringLiteral("stdout: %1 rounds not written: its reader stalled").arg(unwritten));
        if (lost > 0)
            report(QStringLiteral("stdout: %1 rounds lost because they could not be written (%2)")
                       .arg(lost)
                       .arg(QString::fromLocal8Bit(std::strerror(m_writer->lastFailure()))));
        whole = whole && dropped == 0 && unwritten == 0 && lost == 0;
    }
    if (m_mqtt) {
        m_mqtt->finish(5000);
        const MqttStats st = m_mqtt->stats();
        if (st.droppedUnreachable > 0)
            report(
                QStringLiteral("MQTT: %1 messages (%2 whole rounds) dropped while the broker was unreachable")
                    .arg(st.droppedUnreachable)
                    .arg(st.droppedRoundsUnreachable));
        if (st.droppedSlow > 0)
            report(QStringLiteral("MQTT: %1 messages (%2 whole rounds) dropped because the broker took them "
                                  "slower than they were read")
                       .arg(st.droppedSlow)
                       .arg(st.droppedRoundsSlow));
        if (st.refused > 0)
            report(QStringLiteral("MQTT: %1 messages the broker would not take (too large)").arg(st.refused));
        if (st.undelivered > 0)
            report(QStringLiteral("MQTT: %1 messages not delivered").arg(st.undelivered));
        whole = whole && st.droppedUnreachable + st.droppedSlow + st.refused + st.undelivered == 0;
    }
    if (m_prom) {
        kv::CollectorStatus s = status();
        s.running = false;
        m_prom->finish(s);
    }
    return whole;
}

void Collector::stamp(std::string& text, std::chrono::system_clock::time_point& at)
{
    const QDateTime now = QDateTime::currentDateTime();
    text = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
    at = std::chrono::system_clock::time_point(std::chrono::milliseconds(now.toMSecsSinceEpoch()));
}

std::string Collector::statusOf(const Exchange& ex)
{
    switch (ex.end) {
    case Exchange::End::Reply:
        return kv::verdictKey(kv::Verdict::Sound);
    case Exchange::End::BadReply:
        return kv::verdictKey(kv::verdictOf(ex.check));
    case Exchange::End::Timeout:
        return kv::verdictKey(ex.reply.empty() ? kv::Verdict::NoReply : kv::Verdict::Incomplete);
    case Exchange::End::Interrupted:
        return "interrupted";
    case Exchange::End::PortLost:
        break;
    }
    return "port_lost";
}

} // namespace kvcli
