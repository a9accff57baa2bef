#include "acquisition/ReadingCsv.h"

#include "acquisition/Decode.h"
#include "common/Utf8Bom.h"
#include "modbus/Hex.h"
#include "modbus/LineObserver.h"

#include <charconv>

namespace kv
{

SensorValue sensorValue(std::uint16_t raw)
{
    const int decoded = decodeRaw(raw);
    if (decoded == kNotWired)
        return {SensorState::NotWired, decoded};
    if (decoded == kNotRecognised)
        return {SensorState::NotRecognised, decoded};
    return {SensorState::Value, decoded};
}

namespace
{

std::string rawHex(std::uint16_t raw)
{
    return FormatHex(static_cast<std::uint8_t>(raw >> 8)) + FormatHex(static_cast<std::uint8_t>(raw));
}

template <class T> std::optional<T> number(std::string_view s)
{
    T v{};
    if (s.empty())
        return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

std::optional<int> digits(std::string_view s, std::size_t at, std::size_t n)
{
    if (at + n > s.size())
        return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The verdicts an exchange can fail with.
constexpr Verdict kFailures[] = {Verdict::NoReply,  Verdict::Incomplete, Verdict::Crc,  Verdict::Address,
                                 Verdict::Function, Verdict::Exception,  Verdict::Shape};

std::string failureText(Verdict v)
{
    return v == Verdict::Exception ? std::string("异常") : verdictText(v);
}

// The window's recorder also marks a reading cut short by the port going away.
constexpr std::string_view kPortLostKey = "port_lost";
constexpr std::string_view kPortLostWord = "端口断开";

bool isFailureWord(std::string_view word)
{
    for (Verdict v : kFailures) {
        if (word == failureText(v))
            return true;
    }
    return word == kPortLostWord;
}

} // namespace

std::string readingCsvRows(const std::string& time, int address, int channel, int start,
                           const std::vector<std::uint16_t>& raw)
{
    std::string text;
    const std::string head = time + ',' + std::to_string(address) + ',' + std::to_string(channel) + ',';
    for (std::size_t k = 0; k < raw.size(); ++k) {
        text += head + std::to_string(start + static_cast<int>(k)) + ',' +
                temperatureText(decodeRaw(raw[k])) + ',' + rawHex(raw[k]) + '\n';
    }
    return text;
}

std::string failureWord(std::string_view status)
{
    for (Verdict v : kFailures) {
        if (status == verdictKey(v))
            return failureText(v);
    }
    if (status == kPortLostKey)
        return std::string(kPortLostWord);
    return std::string(status);
}

std::string failedCsvRows(const std::string& time, int address, int channel, int start, int count,
                          std::string_view status)
{
    std::string text;
    const std::string head = time + ',' + std::to_string(address) + ',' + std::to_string(channel) + ',';
    const std::string tail = ',' + failureWord(status) + ",\n";
    for (int k = 0; k < count; ++k)
        text += head + std::to_string(start + k) + tail;
    return text;
}

std::optional<std::chrono::system_clock::time_point> parseIsoTime(std::string_view s)
{
    // YYYY-MM-DDTHH:MM:SS[.fff](Z|+HH:MM|-HH:MM)
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' ||
        s[16] != ':')
        return std::nullopt;
    const auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    const auto h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
    // Years the clock's nanoseconds can hold with room (1678..2261 in full).
    if (!y || !mo || !d || !h || !mi || !se || *y < 1700 || *y > 2260 || *mo < 1 || *mo > 12 || *d < 1 ||
        *d > 31 || *h > 23 || *mi > 59 || *se > 60)
        return std::nullopt;
    std::size_t at = 19;
    long long ms = 0;
    if (at < s.size() && s[at] == '.') {
        ++at;
        int n = 0;
        long long frac = 0;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            if (n < 3) {
                frac = frac * 10 + (s[at] - '0');
                ++n;
            }
            ++at;
        }
        if (n == 0)
            return std::nullopt;
        while (n++ < 3)
            frac *= 10;
        ms = frac;
    }
    long long offsetMin = 0;
    if (at < s.size() && s[at] == 'Z') {
        ++at;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        const auto oh = digits(s, at + 1, 2), om = digits(s, at + 4, 2);
        if (!oh || !om || at + 3 >= s.size() || s[at + 3] != ':')
            return std::nullopt;
        offsetMin = (*oh * 60 + *om) * (s[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt; // a time without its offset names no instant
    }
    if (at != s.size())
        return std::nullopt;
    const long long secs = daysFromCivil(*y, *mo, *d) * 86400 + *h * 3600 + *mi * 60 + *se - offsetMin * 60;
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(secs * 1000 + ms));
}

void ReadingCsvStream::line(std::string_view line, CsvReadResult& result)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // A byte-order mark only at the file's start, however the file arrives in pieces.
    if (m_first)
        line = withoutUtf8Bom(line);
    if (m_first && line.starts_with("time,")) {
        m_first = false;
        m_header = true;
        return;
    }
    m_first = false;
    if (line.empty())
        return;
    std::vector<std::string_view> f;
    for (std::size_t p = 0;;) {
        const std::size_t comma = line.find(',', p);
        f.push_back(line.substr(p, comma == std::string_view::npos ? std::string_view::npos : comma - p));
        if (comma == std::string_view::npos || f.size() > 6)
            break;
        p = comma + 1;
    }
    if (f.size() != 6) {
        ++result.skipped;
        return;
    }
    CsvReadingRow row;
    const auto when = parseIsoTime(f[0]);
    const auto address = number<int>(f[1]);
    const auto channel = number<int>(f[2]);
    const auto position = number<int>(f[3]);
    // A channel without a reading: a known reason and no raw word.
    if (f[5].empty() && when && address && channel && position && isFailureWord(f[4])) {
        ++result.failed;
        result.failures.push_back({*when, *address, *channel, *position});
        return;
    }
    std::optional<unsigned> raw;
    if (f[5].size() == 4)
        if (unsigned v = 0; std::from_chars(f[5].data(), f[5].data() + 4, v, 16).ptr == f[5].data() + 4)
            raw = v;
    // The value must be the one its raw word gives: a line cut inside
    // the value or the raw word does not pass.
    if (!when || !address || !channel || !position || !raw ||
        temperatureText(decodeRaw(static_cast<std::uint16_t>(*raw))) != f[4]) {
        ++result.skipped;
        return;
    }
    row.time = std::string(f[0]);
    row.when = *when;
    row.address = *address;
    row.channel = *channel;
    row.position = *position;
    row.raw = static_cast<std::uint16_t>(*raw);
    row.value = sensorValue(row.raw);
    result.rows.push_back(std::move(row));
}

CsvReadResult ReadingCsvStream::feed(std::string_view text)
{
    CsvReadResult result;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        const std::string_view piece =
            text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (!m_overlong && m_partial.size() + piece.size() > kMaxLine) {
            // No row is that long: skip the line without keeping it.
            m_overlong = true;
            m_partial.clear();
        }
        if (nl == std::string_view::npos) {
            if (!m_overlong)
                m_partial.append(piece);
            break;
        }
        at = nl + 1;
        if (m_overlong) {
            m_overlong = false;
            m_first = false;
            ++result.skipped;
            continue;
        }
        if (m_partial.empty()) {
            line(piece, result);
        } else {
            m_partial.append(piece);
            const std::string whole = std::move(m_partial);
            m_partial.clear();
            line(whole, result);
        }
    }
    return result;
}

CsvReadResult ReadingCsvStream::finish()
{
    CsvReadResult result;
    // No line end: the writer was cut off in this line.
    if (!m_partial.empty() || m_overlong)
        ++result.skipped;
    m_partial.clear();
    m_overlong = false;
    return result;
}

CsvReadResult readReadingCsv(std::string_view text)
{
    ReadingCsvStream stream;
    CsvReadResult result = stream.feed(text);
    result.skipped += stream.finish().skipped;
    return result;
}

} // namespace kv
