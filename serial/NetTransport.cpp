#include "serial/NetTransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstddef>

#ifdef Q_OS_LINUX
#include <linux/tcp.h> // tcp_info with the least round trip seen
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace kvlink
{

namespace
{

using namespace std::chrono;

QByteArray toQt(const kv::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

kv::ByteView viewOf(const QByteArray& a)
{
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), std::size_t(a.size())};
}

// A dead peer is noticed within about ten seconds: keepalive probes on an
// idle connection, and a limit on how long sent bytes may stay unacknowledged.
void keepWatch(QTcpSocket& socket)
{
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef Q_OS_LINUX
    const int fd = int(socket.socketDescriptor());
    if (fd < 0)
        return;
    const int idle = 5, interval = 2, count = 3;
    const unsigned userTimeout = 10'000; // ms
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
#endif
}

// A waited-for reply is at most this late on any path the tool can use.
constexpr microseconds kMaxPathDelay{3'000'000};

} // namespace

NetTransport::NetTransport(kv::NetTarget target, QObject* parent)
    : Transport(parent), m_target(std::move(target))
{
}

NetTransport::~NetTransport()
{
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        delete m_socket;
    }
}

QString NetTransport::description() const
{
    return QString::fromStdString(m_target.description());
}

QString NetTransport::reasonText(QAbstractSocket::SocketError e) const
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("连接被拒绝（该端口没有服务在监听）");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("找不到主机名");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("网络不可达");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("连接超时");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("对方关闭了连接");
    default:
        return m_socket ? m_socket->errorString() : QStringLiteral("网络错误");
    }
}

bool NetTransport::open(int baud)
{
    if (m_open)
        return true;
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_socket = new QTcpSocket(this);
    QTcpSocket* socket = m_socket;
    m_in.clear();
    m_mbap.clear();
    m_telnet = {};
    m_sentAt.reset();
    m_srtt = -1;
    m_rttvar = 0;

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QElapsedTimer handshake;
    QObject::connect(socket, &QTcpSocket::stateChanged, &loop, [&](QAbstractSocket::SocketState s) {
        if (s == QAbstractSocket::ConnectingState)
            handshake.start();
    });
    socket->connectToHost(QString::fromStdString(m_target.host), quint16(m_target.port));
    timer.start(kConnectTimeout);
    // Painting and timers go on; a click waits until the connection is made or given up.
    if (socket->state() != QAbstractSocket::ConnectedState &&
        socket->error() == QAbstractSocket::UnknownSocketError)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        const bool timedOut = socket->error() == QAbstractSocket::UnknownSocketError;
        m_error =
            QStringLiteral("无法连接 %1：%2")
                .arg(QString::fromStdString(m_target.hostPort()),
                     timedOut
                         ? QStringLiteral("连接超时（%1 秒内无响应）").arg(kConnectTimeout.count() / 1000)
                         : reasonText(socket->error()));
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
        m_socket = nullptr;
        return false;
    }
    m_handshake = handshake.isValid() ? microseconds(handshake.nsecsElapsed() / 1000) : microseconds(0);
    keepWatch(*socket);
    connect(socket, &QTcpSocket::readyRead, this, &NetTransport::onReadable);
    connect(socket, &QTcpSocket::errorOccurred, this, &NetTransport::onFailed);
    connect(socket, &QTcpSocket::disconnected, this, &NetTransport::onFailed);
    m_open = true;
    m_error.clear();
    if (m_target.kind == kv::NetTarget::Kind::Rfc2217) {
        kv::Bytes first = kv::rfc2217::opening();
        const kv::Bytes line = kv::rfc2217::lineSettings(std::uint32_t(std::max(baud, 1)));
        first.insert(first.end(), line.begin(), line.end());
        send(toQt(first));
        flush();
    }
    // Bytes that came with the connection (a server's greeting) are read now.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &NetTransport::onReadable, Qt::QueuedConnection);
    return true;
}

void NetTransport::close()
{
    if (!m_socket)
        return;
    m_open = false;
    m_closing = true;
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater(); // it may be the one whose signal is running
    m_closing = false;
    m_in.clear();
    m_mbap.clear();
    m_sentAt.reset();
}

void NetTransport::onFailed()
{
    if (!m_open || m_closing || !m_socket)
        return;
    const QAbstractSocket::SocketError e = m_socket->error();
    const QString why =
        e == QAbstractSocket::UnknownSocketError ? QStringLiteral("对方关闭了连接") : reasonText(e);
    const QString reason =
        QStringLiteral("%1：连接已断开（%2）").arg(QString::fromStdString(m_target.text()), why);
    close();
    emit lost(reason);
}

void NetTransport::send(const QByteArray& bytes)
{
    if (m_socket && m_open)
        m_socket->write(bytes);
}

void NetTransport::write(const QByteArray& bytes)
{
    if (!m_open)
        return;
    switch (m_target.kind) {
    case kv::NetTarget::Kind::RtuOverTcp:
        send(bytes);
        break;
    case kv::NetTarget::Kind::Rfc2217:
        send(toQt(kv::rfc2217::escape(viewOf(bytes))));
        break;
    case kv::NetTarget::Kind::ModbusTcp: {
        // A gateway takes whole frames only: what is no RTU frame is not sent.
        const auto frame = kv::mbapFromRtu(viewOf(bytes), ++m_tid);
        if (!frame)
            return;
        send(toQt(*frame));
        break;
    }
    }
    m_sentAt = steady_clock::now();
}

void NetTransport::flush()
{
    if (m_socket && m_open)
        m_socket->flush();
}

bool NetTransport::takeIn()
{
    if (!m_socket)
        return false;
    const QByteArray raw = m_socket->readAll();
    if (raw.isEmpty())
        return false;
    const qint64 before = m_in.size();
    switch (m_target.kind) {
    case kv::NetTarget::Kind::RtuOverTcp:
        m_in += raw;
        break;
    case kv::NetTarget::Kind::Rfc2217: {
        const auto out = m_telnet.feed(viewOf(raw));
        m_in += toQt(out.data);
        if (!out.answers.empty()) {
            send(toQt(out.answers));
            flush();
        }
        break;
    }
    case kv::NetTarget::Kind::ModbusTcp:
        m_mbap.feed(viewOf(raw));
        while (const auto frame = m_mbap.next())
            m_in += toQt(frame->rtu);
        break;
    }
    if (m_in.size() == before)
        return false;
    if (m_sentAt) {
        sample(duration_cast<microseconds>(steady_clock::now() - *m_sentAt));
        m_sentAt.reset();
    }
    return true;
}

void NetTransport::onReadable()
{
    if (!m_open)
        return;
    const bool came = takeIn();
    if (m_target.kind == kv::NetTarget::Kind::ModbusTcp && m_mbap.broken()) {
        const QString reason = QStringLiteral("%1：连接已断开（对方发来的不是 Modbus TCP 帧）")
                                   .arg(QString::fromStdString(m_target.text()));
        close();
        emit lost(reason);
        return;
    }
    if (came)
        emit bytesArrived();
}

void NetTransport::sample(microseconds firstByte)
{
    const double r = double(std::min(firstByte, kMaxPathDelay).count());
    if (m_srtt < 0) {
        m_srtt = r;
        m_rttvar = r / 2;
        return;
    }
    m_rttvar = 0.75 * m_rttvar + 0.25 * std::abs(m_srtt - r);
    m_srtt = 0.875 * m_srtt + 0.125 * r;
}

microseconds NetTransport::pathDelay() const
{
    if (m_srtt < 0)
        return std::min(2 * m_handshake, kMaxPathDelay);
    return std::min(microseconds(static_cast<long long>(m_srtt + 4 * m_rttvar)), kMaxPathDelay);
}

microseconds NetTransport::pathFloor() const
{
    // The least round trip the system has seen on this connection: a reply
    // cannot begin sooner than one, and a quarter of it is left for jitter.
    // (The handshake's time is no measure: it holds the event loop's too.)
#ifdef Q_OS_LINUX
    if (m_socket && m_open) {
        tcp_info info{};
        socklen_t len = sizeof info;
        if (::getsockopt(int(m_socket->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
            len >= offsetof(tcp_info, tcpi_min_rtt) + sizeof info.tcpi_min_rtt &&
            info.tcpi_min_rtt < 10'000'000) // all ones before the first round trip was timed
            return microseconds(info.tcpi_min_rtt) * 3 / 4;
    }
#endif
    return {};
}

QByteArray NetTransport::read(qint64 max)
{
    const QByteArray out = m_in.left(max);
    m_in.remove(0, out.size());
    return out;
}

void NetTransport::clearInput()
{
    takeIn();
    m_in.clear();
}

bool NetTransport::setBaudRate(int baud)
{
    // A serial device server in raw mode and a gateway keep their own line rate.
    if (m_target.kind == kv::NetTarget::Kind::Rfc2217 && m_open) {
        send(toQt(kv::rfc2217::setBaudRate(std::uint32_t(std::max(baud, 1)))));
        flush();
    }
    return true;
}

} // namespace kvlink
