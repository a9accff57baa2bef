#pragma once
// The serial adapters plugged in on Linux, as /dev/serial/by-id names them,
// with what udev knows of each (maker, model, serial number), and the
// ports.map line that gives one of them a COMn. A by-id name stays the same
// when the adapter comes back under another ttyUSB number, so a mapping to
// it finds the adapter again.
//
// KV_SERIAL_BY_ID_DIR and KV_UDEV_DATA_DIR name other folders for the
// by-id links and udev's database (/dev/serial/by-id, /run/udev/data).
#include "serial/PortResolver.h"

#include <QString>
#include <vector>

namespace kvlink
{

struct UsbAdapter {
    QString byId;   // /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
    QString device; // what the link points to now: /dev/ttyUSB0
    QString vendor; // FTDI
    QString model;  // FT232R USB UART
    QString serial; // A50285BI

    // "FTDI FT232R USB UART A50285BI", or the by-id name when udev said nothing.
    [[nodiscard]] QString title() const;
    // "厂商：FTDI，型号：FT232R USB UART，序列号：A50285BI"; the parts udev knows.
    [[nodiscard]] QString details() const;
};

// The folder of the by-id links.
[[nodiscard]] QString serialByIdDir();
// Every link in it that leads to a device, sorted by name.
[[nodiscard]] std::vector<UsbAdapter> listUsbAdapters();

// udev's record of a device ("E:ID_VENDOR=FTDI" lines) into vendor, model, serial.
void readUdevRecord(const QString& text, UsbAdapter& adapter);

// The COMn that ports.map gives the adapter (by its by-id name or the
// device it leads to now), 0 when none.
[[nodiscard]] int mappedPort(const PortResolver& resolver, const UsbAdapter& adapter);
// A COMn in 1..last for a new mapping: one without a ports.map line whose
// default device is not there, else the highest one without a line; 0 when
// every number has a line.
[[nodiscard]] int freePort(const PortResolver& resolver, int last);
// ports.map's text with "COMn=<by-id>" added, its comment naming the adapter.
[[nodiscard]] QString withMapping(const QString& portsMap, int n, const UsbAdapter& adapter);

} // namespace kvlink
