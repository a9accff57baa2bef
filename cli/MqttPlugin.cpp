#include "MqttPlugin.h"

#include "Commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace kvcli
{

std::unique_ptr<MqttOutput> loadMqttSink(const MqttOptions& options, std::string& error)
{
    // Only these two places: a module is code run with the user's rights, so
    // neither the working directory nor a search path may choose it.
    const QDir bin(QCoreApplication::applicationDirPath());
    const QString name = QStringLiteral(KV_MQTT_MODULE);
    QString path = bin.filePath(name);
    if (!QFileInfo::exists(path))
        path = QDir::cleanPath(bin.filePath(QStringLiteral(KV_MQTT_MODULE_DIR) + QLatin1Char('/') + name));

    // Never unloaded: libssl cannot be, and the sink's thread may outlive a late finish().
    QLibrary module(path);
    auto create = reinterpret_cast<MqttCreateFn>(module.resolve(kMqttEntry));
    if (create == nullptr) {
        error = "MQTT output is not available: " + module.errorString().toStdString();
        return nullptr;
    }
    std::unique_ptr<MqttOutput> sink(create(KV_VERSION, &options, &report, &error));
    return sink;
}

} // namespace kvcli
