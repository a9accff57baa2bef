#include "sim/Simulator.h"

#include "modbus/Crc.h"
#include "modbus/Frames.h"
#include "sim/Framer.h"

#include <algorithm>

namespace kv::sim
{

namespace
{

int word(ByteView f, std::size_t i)
{
    return (f[i] << 8) | f[i + 1];
}

// The request without the byte 00 the search puts after its CRC. The length
// decides, not the CRC: a sound frame followed by 00 passes the CRC check as
// a whole too (the register after a frame's own CRC is zero).
ByteView soundFrame(ByteView request)
{
    const int len = Framer::expectedLength(request);
    if (len > 0 && request.size() == static_cast<std::size_t>(len) + 1 && request.back() == 0x00)
        request = request.first(request.size() - 1);
    if (request.size() >= 4 && crcMatches(request))
        return request;
    return {};
}

} // namespace

Simulator::Simulator(const std::vector<ModuleSetup>& modules)
{
    for (const ModuleSetup& s : modules)
        m_modules.emplace_back(s);
    if (m_modules.empty())
        m_modules.emplace_back(ModuleSetup{});
}

Module* Simulator::find(std::uint8_t address)
{
    if (address == kWildcardAddress)
        return &m_modules.front();
    for (Module& m : m_modules) {
        if (m.address() == address)
            return &m;
    }
    return nullptr;
}

std::chrono::microseconds Simulator::byteTime(int baud)
{
    if (baud <= 0)
        baud = 9600;
    return std::chrono::microseconds(10'000'000LL / baud);
}

Bytes Simulator::exceptionReply(std::uint8_t address, std::uint8_t function, std::uint8_t code)
{
    const Bytes body{address, static_cast<std::uint8_t>(function | 0x80), code};
    return withCrc(body);
}

Bytes Simulator::readingReply(const Module& m, std::uint8_t function, int firstRegister, int count,
                              std::chrono::milliseconds t)
{
    // The byte count is one byte: 160 registers (320 bytes) report 0x40.
    Bytes body{m.address(), function, static_cast<std::uint8_t>((2 * count) & 0xFF)};
    body.reserve(static_cast<std::size_t>(3 + 2 * count));
    for (int k = 0; k < count; ++k) {
        const int reg = (firstRegister + k) & 0xFFFF;
        const std::uint16_t raw = m.reading(Place{reg >> 8, reg & 0xFF}, t);
        body.push_back(static_cast<std::uint8_t>(raw >> 8));
        body.push_back(static_cast<std::uint8_t>(raw & 0xFF));
    }
    return withCrc(body);
}

Bytes Simulator::listReply(const Module& m, int channel, int count)
{
    Bytes body{m.address(), kFnSerial, kSubList};
    body.reserve(static_cast<std::size_t>(3 + 8 * count));
    for (int p = 1; p <= count; ++p) {
        const SerialNumber sn = m.stored(Place{channel, p});
        body.insert(body.end(), sn.begin(), sn.end());
    }
    return withCrc(body);
}

Bytes Simulator::addressReply(const Module& m)
{
    // Own address in byte 0 too, so the master sees who answered the wildcard.
    const Bytes body{m.address(), kFnAddress, 0x02, m.address(), 0x00};
    return withCrc(body);
}

Bytes Simulator::strayAfter(ByteView reply, int count)
{
    Bytes noise;
    if (reply.empty() || count <= 0)
        return noise;
    noise.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        noise.push_back(reply[static_cast<std::size_t>(i) % reply.size()]);
    return noise;
}

Bytes Simulator::writeSn(Module& m, ByteView f)
{
    // 22 0C: addr, 22, 0C, the stored number (bytes 3..10), position, CRC.
    // Byte 3 is 28 exactly when the number was taken; a refusal carries FF there.
    const Place place{f[3], f[4]};
    SerialNumber sn{};
    std::copy(f.begin() + 5, f.begin() + 13, sn.begin());
    const bool ok = !m_faults.writeFail && place.channel >= 1 && place.channel <= m.channels() &&
                    sn[0] == kSensorFamily && m.store(place, sn);
    Bytes body{m.address(), kFnSerial, kSubWrite};
    if (ok)
        body.insert(body.end(), sn.begin(), sn.end());
    else
        body.insert(body.end(), 8, 0xFF);
    body.push_back(f[4]);
    return withCrc(body);
}

Bytes Simulator::readIn(Module& m, ByteView f)
{
    // 22 01: addr, 22, 01, the number read (bytes 3..10), CRC: 13 bytes.
    const Place place{f[3], f[4]};
    const auto& string = m.attached(place.channel);
    SerialNumber sn;
    if (string.empty()) {
        sn.fill(0xFF); // nothing answers on the one-wire bus
    } else {
        const int index = (std::max(place.position, 1) - 1) % static_cast<int>(string.size());
        sn = string[static_cast<std::size_t>(index)];
        if (m_faults.readInUnrecognised)
            sn = Module::makeForeignNumber(0, m.address(), place.channel, place.position);
        else
            m.store(place, sn);
    }
    Bytes body{m.address(), kFnSerial, kSubReadIn};
    body.insert(body.end(), sn.begin(), sn.end());
    return withCrc(body);
}

Bytes Simulator::search(Module& m, ByteView f)
{
    // 06 0C: addr, 06, 0C, one count per channel searched, CRC: n + 5 bytes.
    // The module stores what it finds: positions 1..count, the rest cleared.
    const int first = f[3];
    const int n = f[5];
    Bytes body{m.address(), kFnSearch, 0x0C};
    for (int i = 0; i < n; ++i) {
        const int channel = first + i;
        const auto& string = m.attached(channel);
        body.push_back(static_cast<std::uint8_t>(string.size()));
        if (channel < 1 || channel > m.channels())
            continue;
        for (int p = 1; p <= kMaxPositions; ++p) {
            const auto idx = static_cast<std::size_t>(p - 1);
            m.store(Place{channel, p}, idx < string.size() ? string[idx] : SerialNumber{});
        }
    }
    return withCrc(body);
}

Bytes Simulator::answer(Module& m, ByteView f, std::chrono::milliseconds t,
                        std::chrono::milliseconds& extraDelay)
{
    const std::uint8_t fn = f[1];
    const std::size_t len = f.size();
    switch (fn) {
    case 0x03:
    case 0x04: {
        if (len != 8)
            return exceptionReply(m.address(), fn, kIllegalValue);
        const int count = word(f, 4);
        if (count > 255)
            return exceptionReply(m.address(), fn, kIllegalValue);
        return readingReply(m, fn, word(f, 2), count, t);
    }
    case kFnSerial:
        if (len == 15 && f[2] == kSubWrite)
            return writeSn(m, f);
        if (len == 8 && f[2] == kSubList)
            return listReply(m, f[3], f[5]);
        if (len == 8 && f[2] == kSubReadIn)
            return readIn(m, f);
        return exceptionReply(m.address(), fn, kIllegalFunction);
    case kFnSearch:
        if (len != 8)
            return exceptionReply(m.address(), fn, kIllegalValue);
        if (f[2] != 0x0C)
            return exceptionReply(m.address(), fn, kIllegalAddress);
        if (f[4] != 0x01)
            return exceptionReply(m.address(), fn, kIllegalValue);
        extraDelay = m_faults.searchTime;
        return search(m, f);
    case kFnAddress:
        return addressReply(m);
    default:
        return exceptionReply(m.address(), fn, kIllegalFunction);
    }
}

std::optional<Reply> Simulator::respond(ByteView request, std::chrono::milliseconds t)
{
    const ByteView frame = soundFrame(request);
    if (frame.size() < 4)
        return std::nullopt; // a slave stays silent on a damaged frame
    Module* m = find(frame[0]);
    if (!m)
        return std::nullopt;
    const ByteView body = frame.first(frame.size() - 2);

    Reply reply;
    std::chrono::milliseconds extra{0};
    if (m_faults.exception != 0)
        reply.bytes = exceptionReply(m->address(), body[1], m_faults.exception);
    else
        reply.bytes = answer(*m, frame, t, extra);

    if (m_faults.noReply)
        return std::nullopt;
    if (m_faults.wrongAddress) {
        reply.bytes[0] = static_cast<std::uint8_t>(reply.bytes[0] + 1);
        reply.bytes = withCrc(ByteView(reply.bytes).first(reply.bytes.size() - 2));
    }
    if (m_faults.badCrc)
        reply.bytes.back() ^= 0xFF;
    const auto own = m_faults.delayOf.find(m->address());
    reply.delay = (own != m_faults.delayOf.end() ? own->second : m_faults.delay) + extra;
    return reply;
}

std::vector<Piece> Simulator::transmission(const Reply& reply, std::size_t requestBytes, int baud) const
{
    std::vector<Piece> pieces;
    if (reply.bytes.empty())
        return pieces;
    const auto perByte = byteTime(baud);
    std::chrono::microseconds t = reply.delay;
    if (m_faults.wireTime)
        t += perByte * static_cast<long long>(requestBytes);

    std::size_t chunk = reply.bytes.size();
    if (m_faults.trickleBytes > 0)
        chunk = static_cast<std::size_t>(m_faults.trickleBytes);
    else if (m_faults.wireTime) // a few ms of bytes at a time: the pace shows without a write per byte
        chunk = static_cast<std::size_t>(std::max<long long>(1, std::chrono::microseconds(4000) / perByte));

    for (std::size_t at = 0; at < reply.bytes.size(); at += chunk) {
        const std::size_t n = std::min(chunk, reply.bytes.size() - at);
        if (at > 0 && m_faults.trickleBytes > 0)
            t += m_faults.trickleGap;
        if (m_faults.wireTime)
            t += perByte * static_cast<long long>(n);
        const auto first = reply.bytes.begin() + static_cast<std::ptrdiff_t>(at);
        pieces.push_back(Piece{t, Bytes(first, first + static_cast<std::ptrdiff_t>(n))});
    }
    if (m_faults.strayBytes > 0) {
        Bytes noise = strayAfter(reply.bytes, m_faults.strayBytes);
        if (m_faults.strayGap.count() == 0) {
            // Right behind the reply, in the same burst: the master sees one run of bytes.
            Bytes& last = pieces.back().bytes;
            last.insert(last.end(), noise.begin(), noise.end());
        } else {
            t += m_faults.strayGap;
            if (m_faults.wireTime)
                t += perByte * static_cast<long long>(noise.size());
            pieces.push_back(Piece{t, std::move(noise)});
        }
    }
    return pieces;
}

} // namespace kv::sim
