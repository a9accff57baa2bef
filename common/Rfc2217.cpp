#include "common/Rfc2217.h"

namespace kv::rfc2217
{

namespace
{

void command(Bytes& out, std::uint8_t cmd, ByteView value)
{
    out.insert(out.end(), {kIac, kSb, kComPort, cmd});
    for (std::uint8_t b : value) {
        out.push_back(b);
        if (b == kIac)
            out.push_back(kIac);
    }
    out.insert(out.end(), {kIac, kSe});
}

// The options the client takes: binary both ways, no go-ahead, COM-port control.
bool known(std::uint8_t option)
{
    return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

} // namespace

Bytes opening()
{
    return {kIac, kWill, kComPort,         kIac, kWill, kBinary,         kIac, kDo, kBinary,
            kIac, kWill, kSuppressGoAhead, kIac, kDo,   kSuppressGoAhead};
}

Bytes setBaudRate(std::uint32_t baud)
{
    Bytes out;
    const std::uint8_t value[] = {std::uint8_t(baud >> 24), std::uint8_t(baud >> 16), std::uint8_t(baud >> 8),
                                  std::uint8_t(baud)};
    command(out, kSetBaudRate, value);
    return out;
}

Bytes lineSettings(std::uint32_t baud)
{
    Bytes out = setBaudRate(baud);
    const std::uint8_t eight[] = {8};
    const std::uint8_t one[] = {1}; // no parity; one stop bit; no flow control
    command(out, kSetDataSize, eight);
    command(out, kSetParity, one);
    command(out, kSetStopSize, one);
    command(out, kSetControl, one);
    return out;
}

Bytes escape(ByteView data)
{
    Bytes out;
    out.reserve(data.size());
    for (std::uint8_t b : data) {
        out.push_back(b);
        if (b == kIac)
            out.push_back(kIac);
    }
    return out;
}

void Reader::subnegotiation()
{
    // COM-PORT-OPTION: the server's answer to the rate, 4 bytes big-endian.
    if (m_sub.size() == 6 && m_sub[0] == kComPort && m_sub[1] == kSetBaudRate + kServerOffset)
        m_baud = (std::uint32_t(m_sub[2]) << 24) | (std::uint32_t(m_sub[3]) << 16) |
                 (std::uint32_t(m_sub[4]) << 8) | m_sub[5];
}

Reader::Out Reader::feed(ByteView bytes)
{
    Out out;
    for (std::uint8_t b : bytes) {
        switch (m_state) {
        case State::Data:
            if (b == kIac)
                m_state = State::Iac;
            else
                out.data.push_back(b);
            break;
        case State::Iac:
            if (b == kIac) {
                out.data.push_back(kIac);
                m_state = State::Data;
            } else if (b == kDo || b == kDont || b == kWill || b == kWont) {
                m_verb = b;
                m_state = State::Option;
            } else if (b == kSb) {
                m_sub.clear();
                m_state = State::Sub;
            } else {
                m_state = State::Data; // NOP, GA and the like
            }
            break;
        case State::Option:
            // Asked to do one we do not know: refuse once; one we know was offered in opening().
            if (m_verb == kDo && !known(b) && !m_answeredDo[b]) {
                m_answeredDo[b] = true;
                out.answers.insert(out.answers.end(), {kIac, kWont, b});
            } else if (m_verb == kWill && !known(b) && !m_answeredWill[b]) {
                m_answeredWill[b] = true;
                out.answers.insert(out.answers.end(), {kIac, kDont, b});
            }
            m_state = State::Data;
            break;
        case State::Sub:
            if (b == kIac)
                m_state = State::SubIac;
            else if (m_sub.size() < 64)
                m_sub.push_back(b);
            break;
        case State::SubIac:
            if (b == kSe) {
                subnegotiation();
                m_state = State::Data;
            } else {
                if (m_sub.size() < 64)
                    m_sub.push_back(b); // IAC IAC inside: one 0xFF
                m_state = State::Sub;
            }
            break;
        }
    }
    return out;
}

} // namespace kv::rfc2217
