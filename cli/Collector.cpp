#include "Collector.h"

#include "Commands.h"

#include <QDateTime>

namespace kvcli
{

Collector::~Collector()
{
    if (m_line)
        m_line->remove(m_counters.get());
}

bool Collector::start(const ReadOptions& o, kv::LineObservers& line, bool withHeader)
{
    for (const QString& w : o.warnings)
        report(w);
    m_stdout = makeSink(o.format, stdout, withHeader);
    m_fanOut.attach(m_stdout.get());
    if (!o.promFile.isEmpty()) {
        m_line = &line;
        m_counters = std::make_unique<kv::LineCounters>();
        line.add(m_counters.get());
        m_prom = std::make_unique<PromFileSink>(o.promFile, *m_counters);
        if (!m_prom->write()) // an unwritable place is found before the first round
            return false;
        m_fanOut.attach(m_prom.get());
    }
    if (o.mqtt) {
        std::string error;
        m_mqtt = loadMqttSink(*o.mqtt, error);
        if (!m_mqtt) {
            report(QString::fromStdString(error));
            return false;
        }
        m_fanOut.attach(m_mqtt.get());
    }
    return true;
}

void Collector::finish()
{
    if (!m_mqtt)
        return;
    m_mqtt->finish(5000);
    if (const auto n = m_mqtt->dropped())
        report(QStringLiteral("MQTT: %1 messages dropped while the broker was unreachable").arg(n));
    if (const auto n = m_mqtt->undelivered())
        report(QStringLiteral("MQTT: %1 messages not delivered").arg(n));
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
