#pragma once
// The commands. Each returns the exit status: 0 success, 1 communication
// failure (or the module refused), 2 unusable arguments or files. Every
// failure is one line on stderr.
#include "Options.h"

namespace kvcli
{

// "kv7200 read" etc.: the prefix of every message on stderr.
void setCommandLabel(const QString& label);
// How much a line on stderr matters, as syslog's priorities: the journal keeps it.
enum class Severity { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };
// One line on stderr: "<label>: <text>".
void report(const QString& text, Severity severity = Severity::Error);
// "<3>" and so on when stderr is the journal's stream (systemd sets JOURNAL_STREAM to its
// device and inode), so each line keeps its priority there; empty otherwise.
[[nodiscard]] std::string journalPrefix(Severity severity);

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
[[nodiscard]] int run(const PlanOptions& o);
[[nodiscard]] int run(const HelpRequest& o);

} // namespace kvcli
