#include "commission/Report.h"

#include "acquisition/Decode.h"
#include "commission/HeatMap.h"
#include "common/ReportStyle.h"
#include "sensors/SnFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace kv
{

namespace
{

std::string esc(std::string_view s)
{
    return xmlEscaped(s);
}

std::string cell(std::string_view text, const char* cls = nullptr)
{
    std::string td = cls ? std::string("<td class=\"") + cls + "\">" : std::string("<td>");
    return td + esc(text) + "</td>";
}

std::string head(std::initializer_list<const char*> names)
{
    std::string row = "<thead><tr>";
    for (const char* n : names)
        row += std::string("<th>") + n + "</th>";
    return row + "</tr></thead>\n";
}

struct Column {
    const char* name;
    int percent; // of the page's width: the same in every table of its kind
};

// A header with fixed widths, and a caption row above it when given: the
// header rows repeat on every page the table runs onto, so a channel's
// caption never stands alone at a page's foot and every page says whose rows it holds.
std::string fixedHead(std::initializer_list<Column> columns, const std::string& caption = {})
{
    std::string row = "<thead>";
    if (!caption.empty())
        row += "<tr><th class=\"caption\" colspan=\"" + std::to_string(columns.size()) + "\">" +
               esc(caption) + "</th></tr>";
    row += "<tr>";
    for (const Column& c : columns)
        row += std::string("<th width=\"") + std::to_string(c.percent) + "%\">" + c.name + "</th>";
    return row + "</tr></thead>\n";
}

// Serial numbers never wrap: their blanks do not break.
std::string serialCell(const std::string& text)
{
    std::string kept;
    for (char c : text)
        kept += c == ' ' ? std::string("&nbsp;") : esc(std::string(1, c));
    return "<td class=\"mono\">" + kept + "</td>";
}

std::string serialText(const std::optional<SerialNumber>& sn)
{
    return sn ? snText(*sn) : std::string("（空）");
}

std::string ms(std::chrono::microseconds us)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", double(us.count()) / 1000.0);
    return buf;
}

std::string meanText(double hundredths)
{
    return hundredthsText(int(std::lround(hundredths)));
}

std::string countersRow(const std::string& what, const CounterSet& c)
{
    std::string row = "<tr>" + cell(what);
    for (std::uint64_t v : {c.requests, c.sound, c.noReply, c.crc, c.exception,
                            c.address + c.function + c.shape + c.incomplete, c.strayBytes})
        row += cell(std::to_string(v), "num");
    if (const auto rt = c.roundTrip())
        row += cell(ms(rt->min) + " / " + ms(rt->median) + " / " + ms(rt->p95) + " / " + ms(rt->max), "num");
    else
        row += cell("–", "num");
    return row + "</tr>\n";
}

} // namespace

std::string findingCountsText(const std::vector<Finding>& findings)
{
    std::array<int, kFindingKinds> counts{};
    for (const Finding& f : findings)
        if (!f.accepted)
            ++counts[std::size_t(f.kind)];
    std::string text;
    for (int k = 0; k < kFindingKinds; ++k) {
        if (counts[std::size_t(k)] == 0)
            continue;
        if (!text.empty())
            text += "、";
        text += std::string(findingWord(FindingKind(k))) + ' ' + std::to_string(counts[std::size_t(k)]);
    }
    return text;
}

std::string checkVerdictText(int sensors, const std::vector<Finding>& findings)
{
    const std::string checked = "检查了" + std::to_string(sensors) + "个传感器，";
    const int open = openFindingCount(findings);
    const int accepted = int(findings.size()) - open;
    const std::string acceptedText =
        accepted > 0 ? "另有" + std::to_string(accepted) + "处已接受（见说明）。" : std::string();
    if (open == 0)
        return checked + "未发现需要处理的问题。" + acceptedText;
    return checked + "发现" + std::to_string(open) + "处需要处理：" + findingCountsText(findings) + "。" +
           acceptedText;
}

std::string positionResultText(const std::vector<Finding>& findings, int channel, int position)
{
    std::string text;
    for (const Finding& f : findings) {
        if (f.channel != channel || f.position != position)
            continue;
        if (!text.empty())
            text += "、";
        text += findingWord(f.kind);
        if (f.accepted)
            text += "（已接受）";
    }
    return text.empty() ? "正常" : text;
}

ReportForm reportFormOf(std::string_view name)
{
    const auto endsWith = [&](std::string_view suffix) {
        if (name.size() < suffix.size())
            return false;
        for (std::size_t i = 0; i < suffix.size(); ++i) {
            char c = name[name.size() - suffix.size() + i];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != suffix[i])
                return false;
        }
        return true;
    };
    if (endsWith(".pdf"))
        return ReportForm::Pdf;
    if (endsWith(".html") || endsWith(".htm"))
        return ReportForm::Html;
    return ReportForm::Unknown;
}

bool reportPasses(const ReportModel& r)
{
    if (r.checkPredatesChange || openFindingCount(r.findings) > 0)
        return false;
    return std::all_of(r.changes.begin(), r.changes.end(), [](const ChangeEntry& c) { return c.verified(); });
}

std::string reportHtml(const ReportModel& r, const ReportHtmlOptions& options)
{
    const ModuleSurvey& s = r.survey;
    const ReportInfo& info = r.info;
    const int sensors = s.count * int(s.channels.size());
    std::string h = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                    esc("KV7200 调试记录 " + info.site) + "</title>\n<style>" + kReportStyle +
                    "</style>\n</head>\n<body>\n";
    h += "<h1>KV7200 温度采集模块 调试记录</h1>\n";
    if (r.checkPredatesChange)
        h += "<p class=\"warning\">" +
             esc("注意：本报告的检查（" + info.checkedAt + "）早于本次最后一次写入（" + r.lastChangeAt +
                 "），表中的序列号与读数可能已不是模块现状；请重新检查后再签字。") +
             "</p>\n";
    h += "<table class=\"info\">\n";
    const auto infoRow = [&](const char* what, const std::string& value) {
        if (!value.empty())
            h += std::string("<tr><th>") + what + "</th>" + cell(value) + "</tr>\n";
    };
    infoRow("客户", info.customer);
    infoRow("项目", info.project);
    infoRow("现场", info.site);
    infoRow("调试人员", info.technician);
    infoRow("日期", info.date);
    infoRow("时区", info.timeZone);
    infoRow("检查时间", info.checkedAt);
    infoRow("模块地址", std::to_string(s.address));
    infoRow("模块设置", info.moduleSettings);
    infoRow("串口", info.port);
    infoRow("波特率", std::to_string(info.baud));
    std::string channels;
    for (const ChannelSurvey& ch : s.channels)
        channels += (channels.empty() ? "" : "、") + std::to_string(ch.channel);
    infoRow("通道", channels + "（共" + std::to_string(s.channels.size()) + "个）");
    infoRow("传感器", "每通道" + std::to_string(s.count) + "个，共" + std::to_string(sensors) + "个");
    infoRow("读数轮数",
            std::to_string(s.rounds) +
                (s.rounds > 1 ? "（间隔" + std::to_string(info.intervalMs) + " ms）" : std::string()));
    infoRow("正常范围", hundredthsText(info.limits.minHundredths) + " 至 " +
                            hundredthsText(info.limits.maxHundredths) + " °C");
    infoRow("数值不变判定",
            "首末两轮相隔至少" +
                durationText(std::chrono::duration_cast<std::chrono::milliseconds>(info.limits.stuckSpan)));
    infoRow("工具", info.tool);
    h += "</table>\n";

    const bool passes = reportPasses(r);
    h += "<h2>结论</h2>\n";
    h += std::string("<p class=\"") + (passes ? "pass" : "fail") + "\">" + (passes ? "合格" : "不合格") +
         "</p>\n";
    h += "<p class=\"verdict\">" + esc(checkVerdictText(sensors, r.findings)) + "</p>\n";
    h += "<p>" + esc(checkScope(s, info.limits).text) + "</p>\n";
    if (!r.changes.empty()) {
        const auto good = std::count_if(r.changes.begin(), r.changes.end(),
                                        [](const ChangeEntry& c) { return c.verified(); });
        h += "<p>" +
             esc("本次写入" + std::to_string(r.changes.size()) + "个位置，回读一致" + std::to_string(good) +
                 "个（见“本次更改”）。") +
             "</p>\n";
    }
    h += "<p>" + esc(kVerdictRule) + "</p>\n";

    h += "<h2>本次更改</h2>\n";
    if (!r.changesKnown) {
        h += "<p>" +
             esc("本记录不含写入记录：它由单独的检查生成；写入前的序列号表备份在配置目录的 backup 中。") +
             "</p>\n";
    } else if (r.changes.empty()) {
        h += "<p>" + esc("本次未写入模块。") + "</p>\n";
    } else {
        h += "<table class=\"changes\" width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n";
        h += fixedHead({{"时间", 13},
                        {"通道", 6},
                        {"位置", 6},
                        {"原序列号", 23},
                        {"新序列号", 23},
                        {"回读", 9},
                        {"备份文件", 20}});
        h += "<tbody>\n";
        for (const ChangeEntry& c : r.changes) {
            const std::string check = c.refused      ? "模块拒绝"
                                      : !c.readBack  ? "未能回读"
                                      : c.verified() ? "一致"
                                                     : "不一致：" + snText(*c.readBack);
            h += "<tr>" + cell(c.at) + cell(std::to_string(c.channel), "num") +
                 cell(std::to_string(c.position), "num") + serialCell(serialText(c.before)) +
                 serialCell(snText(c.after)) + cell(check, c.verified() ? "ok" : "bad") + cell(c.backupFile) +
                 "</tr>\n";
        }
        h += "</tbody></table>\n";
    }

    h += "<h2>与计划比对</h2>\n";
    if (r.comparisons.empty()) {
        h += "<p>" + esc("本次未与序列号计划比对。") + "</p>\n";
    } else {
        for (const PlanComparison& c : r.comparisons) {
            const SnDiff& d = c.diff;
            h += "<p>" +
                 esc("通道" + std::to_string(c.channel) + " 与 " + c.file + " 比对（" + c.at + "）：相同 " +
                     std::to_string(d.same) + "，不同 " + std::to_string(d.changed) + "，缺少 " +
                     std::to_string(d.missing) + "，多余 " + std::to_string(d.extra) + "。") +
                 "</p>\n";
            if (!d.differs())
                continue;
            h += "<table class=\"plan\" width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n";
            h += fixedHead({{"位置", 8}, {"状态", 10}, {"计划", 27}, {"模块", 27}, {"说明", 28}});
            h += "<tbody>\n";
            for (const SnDiffRow& row : d.rows) {
                if (row.state == DiffState::Same && row.note().empty())
                    continue;
                h += "<tr>" + cell(std::to_string(row.position), "num") +
                     cell(diffWord(row.state), row.state == DiffState::Same ? "ok" : "bad") +
                     serialCell(serialText(row.file)) + serialCell(serialText(row.module)) +
                     cell(row.note()) + "</tr>\n";
            }
            h += "</tbody></table>\n";
        }
    }

    h += "<h2>温度分布</h2>\n<p>" +
         esc("每个方格是一个传感器的最后读数，每行40个位置；黑框和“!”表示需要处理，“×”未接线，“?”未识别。") +
         "</p>\n";
    const HeatPicture map = moduleHeatMap(s, r.findings, r.names);
    if (options.inlinePicture)
        h += "<div class=\"picture\">" + heatMapSvg(map) + "</div>\n";
    else {
        const double scale = options.pictureMaxWidth > 0 && map.width > options.pictureMaxWidth
                                 ? options.pictureMaxWidth / map.width
                                 : 1.0;
        h += "<p><img src=\"" + esc(options.pictureSource) + "\" width=\"" +
             std::to_string(int(map.width * scale)) + "\" height=\"" +
             std::to_string(int(map.height * scale)) + "\" alt=\"温度分布\"></p>\n";
    }

    if (r.findings.empty()) {
        h += "<h2>需要处理的传感器</h2>\n<p>无</p>\n";
    } else {
        h += "<table class=\"findings\" width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n";
        h += fixedHead({{"通道", 5},
                        {"位置", 5},
                        {"名称", 18},
                        {"问题", 15},
                        {"读数", 7},
                        {"序列号", 23},
                        {"说明", 17},
                        {"状态", 10}},
                       "需要处理的传感器");
        h += "<tbody>\n";
        for (const Finding& f : r.findings) {
            h += "<tr>" + cell(std::to_string(f.channel), "num") +
                 cell(f.position > 0 ? std::to_string(f.position) : "整个通道", "num") + cell(f.name) +
                 cell(findingWord(f.kind), "bad") + cell(findingValueText(f), "num") +
                 serialCell(findingSerialText(f)) +
                 cell(f.accepted ? (f.detail.empty() ? "" : f.detail + "；") + "接受理由：" + f.note
                                 : f.detail) +
                 (f.accepted ? cell("已接受", "ok") : cell("待处理", "bad")) + "</tr>\n";
        }
        h += "</tbody></table>\n";
    }

    for (const ChannelSurvey& ch : s.channels) {
        const std::string caption = "通道" + std::to_string(ch.channel);
        int failed = 0;
        for (const ChannelRound& round : ch.rounds)
            failed += round.ok() ? 0 : 1;
        if (failed > 0 || !ch.table)
            for (const Finding& f : r.findings)
                if (f.channel == ch.channel && f.position == 0)
                    h += "<p>" + esc(caption + "无应答：" + f.detail) + "</p>\n";
        h += "<table class=\"channel\" width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n";
        h += fixedHead({{"位置", 6},
                        {"名称", 18},
                        {"序列号", 25},
                        {"读数", 8},
                        {"最小", 8},
                        {"最大", 8},
                        {"平均", 8},
                        {"检查结果", 19}},
                       caption);
        h += "<tbody>\n";
        for (int p = 1; p <= s.count; ++p) {
            const PositionStats st = positionStats(ch, p);
            const std::string result = positionResultText(r.findings, ch.channel, p);
            const bool ok = result == "正常";
            std::string serial = "–";
            if (ch.table && std::size_t(p) <= ch.table->size())
                serial = snText((*ch.table)[std::size_t(p - 1)]);
            h += ok ? "<tr>" : "<tr class=\"attention\">";
            h += cell(std::to_string(p), "num") + cell(r.names.name(ch.channel, p)) + serialCell(serial) +
                 cell(st.last ? temperatureText(decodeRaw(*st.last)) : "–", "num");
            if (st.values > 0)
                h += cell(hundredthsText(st.min), "num") + cell(hundredthsText(st.max), "num") +
                     cell(meanText(st.mean), "num");
            else
                h += cell("–", "num") + cell("–", "num") + cell("–", "num");
            h += cell(result, ok ? "ok" : "bad") + "</tr>\n";
        }
        h += "</tbody></table>\n";
    }

    h += "<h2>通信统计</h2>\n";
    h += "<table class=\"counters\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n";
    h += head({"", "请求", "正常应答", "无应答", "CRC错误", "异常", "其他错误", "多余字节",
               "往返时间 ms（最小/中位/95%/最大）"});
    h += "<tbody>\n";
    for (const auto& [key, set] : r.counters.byChannel()) {
        const std::string what =
            key.second > 0 ? "通道" + std::to_string(key.second) : std::string("地址查询等");
        h += countersRow(what, set);
    }
    h += countersRow("合计", r.counters.total());
    h += "</tbody></table>\n";

    h += "<h2>签字</h2>\n";
    h += "<p class=\"sign\">" + esc("调试人员签字：____________________    日期：______________") + "</p>\n";
    h += "<p class=\"sign\">" + esc("客户签字：____________________    日期：______________") + "</p>\n";
    h += "<p>" + esc("本记录由 " + info.tool + " 生成。") + "</p>\n</body>\n</html>\n";
    return h;
}

} // namespace kv
