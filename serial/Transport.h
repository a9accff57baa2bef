#pragma once
// What the port needs of the path to the module: a serial device here, a TCP
// connection to a serial device server or a Modbus TCP gateway elsewhere.
// Every transport hands the layers above Modbus RTU frames as they would be
// on the line, so the window's pages and the command-line tool stay as they are.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>

namespace kvlink
{

class Transport : public QObject
{
    Q_OBJECT
  public:
    using QObject::QObject;

    // Opens the path at `baud` (where a line rate can be set at all). False,
    // closed, and errorString() says why when it cannot be opened.
    virtual bool open(int baud) = 0;
    virtual void close() = 0;
    [[nodiscard]] virtual bool isOpen() const = 0;
    // Sends the bytes, in order; nothing happens while closed. flush() hands
    // them on now rather than on the next event-loop turn: the module's
    // timing starts when the request was sent.
    virtual void write(const QByteArray& bytes) = 0;
    virtual void flush() {}
    // The bytes read in and waiting, and taking them.
    [[nodiscard]] virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray read(qint64 max) = 0;
    [[nodiscard]] virtual QByteArray peek(qint64 max) const = 0;
    // Drops what waits, also below this transport (the driver's queue).
    virtual void clearInput() = 0;
    virtual void clearOutput() = 0;
    // The line rate, on an open path. False when it cannot be set (the old one is kept).
    virtual bool setBaudRate(int baud) = 0;
    // Whether bytes take time on a line at the rate set.
    [[nodiscard]] virtual bool hasWireTime() const = 0;
    // What stands behind the port, for messages: "/dev/ttyUSB0", "RTU over TCP 10.0.0.5:4001".
    [[nodiscard]] virtual QString description() const = 0;
    [[nodiscard]] QString errorString() const { return m_error; }

    // A network path's time, measured: about as long as the first byte of a
    // reply takes to come after its request (smoothed, with room for its
    // spread, as TCP does; for waits), and how soon after its request a reply
    // can begin at the earliest (half the network's own round trip; for the
    // "too early" rule). Zero on a serial line.
    [[nodiscard]] virtual std::chrono::microseconds pathDelay() const { return {}; }
    [[nodiscard]] virtual std::chrono::microseconds pathFloor() const { return {}; }

    // The serial driver's hold on arrivals (VMIN): wakes the reader only
    // once `lacking` more bytes wait (1 or less: every byte). Bytes it holds
    // are counted by heldBelow() and read in by takeHeld().
    virtual void wakeWhenLacking(qint64 /*lacking*/) {}
    [[nodiscard]] virtual bool holding() const { return false; }
    [[nodiscard]] virtual qint64 heldBelow() const { return 0; }
    virtual void takeHeld() {}

  signals:
    // Bytes were read in (bytesAvailable() grew).
    void bytesArrived();
    // The path went away while open (device unplugged, connection dropped);
    // the port closes it.
    void lost(const QString& reason);

  protected:
    QString m_error;
};

} // namespace kvlink
