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

// As std::from_chars of an int over the whole text (a '-' allowed, no '+' nor blanks), without its
// call: a recording has millions of these.
std::optional<int> intOf(std::string_view s)
{
    std::size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative)
        i = 1;
    if (i >= s.size())
        return std::nullopt;
    long long v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > 2147483648LL)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL)
        return std::nullopt;
    return int(v);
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

namespace
{

// Whether `text` is the value column written for `decoded` (temperatureText), without building it.
bool isValueText(int decoded, std::string_view text)
{
    if (decoded == kNotWired)
        return text == "未接线";
    if (decoded == kNotRecognised)
        return text == "未识别";
    char buf[16];
    char* end = buf + sizeof buf;
    char* p = end;
    unsigned long long magnitude = decoded < 0 ? 0ULL - static_cast<unsigned long long>(decoded)
                                               : static_cast<unsigned long long>(decoded);
    *--p = char('0' + magnitude % 10);
    *--p = char('0' + magnitude / 10 % 10);
    *--p = '.';
    magnitude /= 100;
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (decoded < 0)
        *--p = '-';
    return text == std::string_view(p, std::size_t(end - p));
}

// Collects the rows into a CsvReadResult.
class ResultSink final : public CsvRowSink
{
  public:
    CsvReadResult result;
    void reading(const CsvRowView& v) override
    {
        CsvReadingRow row;
        row.time = std::string(v.time);
        row.when = v.when;
        row.address = v.address;
        row.channel = v.channel;
        row.position = v.position;
        row.raw = v.raw;
        row.value = sensorValue(v.raw);
        result.rows.push_back(std::move(row));
    }
    void failure(const CsvFailedRow& row) override
    {
        ++result.failed;
        result.failures.push_back(row);
    }
    void skipped() override { ++result.skipped; }
};

} // namespace

void ReadingCsvStream::line(std::string_view line, CsvRowSink& sink)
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
    std::string_view f[6];
    std::size_t fields = 0;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < line.size() && fields < 7; ++i) {
        if (line[i] != ',')
            continue;
        if (fields < 6)
            f[fields] = line.substr(begin, i - begin);
        ++fields;
        begin = i + 1;
    }
    if (fields < 6)
        f[fields] = line.substr(begin);
    ++fields;
    if (fields != 6) {
        sink.skipped();
        return;
    }
    std::optional<std::chrono::system_clock::time_point> when;
    if (!m_timeText.empty() && f[0] == m_timeText) {
        when = m_time;
    } else if ((when = parseIsoTime(f[0]))) {
        m_timeText.assign(f[0]);
        m_time = *when;
    }
    const auto address = intOf(f[1]);
    const auto channel = intOf(f[2]);
    const auto position = intOf(f[3]);
    // A channel without a reading: a known reason and no raw word.
    if (f[5].empty() && when && address && channel && position && isFailureWord(f[4])) {
        sink.failure({*when, *address, *channel, *position});
        return;
    }
    std::optional<unsigned> raw;
    if (f[5].size() == 4)
        if (unsigned v = 0; std::from_chars(f[5].data(), f[5].data() + 4, v, 16).ptr == f[5].data() + 4)
            raw = v;
    // The value must be the one its raw word gives: a line cut inside
    // the value or the raw word does not pass.
    if (!when || !address || !channel || !position || !raw ||
        !isValueText(decodeRaw(static_cast<std::uint16_t>(*raw)), f[4])) {
        sink.skipped();
        return;
    }
    sink.reading({f[0], *when, *address, *channel, *position, static_cast<std::uint16_t>(*raw)});
}

void ReadingCsvStream::feed(std::string_view text, CsvRowSink& sink)
{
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
            sink.skipped();
            continue;
        }
        if (m_partial.empty()) {
            line(piece, sink);
        } else {
            m_partial.append(piece);
            const std::string whole = std::move(m_partial);
            m_partial.clear();
            line(whole, sink);
        }
    }
}

void ReadingCsvStream::finish(CsvRowSink& sink)
{
    // No line end: the writer was cut off in this line.
    if (!m_partial.empty() || m_overlong)
        sink.skipped();
    m_partial.clear();
    m_overlong = false;
}

CsvReadResult ReadingCsvStream::feed(std::string_view text)
{
    ResultSink sink;
    feed(text, sink);
    return std::move(sink.result);
}

CsvReadResult ReadingCsvStream::finish()
{
    ResultSink sink;
    finish(sink);
    return std::move(sink.result);
}

CsvReadResult readReadingCsv(std::string_view text)
{
    ReadingCsvStream stream;
    CsvReadResult result = stream.feed(text);
    result.skipped += stream.finish().skipped;
    return result;
}

} // namespace kv
