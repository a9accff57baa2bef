#include "sim/Options.h"

#include <charconv>
#include <sstream>

namespace kv::sim
{

namespace
{

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::optional<long long> integer(std::string_view s, long long lo, long long hi, int base = 10)
{
    s = trimmed(s);
    if (base == 16 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s.remove_prefix(2);
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || v < lo || v > hi)
        return std::nullopt;
    return v;
}

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    line = trimmed(line);
    while (!line.empty()) {
        const auto end = line.find_first_of(" \t");
        out.push_back(line.substr(0, end));
        if (end == std::string_view::npos)
            break;
        line = trimmed(line.substr(end));
    }
    return out;
}

// "BYTES:GAPMS"
bool parseTrickle(std::string_view text, Faults& f)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    const auto bytes = integer(text.substr(0, colon), 1, 100000);
    const auto gap = integer(text.substr(colon + 1), 0, 3600000);
    if (!bytes || !gap)
        return false;
    f.trickleBytes = static_cast<int>(*bytes);
    f.trickleGap = std::chrono::milliseconds(*gap);
    return true;
}

// "BYTES[:GAPMS]"
bool parseStray(std::string_view text, Faults& f)
{
    const auto colon = text.find(':');
    const auto bytes = integer(text.substr(0, colon), 1, 255);
    const auto gap = colon == std::string_view::npos ? std::optional<long long>(0)
                                                     : integer(text.substr(colon + 1), 0, 3600000);
    if (!bytes || !gap)
        return false;
    f.strayBytes = static_cast<int>(*bytes);
    f.strayGap = std::chrono::milliseconds(*gap);
    return true;
}

// "CH:POS=HEX"
std::optional<std::pair<Place, std::uint16_t>> parseRaw(std::string_view text)
{
    const auto eq = text.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    const auto places = parsePlaces(text.substr(0, eq));
    const auto raw = integer(text.substr(eq + 1), 0, 0xFFFF, 16);
    if (!places || places->size() != 1 || !raw)
        return std::nullopt;
    return std::pair{places->front(), static_cast<std::uint16_t>(*raw)};
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<bool> onOff(std::string_view w)
{
    if (w == "on" || w == "1")
        return true;
    if (w == "off" || w == "0")
        return false;
    return std::nullopt;
}

} // namespace

std::optional<std::vector<Place>> parsePlaces(std::string_view text)
{
    std::vector<Place> out;
    text = trimmed(text);
    if (text.empty())
        return std::nullopt;
    while (true) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const auto colon = item.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        const auto ch = integer(item.substr(0, colon), 0, 255);
        const auto pos = integer(item.substr(colon + 1), 0, 255);
        if (!ch || !pos)
            return std::nullopt;
        out.push_back(Place{static_cast<int>(*ch), static_cast<int>(*pos)});
        if (comma == std::string_view::npos)
            break;
        text = text.substr(comma + 1);
    }
    return out;
}

std::optional<std::pair<Place, SerialNumber>> parseSnEntry(std::string_view text)
{
    text = trimmed(text);
    const auto eq = text.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    const auto places = parsePlaces(text.substr(0, eq));
    if (!places || places->size() != 1)
        return std::nullopt;
    const Place place = places->front();
    if (place.channel < 1 || place.channel > kMaxChannels || place.position < 1 ||
        place.position > kMaxPositions)
        return std::nullopt;
    const std::string_view hex = text.substr(eq + 1);
    SerialNumber sn{};
    if (hex.size() != 2 * sn.size())
        return std::nullopt;
    for (std::size_t i = 0; i < sn.size(); ++i) {
        const int hi = hexDigit(hex[2 * i]);
        const int lo = hexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        sn[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return std::pair{place, sn};
}

std::string usageText()
{
    return R"(Usage: kv7200-sim [options]
Plays one or more KV7200 modules on a pseudo-terminal. The first line on
stdout is the device path to open; then it serves until SIGTERM or SIGINT.

Modules:
  --address N            a module at address N (1..255); repeat for several
                         modules on the line (default: one module at 1).
                         The wildcard 250 reaches the first module.
  --channels N           channels per module, 1..10 (default 4)
  --sensors N            sensors per channel, 0..160 (default 40)
  --seed N               seed of temperatures and serial numbers (default 1)
  --static               fixed temperatures: 15.00 + channel + position/100 C
  --encoded              fixed values that name their place: register =
                         1000 * address + 100 * channel + position
  --not-wired CH:POS[,..]       positions that read BAD2 (not wired)
  --not-recognised CH:POS[,..]  positions that read B492 (not recognised)
  --raw CH:POS=HEX       a fixed register value at one position (repeatable)
  --sn CH:POS=HEX        a serial-number table entry, 16 hex digits, stored as
                         given (repeatable): 1:5=28FF4A1B0200007C
Faults and timing:
  --delay MS             wait before each reply
  --delay-of ADDR:MS     module ADDR's own wait before its replies
  --trickle BYTES:GAPMS  send replies in pieces of BYTES with GAPMS between
  --stray BYTES[:GAPMS]  BYTES (1..255) of noise after every reply, GAPMS
                         after its last byte (default 0: in the same burst)
  --bad-crc              corrupt the CRC of every reply
  --wrong-address        replies carry the module's address + 1
  --no-reply             the module acts, but no reply is sent
  --exception CODE       answer every request with Modbus exception CODE
  --wire-time            emulate transmission time (10 bits per byte at the
                         baud rate the port was set to) of request and reply
  --search-time MS       duration of the module's own search (default 500)
  --write-fail           serial-number writes are refused
  --readin-unrecognised  read-in returns a number not starting with 28
Network (on 127.0.0.1 only; the first line is then the address to give the tool):
  --tcp PORT             serve RTU frames over TCP on PORT, as a serial device
                         server does (0: a free port); prints tcp://127.0.0.1:PORT
  --modbus-tcp PORT      serve Modbus TCP on PORT, as a gateway does (0: a free
                         port); prints modbus-tcp://127.0.0.1:PORT
  --baud N               the emulated line's rate behind the network, for
                         --wire-time (default 9600)
                         A new connection takes the place of the one served.
Other:
  --link PATH            also make PATH a symlink to the device (removed on exit)
  --verbose              log requests and replies as hex to stderr
  --help                 this text

)" + controlHelp();
}

std::string controlHelp()
{
    return R"(Commands on stdin, one per line, each answered by a line "ok" or
"error: ..." on stdout; closing stdin does not stop the simulator:
  delay MS [ADDR] | search-time MS | trickle BYTES:GAPMS | trickle off
  stray BYTES[:GAPMS] | stray off
  exception CODE (0: off)
  bad-crc | wrong-address | no-reply | wire-time | write-fail |
  readin-unrecognised  on|off
  not-wired CH:POS[,..] [on|off] | not-recognised CH:POS[,..] [on|off]
  raw CH:POS=HEX | sn CH:POS=HEX (16 hex digits: a table entry as given)
  unplug    close the device: the tool sees its port vanish
  quit      exit as on SIGTERM
)";
}

ParsedOptions parseOptions(const std::vector<std::string>& args)
{
    Options o;
    ModuleSetup common;
    std::vector<int> addresses;

    auto fail = [](std::string msg) { return ParsedOptions{std::nullopt, std::move(msg)}; };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        auto number = [&](long long lo, long long hi) -> std::optional<long long> {
            const auto v = value();
            return v ? integer(*v, lo, hi) : std::nullopt;
        };
        auto bad = [&] { return fail("bad or missing value for " + name); };

        if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--address") {
            const auto v = number(1, 255);
            if (!v)
                return bad();
            addresses.push_back(static_cast<int>(*v));
        } else if (name == "--channels") {
            const auto v = number(1, kMaxChannels);
            if (!v)
                return bad();
            common.channels = static_cast<int>(*v);
        } else if (name == "--sensors") {
            const auto v = number(0, kMaxPositions);
            if (!v)
                return bad();
            common.sensors = static_cast<int>(*v);
        } else if (name == "--seed") {
            const auto v = number(0, 0xFFFFFFFFLL);
            if (!v)
                return bad();
            common.seed = static_cast<std::uint32_t>(*v);
        } else if (name == "--static") {
            common.fixedValues = true;
        } else if (name == "--encoded") {
            common.encodedValues = true;
        } else if (name == "--delay-of") {
            const auto v = value();
            const auto colon = v ? v->find(':') : std::string::npos;
            const auto a = colon != std::string::npos ? integer(v->substr(0, colon), 1, 255) : std::nullopt;
            const auto ms =
                colon != std::string::npos ? integer(v->substr(colon + 1), 0, 3600000) : std::nullopt;
            if (!a || !ms)
                return bad();
            o.faults.delayOf[std::uint8_t(*a)] = std::chrono::milliseconds(*ms);
        } else if (name == "--not-wired" || name == "--not-recognised" || name == "--not-recognized") {
            const auto v = value();
            const auto places = v ? parsePlaces(*v) : std::nullopt;
            if (!places)
                return bad();
            auto& list = name == "--not-wired" ? common.notWired : common.notRecognised;
            list.insert(list.end(), places->begin(), places->end());
        } else if (name == "--raw") {
            const auto v = value();
            const auto raw = v ? parseRaw(*v) : std::nullopt;
            if (!raw)
                return bad();
            common.raw[raw->first] = raw->second;
        } else if (name == "--sn") {
            const auto v = value();
            const auto entry = v ? parseSnEntry(*v) : std::nullopt;
            if (!entry)
                return bad();
            common.sn[entry->first] = entry->second;
        } else if (name == "--delay") {
            const auto v = number(0, 3600000);
            if (!v)
                return bad();
            o.faults.delay = std::chrono::milliseconds(*v);
        } else if (name == "--search-time") {
            const auto v = number(0, 3600000);
            if (!v)
                return bad();
            o.faults.searchTime = std::chrono::milliseconds(*v);
        } else if (name == "--trickle") {
            const auto v = value();
            if (!v || !parseTrickle(*v, o.faults))
                return bad();
        } else if (name == "--stray") {
            const auto v = value();
            if (!v || !parseStray(*v, o.faults))
                return bad();
        } else if (name == "--exception") {
            const auto v = number(1, 255);
            if (!v)
                return bad();
            o.faults.exception = static_cast<std::uint8_t>(*v);
        } else if (name == "--bad-crc") {
            o.faults.badCrc = true;
        } else if (name == "--wrong-address") {
            o.faults.wrongAddress = true;
        } else if (name == "--no-reply") {
            o.faults.noReply = true;
        } else if (name == "--wire-time") {
            o.faults.wireTime = true;
        } else if (name == "--write-fail") {
            o.faults.writeFail = true;
        } else if (name == "--readin-unrecognised" || name == "--readin-unrecognized") {
            o.faults.readInUnrecognised = true;
        } else if (name == "--link") {
            const auto v = value();
            if (!v || v->empty())
                return bad();
            o.link = *v;
        } else if (name == "--tcp" || name == "--modbus-tcp") {
            const auto v = number(0, 65535);
            if (!v)
                return bad();
            o.serve = name == "--tcp" ? Options::Serve::Tcp : Options::Serve::ModbusTcp;
            o.tcpPort = static_cast<int>(*v);
        } else if (name == "--baud") {
            const auto v = number(50, 4000000);
            if (!v)
                return bad();
            o.baud = static_cast<int>(*v);
        } else if (name == "--verbose" || name == "-v") {
            o.verbose = true;
        } else {
            return fail("unknown option " + args[i]);
        }
    }

    if (o.serve != Options::Serve::Pty && !o.link.empty())
        return fail("--link is for the pseudo-terminal, not with --tcp or --modbus-tcp");
    if (addresses.empty())
        addresses.push_back(1);
    for (std::size_t k = 0; k < addresses.size(); ++k) {
        ModuleSetup s = common;
        s.address = static_cast<std::uint8_t>(addresses[k]);
        s.seed = common.seed + static_cast<std::uint32_t>(k); // each module its own values
        o.modules.push_back(s);
    }
    return ParsedOptions{o, {}};
}

ControlResult control(Simulator& sim, std::string_view line)
{
    const auto w = words(line);
    if (w.empty() || w[0].starts_with('#'))
        return ControlResult{true, {}, ControlAction::None};

    Faults& f = sim.faults();
    const std::string_view cmd = w[0];
    auto ok = [] { return ControlResult{true, "ok", ControlAction::None}; };
    auto error = [&](std::string_view why) {
        return ControlResult{false, "error: " + std::string(why) + ": " + std::string(trimmed(line)),
                             ControlAction::None};
    };

    if (cmd == "unplug" && w.size() == 1)
        return ControlResult{true, "ok", ControlAction::Unplug};
    if (cmd == "quit" && w.size() == 1)
        return ControlResult{true, "ok", ControlAction::Quit};

    if (cmd == "delay" && w.size() == 3) {
        const auto v = integer(w[1], 0, 3600000);
        const auto a = integer(w[2], 1, 255);
        if (!v || !a)
            return error("expected milliseconds and an address");
        f.delayOf[std::uint8_t(*a)] = std::chrono::milliseconds(*v);
        return ok();
    }
    if (cmd == "delay" || cmd == "search-time") {
        const auto v = w.size() == 2 ? integer(w[1], 0, 3600000) : std::nullopt;
        if (!v)
            return error("expected milliseconds");
        (cmd == "delay" ? f.delay : f.searchTime) = std::chrono::milliseconds(*v);
        return ok();
    }
    if (cmd == "trickle") {
        if (w.size() == 2 && w[1] == "off") {
            f.trickleBytes = 0;
            f.trickleGap = {};
            return ok();
        }
        if (w.size() != 2 || !parseTrickle(w[1], f))
            return error("expected BYTES:GAPMS or off");
        return ok();
    }
    if (cmd == "stray") {
        if (w.size() == 2 && w[1] == "off") {
            f.strayBytes = 0;
            f.strayGap = {};
            return ok();
        }
        if (w.size() != 2 || !parseStray(w[1], f))
            return error("expected BYTES[:GAPMS] or off");
        return ok();
    }
    if (cmd == "exception") {
        const auto v = w.size() == 2 ? integer(w[1], 0, 255) : std::nullopt;
        if (!v)
            return error("expected a code 0..255");
        f.exception = static_cast<std::uint8_t>(*v);
        return ok();
    }
    if (cmd == "raw") {
        const auto raw = w.size() == 2 ? parseRaw(w[1]) : std::nullopt;
        if (!raw)
            return error("expected CH:POS=HEX");
        for (Module& m : sim.modules())
            m.setRaw(raw->first, raw->second);
        return ok();
    }
    if (cmd == "sn") {
        const auto entry = w.size() == 2 ? parseSnEntry(w[1]) : std::nullopt;
        if (!entry)
            return error("expected CH:POS=HEX with channel 1..10, position 1..160 and 16 hex digits");
        for (Module& m : sim.modules())
            m.store(entry->first, entry->second);
        return ok();
    }
    if (cmd == "not-wired" || cmd == "not-recognised" || cmd == "not-recognized") {
        const auto places = w.size() >= 2 ? parsePlaces(w[1]) : std::nullopt;
        const auto on = w.size() == 3 ? onOff(w[2]) : std::optional<bool>(true);
        if (!places || !on || w.size() > 3)
            return error("expected CH:POS[,..] [on|off]");
        for (Module& m : sim.modules()) {
            for (const Place& p : *places) {
                if (cmd == "not-wired")
                    m.setNotWired(p, *on);
                else
                    m.setNotRecognised(p, *on);
            }
        }
        return ok();
    }

    bool* flag = nullptr;
    if (cmd == "bad-crc")
        flag = &f.badCrc;
    else if (cmd == "wrong-address")
        flag = &f.wrongAddress;
    else if (cmd == "no-reply")
        flag = &f.noReply;
    else if (cmd == "wire-time")
        flag = &f.wireTime;
    else if (cmd == "write-fail")
        flag = &f.writeFail;
    else if (cmd == "readin-unrecognised" || cmd == "readin-unrecognized")
        flag = &f.readInUnrecognised;
    if (!flag)
        return error("unknown command");
    const auto on = w.size() == 2 ? onOff(w[1]) : std::nullopt;
    if (!on)
        return error("expected on or off");
    *flag = *on;
    return ok();
}

} // namespace kv::sim
