// The kv7200-mqtt module: the MQTT sink behind the plain interface the
// program loads it by.
#include "MqttPlugin.h"

#include <QtGlobal>

#include <cstring>

namespace kvcli
{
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
    [[nodiscard]] std::size_t dropped() const override { return m_sink->dropped(); }

  private:
    std::unique_ptr<MqttSink> m_sink;
};

} // namespace
} // namespace kvcli

extern "C" Q_DECL_EXPORT kvcli::MqttOutput*
kv7200_mqtt_create(const char* build, const kvcli::MqttOptions* options, std::string* error)
{
    if (build == nullptr || std::strcmp(build, KV_VERSION) != 0) {
        // The options' layout may differ: do not touch them.
        *error = std::string("the MQTT module is of version ") + KV_VERSION + ", not " +
                 (build != nullptr ? build : "?");
        return nullptr;
    }
    auto sink = kvcli::MqttSink::create(*options, *error);
    if (!sink)
        return nullptr;
    return new kvcli::ModuleSink(std::move(sink));
}
