#pragma once
// `kv7200 summary`: the daily summary of recordings, per day, module and group.
#include "alarm/AlarmRules.h"
#include "commission/Report.h"
#include "sensors/SensorNames.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace kvcli
{

struct SummaryOptions {
    QStringList files; // the recordings, folders expanded to their *.csv in name order
    QString
        output; // by its ending: the report as PDF (.pdf) or HTML (.html, .htm), else the CSV; empty: stdout
    QString html; // the report as HTML besides; empty: none
    // -o FILE.pdf: the report through the module kv7200-pdf, which makes the program's application.
    [[nodiscard]] bool pdf() const { return kv::reportFormOf(output.toStdString()) == kv::ReportForm::Pdf; }
    QString title;
    std::map<int, kv::SensorNames> names;            // names-<address>.csv of the config directory
    std::map<int, std::vector<kv::AlarmRule>> rules; // alarms-<address>.csv of the config directory
};

// The arguments after "summary"; throws ArgError. Empty text in `help` unless --help was asked.
[[nodiscard]] SummaryOptions parseSummary(const QStringList& rest, const QString& programDir, QString& help);
[[nodiscard]] int run(const SummaryOptions& o);

} // namespace kvcli
