#pragma once
// The modules on one line, the faults injected into their replies, and how a
// reply is put on the wire. Pure C++: the serve loop in main.cpp only moves
// bytes and keeps time.
#include "modbus/Bytes.h"
#include "sim/Module.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kv::sim
{

// Faults and timings, shared by all modules on the line; the stdin control changes them at run time.
struct Faults {
    std::chrono::milliseconds delay{0};        // before every reply
    std::chrono::milliseconds searchTime{500}; // the module's own search, before the search reply
    int trickleBytes = 0;                      // reply in pieces of this many bytes (0: at once)
    std::chrono::milliseconds trickleGap{0};   // pause between the pieces
    bool wireTime = false;                     // request and reply take bytes * 10 / baud on the line
    bool badCrc = false;                       // reply CRC corrupted
    bool wrongAddress = false;                 // reply carries the module's address + 1
    bool noReply = false;                      // the module acts but its reply is lost
    std::uint8_t exception = 0;                // answer every request with this exception (0: off)
    bool writeFail = false;                    // serial-number writes are refused
    bool readInUnrecognised = false;           // read-in finds no recognisable sensor
    int strayBytes = 0;                        // bytes of noise after every reply (0: off)
    std::chrono::milliseconds strayGap{0};     // from the reply's last byte to the noise
    std::map<std::uint8_t, std::chrono::milliseconds> delayOf; // one module's own delay, instead of `delay`
};

struct Reply {
    Bytes bytes;
    std::chrono::milliseconds delay{0}; // from the end of the request to the first byte
};

// A piece of a reply and when it is written, counted from the end of the request.
struct Piece {
    std::chrono::microseconds at{0};
    Bytes bytes;
};

// Modbus exception codes the modules use themselves.
inline constexpr std::uint8_t kIllegalFunction = 0x01;
inline constexpr std::uint8_t kIllegalAddress = 0x02;
inline constexpr std::uint8_t kIllegalValue = 0x03;

class Simulator
{
  public:
    // At least one module; a module whose address repeats an earlier one never answers.
    explicit Simulator(const std::vector<ModuleSetup>& modules);

    [[nodiscard]] Faults& faults() { return m_faults; }
    [[nodiscard]] const Faults& faults() const { return m_faults; }
    [[nodiscard]] std::vector<Module>& modules() { return m_modules; }
    [[nodiscard]] const std::vector<Module>& modules() const { return m_modules; }

    // The module that answers a request to this address: the one with that
    // address, or for the wildcard 250 the first module; none otherwise.
    [[nodiscard]] Module* find(std::uint8_t address);

    // The reply to one complete request at time t since start, or nothing
    // (wrong CRC, nobody at that address, reply lost). The request may carry
    // a trailing byte 00 after its CRC (the search does).
    [[nodiscard]] std::optional<Reply> respond(ByteView request, std::chrono::milliseconds t);

    // When each piece of a reply goes out, given the request's length on the
    // wire and the line's baud rate (0 if unknown: 9600). With stray bytes on,
    // the last piece is the noise after the reply.
    [[nodiscard]] std::vector<Piece> transmission(const Reply& reply, std::size_t requestBytes,
                                                  int baud) const;

    // Duration of one byte on the line (start, 8 data, stop bit).
    [[nodiscard]] static std::chrono::microseconds byteTime(int baud);

    // Reply builders for one module, without faults (public for the tests).
    [[nodiscard]] static Bytes readingReply(const Module& m, std::uint8_t function, int firstRegister,
                                            int count, std::chrono::milliseconds t);
    [[nodiscard]] static Bytes listReply(const Module& m, int channel, int count);
    [[nodiscard]] static Bytes exceptionReply(std::uint8_t address, std::uint8_t function, std::uint8_t code);
    [[nodiscard]] static Bytes addressReply(const Module& m);
    // The noise after a reply: its own head again, so it looks like the start
    // of another reply from the same module.
    [[nodiscard]] static Bytes strayAfter(ByteView reply, int count);

  private:
    [[nodiscard]] Bytes answer(Module& m, ByteView frame, std::chrono::milliseconds t,
                               std::chrono::milliseconds& extraDelay);
    [[nodiscard]] Bytes writeSn(Module& m, ByteView frame);
    [[nodiscard]] Bytes readIn(Module& m, ByteView frame);
    [[nodiscard]] Bytes search(Module& m, ByteView frame);

    std::vector<Module> m_modules;
    Faults m_faults;
};

} // namespace kv::sim
