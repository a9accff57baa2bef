#pragma once
// The command line: which command, and every value it needs, with the
// defaults the window would take from its settings files. Anything unusable
// is an ArgError (exit status 2).
#include "AlarmSetup.h"
#include "Master.h"
#include "MqttSink.h"
#include "Output.h"
#include "Summary.h"
#include "plant/PlantArgs.h"

#include "commission/Check.h"
#include "commission/Report.h"
#include "sensors/SensorNames.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <variant>
#include <vector>

class QCommandLineParser;

namespace kvcli
{

struct ArgError {
    QString message; // one line, without the program name
};

// The names file of the module at `address`: --names when given, else its own
// names-<address>.csv in the config directory, where the window keeps it.
[[nodiscard]] QString namesFileOf(const QCommandLineParser& p, const QString& configDir, int address);

// A sensor-names file as `--names` takes it: a regular file within the format's
// bound, read whole. None when it does not exist and `missingOk`; ArgError
// naming the file when it cannot be used.
[[nodiscard]] std::optional<kv::SensorNames> readNamesFile(const QString& file, bool missingOk);

// A whole-number option within lo..hi; ArgError naming the option otherwise.
[[nodiscard]] long long numberOption(const QCommandLineParser& p, const QString& name, long long lo,
                                     long long hi);

// What every command that talks to a module needs.
struct LineOptions {
    QString port;   // as given or from comm.set: "COM3" or a device path
    QString device; // what the port resolver made of it
    int baud = 9600;
    bool baudGiven = false; // --baud, rather than comm.set's rate
    int address = 1;
    MasterOptions master;
    bool trace = false;   // every frame and verdict on stderr
    bool summary = false; // the line's counters on stderr at the end
};

struct ReadOptions {
    LineOptions line;
    std::vector<int> channels;
    int start = 1;
    int count = 40;
    int function = 3;
    std::chrono::milliseconds interval{0};
    long long rounds = 1; // 0: until interrupted
    Format format = Format::Table;
    bool keepGoing = false;
    std::vector<int> addresses;      // modules read in turn on the one line; line.address is the first
    std::optional<MqttOptions> mqtt; // --mqtt
    QString promFile;                // --prom
    struct Listen {
        std::string host; // empty: every address
        int port = 0;
    };
    std::optional<Listen> listen;       // --listen: /metrics over HTTP
    std::optional<kv::Rs485Mode> rs485; // --rs485: the kernel's RS-485 mode, set before the port opens
    kv::Tags tags;                      // --tag, on every line, sample and message
    QStringList warnings;               // said on stderr before the run
    // --alarms: the rules of each module that has them
    std::vector<ModuleAlarms> alarms;
};

struct AddressOptions {
    LineOptions line;
};

struct ScanOptions {
    LineOptions line;
    std::vector<int> bauds; // the window's four, then any given (standard rates only)
};

struct SnReadOptions {
    LineOptions line;
    int channel = 1;
    int count = 40;
    QString output; // empty: list; "-": the file form on stdout
};

struct SnWriteOptions {
    LineOptions line;
    QString file;
    int channel = 0;
    int first = 0; // 0: from the first entry
    int last = 0;  // 0: to the last entry
    bool verify = false;
    bool skipInvalid = false;
    bool changedOnly = false; // --changed: only positions whose entry differs from the module's
    int sensors = 40;  // ModSet.set's sensors per channel: how much of the table a backup keeps at least
    QString backupDir; // the settings directory; backups go to its backup/ folder
};

// What check and report read: every channel's readings over the rounds, and its table.
struct SurveyOptions {
    LineOptions line;
    std::vector<int> channels;
    int count = 40;
    int rounds = 1;
    std::chrono::milliseconds interval{1000}; // start to start
    kv::CheckLimits limits;
    std::vector<kv::Acceptance> accepted; // --accept
    kv::SensorNames names;
    QString namesFile; // where the names came from; empty when none
};

struct CheckOptions {
    SurveyOptions survey;
    bool json = false;
};

struct ReportOptions {
    SurveyOptions survey;
    QString output;
    kv::ReportForm form = kv::ReportForm::Html;
    QString site;
    QString technician;
    QString customer;
    QString project;
    QString moduleSettings; // ModSet.set as the record shows it
    QString settingsDir;    // where the module's write log is
    // The writes of the log listed: from this local time on ("2027-01-04 08:00"); empty: all of them.
    QString since;
};

struct SnDiffOptions {
    LineOptions line;
    QString file;
    int channel = 1;
    int count = 0; // positions read from the module; 0: the file's count or ModSet.set's sensors, the larger
    int sensors = 40;
    bool all = false; // list every position, not only those that differ or are marked
};

struct ReadInOptions {
    LineOptions line;
    int channel = 1;
    int position = 1;
};

struct SearchOptions {
    LineOptions line;
    int firstChannel = 1;
    int channels = 1;
};

struct HelpRequest {
    QString text;
};

// kv7200 plan read|diff|write: the module's plan (its names file with serial numbers) and the module.
struct PlanOptions {
    enum class Mode { Read, Diff, Write };
    Mode mode = Mode::Diff;
    LineOptions line;
    std::vector<int> channels; // read: every channel of ModSet.set; diff/write: the plan's channels
    int count = 40;            // positions read of each channel
    QString namesFile;         // the plan: --names, or names-<address>.csv in the config directory
    QString output;            // read: where the plan goes (default: namesFile); "-": stdout
    bool changedOnly = false;  // write --changed
    bool verify = false;       // write --verify
    QString backupDir;         // the settings directory; backups go to its backup/ folder
};

// find: the chosen channels read again and again; the fastest-rising position shown.
struct FindOptions {
    SurveyOptions survey;               // line, channels, count, names; interval: start to start
    std::chrono::milliseconds limit{0}; // --seconds: the longest search; 0: until Ctrl+C
    bool untilFound = false;            // --until-found: end at the first position found
};

using Invocation = std::variant<HelpRequest, ReadOptions, AddressOptions, ScanOptions, SnReadOptions,
                                SnWriteOptions, ReadInOptions, SearchOptions, CheckOptions, ReportOptions,
                                SnDiffOptions, PlanOptions, SummaryOptions, FindOptions>;

// The exit status of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitComm = 1;  // no reply, bad reply, exception, port lost, refused by the module
inline constexpr int kExitUsage = 2; // unusable arguments or files

// The arguments after the program name as given: on Linux a file name that
// is not UTF-8 is kept byte for byte (see kvlink::fileNameFromNative), which
// QCoreApplication::arguments() would turn into U+FFFD.
[[nodiscard]] QStringList argumentsAsGiven(int argc, char* argv[]);

// The arguments after the program name; `programDir` is the default
// settings directory. Throws ArgError.
[[nodiscard]] Invocation parseArguments(const QStringList& args, const QString& programDir);

// parseArguments as main() takes it: the invocation, or the exit status and the one line that says why.
struct CommandLine {
    std::optional<Invocation> invocation;
    int status = kExitOk;
    QString error;
};
[[nodiscard]] CommandLine readCommandLine(const QStringList& args, const QString& programDir);

// "read", "sn write", ... as the user typed it, for messages; "kv7200" before a command is known.
[[nodiscard]] QString commandOf(const QStringList& args);

// The rates `scan -b` takes: 1200 ... 115200.
[[nodiscard]] const std::vector<int>& standardBaudRates();

} // namespace kvcli
