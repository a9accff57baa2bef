#include "PlantSinks.h"

#include "Commands.h"
#include "RoundWriter.h"

#include "settings/WholeFile.h"

namespace kvcli
{

namespace
{

// Held until the round ends like the other forms: a batch must not reach a supervisor
// in two pieces.
class InfluxSink final : public ReadingSink
{
  public:
    InfluxSink(RoundWriter& out, std::string lead, kv::Tags tags)
        : m_out(out), m_pending(std::move(lead)), m_tags(std::move(tags))
    {
    }
    void add(const ChannelReading& r) override { m_pending += kv::influxLines(r, "kv7200", m_tags); }
    void failed(const ChannelFailure& f) override { m_pending += kv::influxLines(f, "kv7200", m_tags); }
    void endRound() override { m_out.put(std::exchange(m_pending, {})); }

  private:
    RoundWriter& m_out;
    std::string m_pending;
    kv::Tags m_tags;
};

} // namespace

std::unique_ptr<ReadingSink> makeInfluxSink(RoundWriter& out, std::string lead, const kv::Tags& tags)
{
    return std::make_unique<InfluxSink>(out, std::move(lead), tags);
}

PromOutput::PromOutput(QString file, std::unique_ptr<MetricsServer> server, kv::Tags tags)
    : m_file(std::move(file)), m_server(std::move(server)), m_tags(std::move(tags)),
      m_thread([this] { run(); })
{
}

PromOutput::~PromOutput()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool PromOutput::writeNow(const kv::CollectorStatus& status)
{
    const std::string text = kv::promText(status, m_tags);
    if (m_server)
        m_server->publish(text);
    return write(text);
}

void PromOutput::publish(kv::CollectorStatus status)
{
    {
        std::lock_guard lock(m_mutex);
        m_next = std::move(status);
    }
    m_wake.notify_one();
}

void PromOutput::finish(const kv::CollectorStatus& status)
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_next.reset(); // the final status replaces any round still waiting
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    writeNow(status);
}

void PromOutput::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_next; });
        if (m_stop)
            return;
        const kv::CollectorStatus status = std::move(*m_next);
        m_next.reset();
        lock.unlock();
        writeNow(status);
        lock.lock();
    }
}

bool PromOutput::write(const std::string& text)
{
    if (m_file.isEmpty())
        return true;
    // Written beside the target and renamed over it, so the exporter never reads half a file.
    QString error;
    const bool ok =
        kvlink::saveWholeFile(m_file, QByteArrayView(text.data(), qsizetype(text.size())), &error);
    if (!ok)
        ++m_failedWrites;
    // One message while it fails, another once it is written again.
    if (!ok && !m_reportedFailure) {
        m_failedBefore = m_failedWrites - 1;
        report(QStringLiteral("cannot write %1: %2").arg(m_file, error));
    } else if (ok && m_reportedFailure) {
        report(QStringLiteral("%1 is written again; %2 rounds could not be written")
                   .arg(m_file)
                   .arg(m_failedWrites - m_failedBefore),
               Severity::Info);
    }
    m_reportedFailure = !ok;
    return ok;
}

} // namespace kvcli
