#pragma once
// The commands. Each returns the exit status: 0 success, 1 communication
// failure (or the module refused), 2 unusable arguments or files. Every
// failure is one line on stderr.
#include "Options.h"

namespace kvcli {

// "kv7200 read" etc.: the prefix of every message on stderr.
void setCommandLabel(const QString& label);
// One line on stderr: "<label>: <text>".
void report(const QString& text);

[[nodiscard]] int run(const ReadOptions& o);
[[nodiscard]] int run(const AddressOptions& o);
[[nodiscard]] int run(const ScanOptions& o);
[[nodiscard]] int run(const SnReadOptions& o);
[[nodiscard]] int run(const SnWriteOptions& o);
[[nodiscard]] int run(const ReadInOptions& o);
[[nodiscard]] int run(const SearchOptions& o);
[[nodiscard]] int run(const CheckOptions& o);
[[nodiscard]] int run(const ReportOptions& o);
[[nodiscard]] int run(const SnDiffOptions& o);
[[nodiscard]] int run(const HelpRequest& o);

inline constexpr int kExitOk = 0;
inline constexpr int kExitComm = 1;
inline constexpr int kExitUsage = 2;

} // namespace kvcli
