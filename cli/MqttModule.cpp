// The kv7200-mqtt module: the MQTT sink behind the plain interface the
// program loads it by.
#include "MqttPlugin.h"

#include "Commands.h"

#include <QtGlobal>

#include <cstring>

namespace kvcli
{
namespace
{
MqttReportFn g_report = nullptr;
} // namespace

// The module has no stderr writer of its own: the sink's notes go out through the program's.
void report(const QString& text, Severity severity)
{
    if (g_report != nullptr)
        g_report(text, severity);
}

namespace
{

class ModuleSink final : public MqttOutput
{
  public:
    explicit ModuleSink(std::unique_ptr<MqttSink> sink) : m_sink(std::move(sink)) {}
    void add(const ChannelReading& reading) override { m_sink->add(reading); }
    void failed(const ChannelFailure& failure) override { m_sink->failed(failure); }
    void endRound() override { m_sink->endRound(); }
    void finish(int ms) override { m_sink->finish(ms); }
    void publish(std::vector<kv::MqttMessage> messages) override { m_sink->publish(std::move(messages)); }
    [[nodiscard]] MqttStats stats() const override { return m_sink->stats(); }

  private:
    std::unique_ptr<MqttSink> m_sink;
};

} // namespace
} // namespace kvcli

extern "C" Q_DECL_EXPORT kvcli::MqttOutput* kv7200_mqtt_create(const char* build,
                                                               const kvcli::MqttOptions* options,
                                                               kvcli::MqttReportFn report, std::string* error)
{
    if (build == nullptr || std::strcmp(build, KV_VERSION) != 0) {
        // The options' layout may differ: do not touch them.
        *error = std::string("the MQTT module is of version ") + KV_VERSION + ", not " +
                 (build != nullptr ? build : "?");
        return nullptr;
    }
    kvcli::g_report = report;
    auto sink = kvcli::MqttSink::create(*options, *error);
    if (!sink)
        return nullptr;
    return new kvcli::ModuleSink(std::move(sink));
}
