#include "PlantSinks.h"

#include "Commands.h"

#include <QSaveFile>

namespace kvcli
{

namespace
{

class InfluxSink final : public ReadingSink
{
  public:
    explicit InfluxSink(std::FILE* out) : m_out(out) {}
    void add(const ChannelReading& r) override { put(kv::influxLines(plantReading(r))); }
    void failed(const ChannelFailure& f) override { put(kv::influxLines(f)); }
    void endRound() override { std::fflush(m_out); }

  private:
    void put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), m_out); }
    std::FILE* m_out;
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
