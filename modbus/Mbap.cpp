#include "modbus/Mbap.h"

#include "modbus/Crc.h"

namespace kv
{

std::optional<Bytes> mbapFromRtu(ByteView rtu, std::uint16_t tid)
{
    // The whole write is the frame, or all of it but the 00 the search sends
    // after its 8 bytes. (A frame and its CRC followed by 00 may pass a CRC
    // check as a whole too: the search's length decides.)
    std::size_t n = rtu.size();
    const bool search = n == 9 && rtu[8] == 0 && crcMatches(rtu.first(8));
    if (search)
        n = 8;
    else if (n < 4 || !crcMatches(rtu))
        return std::nullopt;
    const std::size_t length = n - 2; // unit and PDU
    if (length > kMbapMaxLength)
        return std::nullopt;
    Bytes out;
    out.reserve(6 + length);
    out.push_back(std::uint8_t(tid >> 8));
    out.push_back(std::uint8_t(tid & 0xFF));
    out.push_back(0);
    out.push_back(0);
    out.push_back(std::uint8_t(length >> 8));
    out.push_back(std::uint8_t(length & 0xFF));
    out.insert(out.end(), rtu.begin(), rtu.begin() + std::ptrdiff_t(length));
    return out;
}

std::optional<Bytes> rtuFromMbap(ByteView mbap)
{
    if (mbap.size() < kMbapHeader + 1 || mbap[2] != 0 || mbap[3] != 0)
        return std::nullopt;
    const std::size_t length = (std::size_t(mbap[4]) << 8) | mbap[5];
    if (length < 2 || length > kMbapMaxLength || mbap.size() != 6 + length)
        return std::nullopt;
    return withCrc(mbap.subspan(6));
}

void MbapReader::feed(ByteView bytes)
{
    if (!m_broken)
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

std::optional<MbapFrame> MbapReader::next()
{
    if (m_broken || m_buffer.size() < 6)
        return std::nullopt;
    const std::size_t length = (std::size_t(m_buffer[4]) << 8) | m_buffer[5];
    if (m_buffer[2] != 0 || m_buffer[3] != 0 || length < 2 || length > kMbapMaxLength) {
        m_broken = true;
        m_buffer.clear();
        return std::nullopt;
    }
    if (m_buffer.size() < 6 + length)
        return std::nullopt;
    auto rtu = rtuFromMbap(ByteView(m_buffer).first(6 + length));
    const std::uint16_t tid = std::uint16_t((m_buffer[0] << 8) | m_buffer[1]);
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(6 + length));
    if (!rtu)
        return std::nullopt;
    return MbapFrame{tid, std::move(*rtu)};
}

} // namespace kv
