#pragma once
// One module's sensors as one round left them, by place: what the rule engine
// and the group figures look at. Filled from the readings and failures the
// acquisition gives, so the window and kv7200 fill it alike.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv
{

enum class PlaceState : std::uint8_t { Unread, Value, NotWired, NotRecognised, PowerOn, NoReply };

// 85.00: what a sensor gives before its first conversion, no temperature.
inline constexpr int kPowerOnValue = 8500;

struct ModuleRound {
    static constexpr int kChannels = 10;
    static constexpr int kPositions = 160;
    static constexpr std::size_t kPlaces = std::size_t(kChannels * kPositions);

    std::chrono::system_clock::time_point time; // when the round was taken
    std::vector<PlaceState> state = std::vector<PlaceState>(kPlaces, PlaceState::Unread);
    std::vector<int> hundredths = std::vector<int>(kPlaces, 0); // for Value (and PowerOn)

    [[nodiscard]] static bool inTable(int channel, int position)
    {
        return channel >= 1 && channel <= kChannels && position >= 1 && position <= kPositions;
    }
    [[nodiscard]] static std::size_t slot(int channel, int position)
    {
        return std::size_t((channel - 1) * kPositions + (position - 1));
    }

    // Every place unread, the next round taken at `t`.
    void begin(std::chrono::system_clock::time_point t);
    // A channel's registers from position `start` on; places outside the table are left out.
    void addReading(int channel, int start, const std::vector<std::uint16_t>& raw);
    // One place's register.
    void addRaw(std::size_t slot, std::uint16_t raw);
    // A channel without a reply: its places in start..start+count-1.
    void addFailure(int channel, int start, int count);
};

// "31.20", "未接线", "未识别", "85.00", "无应答", "" (unread).
[[nodiscard]] std::string placeText(const ModuleRound& round, std::size_t slot);

} // namespace kv
