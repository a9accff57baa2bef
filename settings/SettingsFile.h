#pragma once
// The two one-line settings files: comm.set (port, baud) and ModSet.set
// (address, channels, sensors per channel, modules).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv
{

struct CommSettings {
    std::int16_t port = 4;
    // 32 bits: the fast rates (38400, 57600, 115200) do not fit 16.
    std::int32_t baud = 9600;
    friend bool operator==(const CommSettings&, const CommSettings&) = default;
};

struct ModuleSettings {
    std::int16_t address = 1;
    std::int16_t channels = 1;
    std::int16_t sensors = 40;
    std::int16_t modules = 1;
    friend bool operator==(const ModuleSettings&, const ModuleSettings&) = default;
};

// Reads `count` signed 16-bit fields. Fields are separated by commas or line
// breaks, blanks around a field are skipped, text after the last field is
// ignored. Nothing when a field is missing, not a number or outside 16 bits.
[[nodiscard]] std::optional<std::vector<std::int16_t>> readSettingsFields(std::string_view content,
                                                                          int count);

// The field texts as readSettingsFields finds them, blanks taken off.
[[nodiscard]] std::optional<std::vector<std::string_view>> readSettingsTexts(std::string_view content,
                                                                             int count);

// Nothing when the file is unusable: the tool then starts with the window's
// presets for that file. Ranges: port 1..32767 (16 bits), baud 1..2^31-1;
// channels up to 10, sensors 0..160 (any 16-bit address and module count).
[[nodiscard]] std::optional<CommSettings> parseCommSettings(std::string_view content);
[[nodiscard]] std::optional<ModuleSettings> parseModuleSettings(std::string_view content);
// The rate field's text when comm.set holds a usable port but a rate that is
// not (0, negative, not a number, beyond 32 bits); nothing otherwise.
[[nodiscard]] std::optional<std::string> unusableStoredRate(std::string_view content);

// The exact lines written: "4,9600\r\n" and "1,1,40,1\r\n".
[[nodiscard]] std::string commSettingsLine(const CommSettings& s);
[[nodiscard]] std::string moduleSettingsLine(const ModuleSettings& s);

// The checks of saving the module settings, in their order. Each failed
// check is listed (in order) and the values are set only when all pass.
enum class ModuleCheck { ChannelCount, Address, SensorCount, ModuleCount };
struct ModuleSettingsResult {
    std::vector<ModuleCheck> failed;
    std::optional<ModuleSettings> values;
};
// Texts of txtDoADDress, txtChnnelNum, txtMaxofSensor, txtModuleNum. A text
// that is not a number fails its own check; the module count (no range of its
// own) fails when it is not a number or its whole part does not fit 16 bits.
[[nodiscard]] ModuleSettingsResult checkModuleSettings(std::string_view address, std::string_view channels,
                                                       std::string_view sensors, std::string_view modules);

} // namespace kv
