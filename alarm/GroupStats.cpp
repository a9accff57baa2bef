#include "alarm/GroupStats.h"

#include <algorithm>

namespace kv
{

SensorGroups::SensorGroups(const SensorNames& names)
{
    for (const SensorNames::Entry& e : names.entries()) {
        if (e.group.empty())
            continue;
        int index = indexOf(e.group);
        if (index < 0) {
            index = int(m_names.size());
            m_names.push_back(e.group);
        }
        m_of[ModuleRound::slot(e.channel, e.position)] = index;
    }
}

int SensorGroups::indexOf(const std::string& group) const
{
    const auto it = std::find(m_names.begin(), m_names.end(), group);
    return it == m_names.end() ? -1 : int(it - m_names.begin());
}

std::vector<GroupStat> SensorGroups::stats(const ModuleRound& round) const
{
    std::vector<GroupStat> out(m_names.size());
    std::vector<long long> sums(m_names.size(), 0);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].group = m_names[i];
    if (m_names.empty())
        return out;
    for (std::size_t at = 0; at < ModuleRound::kPlaces; ++at) {
        const int g = m_of[at];
        if (g < 0 || round.state[at] == PlaceState::Unread)
            continue;
        GroupStat& s = out[std::size_t(g)];
        ++s.members;
        if (round.state[at] != PlaceState::Value)
            continue;
        const int v = round.hundredths[at];
        s.min = s.count == 0 ? v : std::min(s.min, v);
        s.max = s.count == 0 ? v : std::max(s.max, v);
        ++s.count;
        sums[std::size_t(g)] += v;
    }
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i].count > 0)
            out[i].mean = double(sums[i]) / out[i].count;
    return out;
}

} // namespace kv
