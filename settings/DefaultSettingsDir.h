#pragma once
// The settings directory of the window and the command-line tool, from
// --config-dir, the program's directory and the environment.
#include <QString>
#include <functional>

namespace kvlink
{

using WritableCheck = std::function<bool(const QString& dir)>;

// Whether the current user may create files in dir.
[[nodiscard]] bool directoryWritable(const QString& dir);

// `given` is the --config-dir value (a null string when not given). An
// installed program (in /usr/bin, or a directory the user cannot write)
// keeps its settings in ~/.config/kv7200; the directory is not made here.
[[nodiscard]] QString settingsDir(const QString& given, const QString& programDir,
                                  const WritableCheck& writable = directoryWritable);

} // namespace kvlink
