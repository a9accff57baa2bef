#pragma once
// Splits the byte stream the master sends into requests. A request is known
// by its function code and length (8 bytes; 15 for the serial-number write;
// write-multiple by its byte count) and must carry a right CRC. Bytes that
// do not form one are skipped one at a time until a sound frame lines up, and
// whatever is left when the line falls silent is dropped: that is how a
// slave finds the start of the next frame after noise.
#include "modbus/Bytes.h"

#include <chrono>
#include <vector>

namespace kv::sim
{

class Framer
{
  public:
    // Takes the bytes just received; returns the requests they complete.
    [[nodiscard]] std::vector<Bytes> feed(ByteView bytes);
    // The line has been silent for silenceGap(): a frame of a function whose
    // length is not known ends here if its CRC is right; anything else that
    // is still waiting is dropped.
    [[nodiscard]] std::vector<Bytes> silence();

    // Bytes waiting for the rest of their frame (or for silence).
    [[nodiscard]] bool waiting() const { return !m_buf.empty(); }
    // Bytes thrown away so far (noise, damaged frames, the 00 after a search).
    [[nodiscard]] std::size_t discarded() const { return m_discarded; }

    // 3.5 characters at the baud rate, but never below 20 ms: a pseudo-terminal
    // may hand over a frame in parts, and splitting a request would lose it.
    [[nodiscard]] static std::chrono::microseconds silenceGap(int baud);

    // Length of the frame that starts the bytes: 0 when more bytes are
    // needed to tell, -1 for a function of no known length.
    [[nodiscard]] static int expectedLength(ByteView bytes);

  private:
    [[nodiscard]] std::vector<Bytes> extract(bool silent);
    void drop(std::size_t n);

    Bytes m_buf;
    bool m_afterSearch = false; // the search request is followed by one byte 00 on the wire
    std::size_t m_discarded = 0;
};

} // namespace kv::sim
