#pragma once
// The window's careful exchange for commissioning and the health check: the
// link layer's master over the window's link (modbus/Master.h): the request
// keeps the line guard, the wait ends as soon as the reply is whole (or an
// exception's five bytes have come), and the reply is checked (CRC, address,
// function, length) before anything is taken from it. Clicks and ticks run
// during the wait; the monitor sees the exchange in the link's tap as any
// other. What this adds is the window's side: lamp, echo and texts.
#include "modbus/Bytes.h"
#include "modbus/Link.h"
#include "modbus/Master.h"
#include "serial/Wait.h"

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
    explicit WindowExchange(kvlink::Link& link);

    // Sends body + CRC and waits at most the request's and reply's time on
    // the line plus `timeout`.
    WindowReply transact(const kv::Bytes& body, int expected,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
    // Ends the wait under way, and every later one until clear(): the operator stopped.
    void stop() { m_stop.requestStop(); }
    void clear() { m_stop.clearStop(); }
    [[nodiscard]] bool stopped() const { return m_stop.stopRequested(); }

  private:
    kvlink::Link& m_link;
    kvlink::StopSource m_stop;
    kvlink::Master m_master;
};

} // namespace kvwin
