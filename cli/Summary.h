#pragma once
// `kv7200 summary`: the daily summary of recordings, per day, module and group.
#include "alarm/AlarmRules.h"
#include "sensors/SensorNames.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace kvcli
{

struct SummaryOptions {
    QStringList files; // the recordings, folders expanded to their *.csv in name order
    QString output;    // the CSV; empty: stdout
    QString html;      // the one-page report; empty: none
    QString title;
    std::map<int, kv::SensorNames> names;            // names-<address>.csv of the config directory
    std::map<int, std::vector<kv::AlarmRule>> rules; // alarms-<address>.csv of the config directory
};

// The arguments after "summary"; throws ArgError. Empty text in `help` unless --help was asked.
[[nodiscard]] SummaryOptions parseSummary(const QStringList& rest, const QString& programDir, QString& help);
[[nodiscard]] int run(const SummaryOptions& o);

} // namespace kvcli
