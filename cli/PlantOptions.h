#pragma once
// The collector's options of `kv7200 read`: MQTT, the Prometheus file.
#include "Options.h"

#include <QCommandLineParser>

namespace kvcli
{

void addPlantOptions(QCommandLineParser& p);
// Fills o.mqtt and o.promFile; throws ArgError. Warnings (a password on the
// command line) go to `warnings`.
// `configDir` is where names-<address>.csv are looked for.
void readPlantOptions(const QCommandLineParser& p, ReadOptions& o, QStringList& warnings,
                      const QString& configDir);
// The arguments with "--ha-discovery" given no value made explicit (QCommandLineParser knows no optional
// values).
[[nodiscard]] QStringList withOptionalValues(QStringList args);
// mqtt://[user[:password]@]host[:port]/prefix or mqtts://...; throws ArgError.
[[nodiscard]] MqttOptions parseMqttUrl(const QString& url);

} // namespace kvcli
