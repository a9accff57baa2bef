#include "AlarmOptions.h"

#include "common/BoundedFile.h"
#include "settings/WholeFile.h"

#include <QDir>
#include <QFileInfo>

namespace kvcli
{

void addAlarmOptions(QCommandLineParser& p)
{
    p.addOption(QCommandLineOption(
        QStringLiteral("alarms"),
        "Evaluate these alarm rules every round (alarms-<address>.csv; with several modules a folder "
        "holding one per module) and publish the alarms and group figures with the outputs; the names "
        "file (--names or names-<address>.csv) gives the groups.",
        "file"));
}

void readAlarmOptions(const QCommandLineParser& p, ReadOptions& o, const QString& configDir)
{
    if (!p.isSet("alarms"))
        return;
    const QString given = p.value("alarms");
    if (given.isEmpty())
        throw ArgError{QStringLiteral("--alarms is empty")};
    if (p.isSet("names") && o.addresses.size() > 1)
        throw ArgError{QStringLiteral("--names is the file of one module; with several, keep "
                                      "names-<address>.csv in --config-dir")};
    const bool folder = QFileInfo(given).isDir();
    if (!folder && o.addresses.size() > 1)
        throw ArgError{QStringLiteral("--alarms %1: with several modules give the folder that holds "
                                      "alarms-<address>.csv for each")
                           .arg(given)};
    for (int address : o.addresses) {
        const QString file =
            folder ? QDir(given).filePath(QString::fromStdString(kv::alarmRulesFileName(address))) : given;
        const kv::BoundedRead f = kv::readBoundedFile(kvlink::nativePath(file), kv::kMaxAlarmRulesBytes);
        // In a folder a module without its file has no rules; a file named itself must be there.
        if (folder && f.fail == kv::BoundedRead::Fail::Missing)
            continue;
        if (!f.ok())
            throw ArgError{
                QStringLiteral("cannot read %1: it %2").arg(file, QString::fromStdString(f.error))};
        const kv::AlarmRulesRead read = kv::readAlarmRules(f.text);
        if (!read.error.empty())
            throw ArgError{QStringLiteral("%1: %2").arg(file, QString::fromStdString(read.error))};
        ModuleAlarms m;
        m.address = address;
        m.file = file;
        m.rules = read.rules;
        if (auto names = readNamesFile(namesFileOf(p, configDir, address), !p.isSet("names")))
            m.names = std::move(*names);
        o.alarms.push_back(std::move(m));
    }
    if (o.alarms.empty())
        throw ArgError{
            QStringLiteral("--alarms %1: no alarms-<address>.csv there for the modules read").arg(given)};
}

} // namespace kvcli
