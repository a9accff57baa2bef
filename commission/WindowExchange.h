#pragma once
// The window's careful exchange for commissioning: the request keeps the
// line guard, the wait ends as soon as the reply is whole (or an exception's
// five bytes have come), and the reply is checked (CRC, address, function,
// length) before anything is taken from it. Clicks and ticks run during the
// wait; the monitor sees the exchange through the link's tap as any other.
#include "modbus/Bytes.h"
#include "modbus/Link.h"

#include <chrono>
#include <string>

namespace kvwin
{

struct WindowReply {
    enum class End { Reply, Failed, Busy, PortClosed, Stopped };
    End end = End::Failed;
    kv::Bytes reply;     // the checked reply; what came, when it failed
    std::string failure; // verdict key when it failed: no_reply, incomplete, crc, exception, ...
    [[nodiscard]] bool ok() const { return end == End::Reply; }
};

class WindowExchange
{
  public:
    explicit WindowExchange(kvlink::Link& link) : m_link(link) {}

    // Sends body + CRC and waits at most the request's and reply's time on
    // the line plus `timeout`.
    WindowReply transact(const kv::Bytes& body, int expected,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
    // Ends the wait under way, and every later one until clear(): the operator stopped.
    void stop() { m_stopped = true; }
    void clear() { m_stopped = false; }
    [[nodiscard]] bool stopped() const { return m_stopped; }

  private:
    kvlink::Link& m_link;
    bool m_stopped = false;
};

} // namespace kvwin
