#pragma once
// One simulated KV7200 module: its temperatures, its serial-number table and
// the sensors on its channels. Pure C++, time is passed in, so a test can ask
// for exactly what a reply at a given moment carries.
#include "modbus/Bytes.h"
#include "modbus/Frames.h"

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace kv::sim
{

inline constexpr int kMaxChannels = 10;
inline constexpr int kMaxPositions = 160;
// The two status words a temperature register can hold instead of a value.
inline constexpr std::uint16_t kRawNotWired = 0xBAD2;
inline constexpr std::uint16_t kRawNotRecognised = 0xB492;
// The family byte every valid sensor number starts with.
inline constexpr std::uint8_t kSensorFamily = 0x28;

// A position on a channel, both counted from 1.
struct Place {
    int channel = 0;
    int position = 0;
    friend auto operator<=>(const Place&, const Place&) = default;
};

struct ModuleSetup {
    std::uint8_t address = 1;
    int channels = 4; // 1 .. kMaxChannels
    int sensors = 40; // per channel, 0 .. kMaxPositions
    std::uint32_t seed = 1;
    bool fixedValues = false;   // static temperatures, see Module::staticRaw
    bool encodedValues = false; // register = 1000 * address + 100 * channel + position
    std::vector<Place> notWired;
    std::vector<Place> notRecognised;
    std::map<Place, std::uint16_t> raw; // fixed register values, see Module::setRaw
    std::map<Place, SerialNumber> sn;   // table entries planted as they are (duplicates, bad CRCs, zeros)
};

class Module
{
  public:
    explicit Module(const ModuleSetup& setup);

    [[nodiscard]] std::uint8_t address() const { return m_setup.address; }
    [[nodiscard]] int channels() const { return m_setup.channels; }
    [[nodiscard]] int sensors() const { return m_setup.sensors; }

    // The register of a position at time t since start: hundredths of a
    // degree or one of the status words. Position 0, positions beyond the
    // sensor count and channels the module does not have read "not wired".
    [[nodiscard]] std::uint16_t reading(Place place, std::chrono::milliseconds t) const;
    // What a static module serves at a wired, recognised position:
    // 15.00 °C + channel + position / 100, i.e. 1500 + 100 * channel + position.
    [[nodiscard]] static std::uint16_t staticRaw(Place place);

    void setNotWired(Place place, bool on);
    void setNotRecognised(Place place, bool on);
    // A fixed register value for one position (wins over everything else).
    void setRaw(Place place, std::uint16_t raw);

    // The serial-number table, positions 1 .. kMaxPositions; zeros elsewhere.
    [[nodiscard]] SerialNumber stored(Place place) const;
    // False (and nothing stored) for a channel or position outside the table.
    bool store(Place place, const SerialNumber& sn);

    // The sensors on a channel's string, in their order on it; empty for a
    // channel the module does not have.
    [[nodiscard]] const std::vector<SerialNumber>& attached(int channel) const;

    // A deterministic valid sensor number: 28, four serial bytes, 00 00, CRC-8.
    [[nodiscard]] static SerialNumber makeSensorNumber(std::uint32_t seed, std::uint8_t address, int channel,
                                                       int index);
    // What the table holds at a "not recognised" position: a number of
    // another family, so its first byte is not 28.
    [[nodiscard]] static SerialNumber makeForeignNumber(std::uint32_t seed, std::uint8_t address, int channel,
                                                        int position);

  private:
    [[nodiscard]] bool hasChannel(int channel) const { return channel >= 1 && channel <= m_setup.channels; }

    ModuleSetup m_setup;
    std::set<Place> m_notWired;
    std::set<Place> m_notRecognised;
    std::map<Place, std::uint16_t> m_raw;
    std::array<std::array<SerialNumber, kMaxPositions>, kMaxChannels> m_table{};
    std::array<std::vector<SerialNumber>, kMaxChannels> m_attached;
};

// Dallas/Maxim one-wire CRC-8 (polynomial 0x31 reflected), as the last byte of a sensor number.
[[nodiscard]] std::uint8_t oneWireCrc8(const std::uint8_t* data, std::size_t n);

} // namespace kv::sim
