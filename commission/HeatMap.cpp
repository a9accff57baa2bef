#include "commission/HeatMap.h"

#include "acquisition/Decode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace kv
{

namespace
{

constexpr double kCell = 13;
constexpr double kPitch = 15;
constexpr double kLeft = 64;
constexpr double kTop = 22;
constexpr double kChannelGap = 8;
constexpr int kPerLine = 40;

struct Rgb {
    double r, g, b;
};

// Viridis at five stops.
constexpr std::array<Rgb, 5> kStops{
    {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}}};

std::string hex(const Rgb& c)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", int(std::lround(c.r)), int(std::lround(c.g)),
                  int(std::lround(c.b)));
    return buf;
}

double fraction(int v, int lo, int hi)
{
    if (hi <= lo)
        return 0.5;
    return std::clamp(double(v - lo) / double(hi - lo), 0.0, 1.0);
}

// Black on the light end of the scale, white on the dark.
std::string symbolColourOn(double f)
{
    return f > 0.55 ? "#000000" : "#FFFFFF";
}

std::string number(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    std::string s = buf;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0)
        s.resize(s.size() - 2);
    return s;
}

// Characters of a UTF-8 text: a CJK character is about a 10-point font's width.
std::size_t codePoints(std::string_view utf8)
{
    return std::size_t(std::count_if(utf8.begin(), utf8.end(),
                                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

std::string xmlEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string heatColour(int hundredths, int lo, int hi)
{
    const double f = fraction(hundredths, lo, hi) * double(kStops.size() - 1);
    const std::size_t i = std::min<std::size_t>(std::size_t(f), kStops.size() - 2);
    const double t = f - double(i);
    const Rgb& a = kStops[i];
    const Rgb& b = kStops[i + 1];
    return hex({a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t});
}

HeatPicture moduleHeatMap(const ModuleSurvey& survey, const std::vector<Finding>& findings,
                          const SensorNames& names)
{
    HeatPicture map;
    std::map<std::pair<int, int>, std::string> found; // place -> the kinds' words
    for (const Finding& f : findings) {
        if (f.position == 0)
            continue;
        std::string& words = found[{f.channel, f.position}];
        if (!words.empty())
            words += "、";
        words += findingWord(f.kind);
    }

    // The colour scale spans the last values of the sensors without a finding
    // (all temperatures when every sensor has one): one 85.00 would squeeze it.
    std::vector<int> healthy, all;
    for (const ChannelSurvey& ch : survey.channels) {
        for (int p = 1; p <= survey.count; ++p) {
            const PositionStats s = positionStats(ch, p);
            if (!s.last)
                continue;
            const int d = decodeRaw(*s.last);
            if (d == kNotWired || d == kNotRecognised)
                continue;
            all.push_back(d);
            if (!found.contains({ch.channel, p}))
                healthy.push_back(d);
        }
    }
    const std::vector<int>& scale = healthy.empty() ? all : healthy;
    if (!scale.empty()) {
        map.minHundredths = *std::min_element(scale.begin(), scale.end());
        map.maxHundredths = *std::max_element(scale.begin(), scale.end());
    }

    const int perLine = std::clamp(survey.count, 1, kPerLine);
    const int lines = std::max(1, (survey.count + perLine - 1) / perLine);
    // Position numbers over the columns.
    for (int col = 0; col < perLine; ++col) {
        const int pos = col + 1;
        if (pos == 1 || pos % 10 == 0)
            map.texts.push_back(
                {kLeft + col * kPitch + kCell / 2, kTop - 6, std::to_string(pos), 9, HeatText::Middle});
    }
    double y = kTop;
    for (const ChannelSurvey& ch : survey.channels) {
        map.texts.push_back(
            {kLeft - 8, y + kCell - 3, "通道" + std::to_string(ch.channel), 11, HeatText::End});
        for (int line = 0; line < lines; ++line) {
            if (line > 0)
                map.texts.push_back({kLeft - 8, y + line * kPitch + kCell - 3,
                                     std::to_string(line * perLine + 1), 9, HeatText::End});
            for (int col = 0; col < perLine; ++col) {
                const int p = line * perLine + col + 1;
                if (p > survey.count)
                    break;
                HeatRect r;
                r.x = kLeft + col * kPitch;
                r.y = y + line * kPitch;
                r.w = r.h = kCell;
                const PositionStats s = positionStats(ch, p);
                std::string value;
                if (!s.last) {
                    r.fill = "#FFFFFF";
                    r.stroke = "#A0A0A0";
                    r.strokeWidth = 1;
                    r.symbol = "–";
                    r.symbolColour = "#606060";
                    value = "无读数";
                } else {
                    const int d = decodeRaw(*s.last);
                    value = temperatureText(d);
                    if (d == kNotWired) {
                        r.fill = "#D9D9D9";
                        r.symbol = "×";
                        r.symbolColour = "#000000";
                    } else if (d == kNotRecognised) {
                        r.fill = "#8C8C8C";
                        r.symbol = "?";
                        r.symbolColour = "#FFFFFF";
                    } else {
                        r.fill = heatColour(d, map.minHundredths, map.maxHundredths);
                        r.symbolColour = symbolColourOn(fraction(d, map.minHundredths, map.maxHundredths));
                    }
                }
                r.title = placeText(ch.channel, p);
                if (const std::string n = names.name(ch.channel, p); !n.empty())
                    r.title += " " + n;
                r.title += "：" + value;
                if (const auto it = found.find({ch.channel, p}); it != found.end()) {
                    r.stroke = "#000000";
                    r.strokeWidth = 2;
                    if (r.symbol.empty() || r.symbol == "–")
                        r.symbol = "!";
                    r.title += "（" + it->second + "）";
                }
                map.rects.push_back(std::move(r));
            }
        }
        y += lines * kPitch + kChannelGap;
    }

    // The legend: the scale in twenty steps with its ends, then the symbols.
    y += 6;
    const double steps = 20, stepW = 10;
    for (int i = 0; i < int(steps); ++i) {
        HeatRect r;
        r.x = kLeft + i * stepW;
        r.y = y;
        r.w = stepW;
        r.h = 10;
        const int v =
            map.minHundredths + int(std::lround((map.maxHundredths - map.minHundredths) * (i + 0.5) / steps));
        r.fill = heatColour(v, map.minHundredths, map.maxHundredths);
        map.rects.push_back(std::move(r));
    }
    map.texts.push_back({kLeft - 8, y + 9, hundredthsText(map.minHundredths), 9, HeatText::End});
    map.texts.push_back({kLeft + steps * stepW + 4, y + 9, hundredthsText(map.maxHundredths) + " °C", 9});
    const double keyX = kLeft + steps * stepW + 70;
    const std::array<std::pair<const char*, const char*>, 4> keys{
        {{"×", "未接线"}, {"?", "未识别"}, {"!", "需要处理（黑框）"}, {"–", "无读数"}}};
    double kx = keyX;
    for (const auto& [symbol, word] : keys) {
        map.texts.push_back({kx, y + 9, std::string(symbol) + " " + word, 9});
        kx += 24 + 10 * double(codePoints(word));
    }
    map.width = std::max(kLeft + perLine * kPitch + 8, kx + 8);
    map.height = y + 18;
    return map;
}

std::string heatMapSvg(const HeatPicture& map)
{
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(map.width) +
                      "\" height=\"" + number(map.height) + "\" viewBox=\"0 0 " + number(map.width) + ' ' +
                      number(map.height) +
                      "\" role=\"img\" aria-label=\"温度分布\" font-family=\"sans-serif\">\n";
    for (const HeatRect& r : map.rects) {
        const bool titled = !r.title.empty();
        if (titled)
            svg += "<g><title>" + xmlEscaped(r.title) + "</title>";
        svg += "<rect x=\"" + number(r.x) + "\" y=\"" + number(r.y) + "\" width=\"" + number(r.w) +
               "\" height=\"" + number(r.h) + "\" fill=\"" + r.fill + '"';
        if (!r.stroke.empty())
            svg += " stroke=\"" + r.stroke + "\" stroke-width=\"" + number(r.strokeWidth) + '"';
        svg += "/>";
        if (!r.symbol.empty())
            svg += "<text x=\"" + number(r.x + r.w / 2) + "\" y=\"" + number(r.y + r.h - 3.5) +
                   "\" font-size=\"10\" font-weight=\"bold\" text-anchor=\"middle\" fill=\"" +
                   r.symbolColour + "\">" + xmlEscaped(r.symbol) + "</text>";
        if (titled)
            svg += "</g>";
        svg += '\n';
    }
    for (const HeatText& t : map.texts) {
        const char* anchor = t.anchor == HeatText::Middle ? "middle"
                             : t.anchor == HeatText::End  ? "end"
                                                          : "start";
        svg += "<text x=\"" + number(t.x) + "\" y=\"" + number(t.y) + "\" font-size=\"" + number(t.size) +
               "\" text-anchor=\"" + anchor + "\">" + xmlEscaped(t.text) + "</text>\n";
    }
    return svg + "</svg>";
}

} // namespace kv
