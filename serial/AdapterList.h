#pragma once
// The plugged-in USB adapters at the end of the port list (Linux): each
// entry names the adapter as udev does and, once mapped, its COMn. Picking
// one gives it a COMn in ports.map (by its /dev/serial/by-id name, so a
// re-plugged adapter is found again under another ttyUSB number) and the
// port list then selects that COMn.
#include "serial/UsbAdapters.h"
#include "ui/Dialogs.h"

#include <QString>
#include <vector>

namespace kvwin
{

class VbCombo;

class AdapterList
{
  public:
    // `ports`: how many COMn entries lead the list.
    AdapterList(VbCombo& combo, int ports, QString configDir, Dialogs& dialogs);

    // Brings the adapter entries up to date (run when the list drops down).
    void refresh(const kvlink::PortResolver& resolver);
    [[nodiscard]] bool isAdapterEntry(int index) const { return index >= m_ports; }
    // Maps the adapter of entry `index` to a COMn (one it already has, or a
    // free one written into ports.map); the COMn, or 0 after saying why not.
    [[nodiscard]] int choose(int index, QString* said);

  private:
    VbCombo& m_combo;
    int m_ports;
    QString m_configDir;
    Dialogs& m_dialogs;
    std::vector<kvlink::UsbAdapter> m_adapters;
};

} // namespace kvwin
