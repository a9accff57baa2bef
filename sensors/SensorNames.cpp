#include "sensors/SensorNames.h"

#include "common/CsvRows.h"
#include "common/Gbk.h"
#include "common/NumText.h"
#include "common/Utf8.h"
#include "common/Utf8Bom.h"
#include "sensors/SnFormat.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kv
{

namespace
{

bool inTable(int channel, int position)
{
    return channel >= 1 && channel <= SensorNames::kMaxChannel && position >= 1 &&
           position <= SensorNames::kMaxPosition;
}

std::size_t slot(int channel, int position)
{
    return std::size_t((channel - 1) * SensorNames::kMaxPosition + (position - 1));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

enum class Column { Channel, Position, Name, Group, Serial };

std::optional<Column> columnOf(const std::string& field)
{
    const std::string f = lowerAscii(field);
    if (f == "channel" || field == "通道")
        return Column::Channel;
    if (f == "position" || field == "位置")
        return Column::Position;
    if (f == "name" || field == "名称")
        return Column::Name;
    if (f == "group" || field == "分组")
        return Column::Group;
    if (f == "serial" || field == "序列号")
        return Column::Serial;
    return std::nullopt;
}

// Where each column is in a row; the header's order, else channel, position, name.
struct Layout {
    std::vector<Column> columns{Column::Channel, Column::Position, Column::Name};
};

// A header when its first field names a column. Empty when it is no header;
// otherwise a row of known columns, each once, channel, position and name among them.
std::optional<Layout> headerOf(const std::vector<std::string>& f, std::string& error)
{
    if (f.empty() || !columnOf(f[0]))
        return std::nullopt;
    Layout l;
    l.columns.clear();
    for (const std::string& field : f) {
        const auto c = columnOf(field);
        if (!c) {
            error = "表头的“" + field + "”不是通道、位置、名称、分组或序列号";
            return l;
        }
        if (std::find(l.columns.begin(), l.columns.end(), *c) != l.columns.end()) {
            error = "表头的“" + field + "”出现了两次";
            return l;
        }
        l.columns.push_back(*c);
    }
    for (Column need : {Column::Channel, Column::Position, Column::Name})
        if (std::find(l.columns.begin(), l.columns.end(), need) == l.columns.end()) {
            error = "表头应有通道、位置和名称三列";
            return l;
        }
    return l;
}

void writeField(std::string& text, const std::string& value)
{
    if (value.find_first_of(",\"") == std::string::npos) {
        text += value;
        return;
    }
    text += '"';
    for (char c : value) {
        if (c == '"')
            text += '"';
        text += c;
    }
    text += '"';
}

// The line (from 1) that holds byte `at`.
int lineOf(std::string_view text, std::size_t at)
{
    int line = 1;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    }
    return line;
}

SensorNamesRead failed(std::string error, int line)
{
    SensorNamesRead r;
    r.error = std::move(error);
    r.errorLine = line;
    return r;
}

} // namespace

std::string SensorNames::name(int channel, int position) const
{
    if (!inTable(channel, position))
        return {};
    return m_names[slot(channel, position)];
}

std::string SensorNames::checkName(std::string_view name)
{
    name = trimmed(name);
    if (utf8End(name) != name.size())
        return "名称不是UTF-8文本";
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return "名称含有控制字符（如换行）";
    if (name.size() > kMaxNameBytes)
        return "名称长于" + std::to_string(kMaxNameBytes) + "字节";
    return {};
}

bool SensorNames::set(int channel, int position, std::string_view name)
{
    if (!inTable(channel, position) || !checkName(name).empty())
        return false;
    std::string& entry = m_names[slot(channel, position)];
    const std::string_view clean = trimmed(name);
    if (entry.empty() && !clean.empty())
        ++m_count;
    else if (!entry.empty() && clean.empty())
        --m_count;
    entry.assign(clean);
    return true;
}

std::string SensorNames::group(int channel, int position) const
{
    if (!inTable(channel, position))
        return {};
    return m_groups[slot(channel, position)];
}

bool SensorNames::setGroup(int channel, int position, std::string_view group)
{
    if (!inTable(channel, position) || !checkName(group).empty())
        return false;
    std::string& entry = m_groups[slot(channel, position)];
    const std::string_view clean = trimmed(group);
    if (entry.empty() && !clean.empty())
        ++m_grouped;
    else if (!entry.empty() && clean.empty())
        --m_grouped;
    entry.assign(clean);
    return true;
}

std::optional<SerialNumber> SensorNames::serial(int channel, int position) const
{
    if (!inTable(channel, position))
        return std::nullopt;
    return m_serials[slot(channel, position)];
}

bool SensorNames::setSerial(int channel, int position, std::optional<SerialNumber> serial)
{
    if (!inTable(channel, position))
        return false;
    auto& entry = m_serials[slot(channel, position)];
    if (!entry && serial)
        ++m_planned;
    else if (entry && !serial)
        --m_planned;
    entry = serial;
    return true;
}

std::vector<std::optional<SerialNumber>> SensorNames::serials(int channel, int count) const
{
    std::vector<std::optional<SerialNumber>> out;
    for (int p = 1; p <= count; ++p)
        out.push_back(serial(channel, p));
    return out;
}

void SensorNames::clear()
{
    std::fill(m_names.begin(), m_names.end(), std::string());
    std::fill(m_groups.begin(), m_groups.end(), std::string());
    std::fill(m_serials.begin(), m_serials.end(), std::nullopt);
    m_count = 0;
    m_grouped = 0;
    m_planned = 0;
}

std::vector<SensorNames::Entry> SensorNames::entries() const
{
    std::vector<Entry> out;
    out.reserve(m_count);
    for (int ch = 1; ch <= kMaxChannel; ++ch)
        for (int pos = 1; pos <= kMaxPosition; ++pos) {
            const std::size_t at = slot(ch, pos);
            if (!m_names[at].empty() || !m_groups[at].empty() || m_serials[at])
                out.push_back({ch, pos, m_names[at], m_groups[at], m_serials[at]});
        }
    return out;
}

std::size_t SensorNames::placesChangedBy(const SensorNames& other) const
{
    std::size_t n = 0;
    for (std::size_t at = 0; at < m_names.size(); ++at) {
        const bool held = !m_names[at].empty() || !m_groups[at].empty() || m_serials[at];
        n += held && (m_names[at] != other.m_names[at] || m_groups[at] != other.m_groups[at] ||
                      m_serials[at] != other.m_serials[at]);
    }
    return n;
}

std::string SensorNames::toCsv() const
{
    std::string text(kUtf8Bom);
    text += std::string("channel,position,") + (hasSerials() ? "serial," : "") +
            (hasGroups() ? "name,group\r\n" : "name\r\n");
    for (const Entry& e : entries()) {
        text += std::to_string(e.channel) + ',' + std::to_string(e.position) + ',';
        if (hasSerials())
            text += (e.serial ? snText(*e.serial) : std::string()) + ',';
        writeField(text, e.name);
        if (hasGroups()) {
            text += ',';
            writeField(text, e.group);
        }
        text += "\r\n";
    }
    return text;
}

std::optional<std::string> SensorNames::fileBytes(std::string& error) const
{
    const std::string text = toCsv();
    if (m_encoding == Encoding::Utf8)
        return text;
    if (auto gbk = utf8ToGbk(withoutUtf8Bom(text)))
        return gbk;
    for (const Entry& e : entries())
        for (const std::string* field : {&e.name, &e.group})
            if (!utf8ToGbk(*field)) {
                error = "“" + *field + "”含有GBK编码没有的字符，无法按原来的GBK编码保存";
                return std::nullopt;
            }
    error = "无法按GBK编码保存";
    return std::nullopt;
}

std::string sensorNamesFileName(int address)
{
    return "names-" + std::to_string(address) + ".csv";
}

SensorNamesRead readSensorNames(std::string_view text)
{
    if (text.size() > SensorNames::kMaxFileBytes)
        return failed("名称文件太大（超过" + std::to_string(SensorNames::kMaxFileBytes >> 20) + " MiB）", 0);
    text = withoutUtf8Bom(text);
    // Not UTF-8: what a spreadsheet writes on a Chinese Windows, GBK.
    std::string converted;
    SensorNames::Encoding encoding = SensorNames::Encoding::Utf8;
    if (const std::size_t bad = utf8End(text); bad != text.size()) {
        auto utf8 = gbkToUtf8(text);
        if (!utf8) {
            const int line = lineOf(text, bad);
            return failed(csvLineText(line) + "既不是UTF-8也不是GBK文本，请另存为UTF-8", line);
        }
        converted = std::move(*utf8);
        text = converted;
        encoding = SensorNames::Encoding::Gbk;
    }

    SensorNamesRead result;
    result.names.setEncoding(encoding);
    std::vector<int> seenOn(std::size_t(SensorNames::kMaxChannel * SensorNames::kMaxPosition), 0);
    bool first = true;
    Layout layout;
    CsvRows records(text);
    while (auto rec = records.next()) {
        auto& f = rec->fields;
        for (auto& field : f)
            field = std::string(trimmed(field));
        while (f.size() > layout.columns.size() && f.back().empty())
            f.pop_back();
        if (std::all_of(f.begin(), f.end(), [](const std::string& s) { return s.empty(); }))
            continue;
        const std::string at = csvLineText(rec->line);
        if (first) {
            first = false;
            std::string why;
            if (auto header = headerOf(f, why)) {
                if (!why.empty())
                    return failed(at + why, rec->line);
                layout = std::move(*header);
                continue;
            }
        }
        // Short rows of a header with a group column leave the group empty.
        if (f.size() > layout.columns.size() || f.size() < 3)
            return failed(at + (layout.columns.size() == 3
                                    ? std::string("应为“通道,位置,名称”三列")
                                    : "应为表头的" + std::to_string(layout.columns.size()) + "列"),
                          rec->line);
        std::string chText, posText, name, group, serialText;
        for (std::size_t i = 0; i < f.size(); ++i) {
            switch (layout.columns[i]) {
            case Column::Channel:
                chText = f[i];
                break;
            case Column::Position:
                posText = f[i];
                break;
            case Column::Name:
                name = f[i];
                break;
            case Column::Group:
                group = f[i];
                break;
            case Column::Serial:
                serialText = f[i];
                break;
            }
        }
        const auto channel = digitsNumber(chText, 1, SensorNames::kMaxChannel, 3);
        if (!channel)
            return failed(at + "通道“" + chText + "”不是1到10的整数", rec->line);
        const auto position = digitsNumber(posText, 1, SensorNames::kMaxPosition, 3);
        if (!position)
            return failed(at + "位置“" + posText + "”不是1到160的整数", rec->line);
        int& seen = seenOn[slot(*channel, *position)];
        if (seen != 0)
            return failed(at + "通道" + std::to_string(*channel) + "位置" + std::to_string(*position) +
                              "在第" + std::to_string(seen) + "行已出现",
                          rec->line);
        seen = rec->line;
        if (const std::string why = SensorNames::checkName(name); !why.empty())
            return failed(at + why, rec->line);
        if (const std::string why = SensorNames::checkName(group); !why.empty())
            return failed(at + "分组" + why.substr(std::string("名称").size()), rec->line);
        std::optional<SerialNumber> serial;
        if (!serialText.empty()) {
            serial = snBytes(serialText);
            if (!serial)
                return failed(at + "序列号“" + serialText + "”不是8个十六进制字节", rec->line);
        }
        (void)result.names.set(*channel, *position, name);
        (void)result.names.setGroup(*channel, *position, group);
        (void)result.names.setSerial(*channel, *position, serial);
    }
    if (!records.error().empty())
        return failed(records.error(), records.errorLine());
    return result;
}

} // namespace kv
