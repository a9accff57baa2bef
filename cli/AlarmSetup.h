#pragma once
// The alarm rules of the modules a `kv7200 read --alarms` run evaluates.
#include "alarm/AlarmRules.h"
#include "sensors/SensorNames.h"

#include <QString>

#include <vector>

namespace kvcli
{

struct ModuleAlarms {
    int address = 0;
    QString file; // where the rules came from
    std::vector<kv::AlarmRule> rules;
    kv::SensorNames names; // for the groups, and the names in messages
};

} // namespace kvcli
