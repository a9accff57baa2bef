#pragma once
// The look of the printed reports (the commissioning record, the daily
// summary): one style sheet, which Qt's rich text lays out for the PDF as well.
namespace kv
{

inline constexpr const char* kReportStyle = R"(
body { font-family: "WenQuanYi Micro Hei", "Microsoft YaHei", "PingFang SC", sans-serif; font-size: 10pt; color: #000; }
h1 { font-size: 16pt; }
h2 { font-size: 13pt; margin-top: 14pt; }
table { border-collapse: collapse; margin-bottom: 6pt; }
th, td { border: 1px solid #808080; padding: 2px 4px; font-size: 9pt; }
th { background-color: #E8E8E8; text-align: left; }
td.num { text-align: right; }
td.mono { font-family: "DejaVu Sans Mono", monospace; white-space: nowrap; font-size: 8pt; }
th.caption { background-color: #FFFFFF; font-size: 13pt; border: none; padding-top: 8px; }
p.warning { font-size: 12pt; font-weight: bold; color: #A00000; border: 2px solid #A00000; padding: 4px; }
p.pass { font-size: 16pt; font-weight: bold; color: #006000; }
p.fail { font-size: 16pt; font-weight: bold; color: #A00000; }
p.sign { font-size: 11pt; margin-top: 18pt; }
tr.attention td { background-color: #FDE2E2; }
td.ok { color: #006000; }
td.bad { color: #A00000; font-weight: bold; }
p.verdict { font-size: 12pt; font-weight: bold; }
tr.total td { font-weight: bold; }
)";

} // namespace kv
