#pragma once
// The frame "串口设置": choosing, opening, closing the port and saving port
// and baud rate to comm.set.
#include "app/WindowContext.h"

#include <QObject>
#include <memory>

namespace kvwin
{

class AdapterList;

inline const QString kPortBusyText = QStringLiteral("所选的串行端口已被其他设备所使用!");

class PortCommands : public QObject
{
    Q_OBJECT
  public:
    explicit PortCommands(WindowContext& ctx, QObject* parent = nullptr);
    ~PortCommands() override;

    // Start-up: prepares MSComm1 with the stored port and rate, selects the
    // stored rate and port in the lists (which opens the port).
    void prepareAtStartup();

    void cmdOpenComm_Click();
    void cmdCloseComm_Click();
    void Combo1_Click();
    void cmdCom_Click();
    void OpenOnComm();

    // The port number the list names (index + 1; 0 with nothing selected)
    // and the baud rate it names (the first entry with nothing selected).
    [[nodiscard]] int portFromList() const;
    [[nodiscard]] int baudFromList() const;

    // Each entry of the port list tells the device behind it and whether
    // that device is there now (tooltip; a missing one is greyed). Run at
    // start, whenever the list drops down and whenever a port is opened.
    void refreshPortList();

  private:
    // Reads ports.map afresh while the port is closed, so an adapter that
    // came back under another name is found through its edited line.
    void reloadPortMap();
    // Closes an open port and takes port number and rate from the two lists.
    void takePortAndRateFromLists();
    void reportBusy();
    enum class Opened { Yes, Busy, Rs485Refused };
    // Opens the port, the kernel's RS-485 mode set first when "RS-485模式" asks for it; a
    // driver that refuses it is said here and the port stays closed.
    Opened openPort();

    WindowContext& m_ctx;
    // The plugged-in adapters after COM25 (Linux).
    std::unique_ptr<AdapterList> m_adapters;
};

} // namespace kvwin
