#include "FakeModule.h"

#include <QTest>
#include <QTimer>

#include <algorithm>

namespace kvtest
{

FakeModule::FakeModule() : m_pty(std::make_unique<kv::Pty>())
{
    m_notifier = std::make_unique<QSocketNotifier>(m_pty->fd(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FakeModule::onReadable);
}

// Pending answers are single-shot timers with this object as context, so
// they die with it; the notifier goes before the pseudo-terminal closes.
FakeModule::~FakeModule() = default;

QString FakeModule::path() const
{
    return QString::fromStdString(m_pty->slavePath());
}

std::size_t FakeModule::requestLength(kv::ByteView bytes)
{
    if (bytes.size() < 2)
        return 0;
    switch (bytes[1]) {
    case 0x06:
        return 9;
    case 0x22:
        if (bytes.size() < 3)
            return 0;
        return bytes[2] == 0x0C ? 15 : 8;
    default:
        return 8;
    }
}

std::vector<kv::Bytes> FakeModule::requests() const
{
    std::vector<kv::Bytes> out;
    kv::ByteView rest(m_received);
    for (std::size_t n = requestLength(rest); n > 0 && rest.size() >= n; n = requestLength(rest)) {
        out.emplace_back(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
        rest = rest.subspan(n);
    }
    return out;
}

void FakeModule::answerAlways(const kv::Bytes& reply, std::chrono::milliseconds delay)
{
    setScript([reply, delay](const kv::Bytes&) -> std::optional<Answer> { return Answer{reply, delay}; });
}

void FakeModule::send(const kv::Bytes& bytes)
{
    if (m_pty->isOpen() && !bytes.empty())
        m_pty->write(bytes);
}

bool FakeModule::waitForBytes(std::size_t n, std::chrono::milliseconds timeout)
{
    return QTest::qWaitFor([&] { return m_received.size() >= n; }, static_cast<int>(timeout.count()));
}

void FakeModule::unplug()
{
    m_notifier.reset();
    m_pty->close();
}

void FakeModule::onReadable()
{
    const kv::Bytes bytes = m_pty->read(0);
    if (bytes.empty())
        return;
    m_received.insert(m_received.end(), bytes.begin(), bytes.end());
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    handleRequests();
}

void FakeModule::handleRequests()
{
    for (std::size_t n = requestLength(m_pending); n > 0 && m_pending.size() >= n;
         n = requestLength(m_pending)) {
        const kv::Bytes request(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n));
        if (!m_script)
            continue;
        const std::optional<Answer> answer = m_script(request);
        if (!answer || answer->bytes.empty())
            continue;
        // Never from inside the notifier: the tool must see the answer
        // arrive later, as from a real module.
        QTimer::singleShot(answer->delay, this, [this, a = *answer] { sendPieces(a.bytes, a.chunk, a.gap); });
    }
}

void FakeModule::sendPieces(kv::Bytes bytes, int chunk, std::chrono::milliseconds gap)
{
    if (chunk <= 0 || static_cast<std::size_t>(chunk) >= bytes.size()) {
        send(bytes);
        return;
    }
    const auto split = bytes.begin() + chunk;
    send(kv::Bytes(bytes.begin(), split));
    kv::Bytes rest(split, bytes.end());
    // Chained rather than all scheduled at once, so pieces never overtake each other.
    QTimer::singleShot(gap, this,
                       [this, rest = std::move(rest), chunk, gap] { sendPieces(rest, chunk, gap); });
}

} // namespace kvtest
