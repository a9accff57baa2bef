#pragma once
// The port list as the system sees it: which ports are there and what stands
// behind each. On Windows the names are the system's own (COM1..COM256) and
// each is described as Device Manager names it ("USB-SERIAL CH340", the
// maker); elsewhere a device file exists or not.
#include <QMap>
#include <QString>

namespace kvlink
{

// Entries of the port list: Windows numbers its ports up to COM256.
#ifdef _WIN32
inline constexpr int kPortListSize = 256;
#else
inline constexpr int kPortListSize = 25;
#endif

// The words shown for a port: what the system says of it when it lists it
// (description, then maker in brackets), else whether its device is there.
[[nodiscard]] QString portPresenceText(bool present, const QString& description = {},
                                       const QString& manufacturer = {});

// One look at the system for a whole list (on Windows a port enumeration,
// which is slow, is done once here and not per entry).
class PortSnapshot
{
  public:
    PortSnapshot();
    [[nodiscard]] bool exists(const QString& device) const;
    // portPresenceText for the device.
    [[nodiscard]] QString describe(const QString& device) const;

  private:
    struct Info {
        QString description;
        QString manufacturer;
    };
    QMap<QString, Info> m_listed; // by upper-case port name (Windows)
};

} // namespace kvlink
