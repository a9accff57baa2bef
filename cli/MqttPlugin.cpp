#include "MqttPlugin.h"

#include "Commands.h"
#include "MetricsServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace kvcli
{

namespace
{

// The entry point of a module of ours: beside the program in a build tree, in the
// private library directory once installed. Only these two places: a module is code
// run with the user's rights, so neither the working directory nor a search path may
// choose it. Never unloaded: libssl cannot be, and a module's threads may outlive a
// late finish().
void* moduleEntry(const QString& name, const char* entry, const char* what, std::string& error)
{
    const QDir bin(QCoreApplication::applicationDirPath());
    QString path = bin.filePath(name);
    if (!QFileInfo::exists(path))
        path = QDir::cleanPath(bin.filePath(QStringLiteral(KV_MODULE_DIR) + QLatin1Char('/') + name));
    QLibrary module(path);
    void* fn = reinterpret_cast<void*>(module.resolve(entry));
    if (fn == nullptr)
        error = std::string(what) + " is not available: " + module.errorString().toStdString();
    return fn;
}

} // namespace

std::unique_ptr<MqttOutput> loadMqttSink(const MqttOptions& options, std::string& error)
{
    auto create = reinterpret_cast<MqttCreateFn>(
        moduleEntry(QStringLiteral(KV_MQTT_MODULE), kMqttEntry, "MQTT output", error));
    if (create == nullptr)
        return nullptr;
    return std::unique_ptr<MqttOutput>(create(KV_VERSION, &options, &report, &error));
}

std::unique_ptr<MetricsServer> startMetricsServer(const std::string& host, int port, std::string& error)
{
    auto create = reinterpret_cast<MetricsCreateFn>(
        moduleEntry(QStringLiteral(KV_METRICS_MODULE), kMetricsEntry, "--listen", error));
    if (create == nullptr)
        return nullptr;
    return std::unique_ptr<MetricsServer>(create(KV_VERSION, host.c_str(), port, &error));
}

} // namespace kvcli
