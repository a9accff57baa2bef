#pragma once
// Which directory holds comm.set, ModSet.set, ports.map and txt/.
#include <optional>
#include <string>
#include <vector>

namespace kv
{

struct SettingsDirInputs {
    std::optional<std::string> given; // --config-dir
    std::string programDir;           // the directory of the running program
    bool programDirWritable = true;
    bool windows = false;
    std::string xdgConfigHome; // $XDG_CONFIG_HOME, empty when unset
    std::string home;          // $HOME, empty when unset
    std::string appData;       // %APPDATA% on Windows, empty when unset
    // Directories the package manager owns (the install prefix's bin
    // directory among them): never written, even by root.
    std::vector<std::string> systemProgramDirs;
};

struct SettingsDirChoice {
    std::string dir;
    bool perUser = false; // dir is the per-user directory, made on first save
};

// The given directory when there is one; otherwise the program's own
// directory (a portable copy), unless that is a system directory or cannot be
// written: then <config home>/kv7200, where the config home is
// $XDG_CONFIG_HOME when it is absolute, else $HOME/.config. On Windows an
// unwritable program directory (an installed copy under Program Files) gives
// %APPDATA%\kv7200.
[[nodiscard]] SettingsDirChoice chooseSettingsDir(const SettingsDirInputs& in);

} // namespace kv
