#pragma once
// The figures of each group of sensors (a layer of a silo, a cable, a room)
// in one round: minimum, maximum and mean of its sound sensors and how many
// there are. A sound sensor gave a temperature (not 未接线, 未识别, 85.00 or
// no reply).
#include "alarm/ModuleRound.h"
#include "sensors/SensorNames.h"

#include <string>
#include <vector>

namespace kv
{

struct GroupStat {
    std::string group;
    int members = 0; // places of the group that this round read (or tried to)
    int count = 0;   // of them, sound
    int min = 0;     // hundredths; min, max and mean only when count > 0
    int max = 0;
    double mean = 0; // hundredths
    bool operator==(const GroupStat&) const = default;
};

// The groups of a names table, each place's group as an index.
class SensorGroups
{
  public:
    SensorGroups() = default;
    explicit SensorGroups(const SensorNames& names);
    // In the order they first come by channel, then position.
    [[nodiscard]] const std::vector<std::string>& names() const { return m_names; }
    // The place's group, -1 when it has none.
    [[nodiscard]] int of(std::size_t slot) const { return m_of[slot]; }
    [[nodiscard]] int indexOf(const std::string& group) const;
    // The figures of every group, in names() order.
    [[nodiscard]] std::vector<GroupStat> stats(const ModuleRound& round) const;

  private:
    std::vector<std::string> m_names;
    std::vector<int> m_of = std::vector<int>(ModuleRound::kPlaces, -1);
};

} // namespace kv
