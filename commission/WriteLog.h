#pragma once
// The write log of a module: every serial-number write the window and
// kv7200 make, kept in the settings directory beside the names file
// (writes-<A>.csv; the backups they name are in backup/), so a
// record made later (`kv7200 report`) can list them. Lines are only ever
// appended, each as it happens: "发送" before the frame goes out (with the
// old and new number and the backup file), then the reply ("已写入",
// "模块拒绝", "无应答") and the read-back ("回读"). A write whose reply or
// read-back never came (the program ended, the line went) stays in the log as
// one whose outcome is unknown, never as one that did not happen.
#include "commission/Report.h"

#include <string>
#include <string_view>
#include <vector>

namespace kv
{

enum class WriteEvent { Send, Written, Refused, NoReply, ReadBack };

struct WriteLogLine {
    std::string at; // local time "2027-01-04 17:50:03"
    int channel = 0;
    int position = 0;
    WriteEvent event = WriteEvent::Send;
    std::optional<SerialNumber> before; // Send: what the module held (none: empty)
    std::optional<SerialNumber> serial; // Send: the number written; ReadBack: the number read
    std::string backup;                 // Send: the channel's backup file
    std::string tool;                   // "kv7200-tool 15.4.21", "kv7200 15.4.21"
    bool beforeKnown = true;            // Send: false when the writer did not read it first ("?")
};

// "writes-1.csv", in the settings directory.
[[nodiscard]] std::string writeLogFileName(int address);
// The first line of a new log, CR LF ended.
[[nodiscard]] std::string writeLogHeader();
// One line of the log, CR LF ended (UTF-8).
[[nodiscard]] std::string writeLogText(const WriteLogLine& line);

struct WriteLogRead {
    std::vector<ChangeEntry> entries; // the writes from `since` on, in order
    int earlier = 0;                  // writes before `since`, not listed
    int badLines = 0;                 // lines that are no log line (a cut last line among them), skipped
};
// The writes of a log whose "发送" is at or after `since` (local time text,
// compared as text: "2027-01-04 00:00"; empty: every write). A reply or
// read-back belongs to the latest "发送" of its place before it.
[[nodiscard]] WriteLogRead readWriteLog(std::string_view text, std::string_view since = {});

// Writes not read back by their own run (no --verify, a page that does not read back, a run cut
// short) read back by a check that came after them: the check's table at the place, when the
// write is its place's last and was made by `checkedFrom` (the check's start, as log time text, to the
// second).
void readBackByCheck(std::vector<ChangeEntry>& changes, const ModuleSurvey& survey,
                     std::string_view checkedFrom);

} // namespace kv
