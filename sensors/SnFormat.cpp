#include "sensors/SnFormat.h"

#include "common/NumText.h"
#include "common/Utf8Bom.h"
#include "modbus/Crc.h"
#include "modbus/Hex.h"
#include "modbus/LineObserver.h"

#include <cmath>
#include <limits>
#include <utility>

namespace kv
{

namespace
{

constexpr const char* kFormatError = "输入的文件数据格式有误！请检查";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

std::uint8_t oneWireCrc8(ByteView bytes)
{
    std::uint8_t crc = 0;
    for (std::uint8_t b : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ b) & 1) != 0;
            crc = std::uint8_t(crc >> 1);
            if (mix)
                crc ^= 0x8C;
            b = std::uint8_t(b >> 1);
        }
    }
    return crc;
}

std::string snText(ByteView eightBytes)
{
    std::string text;
    for (std::uint8_t b : eightBytes) {
        if (!text.empty())
            text += ' ';
        text += FormatHex(b);
    }
    return text;
}

std::vector<std::string> splitBlanks(std::string_view line)
{
    std::vector<std::string> fields;
    if (line.empty())
        return fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = line.find(' ', start);
        if (blank == std::string_view::npos) {
            fields.emplace_back(line.substr(start));
            return fields;
        }
        fields.emplace_back(line.substr(start, blank - start));
        start = blank + 1;
    }
}

std::optional<SerialNumber> snBytes(std::string_view entry)
{
    const auto fields = splitBlanks(entry);
    if (fields.size() < 8)
        return std::nullopt;
    SerialNumber sn{};
    for (std::size_t j = 0; j < sn.size(); ++j) {
        const auto b = hexByte(fields[j]);
        if (!b)
            return std::nullopt;
        sn[j] = *b;
    }
    return sn;
}

std::optional<bool> judgeSnLine(std::string_view line)
{
    const auto f = splitBlanks(line);
    if (f.size() < 7)
        return std::nullopt;
    if (f[0] != "28" || f[5] != "00" || f[6] != "00")
        return false;
    return !(f[1] == "00" && f[2] == "00");
}

std::string snFileText(long long count, const std::vector<std::string>& entries)
{
    std::string text = decimal(count) + "\r\n";
    for (const auto& entry : entries)
        text += '"' + entry + "\"\r\n";
    return text;
}

SnFieldReader::SnFieldReader(std::string content) : m_text(std::move(content))
{
    m_pos = m_text.size() - withoutUtf8Bom(m_text).size();
}

std::optional<std::string> SnFieldReader::next()
{
    const std::size_t size = m_text.size();
    if (m_pos >= size)
        return std::nullopt;

    while (m_pos < size && isBlank(m_text[m_pos]))
        ++m_pos;

    std::string field;
    if (m_pos < size && m_text[m_pos] == '"') {
        // A quoted field may hold commas and line breaks; it ends only at the next quote.
        const std::size_t close = m_text.find('"', m_pos + 1);
        if (close == std::string::npos) {
            field = m_text.substr(m_pos + 1);
            m_pos = size;
            return field;
        }
        field = m_text.substr(m_pos + 1, close - m_pos - 1);
        m_pos = close + 1;
        while (m_pos < size && m_text[m_pos] != ',' && !isLineEnd(m_text[m_pos]))
            ++m_pos;
    } else {
        const std::size_t start = m_pos;
        while (m_pos < size && m_text[m_pos] != ',' && !isLineEnd(m_text[m_pos]))
            ++m_pos;
        std::size_t end = m_pos;
        while (end > start && isBlank(m_text[end - 1]))
            --end;
        field = m_text.substr(start, end - start);
    }

    // Step over the delimiter: a comma, or one line end of CR LF, LF or CR.
    if (m_pos < size) {
        if (m_text[m_pos] == '\r' && m_pos + 1 < size && m_text[m_pos + 1] == '\n')
            m_pos += 2;
        else
            ++m_pos;
    }
    return field;
}

std::optional<std::int16_t> SnFieldReader::nextCount()
{
    const auto field = next();
    if (!field)
        return std::nullopt;
    const auto value = parseNumber(*field);
    if (!value)
        return std::int16_t{0};
    if (std::fabs(*value) > 40000.0)
        return std::nullopt;
    const long long whole = roundHalfEven(*value);
    if (whole < std::numeric_limits<std::int16_t>::min() || whole > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<std::int16_t>(whole);
}

SnFile parseSnFile(std::string content, int maxCount)
{
    SnFile file;
    SnFieldReader reader(std::move(content));
    const auto count = reader.nextCount();
    if (!count || *count < 0 || *count > maxCount) {
        file.error = kFormatError;
        return file;
    }
    for (int k = 0; k < *count; ++k) {
        auto entry = reader.next();
        if (!entry || !judgeSnLine(*entry) || !snBytes(*entry)) {
            file.entries.clear();
            file.error = kFormatError;
            return file;
        }
        file.entries.push_back(std::move(*entry));
    }
    return file;
}

std::string snReplyFault(ByteView reply)
{
    // Address, function and one byte come first, the CRC last.
    if (reply.size() < 5)
        return verdictText(Verdict::Incomplete);
    if (!crcMatches(reply))
        return verdictText(Verdict::Crc);
    return {};
}

} // namespace kv
