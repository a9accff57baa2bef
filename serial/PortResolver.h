#pragma once
// "COMn" names a device through one resolver: on Windows the name itself;
// elsewhere an optional ports.map in the settings directory
// (COM4=/dev/ttyUSB0, one per line, '#' starts a comment) and otherwise
// /dev/ttyS<n-1>.
#include <QMap>
#include <QString>

#include <cstddef>

namespace kvlink
{

inline constexpr const char16_t* kPortsMapName = u"ports.map";
// 25 ports of long /dev/serial/by-id names with comments fit many times over.
inline constexpr std::size_t kPortsMapLimit = 64 * 1024;

class PortResolver
{
  public:
    PortResolver() = default;
    // Reads <configDir>/ports.map when it is a regular file within kPortsMapLimit.
    explicit PortResolver(const QString& configDir);

    // Takes the mappings of a ports.map text (what the constructor reads from the file).
    void readMap(const QString& text);
    // The device for port number n (1 is COM1); empty for n < 1.
    [[nodiscard]] QString device(int n) const;
    // "COM4", "com4", a number, or a device path as given.
    [[nodiscard]] QString deviceFor(const QString& name) const;
    [[nodiscard]] const QMap<int, QString>& mapped() const { return m_map; }
    // Whether the device is there right now (a port the system lists on
    // Windows, an existing device file elsewhere).
    [[nodiscard]] static bool deviceExists(const QString& device);
    // Maps port n to a device as a ports.map line would (ignored for n < 1 or an empty device).
    void map(int n, const QString& device)
    {
        if (n >= 1 && !device.isEmpty())
            m_map.insert(n, device);
    }

  private:
    QMap<int, QString> m_map;
};

} // namespace kvlink
