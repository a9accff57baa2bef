#pragma once
// SIGINT and SIGTERM ask a run to stop: every wait (a reply, the quiet line
// after a failure, the pause between rounds) ends within a few milliseconds,
// what has been read is written out, and the program ends.
#include <chrono>

namespace kvlink
{
class SerialPort;
class StopSource;
} // namespace kvlink

namespace kvcli
{

// Needs the QCoreApplication to exist.
void installInterruptHandlers();
[[nodiscard]] bool interrupted();
// 128 + the signal that asked to stop (130 for SIGINT, 143 for SIGTERM), as a shell reports it.
[[nodiscard]] int interruptExitStatus();
// The interrupt as a stop for the link layer's waits; null before installInterruptHandlers().
[[nodiscard]] const kvlink::StopSource* interruptStop();

enum class WaitEnd { Time, Interrupt, PortLost };
// Sleeps in an event loop until `until`, an interrupt or the loss of the port.
[[nodiscard]] WaitEnd waitUntil(std::chrono::steady_clock::time_point until, kvlink::SerialPort& port);
// Sleeps until `until` or an interrupt (Time or Interrupt), with no port to watch.
[[nodiscard]] WaitEnd pauseUntil(std::chrono::steady_clock::time_point until);

} // namespace kvcli
