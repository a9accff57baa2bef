#include "PlantSinks.h"

#include "Commands.h"
#include "WholeWrite.h"

#include "settings/WholeFile.h"

namespace kvcli
{

namespace
{

// Held until the round ends like the other forms: a message on stderr mid-round
// flushes stdout, and a batch must not reach a supervisor in two pieces.
class InfluxSink final : public ReadingSink
{
  public:
    explicit InfluxSink(std::FILE* out) : m_out(out) {}
    void add(const ChannelReading& r) override { m_pending += kv::influxLines(plantReading(r)); }
    void failed(const ChannelFailure& f) override { m_pending += kv::influxLines(f); }
    void endRound() override
    {
        writeWhole(m_out, m_pending);
        m_pending.clear();
    }

  private:
    std::FILE* m_out;
    std::string m_pending;
};

} // namespace

std::unique_ptr<ReadingSink> makeInfluxSink(std::FILE* out)
{
    return std::make_unique<InfluxSink>(out);
}

void PromFileSink::endRound()
{
    write();
    m_round.clear();
}

bool PromFileSink::write()
{
    const std::string text = kv::promText(m_round, m_counters);
    // Written beside the target and renamed over it, so the exporter never reads half a file.
    QString error;
    const bool ok = kvlink::saveWholeFile(m_path, QByteArrayView(text.data(), qsizetype(text.size())), &error);
    if (!ok && !m_reportedFailure)
        report(QStringLiteral("cannot write %1: %2").arg(m_path, error));
    // One message while it fails, another after it worked again.
    m_reportedFailure = !ok;
    return ok;
}

} // namespace kvcli
