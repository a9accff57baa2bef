#include "commission/SnDiff.h"

#include "commission/Check.h"
#include "sensors/SnFormat.h"

#include <map>

namespace kv
{

namespace
{

std::string positionsText(const std::vector<int>& positions)
{
    std::string text;
    for (int p : positions) {
        if (!text.empty())
            text += "、";
        text += std::to_string(p);
    }
    return text;
}

std::optional<SerialNumber> stored(const std::optional<SerialNumber>& sn)
{
    if (!sn || isEmptySerial(*sn))
        return std::nullopt;
    return sn;
}

void countState(SnDiff& d, DiffState state)
{
    switch (state) {
    case DiffState::Same:
        ++d.same;
        break;
    case DiffState::Changed:
        ++d.changed;
        break;
    case DiffState::Missing:
        ++d.missing;
        break;
    case DiffState::Extra:
        ++d.extra;
        break;
    }
}

} // namespace

std::string_view diffWord(DiffState state)
{
    switch (state) {
    case DiffState::Same:
        return "相同";
    case DiffState::Changed:
        return "不同";
    case DiffState::Missing:
        return "缺少";
    case DiffState::Extra:
        return "多余";
    }
    return {};
}

std::string_view diffKey(DiffState state)
{
    switch (state) {
    case DiffState::Same:
        return "same";
    case DiffState::Changed:
        return "changed";
    case DiffState::Missing:
        return "missing";
    case DiffState::Extra:
        return "extra";
    }
    return {};
}

std::string SnDiffRow::note() const
{
    std::string text;
    const auto add = [&](const std::string& part) {
        if (!text.empty())
            text += "；";
        text += part;
    };
    if (fileInvalid)
        add("文件中无效");
    if (fileBadCrc)
        add("文件中校验错误");
    if (!fileDuplicates.empty())
        add("文件中重复（位置" + positionsText(fileDuplicates) + "）");
    if (moduleBadCrc)
        add("模块中校验错误");
    if (!moduleDuplicates.empty())
        add("模块中重复（位置" + positionsText(moduleDuplicates) + "）");
    if (!fileNumberInModule.empty())
        add("模块中在位置" + positionsText(fileNumberInModule));
    return text;
}

std::vector<int> SnDiff::positionsToWrite() const
{
    std::vector<int> out;
    for (const SnDiffRow& r : rows)
        if (r.toWrite())
            out.push_back(r.position);
    return out;
}

SnDiff diffSnTable(const std::vector<std::string>& fileEntries, const std::vector<SerialNumber>& module)
{
    SnDiff d;
    const std::size_t n = std::max(fileEntries.size(), module.size());
    std::map<SerialNumber, std::vector<int>> inFile, inModule;
    d.rows.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        SnDiffRow& r = d.rows[i];
        r.position = int(i + 1);
        if (i < fileEntries.size()) {
            r.file = stored(snBytes(fileEntries[i]));
            r.fileInvalid = r.file && judgeSnLine(fileEntries[i]) != std::optional<bool>(true);
        }
        if (i < module.size())
            r.module = stored(module[i]);
        if (r.file) {
            r.fileBadCrc = !serialCrcOk(*r.file);
            inFile[*r.file].push_back(r.position);
        }
        if (r.module) {
            r.moduleBadCrc = !serialCrcOk(*r.module);
            inModule[*r.module].push_back(r.position);
        }
        if (r.file && r.module)
            r.state = *r.file == *r.module ? DiffState::Same : DiffState::Changed;
        else if (r.file)
            r.state = DiffState::Missing;
        else if (r.module)
            r.state = DiffState::Extra;
        else
            r.state = DiffState::Same;
    }
    const auto others = [](const std::vector<int>& all, int self) {
        std::vector<int> out;
        for (int p : all)
            if (p != self)
                out.push_back(p);
        return out;
    };
    for (SnDiffRow& r : d.rows) {
        if (r.file) {
            r.fileDuplicates = others(inFile[*r.file], r.position);
            if (const auto it = inModule.find(*r.file); it != inModule.end())
                r.fileNumberInModule = others(it->second, r.position);
        }
        if (r.module)
            r.moduleDuplicates = others(inModule[*r.module], r.position);
        countState(d, r.state);
    }
    return d;
}

SnDiff diffPlanTable(const std::vector<std::optional<SerialNumber>>& plan,
                     const std::vector<SerialNumber>& module)
{
    std::vector<std::string> entries;
    for (const auto& sn : plan)
        entries.push_back(sn ? snText(*sn) : std::string());
    SnDiff all = diffSnTable(entries, module);
    SnDiff d;
    for (SnDiffRow& r : all.rows) {
        if (std::size_t(r.position) > plan.size() || !plan[std::size_t(r.position - 1)])
            continue;
        countState(d, r.state);
        d.rows.push_back(std::move(r));
    }
    return d;
}

} // namespace kv
