#include "sim/Module.h"

#include "sensors/SnFormat.h"

#include <cmath>
#include <numbers>

namespace kv::sim
{

namespace
{

std::uint64_t splitMix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint64_t hashOf(std::uint32_t seed, std::uint8_t address, int channel, int index, int salt)
{
    std::uint64_t h = splitMix(seed);
    h = splitMix(h ^ address);
    h = splitMix(h ^ static_cast<std::uint64_t>(channel));
    h = splitMix(h ^ static_cast<std::uint64_t>(index));
    return splitMix(h ^ static_cast<std::uint64_t>(salt));
}

bool inTable(Place p)
{
    return p.channel >= 1 && p.channel <= kMaxChannels && p.position >= 1 && p.position <= kMaxPositions;
}

} // namespace

std::uint8_t oneWireCrc8(const std::uint8_t* data, std::size_t n)
{
    return kv::oneWireCrc8(ByteView(data, n));
}

SerialNumber Module::makeSensorNumber(std::uint32_t seed, std::uint8_t address, int channel, int index)
{
    const std::uint64_t h = hashOf(seed, address, channel, index, 1);
    SerialNumber sn{};
    sn[0] = kSensorFamily;
    for (int i = 0; i < 4; ++i)
        sn[1 + i] = static_cast<std::uint8_t>(h >> (8 * i));
    // Real serials never have both of their first two bytes zero; keep it so,
    // since the tool's file check rejects such numbers.
    if (sn[1] == 0 && sn[2] == 0)
        sn[1] = 0x01;
    sn[5] = 0;
    sn[6] = 0;
    sn[7] = oneWireCrc8(sn.data(), 7);
    return sn;
}

SerialNumber Module::makeForeignNumber(std::uint32_t seed, std::uint8_t address, int channel, int position)
{
    SerialNumber sn = makeSensorNumber(seed, address, channel, 1000 + position);
    sn[0] = 0x22; // another one-wire thermometer family the module does not take
    sn[7] = oneWireCrc8(sn.data(), 7);
    return sn;
}

Module::Module(const ModuleSetup& setup) : m_setup(setup), m_raw(setup.raw)
{
    if (m_setup.channels < 0)
        m_setup.channels = 0;
    if (m_setup.channels > kMaxChannels)
        m_setup.channels = kMaxChannels;
    if (m_setup.sensors < 0)
        m_setup.sensors = 0;
    if (m_setup.sensors > kMaxPositions)
        m_setup.sensors = kMaxPositions;

    for (int c = 1; c <= m_setup.channels; ++c) {
        auto& string = m_attached[static_cast<std::size_t>(c - 1)];
        for (int i = 1; i <= m_setup.sensors; ++i) {
            string.push_back(makeSensorNumber(m_setup.seed, m_setup.address, c, i));
            m_table[static_cast<std::size_t>(c - 1)][static_cast<std::size_t>(i - 1)] = string.back();
        }
    }
    for (const Place& p : setup.notWired)
        setNotWired(p, true);
    for (const Place& p : setup.notRecognised)
        setNotRecognised(p, true);
    // Planted table entries win over what the switches above stored.
    for (const auto& [p, sn] : setup.sn)
        store(p, sn);
}

std::uint16_t Module::staticRaw(Place place)
{
    return static_cast<std::uint16_t>(1500 + 100 * place.channel + place.position);
}

std::uint16_t Module::reading(Place place, std::chrono::milliseconds t) const
{
    if (const auto it = m_raw.find(place); it != m_raw.end())
        return it->second;
    if (!hasChannel(place.channel) || place.position < 1 || place.position > m_setup.sensors)
        return kRawNotWired;
    if (m_notWired.contains(place))
        return kRawNotWired;
    if (m_notRecognised.contains(place))
        return kRawNotRecognised;
    if (m_setup.encodedValues)
        return static_cast<std::uint16_t>(1000 * m_setup.address + 100 * place.channel + place.position);
    if (m_setup.fixedValues)
        return staticRaw(place);

    // A base between 16.50 and 33.49 °C and a slow swing of up to 1.50 °C
    // around it, each sensor with its own period and phase.
    const std::uint64_t h = hashOf(m_setup.seed, m_setup.address, place.channel, place.position, 2);
    const double base = 1650.0 + static_cast<double>(h % 1700);
    const double amplitude = 100.0 + static_cast<double>((h >> 16) % 51);
    const double periodMs = 60000.0 + static_cast<double>((h >> 24) % 240000);
    const double phase = static_cast<double>((h >> 40) % 6284) / 1000.0;
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(t.count()) / periodMs + phase;
    const double v = base + amplitude * std::sin(angle);
    return static_cast<std::uint16_t>(std::lround(v));
}

void Module::setNotWired(Place place, bool on)
{
    if (on) {
        m_notWired.insert(place);
        m_notRecognised.erase(place);
        if (inTable(place))
            store(place, SerialNumber{});
    } else if (m_notWired.erase(place) > 0 && inTable(place) && hasChannel(place.channel) &&
               place.position <= m_setup.sensors) {
        store(place, attached(place.channel)[static_cast<std::size_t>(place.position - 1)]);
    }
}

void Module::setNotRecognised(Place place, bool on)
{
    if (on) {
        m_notRecognised.insert(place);
        m_notWired.erase(place);
        if (inTable(place))
            store(place, makeForeignNumber(m_setup.seed, m_setup.address, place.channel, place.position));
    } else if (m_notRecognised.erase(place) > 0 && inTable(place) && hasChannel(place.channel) &&
               place.position <= m_setup.sensors) {
        store(place, attached(place.channel)[static_cast<std::size_t>(place.position - 1)]);
    }
}

void Module::setRaw(Place place, std::uint16_t raw)
{
    m_raw[place] = raw;
}

SerialNumber Module::stored(Place place) const
{
    if (!inTable(place))
        return {};
    return m_table[static_cast<std::size_t>(place.channel - 1)][static_cast<std::size_t>(place.position - 1)];
}

bool Module::store(Place place, const SerialNumber& sn)
{
    if (!inTable(place))
        return false;
    m_table[static_cast<std::size_t>(place.channel - 1)][static_cast<std::size_t>(place.position - 1)] = sn;
    return true;
}

const std::vector<SerialNumber>& Module::attached(int channel) const
{
    static const std::vector<SerialNumber> none;
    if (!hasChannel(channel))
        return none;
    return m_attached[static_cast<std::size_t>(channel - 1)];
}

} // namespace kv::sim
