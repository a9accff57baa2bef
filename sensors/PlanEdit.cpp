#include "sensors/PlanEdit.h"

#include "common/NumText.h"
#include "sensors/SnFormat.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

namespace kv
{

namespace
{

std::string placeText(PlanPlace p)
{
    return "通道" + std::to_string(p.channel) + "位置" + std::to_string(p.position);
}

// A decimal as typed in a pattern, in thousandths: "-0.5" is -500. At most three decimals.
struct Decimal {
    long long milli = 0;
    int decimals = 0;
};

std::optional<Decimal> parseDecimal(std::string_view s)
{
    s = blankTrimmed(s);
    Decimal d;
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    long long whole = 0;
    int digits = 0;
    while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
        whole = whole * 10 + (s.front() - '0');
        s.remove_prefix(1);
        if (++digits > 9)
            return std::nullopt;
    }
    long long frac = 0;
    if (!s.empty() && s.front() == '.') {
        s.remove_prefix(1);
        while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
            if (++d.decimals > 3)
                return std::nullopt;
            frac = frac * 10 + (s.front() - '0');
            s.remove_prefix(1);
        }
        if (d.decimals == 0)
            return std::nullopt;
    }
    if (digits == 0 || !s.empty())
        return std::nullopt;
    for (int i = d.decimals; i < 3; ++i)
        frac *= 10;
    d.milli = (whole * 1000 + frac) * (negative ? -1 : 1);
    return d;
}

// Thousandths as the shortest decimal: 1500 is "1.5", 2000 is "2".
std::string decimalText(long long milli)
{
    const bool negative = milli < 0;
    const unsigned long long a =
        negative ? 0ULL - static_cast<unsigned long long>(milli) : static_cast<unsigned long long>(milli);
    std::string text = (negative ? "-" : "") + std::to_string(a / 1000);
    std::string frac = std::to_string(1000 + a % 1000).substr(1);
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    if (!frac.empty())
        text += '.' + frac;
    return text;
}

// One piece of a pattern: text as it is, or a number per place.
struct Piece {
    enum class Kind { Text, Count, Position, Channel } kind = Kind::Text;
    std::string text;
    long long start = 1000, step = 1000; // thousandths, for Count
};

const char* const kPatternHelp =
    "可用 {n}（从1起依次计数）、{n=起始}、{n=起始,步长}、{p}（位置）、{c}（通道）";

std::optional<std::vector<Piece>> parsePattern(std::string_view pattern, std::string& error)
{
    std::vector<Piece> pieces;
    std::string text;
    const auto flush = [&] {
        if (!text.empty())
            pieces.push_back({Piece::Kind::Text, std::move(text)});
        text.clear();
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '}') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '}') {
                text += '}';
                ++i;
                continue;
            }
            error = std::string("模式中的“}”没有配对的“{”（写作 }} 即为“}”本身）");
            return std::nullopt;
        }
        if (c != '{') {
            text += c;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
            text += '{';
            ++i;
            continue;
        }
        const std::size_t close = pattern.find('}', i);
        if (close == std::string_view::npos) {
            error = std::string("模式中的“{”没有配对的“}”（写作 {{ 即为“{”本身）");
            return std::nullopt;
        }
        const std::string_view inner = blankTrimmed(pattern.substr(i + 1, close - i - 1));
        Piece p;
        if (inner == "p" || inner == "P") {
            p.kind = Piece::Kind::Position;
        } else if (inner == "c" || inner == "C") {
            p.kind = Piece::Kind::Channel;
        } else if (!inner.empty() && (inner[0] == 'n' || inner[0] == 'N')) {
            p.kind = Piece::Kind::Count;
            std::string_view rest = blankTrimmed(inner.substr(1));
            bool ok = rest.empty();
            if (!rest.empty() && rest[0] == '=') {
                rest.remove_prefix(1);
                const std::size_t comma = rest.find(',');
                const auto start = parseDecimal(rest.substr(0, comma));
                const auto step = comma == std::string_view::npos ? std::optional<Decimal>(Decimal{1000, 0})
                                                                  : parseDecimal(rest.substr(comma + 1));
                ok = start && step;
                if (ok) {
                    p.start = start->milli;
                    p.step = step->milli;
                }
            }
            if (!ok) {
                error = "模式中的“" + std::string(pattern.substr(i, close - i + 1)) +
                        "”无法使用：起始和步长应为数（最多三位小数），" + kPatternHelp;
                return std::nullopt;
            }
        } else {
            error =
                "模式中的“" + std::string(pattern.substr(i, close - i + 1)) + "”无法识别：" + kPatternHelp;
            return std::nullopt;
        }
        flush();
        pieces.push_back(p);
        i = close;
    }
    flush();
    return pieces;
}

bool inShape(PlanPlace p)
{
    return p.channel >= 1 && p.channel <= SensorNames::kMaxChannel && p.position >= 1 &&
           p.position <= SensorNames::kMaxPosition;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A whole number cell of a pasted row.
std::optional<int> wholeCell(std::string_view s)
{
    return digitsNumber(blankTrimmed(s), 0, 9999, 4);
}

} // namespace

const char* planColumnWord(PlanColumn c)
{
    switch (c) {
    case PlanColumn::Channel:
        return "通道";
    case PlanColumn::Position:
        return "位置";
    case PlanColumn::Serial:
        return "序列号";
    case PlanColumn::Name:
        return "名称";
    case PlanColumn::Group:
        return "分组";
    }
    return "";
}

std::vector<std::string> expandNamePattern(std::string_view pattern, const std::vector<PlanPlace>& places,
                                           std::string& error)
{
    error.clear();
    if (blankTrimmed(pattern).empty()) {
        error = std::string("请输入名称模式，如“3号仓 2号缆 {n}米”");
        return {};
    }
    const auto pieces = parsePattern(pattern, error);
    if (!pieces)
        return {};
    std::vector<std::string> out;
    out.reserve(places.size());
    for (std::size_t k = 0; k < places.size(); ++k) {
        std::string name;
        for (const Piece& p : *pieces) {
            switch (p.kind) {
            case Piece::Kind::Text:
                name += p.text;
                break;
            case Piece::Kind::Count:
                name += decimalText(p.start + static_cast<long long>(k) * p.step);
                break;
            case Piece::Kind::Position:
                name += std::to_string(places[k].position);
                break;
            case Piece::Kind::Channel:
                name += std::to_string(places[k].channel);
                break;
            }
        }
        if (const std::string bad = SensorNames::checkName(name); !bad.empty()) {
            error = placeText(places[k]) + "的名称“" + name + "”无法使用：" + bad;
            return {};
        }
        out.push_back(std::string(blankTrimmed(name)));
    }
    return out;
}

PlanEdit fillNames(const SensorNames& names, const std::vector<PlanPlace>& places, std::string_view pattern)
{
    PlanEdit e;
    e.names = names;
    if (places.empty()) {
        e.error = "请先选择要填充的行";
        return e;
    }
    for (const PlanPlace& p : places)
        if (!inShape(p)) {
            e.error = placeText(p) + "不在表中";
            return e;
        }
    const std::vector<std::string> filled = expandNamePattern(pattern, places, e.error);
    if (!e.ok())
        return e;
    for (std::size_t k = 0; k < places.size(); ++k) {
        const std::string held = names.name(places[k].channel, places[k].position);
        if (!held.empty() && held != filled[k])
            ++e.replaced;
        (void)e.names.set(places[k].channel, places[k].position, filled[k]);
    }
    e.places = int(places.size());
    e.what = "已填充" + std::to_string(e.places) + "个位置的名称（" + filled.front() +
             (filled.size() > 1 ? " … " + filled.back() : std::string()) + "）";
    return e;
}

PlanEdit swapPlaces(const SensorNames& names, PlanPlace a, PlanPlace b)
{
    PlanEdit e;
    e.names = names;
    if (!inShape(a) || !inShape(b) || a == b) {
        e.error = "请选择两个不同的位置再交换";
        return e;
    }
    const auto sa = names.serial(a.channel, a.position);
    const auto sb = names.serial(b.channel, b.position);
    const std::string where = placeText(a) + "与" + placeText(b);
    if (sa || sb) {
        (void)e.names.setSerial(a.channel, a.position, sb);
        (void)e.names.setSerial(b.channel, b.position, sa);
        e.what = "已交换" + where + "的序列号（名称留在原位置）；“全部写入”将改正模块";
    } else {
        const std::string na = names.name(a.channel, a.position), nb = names.name(b.channel, b.position);
        const std::string ga = names.group(a.channel, a.position), gb = names.group(b.channel, b.position);
        if (na.empty() && nb.empty() && ga.empty() && gb.empty()) {
            e.error = where + "都没有序列号和名称，无可交换";
            return e;
        }
        (void)e.names.set(a.channel, a.position, nb);
        (void)e.names.set(b.channel, b.position, na);
        (void)e.names.setGroup(a.channel, a.position, gb);
        (void)e.names.setGroup(b.channel, b.position, ga);
        e.what = "已交换" + where + "的名称（两处都没有序列号）";
    }
    e.places = 2;
    e.replaced = 2;
    return e;
}

std::vector<std::vector<std::string>> parseClipboardRows(std::string_view text)
{
    std::vector<std::vector<std::string>> rows;
    if (text.empty())
        return rows;
    std::vector<std::string> row;
    std::size_t i = 0;
    const auto cellEnds = [&](std::size_t at) {
        return at >= text.size() || text[at] == '\t' || text[at] == '\n' || text[at] == '\r';
    };
    while (true) {
        std::string cell;
        std::size_t end = i;
        bool quoted = false;
        if (i < text.size() && text[i] == '"') {
            // Quoted only when the closing quote ends the cell.
            std::string inner;
            std::size_t j = i + 1;
            while (j < text.size()) {
                if (text[j] == '"') {
                    if (j + 1 < text.size() && text[j + 1] == '"') {
                        inner += '"';
                        j += 2;
                        continue;
                    }
                    break;
                }
                inner += text[j++];
            }
            if (j < text.size() && cellEnds(j + 1)) {
                quoted = true;
                cell = std::move(inner);
                end = j + 1;
            }
        }
        if (!quoted) {
            while (!cellEnds(end))
                ++end;
            cell = std::string(text.substr(i, end - i));
        }
        row.push_back(std::move(cell));
        if (end >= text.size()) {
            rows.push_back(std::move(row));
            break;
        }
        if (text[end] == '\t') {
            i = end + 1;
            continue;
        }
        // A line end: CR LF, LF or CR.
        i = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        rows.push_back(std::move(row));
        row.clear();
        if (i >= text.size())
            break; // the line end after the last row
    }
    return rows;
}

std::optional<SerialNumber> parseSerialCell(std::string_view text)
{
    text = blankTrimmed(text);
    if (text.size() == 16 && std::all_of(text.begin(), text.end(), isHexDigit)) {
        std::string spaced;
        for (std::size_t i = 0; i < 16; i += 2)
            spaced += std::string(i ? " " : "") + std::string(text.substr(i, 2));
        return snBytes(spaced);
    }
    if (splitBlanks(text).size() != 8)
        return std::nullopt;
    for (const std::string& f : splitBlanks(text))
        if (f.size() != 2 || !isHexDigit(f[0]) || !isHexDigit(f[1]))
            return std::nullopt;
    return snBytes(text);
}

namespace
{

// The paste, written into e.names as it goes; the caller puts the table back when it is refused.
PlanEdit pasteRows(const SensorNames& names, PlanShape shape, int row, PlanColumn column,
                   std::string_view text)
{
    PlanEdit e;
    e.names = names;
    if (text.size() > kMaxPasteBytes) {
        e.error = "剪贴板中的内容太多，未粘贴";
        return e;
    }
    std::vector<std::vector<std::string>> rows = parseClipboardRows(text);
    if (rows.empty() || (rows.size() == 1 && rows[0].size() == 1 && blankTrimmed(rows[0][0]).empty())) {
        e.error = "剪贴板中没有可粘贴的内容（请在表格软件中复制单元格）";
        return e;
    }
    if (shape.rows() <= 0 || row < 0 || row >= shape.rows()) {
        e.error = "请先点击要粘贴到的单元格";
        return e;
    }
    const int first = int(column);
    // A row of headings copied along with the cells.
    {
        const std::vector<std::string>& h = rows.front();
        bool heading = !h.empty();
        for (std::size_t k = 0; k < h.size() && heading; ++k) {
            const int c = first + int(k);
            static const char* const english[] = {"channel", "position", "serial", "name", "group"};
            std::string cell(blankTrimmed(h[k]));
            for (char& ch : cell)
                if (ch >= 'A' && ch <= 'Z')
                    ch = char(ch - 'A' + 'a');
            heading = c < kPlanColumns &&
                      (cell == planColumnWord(PlanColumn(c)) || cell == english[std::size_t(c)]);
        }
        if (heading)
            rows.erase(rows.begin());
        if (rows.empty()) {
            e.error = "剪贴板中只有表头，没有可粘贴的行";
            return e;
        }
    }
    std::size_t width = 0;
    for (const auto& r : rows)
        width = std::max(width, r.size());
    const int room = kPlanColumns - first;
    if (int(width) > room) {
        std::string cols;
        for (int c = first; c < kPlanColumns; ++c)
            cols += std::string(cols.empty() ? "" : "、") + planColumnWord(PlanColumn(c));
        e.error = "粘贴的内容有" + std::to_string(width) + "列，从“" + planColumnWord(column) +
                  "”列起只能放入" + std::to_string(room) + "列（" + cols + "），未粘贴";
        return e;
    }
    const bool ownPlaces = column == PlanColumn::Channel || column == PlanColumn::Position;
    if (!ownPlaces && int(rows.size()) > shape.rows() - row) {
        e.error = "粘贴的内容有" + std::to_string(rows.size()) + "行，从当前行起表中只有" +
                  std::to_string(shape.rows() - row) + "行，未粘贴";
        return e;
    }
    std::set<std::pair<int, int>> seen;
    const PlanPlace current = shape.place(row);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::string>& cells = rows[i];
        const std::string at = "粘贴的第" + std::to_string(i + 1) + "行";
        PlanPlace place = shape.place(row + int(i));
        std::size_t k = 0;
        if (ownPlaces) {
            place.channel = current.channel;
            if (column == PlanColumn::Channel) {
                const auto ch = cells.size() > 0 ? wholeCell(cells[0]) : std::nullopt;
                if (!ch || *ch < 1 || *ch > shape.channels) {
                    e.error = at + "：通道“" + (cells.empty() ? std::string() : cells[0]) + "”不是1到" +
                              std::to_string(shape.channels) + "之间的通道，未粘贴";
                    return e;
                }
                place.channel = *ch;
                k = 1;
            }
            const auto pos = cells.size() > k ? wholeCell(cells[k]) : std::nullopt;
            if (!pos || *pos < 1 || *pos > shape.sensors) {
                e.error = at + "：位置“" + (cells.size() > k ? cells[k] : std::string()) + "”不是1到" +
                          std::to_string(shape.sensors) + "之间的位置，未粘贴";
                return e;
            }
            place.position = *pos;
            ++k;
            if (!seen.insert({place.channel, place.position}).second) {
                e.error = at + "：" + placeText(place) + "在粘贴的内容中出现了两次，未粘贴";
                return e;
            }
        }
        for (int c = first + int(k); k < cells.size(); ++k, ++c) {
            const std::string_view cell = blankTrimmed(cells[k]);
            const std::string where =
                at + "（" + placeText(place) + "的" + planColumnWord(PlanColumn(c)) + "）";
            bool replaced = false;
            switch (PlanColumn(c)) {
            case PlanColumn::Serial: {
                std::optional<SerialNumber> sn;
                if (!cell.empty()) {
                    sn = parseSerialCell(cell);
                    if (!sn) {
                        e.error = where + "：“" + std::string(cell) + "”不是8个十六进制字节，未粘贴";
                        return e;
                    }
                }
                const auto held = names.serial(place.channel, place.position);
                replaced = held && held != sn;
                (void)e.names.setSerial(place.channel, place.position, sn);
                break;
            }
            case PlanColumn::Name:
            case PlanColumn::Group: {
                if (const std::string bad = SensorNames::checkName(cell); !bad.empty()) {
                    e.error = where + "：" + bad + "，未粘贴";
                    return e;
                }
                const bool isName = PlanColumn(c) == PlanColumn::Name;
                const std::string held = isName ? names.name(place.channel, place.position)
                                                : names.group(place.channel, place.position);
                replaced = !held.empty() && held != cell;
                (void)(isName ? e.names.set(place.channel, place.position, cell)
                              : e.names.setGroup(place.channel, place.position, cell));
                break;
            }
            case PlanColumn::Channel:
            case PlanColumn::Position:
                break;
            }
            e.replaced += replaced ? 1 : 0;
        }
        ++e.places;
    }
    e.what = "已粘贴" + std::to_string(e.places) + "行";
    return e;
}

} // namespace

PlanEdit pasteIntoPlan(const SensorNames& names, PlanShape shape, int row, PlanColumn column,
                       std::string_view text)
{
    PlanEdit e = pasteRows(names, shape, row, column, text);
    if (!e.ok()) {
        e.names = names; // whole or nothing
        e.places = e.replaced = 0;
    }
    return e;
}

} // namespace kv
