#pragma once
// Sending requests, the receive event and dispatch of replies by request
// kind. The window shows what happens through LinkView; modbus/ knows no
// command group: each group registers its reply handler at start.
#include "modbus/Bytes.h"
#include "modbus/LineTap.h"
#include "modbus/Master.h"
#include "modbus/WireTime.h"
#include "serial/SerialPort.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace kvlink
{

enum class Lamp { Connected, Yellow, NotConnected };

// What the link needs of the window: the two texts of the status frame and the lamp.
class LinkView
{
  public:
    virtual ~LinkView() = default;
    virtual void setCommandText(const QString& text) = 0; // txtCommand
    virtual void setStateText(const QString& text) = 0;   // txtState
    virtual void showLamp(Lamp lamp) = 0;                 // ZOrder of the three images
    // Whether txtState shows exactly `text` already (false when unknown).
    [[nodiscard]] virtual bool showsStateText(const QString& /*text*/) const { return false; }
};

// The window's request kinds: which reply handler takes the reply (LinkState::RequestKind).
enum class RequestKind : qint16 {
    Reading = 1,
    ReadIn = 2,
    SnList = 3,
    SnWrite = 6,
    Search = 10,
    Address = 16
};
[[nodiscard]] constexpr qint16 kindNumber(RequestKind kind)
{
    return static_cast<qint16>(kind);
}

// The link's part of the window state.
struct LinkState {
    qint16 RequestKind = 0;
    qint16 ReplyLength = 0;
    QString CommandText;
    qint16 ReplyThreshold = 0;
    quint8 CrcLow = 0;
    quint8 CrcHigh = 0;
};

// How long a command waits for a reply. The commands state fixed waits
// (200 ms, 300 ms per channel), but a long reply at a low baud rate takes
// longer than that on the wire: 160 registers at 9600 baud are about 340 ms.
struct ReplyWaitPlan {
    std::chrono::milliseconds stated{0}; // the command's own wait
    std::chrono::milliseconds full{0};  // stated, or wire time of request and reply plus a margin when longer
    std::chrono::milliseconds quiet{0}; // a reply in progress is given up after this long without a byte
    std::chrono::milliseconds cap{0};   // the wait never lasts longer than this
    // The choice "应答完整即读下一通道": the stated wait ends as soon as the
    // reply is whole (its expected length, or an exception's five bytes).
    bool endWhenWhole = false;
};

inline constexpr std::chrono::milliseconds kWireMargin{20};
// USB adapters hand bytes on in bursts (16 ms latency timers) and a
// pseudo-terminal may split a write: a few character times alone would cut
// healthy replies short, so the quiet gap has a floor.
inline constexpr std::chrono::milliseconds kQuietFloor{50};
inline constexpr int kQuietCharacters = 5;

// One wire time for every wait and the line guard (modbus/WireTime.h).
using kv::wireTime;

[[nodiscard]] constexpr ReplyWaitPlan replyWaitPlan(std::chrono::milliseconds stated, int requestBytes,
                                                    int replyBytes, int baud)
{
    using std::chrono::ceil;
    using std::chrono::milliseconds;
    ReplyWaitPlan plan;
    plan.stated = stated;
    const milliseconds onWire = ceil<milliseconds>(wireTime(requestBytes + replyBytes, baud)) + kWireMargin;
    plan.full = onWire > stated ? onWire : stated;
    const milliseconds chars = ceil<milliseconds>(wireTime(kQuietCharacters, baud));
    plan.quiet = chars > kQuietFloor ? chars : kQuietFloor;
    // Enough for a reply trickled at half its wire speed, and then some.
    plan.cap = plan.full + 2 * ceil<milliseconds>(wireTime(replyBytes, baud)) + milliseconds(1000);
    return plan;
}

inline const QString kWaitingText = QStringLiteral("等待响应中...(如果3秒内未响应，请检查命令或硬件！)");
// A command that comes while the line waits for a late reply to pass is not sent.
inline const QString kGuardBusyText =
    QStringLiteral("线路正在等待迟到的应答过去，本次命令未发送，请稍后再试");

class Link
{
  public:
    Link(SerialPort& port, LinkState& state, LinkView& view);

    struct SendOptions {
        bool trailingZero = false;    // the search writes one byte 00 after the CRC, not echoed
        bool inputLenIsReply = false; // the list read also sets InputLen to ReplyLength
    };
    // The common send: prepares the receive side, appends the CRC, sets
    // ReplyLength, ReplyThreshold and RThreshold, echoes into txtCommand and
    // writes the frame while txtState shows the waiting text (green lamp);
    // with the port closed nothing is written and the red lamp shows. The
    // line guard is kept first; a request it refuses (see keepGuard) is not
    // written and txtState says so. The caller has set RequestKind. Returns
    // the frame with its CRC (without the search's trailing 00).
    kv::Bytes SendRequest(const kv::Bytes& body, int replyLength, int replyThreshold, int rThreshold,
                          SendOptions options);
    kv::Bytes SendRequest(const kv::Bytes& body, int replyLength, int replyThreshold, int rThreshold)
    {
        return SendRequest(body, replyLength, replyThreshold, rThreshold, SendOptions{});
    }

    // Appends the CRC and keeps it in CrcLow / CrcHigh.
    kv::Bytes frameWithCrc(const kv::Bytes& body);
    // CommandText becomes the echo of the bytes and txtCommand shows it.
    void echo(kv::ByteView bytes);

    using ReplyHandler = std::function<void(const QByteArray& reply)>;
    // When OnComm shows the reply's dump in txtState. AfterHandler is for a
    // handler that ends with the dump shown anyway (the reading: values,
    // then the dump): its values reach the boxes without waiting for the
    // dump's layout, and the dump is not laid out twice.
    enum class DumpOrder { BeforeHandler, AfterHandler };
    // A handler may return early without the green lamp: it calls endEarly().
    // An empty handler removes the kind's handler.
    void registerHandler(int kind, ReplyHandler handler, DumpOrder order = DumpOrder::BeforeHandler);
    void endEarly() { m_endedEarly = true; }

    // The OnComm handler of MSComm1: takes at most ReplyLength bytes, dumps
    // them into txtState, runs the handler of RequestKind, green lamp.
    // An event that finds no byte waiting changes nothing.
    void OnComm(int commEvent);

    // Waits for the reply to a request just written, letting clicks, ticks
    // and receive events run meanwhile. It lasts plan.stated, as TickWait
    // would, when by then nothing is waiting (a silent module, or a reply the
    // receive event has already taken) or `expected` bytes are (over a
    // network a reply not yet begun is given the path's measured time more,
    // and every later limit moves by as much); a reply still
    // arriving is given until plan.full, and after that until it is complete
    // or the line has been quiet for plan.quiet (never past plan.cap).
    // Returns how long it waited.
    std::chrono::milliseconds awaitReply(const ReplyWaitPlan& plan, int expected);
    // Pumps events until the reply is whole or `stated` is over (plan.endWhenWhole).
    void waitUntilWhole(std::chrono::milliseconds stated, int expected);

    // Over a network, after the stated wait found nothing: until the first
    // bytes come (taken by the receive event or waiting) or `until`.
    void awaitFirstBytes(std::chrono::steady_clock::time_point until);

    // Before `frame` (with its CRC) goes out: an exchange still open has
    // failed, and after a failed one the line guard may hold the request
    // back until a late reply can no longer come, dropping what arrives
    // meanwhile (the monitor sees it as late bytes). Clicks, ticks and
    // receive events run during the wait. False when the request must not
    // go out: another request is in this wait already, the port closed or
    // the application is quitting.
    // When the guard asks for a line check first (a module may still owe a
    // reply that would fit this request's), it is exchanged here; a check that
    // fails keeps the request back too, and lineCheckFailed() then says so.
    [[nodiscard]] bool keepGuard(const kv::Bytes& frame);
    // The last keepGuard() kept its request back because its line check failed.
    [[nodiscard]] bool lineCheckFailed() const { return m_checkFailed; }
    // Why it failed, as a verdict key (no_reply, crc, address, ...).
    [[nodiscard]] const std::string& lineCheckFailure() const { return m_checkFailure; }
    // How long a line check waits for its answer beyond its time on the line.
    static constexpr std::chrono::milliseconds kLineCheckWait{300};
    // A request is waiting for the line guard.
    [[nodiscard]] bool isGuarding() const { return m_guarding; }
    // Drops the bytes waiting at the port when they began before the last
    // request could have been answered: they are an earlier reply's. True
    // when some were dropped.
    bool dropEarlyBytes();

    // The tap on the line: the monitor's observers and the line guard.
    [[nodiscard]] LineTap& tap() { return m_tap; }

    [[nodiscard]] SerialPort& port() { return m_port; }
    [[nodiscard]] LinkState& state() { return m_state; }
    [[nodiscard]] LinkView& view() { return m_view; }

  private:
    SerialPort& m_port;
    LinkState& m_state;
    LinkView& m_view;
    struct Handler {
        ReplyHandler handle;
        DumpOrder order;
    };
    std::map<int, Handler> m_handlers;
    bool m_endedEarly = false;
    // Waits while the guard holds a request to `address` with `key`; false when quitting.
    bool waitForGuard(int address, std::uint64_t key);
    // One line check; true when it was answered soundly.
    bool lineCheck(const kv::LineGuard::LineCheck& check);

    static MasterOptions lineCheckOptions() { return {kLineCheckWait, 0}; }

    LineTap m_tap;
    Master m_checker; // exchanges the line checks; the guard is kept already
    bool m_guarding = false;
    bool m_checkFailed = false;
    std::string m_checkFailure;
};

// Returns after at least `ms` milliseconds, letting clicks, ticks and the
// receive event run meanwhile, or at once when the application is quitting.
// Sleeps in a local event loop; never spins. Runs pending events once also for 0.
void TickWait(int ms);

} // namespace kvlink
