#include "settings/SettingsDir.h"

#include <algorithm>

namespace kv
{

namespace
{

std::string withoutTrailingSlashes(std::string path)
{
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

} // namespace

SettingsDirChoice chooseSettingsDir(const SettingsDirInputs& in)
{
    if (in.given)
        return {*in.given, false};
    if (in.windows) {
        if (in.programDirWritable || in.appData.empty())
            return {in.programDir, false};
        return {withoutTrailingSlashes(in.appData) + "\\kv7200", true};
    }

    const std::string program = withoutTrailingSlashes(in.programDir);
    const bool system =
        std::any_of(in.systemProgramDirs.begin(), in.systemProgramDirs.end(),
                    [&](const std::string& d) { return withoutTrailingSlashes(d) == program; });
    if (in.programDirWritable && !system)
        return {in.programDir, false};

    // A relative $XDG_CONFIG_HOME is invalid and must be ignored.
    std::string base;
    if (!in.xdgConfigHome.empty() && in.xdgConfigHome.front() == '/')
        base = withoutTrailingSlashes(in.xdgConfigHome);
    else if (!in.home.empty())
        base = withoutTrailingSlashes(in.home) + "/.config";
    else
        return {in.programDir, false}; // nowhere better; saving will say it failed
    return {base + "/kv7200", true};
}

} // namespace kv
