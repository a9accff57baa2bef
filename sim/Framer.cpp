#include "sim/Framer.h"

#include "modbus/Crc.h"

#include <algorithm>

namespace kv::sim
{

namespace
{

// Noise without a pause would otherwise pile up for ever.
constexpr std::size_t kMaxWaiting = 1024;

// Offset of the first complete sound frame at or after `from`, or the size when there is none.
std::size_t soundFrameAt(ByteView b, std::size_t from)
{
    for (std::size_t i = from; i < b.size(); ++i) {
        const ByteView rest = b.subspan(i);
        const int len = Framer::expectedLength(rest);
        if (len > 0 && rest.size() >= static_cast<std::size_t>(len) &&
            crcMatches(rest.first(static_cast<std::size_t>(len))))
            return i;
    }
    return b.size();
}

} // namespace

int Framer::expectedLength(ByteView b)
{
    if (b.size() < 2)
        return 0;
    switch (b[1]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x25:
        return 8;
    case 0x22:
        if (b.size() < 3)
            return 0;
        return b[2] == 0x0C ? 15 : 8;
    case 0x0F:
    case 0x10:
        if (b.size() < 7)
            return 0;
        return 9 + b[6];
    default:
        return -1;
    }
}

std::chrono::microseconds Framer::silenceGap(int baud)
{
    if (baud <= 0)
        baud = 9600;
    const std::chrono::microseconds chars(35'000'000LL / baud); // 3.5 characters of 10 bits
    return std::max<std::chrono::microseconds>(chars, std::chrono::milliseconds(20));
}

void Framer::drop(std::size_t n)
{
    n = std::min(n, m_buf.size());
    m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(n));
    m_discarded += n;
}

std::vector<Bytes> Framer::feed(ByteView bytes)
{
    m_buf.insert(m_buf.end(), bytes.begin(), bytes.end());
    if (m_buf.size() > kMaxWaiting)
        drop(m_buf.size() - kMaxWaiting);
    return extract(false);
}

std::vector<Bytes> Framer::silence()
{
    auto out = extract(true);
    m_afterSearch = false;
    return out;
}

std::vector<Bytes> Framer::extract(bool silent)
{
    std::vector<Bytes> out;
    while (!m_buf.empty()) {
        if (m_afterSearch) {
            m_afterSearch = false;
            if (m_buf.front() == 0x00) {
                drop(1);
                continue;
            }
        }
        const int len = expectedLength(m_buf);
        const auto ulen = static_cast<std::size_t>(len);
        if (len > 0 && m_buf.size() >= ulen) {
            if (crcMatches(ByteView(m_buf).first(ulen))) {
                m_afterSearch = m_buf[1] == 0x06;
                out.emplace_back(m_buf.begin(), m_buf.begin() + len);
                m_buf.erase(m_buf.begin(), m_buf.begin() + len);
            } else {
                drop(1);
            }
            continue;
        }
        if (len < 0 || silent) {
            // Noise in front, or a frame cut short: a sound frame further on starts the next request.
            const std::size_t at = soundFrameAt(m_buf, 1);
            if (at < m_buf.size()) {
                drop(at);
                continue;
            }
            if (silent) {
                if (len < 0 && m_buf.size() >= 4 && crcMatches(m_buf)) {
                    // A function of no known length: the module answers it with an exception.
                    out.push_back(m_buf);
                    m_buf.clear();
                } else {
                    drop(m_buf.size());
                }
            }
        }
        break; // wait for more bytes or for silence
    }
    return out;
}

} // namespace kv::sim
