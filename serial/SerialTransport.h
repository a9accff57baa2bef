#pragma once
// A serial device (or a pseudo-terminal) over QSerialPort, with the lock
// files of a killed run cleared and the driver's VMIN as the wake count.
#include "serial/Transport.h"

#include <QSerialPort>

namespace kvlink
{

class SerialTransport : public Transport
{
    Q_OBJECT
  public:
    explicit SerialTransport(QObject* parent = nullptr);
    ~SerialTransport() override;

    void setDevice(const QString& device) { m_device = device; }
    bool open(int baud) override;
    void close() override;
    [[nodiscard]] bool isOpen() const override { return m_port.isOpen(); }
    void write(const QByteArray& bytes) override;
    void flush() override;
    [[nodiscard]] qint64 bytesAvailable() const override { return m_port.bytesAvailable(); }
    QByteArray read(qint64 max) override { return m_port.read(max); }
    [[nodiscard]] QByteArray peek(qint64 max) const override;
    void clearInput() override;
    void clearOutput() override;
    bool setBaudRate(int baud) override;
    // A pseudo-terminal hands bytes on the moment they are written, whatever rate is set.
    [[nodiscard]] bool hasWireTime() const override { return !m_pty; }
    [[nodiscard]] QString description() const override { return m_device; }

    void wakeWhenLacking(qint64 lacking) override;
    [[nodiscard]] bool holding() const override { return m_vmin > 0; }
    [[nodiscard]] qint64 heldBelow() const override;
    void takeHeld() override;

    [[nodiscard]] QSerialPort& qport() { return m_port; }

  private:
    void onError(QSerialPort::SerialPortError e);

    QSerialPort m_port;
    QString m_device;
    bool m_closing = false;  // QSerialPort reports errors from inside close()
    bool m_applying = false; // a settings change on the open port
    int m_vmin = 0;          // what the driver has now (0: every byte wakes)
    bool m_pty = false;      // the open device is a pseudo-terminal
};

} // namespace kvlink
