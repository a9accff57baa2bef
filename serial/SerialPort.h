#pragma once
// The serial port as the window's handlers use it: a port number and a
// settings text kept while closed, binary input taken in pieces of at most
// InputLen bytes, and a receive event raised on the UI thread once the
// waiting bytes reach the receive threshold. Over a transport: a serial
// device (QSerialPort), or a network path when the port's name is one
// (tcp://, modbus-tcp://, rfc2217://, see common/NetTarget.h).
//
// When the device goes away while open (USB adapter pulled, the far end of a
// pseudo-terminal closed, the connection dropped) the port is closed at once
// and portLost() is emitted: QSerialPort would otherwise keep raising errors
// at full CPU.
#include "serial/PortResolver.h"
#include "serial/SerialTransport.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace kvlink
{

inline constexpr int kCommEvReceive = 2;

class SerialPort : public QObject
{
    Q_OBJECT
  public:
    explicit SerialPort(PortResolver resolver = {}, QObject* parent = nullptr);
    ~SerialPort() override;

    // CommPort: refused (false, previous number kept) below 1 or when no
    // device name can be formed; also refused while the port is open.
    bool setCommPort(int n);
    [[nodiscard]] int commPort() const { return m_commPort; }
    [[nodiscard]] QString deviceName() const;
    // The names behind "COMn". Replaced only while closed (false when open),
    // so the window can read an edited ports.map before it opens the port.
    bool setResolver(PortResolver resolver);
    [[nodiscard]] const PortResolver& resolver() const { return m_resolver; }

    // Settings: "9600,N,8,1". Refused (false, old settings kept) when not of that form.
    bool setSettings(const QString& settings);
    [[nodiscard]] QString settings() const { return m_settings; }
    [[nodiscard]] int baudRate() const { return m_baud; }

    // PortOpen. open() fails (false, port closed, errorString() says why)
    // when the device is missing or held by another program, or a network
    // path cannot be connected within a few seconds (the window is repainted
    // meanwhile; clicks wait).
    [[nodiscard]] bool portOpen() const;
    bool open();
    void close();
    [[nodiscard]] QString errorString() const { return m_error; }

    void setInputLen(int n) { m_inputLen = n; }
    [[nodiscard]] int inputLen() const { return m_inputLen; }
    // Takes at most InputLen waiting bytes (all when InputLen is 0).
    [[nodiscard]] QByteArray input();
    // InBufferCount: bytes waiting; clearInBuffer() drops them (InBufferCount = 0).
    [[nodiscard]] int inBufferCount() const;
    void clearInBuffer();
    void clearOutBuffer();
    // Output: sent unchanged and in order. Nothing happens while closed.
    void output(const QByteArray& bytes);

    // RThreshold: 0 no receive event; n >= 1 the event once n bytes wait.
    // The event comes from the readyRead slot and is never nested: bytes
    // that arrive while a handler pumps events raise it again once that
    // handler returns. Set over bytes already waiting, it is raised as soon
    // as events are handled again, never inside this call.
    void setRThreshold(int n);
    [[nodiscard]] int rThreshold() const { return m_rThreshold; }
    void setSThreshold(int) {}

    // Arrivals wake the UI thread only once `n` bytes wait in all; the
    // driver holds the bytes until then (a reply at 9600 baud would wake it
    // every few bytes). 1, the default, wakes it for every run of bytes.
    // While above 1, inBufferCount() counts what the driver holds as well,
    // and input() and clearInBuffer() take those bytes in first.
    void setWakeCount(int n);
    [[nodiscard]] int wakeCount() const { return m_wakeCount; }
    // While held, bytes read in are handed to arrivedBytes only when they
    // are taken or dropped, or when the hold ends: a reply read in parts is
    // still one run for the line monitor.
    void holdArrivals(bool hold);
    // Takes what the driver holds into the port now, arrivals noted. A
    // receive event that falls due is raised once events are handled again,
    // or at once for a caller that waits in the event loop's stead.
    enum class Pull { PostEvent, RaiseEvent };
    void pull(Pull event = Pull::PostEvent);

    // The reset the opening commands and the serial-number write share:
    // InputLen 0, waiting and unsent bytes dropped, SThreshold 0, RThreshold 1.
    void resetReceiveSide();

    // Whether bytes take time on this line: a pseudo-terminal hands them on
    // the moment they are written, whatever rate is set. Tests that play a
    // line with wire time set it.
    [[nodiscard]] bool hasWire() const;
    void setWireOverride(std::optional<bool> wire) { m_wireOverride = wire; }
    // The time a run of `bytes` bytes takes on this line (zero without wire).
    [[nodiscard]] std::chrono::microseconds wireTime(long long bytes) const;
    // A network path's measured time (Transport::pathDelay, pathFloor): the
    // waits and the line guard add it to the module's time. Zero on a serial line.
    [[nodiscard]] std::chrono::microseconds pathDelay() const;
    [[nodiscard]] std::chrono::microseconds pathFloor() const;
    // Whether the port's name is a network path, and what stands behind it.
    [[nodiscard]] bool isNetwork() const;
    [[nodiscard]] QString description() const;
    // The bytes read in and waiting (what the driver holds back not counted), and a look at them.
    [[nodiscard]] qint64 bufferedCount() const;
    [[nodiscard]] QByteArray peek(qint64 n) const;
    // When the first of the bytes waiting now began to arrive, at the latest:
    // when they were seen, less the time they took on the line.
    // None while nothing waits.
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> waitingSince() const
    {
        return m_waitingSince;
    }

    // The serial device's port, for tests that look at it.
    [[nodiscard]] QSerialPort& qport() { return m_serial.qport(); }

  signals:
    // OnComm with CommEvent; kCommEvReceive when the threshold was reached.
    void onComm(int commEvent);
    // The device vanished while open; the port is closed already.
    void portLost(const QString& reason);
    // The port has just opened, or is about to close (close(), still held).
    void opened();
    void closing();
    // For the line monitor: every write, and every run of bytes as it arrives
    // (each byte once, whether taken by input() or dropped).
    void sentBytes(const QByteArray& bytes);
    void arrivedBytes(const QByteArray& bytes);
    // Bytes came in (after the receive events they raised): for waits.
    void readyRead();

  private:
    void onReadyRead();
    void onLost(const QString& reason);
    // The transport for the device name; nothing (errorString() says why) for a bad network name.
    Transport* transportFor(const QString& device);
    void resetReceiveState();
    // Raises the receive event while the threshold is met; never nested.
    void raiseReceiveEvents();
    // Hands the bytes that came in since the last look to arrivedBytes.
    void noteArrivals();
    // The driver's wake-up count (VMIN) for what the wake count still lacks.
    void applyWakeCount();
    void postThresholdCheck();
    // Notes when waiting bytes began, or that none wait any more.
    void noteWaiting();

    PortResolver m_resolver;
    SerialTransport m_serial;
    std::unique_ptr<Transport> m_net;
    Transport* m_link = &m_serial; // the one in use
    int m_commPort = 1;
    QString m_settings = QStringLiteral("9600,N,8,1");
    int m_baud = 9600;
    int m_inputLen = 0;
    int m_rThreshold = 0;
    QString m_error;
    bool m_inEvent = false;     // an OnComm is running
    bool m_eventAgain = false;  // bytes came in while it ran
    qint64 m_consumed = 0;      // bytes taken by input() / clearInBuffer() during an OnComm
    bool m_checkPosted = false; // a queued threshold check is pending
    qint64 m_reported = 0;      // waiting bytes already handed to arrivedBytes
    int m_wakeCount = 1;
    bool m_holdArrivals = false;
    bool m_inPull = false;  // pull() is reading
    bool m_pulling = false; // ... and no receive event may run inside it
    std::optional<std::chrono::steady_clock::time_point> m_waitingSince;
    std::optional<bool> m_wireOverride;
    bool m_opened = false; // a transport was opened since the start (hasWire asks it)
};

} // namespace kvlink
