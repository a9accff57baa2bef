#include "PlantOptions.h"

#include "common/BoundedFile.h"
#include "plant/PlantArgs.h"
#include "plant/PlantText.h"
#include "sensors/SensorNames.h"
#include "settings/WholeFile.h"

#include <QRegularExpression>
#include <QUrl>

namespace kvcli
{

namespace
{

constexpr const char* kPasswordVariable = "KV7200_MQTT_PASSWORD";

// The sensors' names by module: --names for a single module, else names-<address>.csv in the
// config directory (where the window keeps them) for each module that has one.
std::map<int, kv::SensorNames> readNames(const QCommandLineParser& p, const ReadOptions& o,
                                         const QString& configDir)
{
    if (p.isSet("names") && o.addresses.size() > 1)
        throw ArgError{
            QStringLiteral("--names is the file of one module; with several, keep names-<address>.csv "
                           "in --config-dir")};
    std::map<int, kv::SensorNames> out;
    for (int address : o.addresses) {
        if (auto names = readNamesFile(namesFileOf(p, configDir, address), !p.isSet("names")))
            out.emplace(address, std::move(*names));
    }
    return out;
}

} // namespace

void addPlantOptions(QCommandLineParser& p)
{
    p.addOption(
        QCommandLineOption(QStringLiteral("mqtt"),
                           "Publish to an MQTT broker: mqtt://[user@]host[:port]/prefix (mqtts:// for TLS). "
                           "The password comes from --mqtt-password-file or $KV7200_MQTT_PASSWORD.",
                           "url"));
    p.addOption(QCommandLineOption(QStringLiteral("mqtt-ca"),
                                   "CA certificate file for mqtts:// (default: the system's CAs).", "file"));
    p.addOption(QCommandLineOption(QStringLiteral("mqtt-qos"), "QoS of the readings 0..2 (default 1).", "n"));
    p.addOption(QCommandLineOption(QStringLiteral("mqtt-password-file"),
                                   "Read the broker password from the first line of this file.", "file"));
    p.addOption(QCommandLineOption(
        QStringLiteral("mqtt-queue"),
        "Messages kept while the broker is unreachable (default: 10 rounds, at least 10000); the oldest "
        "whole rounds are dropped.",
        "n"));
    p.addOption(QCommandLineOption(QStringLiteral("mqtt-client-id"),
                                   "MQTT client id (default kv7200-<host>-<pid>).", "id"));
    p.addOption(QCommandLineOption(QStringLiteral("mqtt-json-only"),
                                   "Publish the JSON message per channel only, not a number per sensor "
                                   "(a 160-sensor channel: 1 message a round instead of 161)."));
    p.addOption(QCommandLineOption(
        QStringLiteral("rs485"),
        "The kernel's RS-485 mode for a UART with a transceiver (TIOCSRS485): RTS high or low while sending, "
        "then optionally the delays before and after sending in ms, e.g. high,0,1.",
        "rts[,before,after]"));
    p.addOption(
        QCommandLineOption(QStringLiteral("mqtt-influx"),
                           "Also publish each channel's InfluxDB line protocol (as -f influx writes it) "
                           "on <prefix>/influx, for Telegraf."));
    p.addOption(QCommandLineOption(
        QStringLiteral("prom"),
        "After every round rewrite this Prometheus textfile-collector file (temporary file + rename); "
        "at the end it keeps the counters and no temperatures.",
        "file"));
    p.addOption(QCommandLineOption(QStringLiteral("listen"),
                                   "Serve the Prometheus metrics at http://HOST:PORT/metrics "
                                   "(127.0.0.1:9720, [::1]:9720, :9720 for every address).",
                                   "host:port"));
    p.addOption(QCommandLineOption(
        QStringLiteral("ha-discovery"),
        "With --mqtt: announce every sensor to Home Assistant (retained discovery configs under this "
        "prefix, default homeassistant).",
        "prefix"));
    p.addOption(
        QCommandLineOption(QStringLiteral("names"),
                           "Sensor names (channel,position,name UTF-8 CSV) for Home Assistant. One module: "
                           "this file; default: names-<address>.csv in the config directory when there.",
                           "file"));
    p.addOption(
        QCommandLineOption(QStringLiteral("tag"),
                           "Put KEY=VALUE on every line protocol line, Prometheus sample and MQTT JSON "
                           "message (repeatable), e.g. --tag bus=bus1.",
                           "key=value"));
}

MqttOptions parseMqttUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A message must not repeat the password.
    QString shown = text;
    shown.replace(QRegularExpression(QStringLiteral("^([a-zA-Z]+://[^:/@]*):[^@/]*@")),
                  QStringLiteral("\\1:***@"));
    const auto bad = [&](const QString& why) {
        return ArgError{
            QStringLiteral("--mqtt %1: \"%2\"; expected mqtt://[user@]host[:port]/prefix").arg(why, shown)};
    };
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")))
        throw bad(QStringLiteral("not an mqtt:// or mqtts:// address"));
    MqttOptions o;
    o.tls = scheme == QLatin1String("mqtts");
    o.host = url.host(QUrl::FullyDecoded).toStdString();
    if (o.host.empty())
        throw bad(QStringLiteral("no host"));
    o.port = url.port(o.tls ? 8883 : 1883);
    o.user = url.userName(QUrl::FullyDecoded).toStdString();
    if (!url.password().isEmpty()) {
        o.password = url.password(QUrl::FullyDecoded).toStdString();
        o.hasPassword = true;
    }
    QString prefix = url.path(QUrl::FullyDecoded);
    if (prefix.startsWith('/'))
        prefix.remove(0, 1);
    o.prefix = prefix.toStdString();
    if (!kv::validTopicPrefix(o.prefix))
        throw bad(QStringLiteral("the topic prefix must be given, without + # or empty levels"));
    if (url.hasQuery() || url.hasFragment())
        throw bad(QStringLiteral("no query or fragment"));
    return o;
}

QStringList withOptionalValues(QStringList args)
{
    // --ha-discovery takes its prefix only when one follows: "--ha-discovery -p COM3" is the default.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] != QLatin1String("--ha-discovery"))
            continue;
        if (i + 1 >= args.size() || args[i + 1].startsWith('-'))
            args[i] = QStringLiteral("--ha-discovery=homeassistant");
    }
    return args;
}

void readPlantOptions(const QCommandLineParser& p, ReadOptions& o, QStringList& warnings,
                      const QString& configDir)
{
    if (p.isSet("rs485")) {
        std::string why;
        o.rs485 = kv::parseRs485(p.value("rs485").toStdString(), why);
        if (!o.rs485)
            throw ArgError{
                QStringLiteral("--rs485 \"%1\": %2").arg(p.value("rs485"), QString::fromStdString(why))};
    }
    if (p.isSet("prom")) {
        o.promFile = p.value("prom");
        if (o.promFile.isEmpty())
            throw ArgError{QStringLiteral("--prom is empty")};
    }
    for (const QString& t : p.values("tag")) {
        std::string why;
        const auto tag = kv::parseTag(t.toStdString(), why);
        if (!tag)
            throw ArgError{QStringLiteral("--tag \"%1\": %2").arg(t, QString::fromStdString(why))};
        for (const kv::Tag& other : o.tags)
            if (other.key == tag->key)
                throw ArgError{
                    QStringLiteral("--tag %1 is given twice").arg(QString::fromStdString(tag->key))};
        o.tags.push_back(*tag);
    }
    if (p.isSet("listen")) {
        const auto at = kv::parseListenAddress(p.value("listen").trimmed().toStdString());
        if (!at)
            throw ArgError{QStringLiteral("--listen must be HOST:PORT ([::1]:PORT for IPv6, :PORT for every "
                                          "address), the port 1..65535, not \"%1\"")
                               .arg(p.value("listen"))};
        o.listen = ReadOptions::Listen{at->host, at->port};
    }
    const bool mqttDetail = p.isSet("mqtt-ca") || p.isSet("mqtt-qos") || p.isSet("mqtt-password-file") ||
                            p.isSet("mqtt-queue") || p.isSet("mqtt-client-id") || p.isSet("mqtt-json-only") ||
                            p.isSet("mqtt-influx") || p.isSet("ha-discovery") ||
                            (p.isSet("names") && !p.isSet("alarms"));
    if (!p.isSet("mqtt")) {
        if (mqttDetail)
            throw ArgError{QStringLiteral("the --mqtt-... options need --mqtt")};
        return;
    }
    MqttOptions m = parseMqttUrl(p.value("mqtt"));
    if (m.hasPassword)
        warnings << QStringLiteral("a password in --mqtt is visible to every user of this machine; "
                                   "use --mqtt-password-file or $%1")
                        .arg(QLatin1String(kPasswordVariable));
    if (p.isSet("mqtt-ca")) {
        if (!m.tls)
            throw ArgError{QStringLiteral("--mqtt-ca needs an mqtts:// address")};
        m.caFile = kvlink::nativePath(p.value("mqtt-ca"));
        // A CA bundle is a few hundred kilobytes; whether it holds certificates the MQTT module checks.
        const kv::BoundedRead ca = kv::readBoundedFile(m.caFile, 1024 * 1024);
        if (!ca.ok())
            throw ArgError{QStringLiteral("--mqtt-ca %1: it %2")
                               .arg(p.value("mqtt-ca"), QString::fromStdString(ca.error))};
    }
    if (p.isSet("mqtt-qos"))
        m.qos = static_cast<int>(numberOption(p, "mqtt-qos", 0, 2));
    if (p.isSet("mqtt-queue")) {
        m.queueLimit = static_cast<std::size_t>(numberOption(p, "mqtt-queue", 1, 10'000'000));
        m.queueRounds = 0;
    }
    m.perSensor = !p.isSet("mqtt-json-only");
    m.influx = p.isSet("mqtt-influx");
    m.tags = o.tags;
    if (p.isSet("ha-discovery")) {
        const std::string prefix = p.value("ha-discovery").toStdString();
        if (!kv::validTopicPrefix(prefix))
            throw ArgError{QStringLiteral("--ha-discovery \"%1\": a topic prefix without + # or empty levels")
                               .arg(p.value("ha-discovery"))};
        m.haPrefix = prefix;
        m.names = readNames(p, o, configDir);
    } else if (p.isSet("names") && !p.isSet("alarms")) {
        throw ArgError{QStringLiteral("--names names the sensors for --ha-discovery and --alarms")};
    }
    if (p.isSet("mqtt-client-id")) {
        m.clientId = p.value("mqtt-client-id").toStdString();
        if (m.clientId.empty() || m.clientId.size() > 65535)
            throw ArgError{QStringLiteral("--mqtt-client-id is empty or too long")};
    }
    if (p.isSet("mqtt-password-file")) {
        // A password is a line; MQTT allows 65535 bytes at most.
        const QString file = p.value("mqtt-password-file");
        const kv::BoundedRead f = kv::readBoundedFile(kvlink::nativePath(file), 65536 + 2);
        if (!f.ok())
            throw ArgError{
                QStringLiteral("cannot read %1: it %2").arg(file, QString::fromStdString(f.error))};
        std::string line = f.text.substr(0, f.text.find('\n'));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 65535)
            throw ArgError{
                QStringLiteral("%1: the password is longer than MQTT allows (65535 bytes)").arg(file)};
        m.password = line;
        m.hasPassword = true;
    } else if (!m.hasPassword && !m.user.empty() && qEnvironmentVariableIsSet(kPasswordVariable)) {
        m.password = qEnvironmentVariable(kPasswordVariable).toStdString();
        m.hasPassword = true;
    }
    if (m.hasPassword && m.user.empty())
        throw ArgError{
            QStringLiteral("a broker password needs a user name in --mqtt (mqtt://user@host/prefix)")};
    o.mqtt = m;
}

} // namespace kvcli
