#include "PlantSinks.h"

#include "Commands.h"
#include "WholeWrite.h"

#include <QSaveFile>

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
    // QSaveFile writes beside the target and renames over it on commit.
    QSaveFile f(m_path);
    const bool ok = f.open(QIODevice::WriteOnly) &&
                    f.write(text.data(), qint64(text.size())) == qint64(text.size()) && f.commit();
    if (!ok && !m_reportedFailure)
        report(QStringLiteral("cannot write %1: %2").arg(m_path, f.errorString()));
    // One message while it fails, another after it worked again.
    m_reportedFailure = !ok;
    return ok;
}

} // namespace kvcli
