#include "alarm/ModuleRound.h"

#include "acquisition/Decode.h"

#include <algorithm>

namespace kv
{

void ModuleRound::begin(std::chrono::system_clock::time_point t)
{
    time = t;
    std::fill(state.begin(), state.end(), PlaceState::Unread);
}

void ModuleRound::addReading(int channel, int start, const std::vector<std::uint16_t>& raw)
{
    for (std::size_t k = 0; k < raw.size(); ++k) {
        const int position = start + int(k);
        if (!inTable(channel, position))
            continue;
        addRaw(slot(channel, position), raw[k]);
    }
}

void ModuleRound::addRaw(std::size_t at, std::uint16_t raw)
{
    const int v = decodeRaw(raw);
    hundredths[at] = v;
    if (v == kNotWired)
        state[at] = PlaceState::NotWired;
    else if (v == kNotRecognised)
        state[at] = PlaceState::NotRecognised;
    else if (v == kPowerOnValue)
        state[at] = PlaceState::PowerOn;
    else
        state[at] = PlaceState::Value;
}

void ModuleRound::addFailure(int channel, int start, int count)
{
    for (int k = 0; k < count; ++k)
        if (inTable(channel, start + k))
            state[slot(channel, start + k)] = PlaceState::NoReply;
}

std::string placeText(const ModuleRound& round, std::size_t slot)
{
    switch (round.state[slot]) {
    case PlaceState::Value:
    case PlaceState::PowerOn:
        return hundredthsText(round.hundredths[slot]);
    case PlaceState::NotWired:
        return "未接线";
    case PlaceState::NotRecognised:
        return "未识别";
    case PlaceState::NoReply:
        return "无应答";
    case PlaceState::Unread:
        break;
    }
    return {};
}

} // namespace kv
