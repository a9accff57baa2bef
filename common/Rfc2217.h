#pragma once
// Telnet with the COM-port control option (RFC 2217), as a serial device
// server such as ser2net offers it: the line's data with 0xFF doubled, and
// commands that set the remote port's rate and format. Pure: the port hands
// the bytes in and sends what comes out.
#include "modbus/Bytes.h"

#include <cstdint>
#include <optional>

namespace kv::rfc2217
{

inline constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                              kSe = 240;
inline constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
// COM-PORT-OPTION client commands; the server answers each with 100 added.
inline constexpr std::uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4,
                              kSetControl = 5;
inline constexpr std::uint8_t kServerOffset = 100;

// What the client says first: it will do COM-port control, and both sides binary.
[[nodiscard]] Bytes opening();
// The remote line at `baud`, 8 data bits, no parity, 1 stop bit, no flow control.
[[nodiscard]] Bytes lineSettings(std::uint32_t baud);
[[nodiscard]] Bytes setBaudRate(std::uint32_t baud);
// Line data as Telnet sends it (each 0xFF doubled).
[[nodiscard]] Bytes escape(ByteView data);

// Takes the server's stream apart: line data, and the answers the client
// owes to its negotiation (a refusal for each option it does not know).
class Reader
{
  public:
    struct Out {
        Bytes data;    // the line's bytes
        Bytes answers; // to be sent back
    };
    [[nodiscard]] Out feed(ByteView bytes);
    // The rate the server last said its port has.
    [[nodiscard]] std::optional<std::uint32_t> serverBaud() const { return m_baud; }

  private:
    void subnegotiation();
    enum class State { Data, Iac, Option, Sub, SubIac };
    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    Bytes m_sub;
    std::optional<std::uint32_t> m_baud;
    // Options whose state we have answered already (no answer loops).
    bool m_answeredDo[256] = {};
    bool m_answeredWill[256] = {};
};

} // namespace kv::rfc2217
