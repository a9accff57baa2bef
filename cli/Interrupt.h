#pragma once
// SIGINT and SIGTERM ask a run to stop: the request on the line is finished,
// what has been read is written out, and the program ends normally.
#include <chrono>

namespace kvlink {
class SerialPort;
}

namespace kvcli {

// Needs the QCoreApplication to exist.
void installInterruptHandlers();
[[nodiscard]] bool interrupted();

enum class WaitEnd { Time, Interrupt, PortLost };
// Sleeps in an event loop until `until`, an interrupt or the loss of the port.
[[nodiscard]] WaitEnd waitUntil(std::chrono::steady_clock::time_point until, kvlink::SerialPort& port);

} // namespace kvcli
