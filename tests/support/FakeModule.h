#pragma once
// A scriptable module on a pseudo-terminal, in the test's own process and
// event loop: it records every byte the tool writes and answers through a
// script. Because it runs on the same thread, a reply is sent while the tool
// pumps events (TickWait, QTest::qWait), exactly as a real module's would
// arrive.
#include "modbus/Bytes.h"
#include "sim/Pty.h"

#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kvtest
{

class FakeModule : public QObject
{
    Q_OBJECT
  public:
    FakeModule();
    ~FakeModule() override;

    // The device path the tool opens.
    [[nodiscard]] QString path() const;

    // Every byte received so far, in order, and the frames split at the
    // requests' known lengths (reading 8, list 8, read-in 8, write 15,
    // search 9, address 8). The length is told by the function code alone
    // (06: 9 with the trailing 00; 22 with sub-function 0C: 15; anything
    // else: 8), so a garbled request puts the split out of step until
    // clearReceived().
    [[nodiscard]] const kv::Bytes& received() const { return m_received; }
    [[nodiscard]] std::vector<kv::Bytes> requests() const;
    void clearReceived()
    {
        m_received.clear();
        m_pending.clear();
    }

    struct Answer {
        kv::Bytes bytes;
        std::chrono::milliseconds delay{0};
        // bytes are sent in pieces of this size with `gap` between them (0: all at once)
        int chunk = 0;
        std::chrono::milliseconds gap{0};
    };
    // Called once per complete request; no answer means silence.
    using Script = std::function<std::optional<Answer>(const kv::Bytes& request)>;
    void setScript(Script script) { m_script = std::move(script); }
    // A script that answers every request with the given bytes.
    void answerAlways(const kv::Bytes& reply, std::chrono::milliseconds delay = {});

    // Sends bytes now, unasked.
    void send(const kv::Bytes& bytes);
    // Pumps events until at least n bytes have been received in total or the time is up.
    bool waitForBytes(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(3));
    // Closes the master side: the tool's port sees the device vanish.
    void unplug();
    // The baud rate the tool set on its side (0 when unknown).
    [[nodiscard]] int slaveBaud() const { return m_pty->slaveBaud(); }

    // The length of the request that starts at `bytes`, 0 when too few bytes tell it yet.
    [[nodiscard]] static std::size_t requestLength(kv::ByteView bytes);

  private:
    void onReadable();
    void handleRequests();
    // Sends the first piece now and schedules the rest; nothing once unplugged or destroyed.
    void sendPieces(kv::Bytes bytes, int chunk, std::chrono::milliseconds gap);

    std::unique_ptr<kv::Pty> m_pty;
    std::unique_ptr<QSocketNotifier> m_notifier;
    kv::Bytes m_received;
    kv::Bytes m_pending;
    Script m_script;
};

} // namespace kvtest
