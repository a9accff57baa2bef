#pragma once
// Modbus TCP framing for a gateway: the MBAP header (transaction, protocol 0,
// length, unit) in front of the PDU instead of the RTU address and CRC. The
// port turns RTU frames into MBAP frames and back, so everything above it
// still sees the RTU frames of the line; the unit is the module's address
// (250 for the address query).
#include "modbus/Bytes.h"

#include <cstdint>
#include <optional>

namespace kv
{

inline constexpr std::size_t kMbapHeader = 7;
// The length counts the unit and the PDU. Modbus TCP has 253 bytes of PDU at
// most, but the module's serial-number list (22 hex, 02) runs to 1285 bytes
// for 160 sensors: a gateway that passes it whole is taken at its word, up to
// what the longest reply of the tool needs.
inline constexpr std::size_t kMbapMaxLength = 2048;

// The RTU frame `rtu` (with a sound CRC; the search's write may end in the
// byte 00 it sends after its frame), as an MBAP frame with transaction
// `tid`. Nothing when the write is no such frame.
[[nodiscard]] std::optional<Bytes> mbapFromRtu(ByteView rtu, std::uint16_t tid);

// The MBAP frame as the RTU frame the module would have sent: unit, PDU, CRC.
// Nothing when it is no MBAP frame (too short, protocol not 0, length wrong).
[[nodiscard]] std::optional<Bytes> rtuFromMbap(ByteView mbap);

// The MBAP frame as RTU, with the MBAP frame's transaction.
struct MbapFrame {
    std::uint16_t tid = 0;
    Bytes rtu;
};

// Takes a stream of MBAP frames apart.
class MbapReader
{
  public:
    // Adds bytes read from the connection.
    void feed(ByteView bytes);
    // The next whole frame; nothing while none is whole.
    [[nodiscard]] std::optional<MbapFrame> next();
    // The stream holds something that is no MBAP frame: nothing after it can be trusted.
    [[nodiscard]] bool broken() const { return m_broken; }
    void clear()
    {
        m_buffer.clear();
        m_broken = false;
    }

  private:
    Bytes m_buffer;
    bool m_broken = false;
};

} // namespace kv
