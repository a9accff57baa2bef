#include "settings/SettingsFile.h"

#include "common/NumText.h"
#include "common/Utf8Bom.h"

#include <cmath>
#include <limits>

namespace kv
{

namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool fitsInt16(double v)
{
    return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max();
}

template <typename T> bool within(T v, T low, T high)
{
    return v >= low && v <= high;
}

} // namespace

std::optional<std::vector<std::string_view>> readSettingsTexts(std::string_view content, int count)
{
    content = withoutUtf8Bom(content);
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    const std::size_t size = content.size();
    for (int i = 0; i < count; ++i) {
        // Blanks and line breaks before a field are skipped, so a line per
        // field or an empty line between fields still reads.
        while (pos < size && (isBlank(content[pos]) || isLineEnd(content[pos])))
            ++pos;
        if (pos >= size)
            return std::nullopt;
        const std::size_t start = pos;
        while (pos < size && content[pos] != ',' && !isLineEnd(content[pos]) && !isBlank(content[pos]))
            ++pos;
        fields.push_back(content.substr(start, pos - start));
        if (i + 1 == count)
            break; // whatever follows the last field is not read
        while (pos < size && isBlank(content[pos]))
            ++pos;
        // Between two fields only a comma or a line break.
        if (pos < size && content[pos] == ',')
            ++pos;
        else if (pos < size && !isLineEnd(content[pos]))
            return std::nullopt;
    }
    return fields;
}

std::optional<std::vector<std::int16_t>> readSettingsFields(std::string_view content, int count)
{
    const auto texts = readSettingsTexts(content, count);
    if (!texts)
        return std::nullopt;
    std::vector<std::int16_t> fields;
    for (const std::string_view t : *texts) {
        const auto value = int16RoundEven(t);
        if (!value)
            return std::nullopt;
        fields.push_back(*value);
    }
    return fields;
}

namespace
{

std::optional<std::int16_t> storedPort(std::string_view text)
{
    const auto port = int16RoundEven(text);
    if (!port || *port < 1)
        return std::nullopt;
    return port;
}

std::optional<std::int32_t> storedRate(std::string_view text)
{
    const auto baud = roundEvenNumber(text);
    if (!baud || *baud < 1 || *baud > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*baud);
}

} // namespace

std::optional<CommSettings> parseCommSettings(std::string_view content)
{
    const auto f = readSettingsTexts(content, 2);
    if (!f)
        return std::nullopt;
    const auto port = storedPort((*f)[0]);
    const auto baud = storedRate((*f)[1]);
    if (!port || !baud)
        return std::nullopt;
    return CommSettings{*port, *baud};
}

std::optional<std::string> unusableStoredRate(std::string_view content)
{
    const auto f = readSettingsTexts(content, 2);
    if (!f || !storedPort((*f)[0]) || storedRate((*f)[1]))
        return std::nullopt;
    return std::string((*f)[1]);
}

std::optional<ModuleSettings> parseModuleSettings(std::string_view content)
{
    const auto f = readSettingsFields(content, 4);
    if (!f)
        return std::nullopt;
    const ModuleSettings s{(*f)[0], (*f)[1], (*f)[2], (*f)[3]};
    // Only what the window cannot lay out: more channels than its ten
    // groups, more sensors than a channel carries, or a negative sensor
    // count. Any address and a count of 0 work as stored.
    if (s.channels > 10 || !within<std::int16_t>(s.sensors, 0, 160))
        return std::nullopt;
    return s;
}

std::string commSettingsLine(const CommSettings& s)
{
    return decimal(s.port) + "," + decimal(s.baud) + "\r\n";
}

std::string moduleSettingsLine(const ModuleSettings& s)
{
    return decimal(s.address) + "," + decimal(s.channels) + "," + decimal(s.sensors) + "," +
           decimal(s.modules) + "\r\n";
}

ModuleSettingsResult checkModuleSettings(std::string_view address, std::string_view channels,
                                         std::string_view sensors, std::string_view modules)
{
    // The ranges are checked on the typed number, before any rounding: 160.9
    // is above 160 even though it would be stored as 160.
    const auto a = parseNumber(address);
    const auto c = parseNumber(channels);
    const auto s = parseNumber(sensors);
    const auto m = parseNumber(modules);

    ModuleSettingsResult result;
    if (!c || !within(*c, 1.0, 10.0))
        result.failed.push_back(ModuleCheck::ChannelCount);
    if (!a || !within(*a, 1.0, 250.0))
        result.failed.push_back(ModuleCheck::Address);
    if (!s || !within(*s, 1.0, 160.0))
        result.failed.push_back(ModuleCheck::SensorCount);
    if (!m || !fitsInt16(std::floor(*m)))
        result.failed.push_back(ModuleCheck::ModuleCount);
    if (!result.failed.empty())
        return result;

    const auto whole = [](double v) { return static_cast<std::int16_t>(std::floor(v)); };
    result.values = ModuleSettings{whole(*a), whole(*c), whole(*s), whole(*m)};
    return result;
}

} // namespace kv
