#pragma once
// `kv7200 read --alarms FILE`: the rules each round is evaluated by.
#include "Options.h"

#include <QCommandLineParser>

namespace kvcli
{

void addAlarmOptions(QCommandLineParser& p);
// Fills o.alarms; throws ArgError naming the file (and line) that cannot be used.
// `configDir` is where names-<address>.csv are looked for.
void readAlarmOptions(const QCommandLineParser& p, ReadOptions& o, const QString& configDir);

} // namespace kvcli
