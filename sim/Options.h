#pragma once
// The simulator's command line and the line commands it takes on stdin while
// it runs. Pure, so both can be tested without a process.
#include "sim/Simulator.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::sim
{

struct Options {
    std::vector<ModuleSetup> modules; // one per --address, in order
    Faults faults;
    std::string link;
    // Serve on 127.0.0.1 instead of a pseudo-terminal: RTU frames as they are
    // (a serial device server), or Modbus TCP (a gateway). Port 0: a free one.
    enum class Serve { Pty, Tcp, ModbusTcp };
    Serve serve = Serve::Pty;
    int tcpPort = 0;
    int baud = 9600; // the emulated line's rate on a network path (--wire-time)
    bool verbose = false;
    bool help = false;
};

struct ParsedOptions {
    std::optional<Options> options;
    std::string error; // set when options is empty
};

// The arguments after the program name.
[[nodiscard]] ParsedOptions parseOptions(const std::vector<std::string>& args);
[[nodiscard]] std::string usageText();

// "CH:POS[,CH:POS..]"; nothing when any item is malformed or out of 0..255.
[[nodiscard]] std::optional<std::vector<Place>> parsePlaces(std::string_view text);

// "CH:POS=HEX": a table place (channel 1..10, position 1..160) and its eight
// bytes as 16 hexadecimal digits; nothing when malformed.
[[nodiscard]] std::optional<std::pair<Place, SerialNumber>> parseSnEntry(std::string_view text);

enum class ControlAction { None, Unplug, Quit };

struct ControlResult {
    bool ok = true;
    std::string message; // "ok", or what was wrong with the line
    ControlAction action = ControlAction::None;
};

// One line of the stdin control: changes the faults or the modules at once.
// Nothing to do for an empty line or a comment (message empty).
[[nodiscard]] ControlResult control(Simulator& sim, std::string_view line);
[[nodiscard]] std::string controlHelp();

} // namespace kv::sim
