#pragma once
// The module reached over the network (common/NetTarget.h): one TCP
// connection, the RTU frames as they are (tcp://), in MBAP frames
// (modbus-tcp://) or in Telnet with the remote port's rate set (rfc2217://).
// Connecting lasts a few seconds at most; the window is repainted meanwhile.
// A connection that drops, or stops taking what is sent (half-open: TCP
// keepalive and a timeout on unacknowledged requests), is lost like an
// unplugged adapter.
#include "common/NetTarget.h"
#include "common/Rfc2217.h"
#include "modbus/Mbap.h"
#include "serial/Transport.h"

#include <QAbstractSocket>
#include <QPointer>
#include <QTcpSocket>

#include <chrono>
#include <deque>

namespace kvlink
{

// How long connecting may take before it is given up.
inline constexpr std::chrono::milliseconds kConnectTimeout{3000};

class NetTransport : public Transport
{
    Q_OBJECT
  public:
    explicit NetTransport(kv::NetTarget target, QObject* parent = nullptr);
    ~NetTransport() override;

    bool open(int baud) override;
    void close() override;
    [[nodiscard]] bool isOpen() const override { return m_open; }
    void write(const QByteArray& bytes) override;
    void flush() override;
    [[nodiscard]] qint64 bytesAvailable() const override { return m_in.size(); }
    QByteArray read(qint64 max) override;
    [[nodiscard]] QByteArray peek(qint64 max) const override { return m_in.left(max); }
    void clearInput() override;
    void clearOutput() override {}
    bool setBaudRate(int baud) override;
    [[nodiscard]] bool hasWireTime() const override { return false; }
    [[nodiscard]] QString description() const override;

    [[nodiscard]] std::chrono::microseconds pathDelay() const override;
    [[nodiscard]] std::chrono::microseconds pathFloor() const override;

    [[nodiscard]] const kv::NetTarget& target() const { return m_target; }
    // The rate the RFC 2217 server last confirmed for its port.
    [[nodiscard]] std::optional<std::uint32_t> serverBaud() const { return m_telnet.serverBaud(); }

  private:
    void onReadable();
    void onFailed();
    void send(const QByteArray& bytes);
    // Takes what the socket has read into m_in; true when line bytes came.
    bool takeIn();
    [[nodiscard]] QString reasonText(QAbstractSocket::SocketError e) const;
    void sample(std::chrono::microseconds firstByte);

    kv::NetTarget m_target;
    QPointer<QTcpSocket> m_socket;
    bool m_open = false;
    bool m_closing = false;
    QByteArray m_in; // line bytes read in, as RTU
    kv::MbapReader m_mbap;
    kv::rfc2217::Reader m_telnet;
    std::uint16_t m_tid = 0;
    // The path's time: the handshake's round trip, and the first byte of each reply.
    std::chrono::microseconds m_handshake{0};
    std::optional<std::chrono::steady_clock::time_point> m_sentAt;
    double m_srtt = -1; // µs, smoothed as TCP does (RFC 6298)
    double m_rttvar = 0;
};

} // namespace kvlink
