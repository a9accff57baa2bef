#include "modbus/Link.h"

#include "modbus/Crc.h"
#include "modbus/Frames.h"
#include "modbus/Hex.h"
#include "modbus/LineObserver.h"
#include "modbus/ReplyCheck.h"

#include "serial/Wait.h"

#include <QSerialPort>

#include <algorithm>

namespace kvlink
{

namespace
{

QByteArray toByteArray(kv::ByteView bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

kv::ByteView viewOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// The UI thread is woken for the head of the reply and then once the whole
// reply is there, not for every few bytes of it; the line monitor hears of
// it as one run, when it is whole. On leaving, what the driver still holds
// is taken in: the reader finds the reply whole, and the tap has seen it
// before it hears that the wait is over.
class WakeForReply
{
  public:
    // Address, function, and for an exception its code and the CRC.
    static constexpr int kHead = 5;

    WakeForReply(SerialPort& port, int expected) : m_port(port), m_expected(expected)
    {
        if (expected <= kHead || !port.portOpen())
            return;
        m_active = true;
        m_port.holdArrivals(true);
        m_port.setWakeCount(kHead);
        m_arrival = QObject::connect(&port, &SerialPort::readyRead, [this] { onArrival(); });
    }
    ~WakeForReply()
    {
        if (!m_active)
            return;
        QObject::disconnect(m_arrival);
        m_port.pull();
        release();
    }
    WakeForReply(const WakeForReply&) = delete;
    WakeForReply& operator=(const WakeForReply&) = delete;

  private:
    void onArrival()
    {
        const qint64 n = m_port.bufferedCount();
        // Taken by the receive event, or whole.
        if (n == 0 || n >= m_expected) {
            release();
            return;
        }
        if (n < kHead)
            return;
        // An exception reply is whole at its head; any other waits for the rest.
        if (quint8(m_port.peek(2).at(1)) & 0x80)
            release();
        else
            m_port.setWakeCount(m_expected);
    }
    void release()
    {
        m_port.setWakeCount(1);
        m_port.holdArrivals(false);
    }

    SerialPort& m_port;
    int m_expected;
    bool m_active = false;
    QMetaObject::Connection m_arrival;
};

} // namespace

Link::Link(SerialPort& port, LinkState& state, LinkView& view)
    : m_port(port), m_state(state), m_view(view), m_tap(port, state), m_checker(*this, lineCheckOptions())
{
}

bool Link::waitForGuard(int address, std::uint64_t key)
{
    using Clock = std::chrono::steady_clock;
    // Late bytes are dropped as they come; each may move the end of the wait.
    Wait wait;
    wait.onInput(m_port);
    for (;;) {
        m_port.clearInBuffer();
        if (!m_port.portOpen())
            return true;
        const auto at = m_tap.guard().sendAt(address, key);
        if (at <= Clock::now())
            return true;
        if (wait.until(at) == Wait::End::Quit)
            return false;
    }
}

bool Link::lineCheck(const kv::LineGuard::LineCheck& check)
{
    // The check's reply is taken here, never by a command's reply handler.
    const qint16 length = m_state.ReplyLength;
    m_port.setRThreshold(0);
    m_port.setInputLen(0);
    m_state.ReplyLength = static_cast<qint16>(check.replyLength);
    const Exchange ex = m_checker.transactGuarded(check.body, check.replyLength);
    m_state.ReplyLength = length;
    if (ex.end == Exchange::End::Reply || ex.end == Exchange::End::BadReply)
        m_checkFailure = kv::verdictKey(kv::verdictOf(ex.check));
    else
        m_checkFailure = kv::verdictKey(ex.reply.empty() ? kv::Verdict::NoReply : kv::Verdict::Incomplete);
    return ex.ok();
}

bool Link::keepGuard(const kv::Bytes& frame)
{
    m_checkFailed = false;
    if (m_guarding)
        return false;
    if (!m_port.portOpen())
        return true; // nothing will be written
    m_guarding = true;
    m_tap.closeExchange();
    const int address = frame.empty() ? 0 : frame[0];
    const std::uint64_t key = kv::LineGuard::requestKey(frame);
    const std::uint8_t function = frame.size() > 1 ? frame[1] : 0;
    // The reply's length follows from the request for the module's commands; any other may be any length.
    std::size_t replyLength = 0;
    if ((function == 0x03 || function == 0x04) && frame.size() >= 6)
        replyLength = std::size_t(kv::readingReplyLength(frame[4] * 256 + frame[5]));
    else if (function == kv::kFnSerial && frame.size() >= 6 && frame[2] == kv::kSubList)
        replyLength = std::size_t(kv::snListReplyLength(frame[5]));
    else if (function == kv::kFnSerial && frame.size() >= 3 && frame[2] == kv::kSubReadIn)
        replyLength = kv::kReadInReplyLength;
    else if (function == kv::kFnSerial && frame.size() >= 3 && frame[2] == kv::kSubWrite)
        replyLength = kv::kSnWriteReplyLength;
    else if (function == kv::kFnSearch && frame.size() >= 6)
        replyLength = std::size_t(kv::searchReplyLength(frame[5]));
    else if (function == kv::kFnAddress)
        replyLength = kv::kAddressReplyLength;
    bool go = true;
    // A check that got bytes (most likely the late reply itself) is tried once
    // more after the guard; one that got nothing says the module is silent.
    for (int checks = 0, broken = 0; go && m_port.portOpen(); ++checks) {
        const bool reading = (function == 0x03 || function == 0x04) && replyLength > 0;
        const auto check = m_tap.guard().checkBefore(address, key, function, replyLength,
                                                     reading ? frame[2] : 1, reading ? frame[3] : 1);
        if (!check)
            break;
        go = waitForGuard(check->address, kv::LineGuard::requestKey(kv::withCrc(check->body)));
        if (!go || !m_port.portOpen())
            break;
        if (lineCheck(*check))
            continue;
        const bool gotBytes = m_tap.guard().failedWithBytes(check->address);
        if (!gotBytes || ++broken > 1 || checks >= 4) {
            m_checkFailed = true;
            go = false;
        }
    }
    if (go)
        go = waitForGuard(address, key);
    m_guarding = false;
    return go;
}

bool Link::dropEarlyBytes()
{
    if (m_port.inBufferCount() == 0 || m_tap.waitingMayBeReply())
        return false;
    m_port.clearInBuffer();
    return true;
}

kv::Bytes Link::frameWithCrc(const kv::Bytes& body)
{
    const kv::Crc crc = kv::crc16(body);
    m_state.CrcLow = crc.low;
    m_state.CrcHigh = crc.high;
    kv::Bytes frame = body;
    frame.push_back(crc.low);
    frame.push_back(crc.high);
    return frame;
}

void Link::echo(kv::ByteView bytes)
{
    m_state.CommandText = QString::fromStdString(kv::echoText(bytes));
    m_view.setCommandText(m_state.CommandText);
}

kv::Bytes Link::SendRequest(const kv::Bytes& body, int replyLength, int replyThreshold, int rThreshold,
                            SendOptions options)
{
    // Drop leftovers and keep the receive event quiet while the request is built.
    m_port.clearInBuffer();
    m_port.setInputLen(0);
    m_port.setRThreshold(0);

    const kv::Bytes frame = frameWithCrc(body);
    if (!keepGuard(frame)) {
        m_view.setStateText(kGuardBusyText);
        return frame;
    }

    m_state.ReplyLength = static_cast<qint16>(replyLength);
    m_state.ReplyThreshold = static_cast<qint16>(replyThreshold);

    // The search's trailing 00 is not part of the frame and is not echoed.
    m_state.CommandText = QString::fromStdString(kv::echoText(frame));

    m_port.setRThreshold(rThreshold);
    if (options.inputLenIsReply)
        m_port.setInputLen(m_state.ReplyLength);

    m_view.setCommandText(m_state.CommandText);

    if (m_port.portOpen()) {
        m_view.showLamp(Lamp::Connected);
        QByteArray wire = toByteArray(frame);
        if (options.trailingZero)
            wire.append('\0');
        m_port.output(wire);
        // A write that finds the device gone leaves the loss message standing.
        if (m_port.portOpen())
            m_view.setStateText(kWaitingText);
    } else {
        m_view.showLamp(Lamp::NotConnected);
    }
    return frame;
}

void Link::registerHandler(int kind, ReplyHandler handler, DumpOrder order)
{
    if (handler)
        m_handlers[kind] = {std::move(handler), order};
    else
        m_handlers.erase(kind);
}

void Link::OnComm(int commEvent)
{
    if (commEvent != kCommEvReceive)
        return;
    // Someone took the bytes between the threshold and this event (a
    // read-back after a wait): there is no reply to show or hand on, and the
    // waiting text and the lamp stay as they are. The same for bytes that
    // began before the request could be answered: an earlier reply's tail.
    if (m_port.inBufferCount() == 0 || dropEarlyBytes())
        return;

    m_port.setInputLen(m_state.ReplyLength);
    const QByteArray reply = m_port.input();
    m_port.clearInBuffer();

    const QString dump = QString::fromStdString(kv::dumpText(viewOf(reply)));
    const auto it = m_handlers.find(m_state.RequestKind);
    const bool dumpAfter = it != m_handlers.end() && it->second.order == DumpOrder::AfterHandler;
    if (!dumpAfter)
        m_view.setStateText(dump);

    m_endedEarly = false;
    if (it != m_handlers.end()) {
        // A copy: the handler may register handlers itself.
        const ReplyHandler handler = it->second.handle;
        handler(reply);
    }
    // A port lost meanwhile leaves its message standing, as it would have
    // had the dump come first.
    if (dumpAfter && m_port.portOpen() && !m_view.showsStateText(dump))
        m_view.setStateText(dump);
    const bool endedEarly = m_endedEarly;
    m_endedEarly = false;
    if (!endedEarly)
        m_view.showLamp(Lamp::Connected);
}

void Link::waitUntilWhole(std::chrono::milliseconds stated, int expected)
{
    const auto whole = [&] {
        if (!m_port.portOpen())
            return true;
        const int n = m_port.inBufferCount();
        if (expected > 0 && n >= expected)
            return true;
        // An exception reply is whole at its head (address, function, code, CRC).
        return n >= 5 && m_port.bufferedCount() >= 2 && (quint8(m_port.peek(2).at(1)) & 0x80) != 0;
    };
    if (whole())
        return;
    Wait wait;
    wait.onInput(m_port, whole);
    (void)wait.until(std::chrono::steady_clock::now() + stated);
}

std::chrono::milliseconds Link::awaitReply(const ReplyWaitPlan& given, int expected)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const auto start = Clock::now();
    // A network path's measured time comes on top of the module's own: a
    // reply that has not begun by the stated time is given that much more to
    // begin, and every later limit moves by as much.
    const auto path = std::chrono::ceil<milliseconds>(m_port.pathDelay());
    ReplyWaitPlan plan = given;
    plan.full += path;
    plan.cap += path;
    const WaitEndNotice notice(&m_tap);
    const WakeForReply wake(m_port, expected);
    const auto waited = [&] { return std::chrono::duration_cast<milliseconds>(Clock::now() - start); };

    // The whole reply in the driver, its wake-up not yet handled when the
    // count is looked at: taken in here, as the event loop would have.
    const auto catchUp = [&](int n) {
        if (n < expected || m_port.wakeCount() <= 1)
            return n;
        m_port.pull(SerialPort::Pull::RaiseEvent);
        return m_port.inBufferCount();
    };

    if (plan.endWhenWhole)
        waitUntilWhole(plan.stated, expected);
    else
        TickWait(static_cast<int>(plan.stated.count()));
    dropEarlyBytes();
    if (path > milliseconds(0))
        awaitFirstBytes(start + plan.stated + path);

    // Bytes waiting but fewer than expected: a reply on its way. Nothing
    // waiting means silence or a reply the receive event has taken already.
    const auto arriving = [&](int n) { return m_port.portOpen() && n > 0 && n < expected; };
    int seen = catchUp(m_port.inBufferCount());
    if (!arriving(seen))
        return waited();

    const auto fullEnd = start + plan.full;
    const auto capEnd = start + plan.cap;
    auto lastByte = Clock::now(); // bytes came in during the stated wait; count the gap from here

    // Every arrival is noted; the wait is left only when the reply is
    // whole or gone (the port's own receive event, connected earlier, has
    // run by then and may have taken it). A long reply at a low rate comes
    // in a hundred pieces: leaving and re-entering the loop for each costs.
    const auto note = [&](Clock::time_point now) {
        const int n = m_port.inBufferCount();
        if (n != seen) {
            seen = n;
            lastByte = now;
        }
        return n;
    };
    Wait wait;
    wait.onInput(m_port, [&] { return !arriving(note(Clock::now())); });

    for (;;) {
        const auto now = Clock::now();
        const int n = catchUp(note(now));
        if (!arriving(n) || now >= capEnd)
            break;
        if (now >= fullEnd && now - lastByte >= plan.quiet)
            break;
        auto next = std::max(fullEnd, lastByte + plan.quiet);
        // The driver holds the bytes back until the reply is whole: past the
        // full wait, look in now and then, so a reply that stops is still
        // given up about a quiet gap after its last byte.
        if (m_port.wakeCount() > 1 && now >= fullEnd)
            next = std::min(next, now + std::max(milliseconds(1), plan.quiet / 4));
        next = std::min(next, capEnd);
        if (wait.until(std::max(next, now + milliseconds(1))) == Wait::End::Quit)
            break;
    }
    return waited();
}

void Link::awaitFirstBytes(std::chrono::steady_clock::time_point until)
{
    using Clock = std::chrono::steady_clock;
    if (!m_port.portOpen() || m_port.inBufferCount() > 0)
        return;
    // Any arrival ends it, also one the receive event has taken at once.
    bool arrived = false;
    Wait wait;
    wait.onInput(m_port, [&] { return arrived = true; }).onLost(m_port);
    for (auto now = Clock::now(); !arrived && m_port.portOpen() && now < until; now = Clock::now()) {
        if (wait.until(until) == Wait::End::Quit)
            return;
    }
    dropEarlyBytes();
}

void TickWait(int ms)
{
    if (ms <= 0) {
        Wait::runPending();
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    // Timers may fire a little early: sleep again for what is left until the
    // steady clock says the time is up.
    Wait wait;
    while (Clock::now() < deadline) {
        if (wait.until(deadline) == Wait::End::Quit)
            return; // nothing is worth waiting for
    }
}

} // namespace kvlink
