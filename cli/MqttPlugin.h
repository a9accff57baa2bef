#pragma once
// MQTT publishing lives in a module of its own (kv7200-mqtt), loaded only
// when --mqtt is given: libmosquitto and OpenSSL cost every run several
// milliseconds of loading and relocating, and most runs never publish.
#include "Commands.h"
#include "MqttSink.h"
#include "Output.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <string>

namespace kvcli
{

// What the collector needs of the MQTT sink, through a vtable only, so the
// program links no symbol of the module.
class MqttOutput : public ReadingSink
{
  public:
    // Waits up to `ms` for the queue to drain, says "offline" and disconnects.
    virtual void finish(int ms) = 0;
    // Messages of other outputs (the alarms) that join the round under way.
    virtual void publish(std::vector<kv::MqttMessage> messages) = 0;
    [[nodiscard]] virtual MqttStats stats() const = 0;
};

// The module's one entry point; `build` is the version of the program that
// loads it, so a module left from another build is refused, not trusted.
// `report` is the program's own stderr line writer, which the sink's notes go through.
using MqttReportFn = void (*)(const QString& text, Severity severity);
using MqttCreateFn = MqttOutput* (*)(const char* build, const MqttOptions* options, MqttReportFn report,
                                     std::string* error);
inline constexpr const char* kMqttEntry = "kv7200_mqtt_create";

// Loads the module (beside the program in a build tree, in the private
// library directory once installed) and starts the sink; nothing, with
// `error` set, when the module is missing or the client cannot be set up.
[[nodiscard]] std::unique_ptr<MqttOutput> loadMqttSink(const MqttOptions& options, std::string& error);

} // namespace kvcli
