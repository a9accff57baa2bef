#include "Options.h"

#include "AlarmOptions.h"
#include "PlantOptions.h"

#include "common/BoundedFile.h"
#include "common/NetTarget.h"
#include "common/NumText.h"
#include "common/NumberList.h"
#include "serial/PortResolver.h"
#include "settings/SettingsFile.h"
#include "settings/WholeFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kvcli
{

long long numberOption(const QCommandLineParser& p, const QString& name, long long lo, long long hi)
{
    bool ok = false;
    const QString text = p.value(name).trimmed();
    const long long v = text.toLongLong(&ok, 10);
    if (!ok || v < lo || v > hi)
        throw ArgError{QStringLiteral("--%1 must be a whole number %2..%3, not \"%4\"")
                           .arg(name)
                           .arg(lo)
                           .arg(hi)
                           .arg(p.value(name))};
    return v;
}

namespace
{

using namespace std::chrono;

// A number list (common/NumberList.h) within lo..hi; ArgError saying what the option takes and why
// the text is not that.
std::vector<int> listOption(const QString& text, int lo, int hi, const QString& takes)
{
    kv::NumberListRead r = kv::parseNumberList(text.toStdString(), lo, hi);
    if (!r.ok())
        throw ArgError{QStringLiteral("%1, not \"%2\" (%3)")
                           .arg(takes, text, QString::fromStdString(kv::numberListWhy(r, lo, hi)))};
    return std::move(r.values);
}

constexpr int kMaxChannel = 10;

const QString kOverview =
    QStringLiteral("Usage: kv7200 <command> [options]\n"
                   "KV7200 temperature modules over Modbus RTU, for scripts and service laptops.\n"
                   "\n"
                   "Commands:\n"
                   "  read        temperatures of one, several or all channels, once or cyclically\n"
                   "  address     the address of the module on the line (query to 250)\n"
                   "  scan        the address query at 4800, 9600, 14400 and 19200 baud\n"
                   "  sn read     a channel's serial-number table, listed or saved as a file\n"
                   "  sn write    a serial-number file's entries into their positions\n"
                   "  sn readin   the module reads the attached sensor into a position\n"
                   "  search      the module searches channels for their sensors\n"
                   "  check       every sensor that needs attention (health check)\n"
                   "  report      the commissioning record as PDF or HTML\n"
                   "  find        找传感器: the position whose value rises fastest (a warmed sensor)\n"
                   "  sn diff     a serial-number file against a channel's table in the module\n"
                   "  plan read   every channel's table into the module's plan (names file)\n"
                   "  plan diff   the plan against the module, all channels in one run\n"
                   "  plan write  the plan into the module: backup, write, read back\n"
                   "  summary     the daily summary of recordings per day, module and group\n"
                   "\n"
                   "\"kv7200 <command> --help\" lists a command's options.\n"
                   "Exit status: 0 success, 1 communication failure (no reply, bad reply,\n"
                   "exception, port lost, refused by the module), 2 unusable arguments or files,\n"
                   "130 (SIGINT) or 143 (SIGTERM) when interrupted; a cyclic read ended that way\n"
                   "exits as its completed rounds went.\n");

// The settings files of the window, read only where a value is not given.
class Config
{
  public:
    explicit Config(QString dir) : m_dir(std::move(dir)) {}

    [[nodiscard]] const QString& dir() const { return m_dir; }

    [[nodiscard]] std::optional<kv::CommSettings> comm() const
    {
        const auto text = read(QStringLiteral("comm.set"));
        if (!text)
            return std::nullopt;
        auto s = kv::parseCommSettings(*text);
        if (!s)
            throw ArgError{QStringLiteral("%1 is unusable").arg(path(QStringLiteral("comm.set")))};
        return s;
    }

    // The window's presets when the file is missing.
    [[nodiscard]] kv::ModuleSettings module() const
    {
        const auto text = read(QStringLiteral("ModSet.set"));
        if (!text)
            return {};
        auto s = kv::parseModuleSettings(*text);
        if (!s)
            throw ArgError{QStringLiteral("%1 is unusable").arg(path(QStringLiteral("ModSet.set")))};
        return *s;
    }

  private:
    [[nodiscard]] QString path(const QString& name) const { return QDir(m_dir).filePath(name); }
    [[nodiscard]] std::optional<std::string> read(const QString& name) const
    {
        // A settings file is a line or two; the bound keeps a device or a huge file from being read.
        const kv::BoundedRead f = kv::readBoundedFile(kvlink::nativePath(path(name)), kSettingsLimit);
        if (f.fail == kv::BoundedRead::Fail::Missing)
            return std::nullopt;
        if (!f.ok())
            throw ArgError{
                QStringLiteral("cannot read %1: it %2").arg(path(name), QString::fromStdString(f.error))};
        return f.text;
    }

  public:
    // ports.map is read by the port resolver, which passes over one it cannot use; here it is refused.
    void checkPortsMap() const
    {
        const QString map = path(QString::fromUtf16(kvlink::kPortsMapName));
        const kv::BoundedRead f = kv::readBoundedFile(kvlink::nativePath(map), kvlink::kPortsMapLimit);
        if (!f.ok() && f.fail != kv::BoundedRead::Fail::Missing)
            throw ArgError{QStringLiteral("cannot read %1: it %2").arg(map, QString::fromStdString(f.error))};
    }

  private:
    static constexpr std::size_t kSettingsLimit = 64 * 1024;

    QString m_dir;
};

int intOption(const QCommandLineParser& p, const QString& name, int lo, int hi, int fallback)
{
    return p.isSet(name) ? static_cast<int>(numberOption(p, name, lo, hi)) : fallback;
}

QCommandLineOption opt(const QStringList& names, const QString& help, const QString& value = {})
{
    return value.isEmpty() ? QCommandLineOption(names, help) : QCommandLineOption(names, help, value);
}

void addLineOptions(QCommandLineParser& p, bool withAddress, bool baudList = false,
                    int defaultTimeoutMs = 1000)
{
    p.addOption(opt({"p", "port"},
                    "COMn (through ports.map in the config directory, else /dev/ttyS<n-1>), a network "
                    "path (tcp://HOST:PORT, modbus-tcp://HOST[:502], rfc2217://HOST:PORT) or a device "
                    "path. Default: the port in comm.set.",
                    "port"));
    if (baudList)
        p.addOption(
            opt({"b", "baud"},
                "Also try these rates (repeatable, or a comma list) of 1200, 2400, 4800, 9600, 14400, "
                "19200, 38400, 57600, 115200.",
                "rate"));
    else
        p.addOption(opt({"b", "baud"},
                        "Baud rate. Default: the rate in comm.set, else 9600. Not used behind tcp:// "
                        "and modbus-tcp://, whose server keeps its own.",
                        "rate"));
    if (withAddress)
        p.addOption(
            opt({"a", "address"}, "Module address 1..250. Default: the address in ModSet.set, else 1.", "n"));
    p.addOption(opt({"timeout"},
                    QStringLiteral("Time a reply may take beyond its own transmission time (default %1).")
                        .arg(defaultTimeoutMs),
                    "ms"));
    p.addOption(
        opt({"retries"}, "Repeat an exchange that got no or a broken reply up to n times (default 0).", "n"));
    p.addOption(opt({"trace"}, "Print every frame sent, every run of bytes received and each verdict on "
                               "stderr: time, 发送/接收, hex, verdict."));
    p.addOption(opt({"summary"}, "Print the line's counters on stderr at the end (always after --trace "
                                 "and for read --interval)."));
    p.addOption(opt({"config-dir"},
                    "Where comm.set, ModSet.set and ports.map are read. Default: the "
                    "program's directory, or ~/.config/kv7200 when that cannot be written.",
                    "dir"));
    p.addOption(opt({"h", "help"}, "This help."));
}

LineOptions lineOptions(const QCommandLineParser& p, const Config& cfg, bool withAddress,
                        milliseconds defaultTimeout = 1000ms, bool baudList = false)
{
    LineOptions line;
    std::optional<kv::CommSettings> comm;
    if (!p.isSet("port") || (!p.isSet("baud") && !baudList))
        comm = cfg.comm();
    if (p.isSet("port")) {
        line.port = p.value("port").trimmed();
        if (line.port.isEmpty())
            throw ArgError{QStringLiteral("--port is empty")};
    } else if (comm) {
        line.port = QStringLiteral("COM%1").arg(comm->port);
    } else {
        throw ArgError{QStringLiteral("no port: give --port, or keep comm.set in %1")
                           .arg(QDir::toNativeSeparators(cfg.dir()))};
    }
    cfg.checkPortsMap();
    line.device = kvlink::PortResolver(cfg.dir()).deviceFor(line.port);
    if (line.device.isEmpty())
        throw ArgError{QStringLiteral("%1 names no device").arg(line.port)};
    // A network path is checked as such before anything connects (no path, no shell characters).
    if (kv::looksLikeNetTarget(line.device.toStdString())) {
        std::string why;
        if (!kv::parseNetTarget(line.device.toStdString(), &why))
            throw ArgError{QStringLiteral("%1: %2").arg(line.device, QString::fromStdString(why))};
    }

    line.baud = comm ? comm->baud : 9600;
    if (p.isSet("baud") && !baudList) {
        bool ok = false;
        const int b = p.value("baud").trimmed().toInt(&ok, 10);
        const std::vector<int>& standard = standardBaudRates();
        // A rate off the list (9601) is a typing error a port would take silently and the module never
        // answer.
        if (!ok || std::find(standard.begin(), standard.end(), b) == standard.end())
            throw ArgError{
                QStringLiteral("--baud must be a standard rate (1200, 2400, 4800, 9600, 14400, 19200, "
                               "38400, 57600, 115200), not \"%1\"")
                    .arg(p.value("baud"))};
        line.baud = b;
        line.baudGiven = true;
    }
    if (withAddress)
        line.address =
            p.isSet("address") ? static_cast<int>(numberOption(p, "address", 1, 250)) : cfg.module().address;
    // The window takes any stored address; on the line it must be one.
    if (withAddress && (line.address < 1 || line.address > 250))
        throw ArgError{
            QStringLiteral("ModSet.set holds address %1, not 1..250; give --address").arg(line.address)};
    line.master.timeout =
        p.isSet("timeout") ? milliseconds(numberOption(p, "timeout", 1, 600'000)) : defaultTimeout;
    line.master.retries = intOption(p, "retries", 0, 10, 0);
    line.trace = p.isSet("trace");
    line.summary = p.isSet("summary") || line.trace;
    return line;
}

QString helpText(const QCommandLineParser& p, const QString& usage, const QString& about)
{
    // Qt's own usage line names the program by its full path and knows no commands.
    QString options = p.helpText();
    const qsizetype at = options.indexOf(QStringLiteral("Options:"));
    if (at >= 0)
        options = options.mid(at);
    return QStringLiteral("Usage: kv7200 %1\n%2\n\n%3").arg(usage, about, options);
}

void expectNoPositional(const QCommandLineParser& p, int allowed = 0)
{
    if (p.positionalArguments().size() > allowed)
        throw ArgError{QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().at(allowed))};
}

// Parses `rest` (the arguments after the command words) into p; throws on unknown options.
void parseInto(QCommandLineParser& p, const QStringList& rest)
{
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    if (!p.parse(QStringList{QStringLiteral("kv7200")} + rest))
        throw ArgError{p.errorText()};
}

Invocation parseRead(const QStringList& rest, const QString& programDir)
{
    QCommandLineParser p;
    addLineOptions(p, false);
    p.addOption(opt({"a", "address"},
                    "Module address 1..250, or several read in turn on the line: 1,2,5 or 1-4. Default: "
                    "the address in ModSet.set, else 1.",
                    "list"));
    p.addOption(opt({"c", "channel"},
                    "Channel 1..10, a list (1,3,5-7) or \"all\" (1 to the channel count "
                    "in ModSet.set). Default: all.",
                    "list"));
    p.addOption(opt({"s", "start"}, "Position of the first register 0..255 (default 1).", "n"));
    p.addOption(opt({"n", "count"},
                    "Registers per channel 1..255. Default: sensors per channel in "
                    "ModSet.set, else 40.",
                    "n"));
    p.addOption(opt({"function"}, "Function code 3 or 4 (default 3).", "fn"));
    p.addOption(opt({"i", "interval"},
                    "Read every ms milliseconds (start to start) until interrupted or "
                    "--rounds are done.",
                    "ms"));
    p.addOption(opt({"r", "rounds"},
                    "Number of rounds; 0 reads until SIGINT/SIGTERM. Default: 1, or 0 "
                    "with --interval.",
                    "n"));
    p.addOption(opt({"f", "format"},
                    "table (default), csv, json (one object per line), influx (InfluxDB line protocol) or "
                    "none.",
                    "form"));
    p.addOption(opt({"keep-going"},
                    "Report a failed reading on stderr and go on (exit status 1 at the "
                    "end); a lost port still ends the run. Always so with several addresses."));
    addPlantOptions(p);
    addAlarmOptions(p);
    parseInto(p, withOptionalValues(rest));
    if (p.isSet("help"))
        return HelpRequest{helpText(
            p, "read [options]",
            "Reads the temperatures of one channel, a list of channels or all of them, once or every\n"
            "interval. Register k of a channel is position start + k; \"未接线\" and \"未识别\" stand for\n"
            "the two status words. CSV: one line per register (time,address,channel,position,value,raw),\n"
            "the header once (not when appending to a non-empty file), flushed every round.")};
    expectNoPositional(p);

    const Config cfg(p.isSet("config-dir") ? p.value("config-dir") : programDir);
    ReadOptions o;
    o.line = lineOptions(p, cfg, false);
    if (p.isSet("address")) {
        o.addresses = listOption(
            p.value("address"), 1, 250,
            QStringLiteral("--address must be 1..250, a list such as 1,2,5 or a range such as 1-4"));
    } else {
        o.addresses = {cfg.module().address};
    }
    o.line.address = o.addresses.front();
    const QString channels = p.isSet("channel") ? p.value("channel").trimmed() : QStringLiteral("all");
    if (channels.compare(QStringLiteral("all"), Qt::CaseInsensitive) == 0) {
        const int n = cfg.module().channels;
        for (int c = 1; c <= n; ++c)
            o.channels.push_back(c);
        if (o.channels.empty())
            throw ArgError{QStringLiteral("ModSet.set names no channels; give --channel")};
    } else {
        o.channels = listOption(channels, 1, kMaxChannel,
                                QStringLiteral("--channel must be 1..10, a list such as 1,3,5-7, or all"));
    }
    o.start = intOption(p, "start", 0, 255, 1);
    o.count = p.isSet("count") ? static_cast<int>(numberOption(p, "count", 1, 255)) : cfg.module().sensors;
    if (o.count < 1) // the window takes 0 sensors from ModSet.set; a reading needs one
        throw ArgError{QStringLiteral("ModSet.set holds %1 sensors per channel; give --count").arg(o.count)};
    o.function = intOption(p, "function", 3, 4, 3);
    if (p.isSet("interval"))
        o.interval = milliseconds(numberOption(p, "interval", 0, 86'400'000));
    o.rounds =
        p.isSet("rounds") ? numberOption(p, "rounds", 0, 1'000'000'000'000LL) : (p.isSet("interval") ? 0 : 1);
    if (p.isSet("format")) {
        const QString f = p.value("format").trimmed().toLower();
        if (f == QLatin1String("table"))
            o.format = Format::Table;
        else if (f == QLatin1String("csv"))
            o.format = Format::Csv;
        else if (f == QLatin1String("json"))
            o.format = Format::Json;
        else if (f == QLatin1String("influx"))
            o.format = Format::Influx;
        else if (f == QLatin1String("none"))
            o.format = Format::None;
        else
            throw ArgError{QStringLiteral("--format must be table, csv, json, influx or none, not \"%1\"")
                               .arg(p.value("format"))};
    }
    o.keepGoing = p.isSet("keep-going") || o.addresses.size() > 1;
    o.line.summary = o.line.summary || p.isSet("interval"); // as a poller ends, with its counters
    readPlantOptions(p, o, o.warnings, cfg.dir());
    readAlarmOptions(p, o, cfg.dir());
    return o;
}

Invocation parseAddress(const QStringList& rest, const QString& programDir)
{
    QCommandLineParser p;
    addLineOptions(p, false);
    parseInto(p, rest);
    if (p.isSet("help"))
        return HelpRequest{
            helpText(p, "address [options]",
                     "Sends the address query to the wildcard address 250 and prints the address\n"
                     "of the module that answers.")};
    expectNoPositional(p);
    const Config cfg(p.isSet("config-dir") ? p.value("config-dir") : programDir);
    return AddressOptions{lineOptions(p, cfg, false)};
}

Invocation parseScan(const QStringList& rest, const QString& programDir)
{
    QCommandLineParser p;
    addLineOptions(p, false, true);
    parseInto(p, rest);
    if (p.isSet("help"))
        return HelpRequest{
            helpText(p, "scan [options]",
                     "Sends the address query at 4800, 9600, 14400 and 19200 baud and at any\n"
                     "rate given, and prints for each rate the address that answered or why\n"
                     "none did. Exit status 0 when a module answered at some rate. Refused\n"
                     "(status 2, nothing sent) for tcp:// and modbus-tcp://, whose rate is the\n"
                     "server's own; rfc2217:// sets each rate on the remote port.")};
    expectNoPositional(p);
    const Config cfg(p.isSet("config-dir") ? p.value("config-dir") : programDir);
    ScanOptions o;
    o.line = lineOptions(p, cfg, false, 1000ms, true);
    o.bauds = {4800, 9600, 14400, 19200};
    // A list, never a range: "9600-19200" would be ten thousand rates.
    const std::vector<int>& standard = standardBaudRates();
    for (const QString& v : p.values("baud")) {
        const int top = standard.back();
        const kv::NumberListRead r = kv::parseNumberList(v.toStdString(), 0, top, false);
        QString why = QString::fromStdString(kv::numberListWhy(r, 0, top));
        for (const int b : r.values)
            if (why.isEmpty() && std::find(standard.begin(), standard.end(), b) == standard.end())
                why = QStringLiteral("%1 is no standard rate").arg(b);
        if (r.fault == kv::NumberListFault::OutOfRange)
            why = QStringLiteral("\"%1\" is no standard rate").arg(QString::fromStdString(r.item));
        if (!why.isEmpty())
            throw ArgError{QStringLiteral("--baud must be standard rates (1200, 2400, 4800, 9600, 14400, "
                                          "19200, 38400, 57600, 115200) separated by commas, not \"%1\" (%2)")
                               .arg(v, why)};
        for (const int b : r.values)
            if (std::find(o.bauds.begin(), o.bauds.end(), b) == o.bauds.end())
                o.bauds.push_back(b);
    }
    return o;
}

int channelOption(const QCommandLineParser& p, bool required, int fallback = 1)
{
    if (!p.isSet("channel")) {
        if (required)
            throw ArgError{QStringLiteral("give the channel with --channel")};
        return fallback;
    }
    return static_cast<int>(numberOption(p, "channel", 1, kMaxChannel));
}

Invocation parseSnRead(const QStringList& rest, const QString& programDir)
{
    QCommandLineParser p;
    addLineOptions(p, true);
    p.addOption(opt({"c", "channel"}, "Channel 1..10 (default 1).", "n"));
    p.addOption(opt({"n", "count"},
                    "Positions 1..n to read, n 0..255. Default: sensors per channel in "
                    "ModSet.set, else 40.",
                    "n"));
    p.addOption(opt({"o", "output"},
                    "Save in the window's serial-number file format (\"-\": to stdout) "
                    "instead of listing.",
                    "file"));
    parseInto(p, rest);
    if (p.isSet("help"))
        return HelpRequest{helpText(
            p, "sn read [options]",
            "Reads the serial numbers stored at positions 1..n of a channel. Listed one per line with its\n"
            "position (\"[无效]\" marks a number that is not a valid sensor), or saved as the window saves\n"
            "them: the count, then each number in double quotes, lines ended by CR LF.")};
    expectNoPositional(p);
    const Config cfg(p.isSet("config-dir") ? p.value("config-dir") : programDir);
    SnReadOptions o;
    o.line = lineOptions(p, cfg, true);
    o.channel = channelOption(p, false);
    o.count = p.isSet("count") ? static_cast<int>(numberOption(p, "count", 0, 255)) : cfg.module().sensors;
    if (p.isSet("output")) {
        o.output = p.value("output");
        if (o.output.isEmpty())
            throw ArgError{QStringLiteral("--output is empty")};
    }
    return o;
}

Invocation parseSnWrite(const QStringList& rest, const QString& programDir)
{
    QCommandLineParser p;
    addLineOptions(p, true);
    p.addPositionalArgument("file", "A serial-number file as the window saves it.");
    p.addOption(opt({"c", "channel"}, "Channel 1..10 to write (required).", "n"));
    p.addOption(
        opt({"positions"}, "Only the entries of these positions: 5 or 5-12 (default: all).", "range"));
    p.addOption(opt({"verify"}, "Read the table back afterwards and compare."));
    p.addOption(opt({"skip-invalid"}, "Leave out entries that are not valid sensor numbers."));
    p.addOption(opt({"changed"}, "Only the positions whose entry differs from the module's (see sn diff)."));
    parseInto(p, rest);
    if (p.isSet("help"))
        return HelpRequest{helpText(
            p, "sn write FILE [options]",
            "Writes entry k of the file into position k of the channel and reports each reply as the\n"
            "window does (导入到 01通道 05#位置 [成功]). A refused write is reported and the rest still\n"
            "written (exit status 1); a communication failure stops the run. A progress line goes to\n"
            "stderr when it is a terminal. Before the first write the module's table is saved to\n"
            "backup/sn-addr<A>-ch<N>-<date>-<time>.txt in the config directory; without that backup\n"
            "nothing is written.")};
    if (p.positionalArguments().isEmpty())
        throw ArgError{QStringLiteral("give the serial-number file to write")};
    expectNoPositional(p, 1);
    const Config cfg(p.isSet("config-dir") ? p.value("config-dir") : programDir);
    SnWriteOptions o;
    o.line = lineOptions(p, cfg, true);
    o.file = p.positionalArguments().constFirst();
    o.channel = channelOption(p, true);
    if (p.isSet("positions")) {
        const kv::NumberListRead r = kv::parseNumberRange(p.value("positions").toStdString(), 1, 255);
        if (!r.ok())
            throw ArgError{
                QStringLiteral("--positions must be a position or a range such as 5-12 within "
                               "1..255, not \"%1\" (%2)")
                    .arg(p.value("positions"), QString::fromStdString(kv::numberListWhy(r, 1, 255)))};
        o.first = r.values.front();
        o.last = r.values.back();
    }
    o.verify = p.isSet("verify");
    o.skipInvalid = p.isSet("skip-invalid");
    o.changedOnly = p.isSet("changed");
    o.sensors = cfg.module().sensors;
    o.backupDir = cfg.dir();
    return o;
}

Invocation parseReadIn(const QStringList& rest, const QString& programDir)
{
    QCommandLineParser p;
    addLineOptions(p, true);
    p.addOption(opt({"c", "channel"}, "Channel 1..10 with the one sensor attached (required).", "n"));
    p.addOption(opt({"position"}, "Position 1..255 to store the number at (required).", "n"));
    parseInto(p, rest);
    if (p.isSet("help"))
        return HelpRequest{helpText(
            p, "sn readin [options]",
            "Has the module read the serial number of the single sensor attached to a channel and store\n"
            "it at a position; prints the result as the window does. A number that does not start with\n"
            "28 is reported as not recognised (exit status 1).")};
    expectNoPositional(p);
    const Config cfg(p.isSet("config-dir") ? p.value("config-dir") : programDir);
    ReadInOptions o;
    o.line = lineOptions(p, cfg, true);
    o.channel = channelOption(p, true);
    if (!p.isSet("position"))
        throw ArgError{QStringLiteral("give the position with --position")};
    o.position = static_cast<int>(numberOption(p, "position", 1, 255));
    return o;
}

// ---- Commissioning: check, report, sn diff ---------------------------------

void addSurveyOptions(QCommandLineParser& p)
{
    addLineOptions(p, true);
    p.addOption(opt({"c", "channel"},
                    "Channel 1..10, a list (1,3,5-7) or \"all\" (1 to the channel count in ModSet.set). "
                    "Default: all.",
                    "list"));
    p.addOption(opt({"n", "count"},
                    "Positions 1..n of every channel, n 1..255. Default: sensors per channel in ModSet.set, "
                    "else 40.",
                    "n"));
    p.addOption(opt({"r", "rounds"},
                    "Read the values this many times, 1..1000 (default 1). A value that never changes is "
                    "reported as stuck only when the first and last rounds are --stuck-minutes apart.",
                    "n"));
    p.addOption(
        opt({"stuck-minutes"},
            "How long a value must stay unchanged to count as stuck, 0.01..10080 minutes (default 30); "
            "a shorter check never reports stuck.",
            "minutes"));
    p.addOption(opt({"accept"},
                    "A finding accepted with a note, channel:position:kind=note (position 0 for a whole "
                    "channel), e.g. 2:7:stuck=已知坏传感器; may be given more than once. It is listed as "
                    "accepted and no longer counts for the exit status.",
                    "finding"));
    p.addOption(
        opt({"i", "interval"}, "Milliseconds from the start of one round to the next (default 1000).", "ms"));
    p.addOption(opt({"min"}, "Lowest sound temperature in °C (default -55).", "celsius"));
    p.addOption(opt({"max"}, "Highest sound temperature in °C (default 125).", "celsius"));
    p.addOption(opt({"names"},
                    "Sensor names, a CSV file channel,position,name (UTF-8). Default: names-<address>.csv in "
                    "the config directory when it is there.",
                    "file"));
}

SurveyOptions surveyOptions(const QCommandLineParser& p, const Config& cfg)
{
    SurveyOptions o;
    o.line = lineOptions(p, cfg, true);
    const QString channels = p.isSet("channel") ? p.value("channel").trimmed() : QStringLiteral("all");
    if (channels.compare(QStringLiteral("all"), Qt::CaseInsensitive) == 0) {
        for (int c = 1; c <= cfg.module().channels; ++c)
            o.channels.push_back(c);
        if (o.channels.empty())
            throw ArgError{QStringLiteral("ModSet.set names no channels; give --channel")};
    } else {
        o.channels = listOption(channels, 1, kMaxChannel,
                                QStringLiteral("--channel must be 1..10, a list such as 1,3,5-7, or all"));
    }
    o.count = p.isSet("count") ? static_cast<int>(numberOption(p, "count", 1, 255)) : cfg.module().sensors;
    if (o.count < 1)
        throw ArgError{QStringLiteral("ModSet.set holds %1 sensors per channel; give --count").arg(o.count)};
    o.rounds = intOption(p, "rounds", 1, 1000, 1);
    if (p.isSet("interval"))
        o.interval = milliseconds(numberOption(p, "interval", 0, 3'600'000));
    for (const char* which : {"min", "max"}) {
        if (!p.isSet(which))
            continue;
        const auto v = kv::parseLimit(p.value(which).toStdString());
        if (!v)
            throw ArgError{
                QStringLiteral("--%1 must be a temperature in °C with at most two decimals, not \"%2\"")
                    .arg(which, p.value(which))};
        (std::string_view(which) == "min" ? o.limits.minHundredths : o.limits.maxHundredths) = *v;
    }
    if (o.limits.minHundredths >= o.limits.maxHundredths)
        throw ArgError{QStringLiteral("--min must be below --max")};
    if (p.isSet("stuck-minutes")) {
        const auto minutes = kv::parseNumber(p.value("stuck-minutes").toStdString());
        if (!minutes || *minutes < 0.01 || *minutes > 10080)
            throw ArgError{QStringLiteral("--stuck-minutes must be 0.01..10080 minutes, not \"%1\"")
                               .arg(p.value("stuck-minutes"))};
        o.limits.stuckSpan = milliseconds(std::llround(*minutes * 60'000));
    }
    for (const QString& a : p.values("accept")) {
        const auto accepted = kv::parseAcceptance(a.toStdString());
        if (!accepted)
            throw ArgError{
                QStringLiteral("--accept must be channel:position:kind=note (e.g. 2:7:stuck=已知坏传感器), "
                               "not \"%1\"")
                    .arg(a)};
        o.accepted.push_back(*accepted);
    }

    // Names: the file given, or the module's own in the config directory.
    if (p.isSet("names") && p.value("names").isEmpty())
        throw ArgError{QStringLiteral("--names is empty")};
    const QString names = namesFileOf(p, cfg.dir(), o.line.address);
    if (auto read = readNamesFile(names, !p.isSet("names"))) {
        o.names = std::move(*read);
        o.namesFile = names;
    }
    return o;
}

Invocation parseCheck(const QStringList& rest, const QString& programDir)
{
    QCommandLineParser p;
    addSurveyOptions(p);
    p.addOption(opt({"f", "format"}, "table (default) or json (one object per finding and line).", "form"));
    parseInto(p, rest);
    if (p.isSet("help"))
        return HelpRequest{helpText(
            p, "check [options]",
            "Reads every channel's values (once, or over --rounds) and serial-number table and lists each\n"
            "sensor that needs attention: not_wired 未接线, not_recognised 未识别, power_on_value "
            "上电默认值\n"
            "(85.00), out_of_range 超出范围, stuck 数值不变, duplicate_serial 序列号重复, bad_serial_crc\n"
            "序列号校验错误, empty_serial 序列号为空, and no_reply 无应答 for a channel that did not "
            "answer.\n"
            "A value that never changes counts as stuck only over --stuck-minutes (default 30) from the "
            "first\n"
            "round to the last; the last line says which tests the check's span allowed.\n"
            "Exit status: 0 no open finding (accepted ones aside), 1 open findings, 2 unusable arguments or "
            "files.")};
    expectNoPositional(p);
    const Config cfg(p.isSet("config-dir") ? p.value("config-dir") : programDir);
    CheckOptions o;
    o.survey = surveyOptions(p, cfg);
    if (p.isSet("format")) {
        const QString f = p.value("format").trimmed().toLower();
        if (f == QLatin1String("json"))
            o.json = true;
        else if (f != QLatin1String("table"))
            throw ArgError{
                QStringLiteral("--format must be table or json, not \"%1\"").arg(p.value("format"))};
    }
    return o;
}

Invocation parseReport(const QStringList& rest, const QString& programDir)
{
    QCommandLineParser p;
    addSurveyOptions(p);
    p.addOption(opt({"o", "output"}, "The report: FILE.pdf or FILE.html (required).", "file"));
    p.addOption(opt({"site"}, "Where the module is (required).", "text"));
    p.addOption(opt({"technician"}, "Who commissioned it (required).", "text"));
    p.addOption(opt({"customer"}, "For whom (the record's 客户).", "text"));
    p.addOption(opt({"project"}, "The project (the record's 项目).", "text"));
    p.addOption(opt({"since"},
                    "The writes of the module's write log (writes-<address>.csv) the record lists: from this "
                    "local time on, \"YYYY-MM-DD[ HH:MM]\", or \"all\". Default: today from 00:00.",
                    "time"));
    parseInto(p, rest);
    if (p.isSet("help"))
        return HelpRequest{helpText(
            p, "report -o FILE.pdf|FILE.html --site TEXT --technician TEXT [options]",
            "Runs the health check and writes the commissioning record: site, technician, date, the module,\n"
            "every channel's serial-number table with each position's result, the readings (last, min, max,\n"
            "mean over the rounds), the findings, the line's counters and a picture of the temperatures.\n"
            "The PDF (A4) needs the module kv7200-pdf of the window's package. Exit status: 0 written and\n"
            "nothing found, 1 written with findings, 2 unusable arguments or a report that could not be "
            "written.")};
    expectNoPositional(p);
    const Config cfg(p.isSet("config-dir") ? p.value("config-dir") : programDir);
    ReportOptions o;
    o.output = p.value("output");
    if (o.output.isEmpty())
        throw ArgError{QStringLiteral("give the report's file with --output FILE.pdf or FILE.html")};
    o.form = kv::reportFormOf(o.output.toStdString());
    if (o.form == kv::ReportForm::Unknown)
        throw ArgError{QStringLiteral("--output must end in .pdf or .html, not \"%1\"").arg(o.output)};
    o.site = p.value("site").trimmed();
    o.technician = p.value("technician").trimmed();
    o.customer = p.value("customer").trimmed();
    o.project = p.value("project").trimmed();
    if (o.site.isEmpty())
        throw ArgError{QStringLiteral("give the site with --site: the record says where the module is")};
    if (o.technician.isEmpty())
        throw ArgError{
            QStringLiteral("give the technician with --technician: the record says who checked it")};
    o.settingsDir = cfg.dir();
    if (!p.isSet("since")) {
        o.since = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00");
    } else if (const QString since = p.value("since").trimmed(); since != QLatin1String("all")) {
        const QDateTime at = QDateTime::fromString(since, QStringLiteral("yyyy-MM-dd HH:mm"));
        const QDate day = QDate::fromString(since, QStringLiteral("yyyy-MM-dd"));
        if (!at.isValid() && !day.isValid())
            throw ArgError{
                QStringLiteral("--since must be \"YYYY-MM-DD\", \"YYYY-MM-DD HH:MM\" or \"all\", not "
                               "\"%1\"")
                    .arg(since)};
        o.since = at.isValid() ? at.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                               : day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00");
    }
    o.survey = surveyOptions(p, cfg);
    o.moduleSettings = QStringLiteral("地址%1，%2个通道，每通道%3个传感器（ModSet.set）")
                           .arg(cfg.module().address)
                           .arg(cfg.module().channels)
                           .arg(cfg.module().sensors);
    return o;
}

Invocation parseFind(const QStringList& rest, const QString& programDir)
{
    QCommandLineParser p;
    addSurveyOptions(p);
    p.addOption(opt({"seconds"}, "End after this many seconds, 1..86400. Default: at Ctrl+C.", "s"));
    p.addOption(opt({"until-found"}, "End as soon as a position has risen clearly."));
    parseInto(p, rest);
    if (p.isSet("help"))
        return HelpRequest{helpText(
            p, "find [options]",
            "找传感器: reads the chosen channels again and again (-i milliseconds from the start of one "
            "round to\n"
            "the next, default 100) while a technician warms one sensor (a hand, a warm cloth on the "
            "cable),\n"
            "and prints the position whose value rose most over the last 20 s (at least 0.20 °C) each time\n"
            "another one leads: \"升温最快：通道2位置3，18.50 °C，升高1.47 °C（2个通道，每轮约0.1秒）\".\n"
            "--rounds, --stuck-minutes, --accept, --min and --max are the check's and are not used.\n"
            "Exit status: 0 a position was found, 1 none rose or the line failed, 2 unusable arguments.")};
    expectNoPositional(p);
    const Config cfg(p.isSet("config-dir") ? p.value("config-dir") : programDir);
    FindOptions o;
    o.survey = surveyOptions(p, cfg);
    if (!p.isSet("interval"))
        o.survey.interval = std::chrono::milliseconds(100);
    if (p.isSet("seconds"))
        o.limit = std::chrono::milliseconds(std::llround(numberOption(p, "seconds", 1, 86400) * 1000));
    o.untilFound = p.isSet("until-found");
    return o;
}

Invocation parseSnDiff(const QStringList& rest, const QString& programDir)
{
    QCommandLineParser p;
    addLineOptions(p, true);
    p.addPositionalArgument("file", "A serial-number file as the window saves it.");
    p.addOption(opt({"c", "channel"}, "Channel 1..10 (required).", "n"));
    p.addOption(opt({"n", "count"},
                    "Positions 1..n of the module's table to compare, n 1..255. Default: the file's count or "
                    "the sensors per channel of ModSet.set, the larger.",
                    "n"));
    p.addOption(opt({"all"}, "List every position, not only those that differ or are marked."));
    parseInto(p, rest);
    if (p.isSet("help"))
        return HelpRequest{helpText(
            p, "sn diff FILE -c N [options]",
            "Compares a serial-number file with the channel's table in the module, position by position:\n"
            "相同 same, 不同 changed, 缺少 missing (the module's entry is empty), 多余 extra (the module "
            "holds\n"
            "a number the file has not); numbers twice in the file or the table and bad CRCs are marked.\n"
            "Nothing is written. Exit status: 0 the same, 1 differences, 2 unusable arguments or files.")};
    if (p.positionalArguments().isEmpty())
        throw ArgError{QStringLiteral("give the serial-number file to compare")};
    expectNoPositional(p, 1);
    const Config cfg(p.isSet("config-dir") ? p.value("config-dir") : programDir);
    SnDiffOptions o;
    o.line = lineOptions(p, cfg, true);
    o.file = p.positionalArguments().constFirst();
    o.channel = channelOption(p, true);
    o.count = p.isSet("count") ? static_cast<int>(numberOption(p, "count", 1, 255)) : 0;
    o.sensors = cfg.module().sensors;
    o.all = p.isSet("all");
    return o;
}

Invocation parsePlan(const QStringList& args, const QString& programDir)
{
    const QString sub = args.value(0);
    PlanOptions o;
    if (sub == QLatin1String("read"))
        o.mode = PlanOptions::Mode::Read;
    else if (sub == QLatin1String("diff"))
        o.mode = PlanOptions::Mode::Diff;
    else if (sub == QLatin1String("write"))
        o.mode = PlanOptions::Mode::Write;
    else if (sub.isEmpty() || sub == QLatin1String("-h") || sub == QLatin1String("--help"))
        return HelpRequest{kOverview};
    else
        throw ArgError{
            QStringLiteral("unknown command \"plan %1\" (plan read, plan diff, plan write)").arg(sub)};
    QCommandLineParser p;
    addLineOptions(p, true);
    p.addOption(
        opt({"c", "channel"},
            "Channels 1..10 or a list (1,3,5-7). Default: read, every channel of ModSet.set; diff and "
            "write, the channels the plan has serial numbers for.",
            "list"));
    p.addOption(
        opt({"n", "count"},
            "Positions 1..n of every channel, 1..255. Default: sensors per channel in ModSet.set, or the "
            "plan's last position when it is further.",
            "n"));
    p.addOption(opt({"names"}, "The plan. Default: names-<address>.csv in the config directory.", "file"));
    if (o.mode == PlanOptions::Mode::Read)
        p.addOption(
            opt({"o", "output"}, "Where the plan goes (default: the plan itself); - for stdout.", "file"));
    if (o.mode == PlanOptions::Mode::Write) {
        p.addOption(opt({"changed"}, "Only the positions whose number differs from the module's."));
        p.addOption(opt({"verify"}, "Read every written channel back and compare."));
    }
    parseInto(p, args.mid(1));
    if (p.isSet("help"))
        return HelpRequest{helpText(
            p, QStringLiteral("plan %1 [options]").arg(sub),
            "The plan is the module's names file with a serial-number column: channel, position, serial,\n"
            "name. plan read fills the column from every channel's table (names and groups are kept);\n"
            "plan diff compares the plan with the module, all channels in one run (exit 1 on differences);\n"
            "plan write lists every position it will change (old -> new), saves every channel's table in\n"
            "backup/ first, then writes, then reads back with --verify.")};
    expectNoPositional(p);
    const Config cfg(p.isSet("config-dir") ? p.value("config-dir") : programDir);
    o.line = lineOptions(p, cfg, true);
    o.namesFile = namesFileOf(p, cfg.dir(), o.line.address);
    o.backupDir = cfg.dir();
    if (p.isSet("channel")) {
        o.channels = listOption(p.value("channel"), 1, kMaxChannel,
                                QStringLiteral("--channel must be 1..10 or a list such as 1,3,5-7"));
    } else if (o.mode == PlanOptions::Mode::Read) {
        for (int c = 1; c <= cfg.module().channels; ++c)
            o.channels.push_back(c);
    }
    o.count = p.isSet("count") ? static_cast<int>(numberOption(p, "count", 1, 255)) : cfg.module().sensors;
    if (o.mode == PlanOptions::Mode::Read)
        o.output = p.isSet("output") ? p.value("output") : o.namesFile;
    else {
        o.changedOnly = o.mode == PlanOptions::Mode::Write && p.isSet("changed");
        o.verify = o.mode == PlanOptions::Mode::Write && p.isSet("verify");
    }
    return o;
}

Invocation parseSearch(const QStringList& rest, const QString& programDir)
{
    QCommandLineParser p;
    addLineOptions(p, true, false, 15000);
    p.addOption(opt({"c", "channel"}, "First channel 1..10 (default 1).", "n"));
    p.addOption(opt({"channels"}, "Number of channels from the first, 1..10 (default 1).", "n"));
    parseInto(p, rest);
    if (p.isSet("help"))
        return HelpRequest{helpText(
            p, "search [options]",
            "Has the module search one or more channels for their sensors and store what it finds, and\n"
            "prints how many sensors each channel has. The module takes its time, hence the longer\n"
            "default --timeout.")};
    expectNoPositional(p);
    const Config cfg(p.isSet("config-dir") ? p.value("config-dir") : programDir);
    SearchOptions o;
    o.line = lineOptions(p, cfg, true, 15000ms);
    o.firstChannel = channelOption(p, false);
    o.channels = intOption(p, "channels", 1, kMaxChannel, 1);
    if (o.firstChannel + o.channels - 1 > kMaxChannel)
        throw ArgError{QStringLiteral("channels %1..%2 go beyond channel 10")
                           .arg(o.firstChannel)
                           .arg(o.firstChannel + o.channels - 1)};
    return o;
}

} // namespace

QString namesFileOf(const QCommandLineParser& p, const QString& configDir, int address)
{
    return p.isSet("names")
               ? p.value("names")
               : QDir(configDir).filePath(QString::fromStdString(kv::sensorNamesFileName(address)));
}

std::optional<kv::SensorNames> readNamesFile(const QString& file, bool missingOk)
{
    const kv::BoundedRead f = kv::readBoundedFile(kvlink::nativePath(file), kv::SensorNames::kMaxFileBytes);
    if (missingOk && f.fail == kv::BoundedRead::Fail::Missing)
        return std::nullopt;
    if (!f.ok())
        throw ArgError{QStringLiteral("cannot read %1: it %2").arg(file, QString::fromStdString(f.error))};
    kv::SensorNamesRead read = kv::readSensorNames(f.text);
    if (!read.error.empty())
        throw ArgError{QStringLiteral("%1: %2").arg(file, QString::fromStdString(read.error))};
    return std::move(read.names);
}

QString commandOf(const QStringList& args)
{
    if (args.isEmpty() || args.first().startsWith('-'))
        return QStringLiteral("kv7200");
    if ((args.first() == QLatin1String("sn") || args.first() == QLatin1String("plan")) && args.size() > 1 &&
        !args.at(1).startsWith('-'))
        return QStringLiteral("kv7200 %1 %2").arg(args.first(), args.at(1));
    return QStringLiteral("kv7200 ") + args.first();
}

QStringList argumentsAsGiven(int argc, char* argv[])
{
#ifdef Q_OS_WIN
    // Windows hands Qt the command line in UTF-16 already.
    (void)argc;
    (void)argv;
    return QCoreApplication::arguments().mid(1);
#else
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << kvlink::fileNameFromNative(QByteArrayView(argv[i]));
    return args;
#endif
}

Invocation parseArguments(const QStringList& args, const QString& programDir)
{
    if (args.isEmpty())
        throw ArgError{QStringLiteral("no command; \"kv7200 --help\" lists them")};
    const QString& cmd = args.first();
    const QStringList rest = args.mid(1);
    if (cmd == QLatin1String("-h") || cmd == QLatin1String("--help") || cmd == QLatin1String("help"))
        return HelpRequest{kOverview};
    if (cmd == QLatin1String("read"))
        return parseRead(rest, programDir);
    if (cmd == QLatin1String("summary")) {
        QString help;
        SummaryOptions o = parseSummary(rest, programDir, help);
        if (!help.isEmpty())
            return HelpRequest{help};
        return o;
    }
    if (cmd == QLatin1String("address"))
        return parseAddress(rest, programDir);
    if (cmd == QLatin1String("scan"))
        return parseScan(rest, programDir);
    if (cmd == QLatin1String("search"))
        return parseSearch(rest, programDir);
    if (cmd == QLatin1String("check"))
        return parseCheck(rest, programDir);
    if (cmd == QLatin1String("report"))
        return parseReport(rest, programDir);
    if (cmd == QLatin1String("find"))
        return parseFind(rest, programDir);
    if (cmd == QLatin1String("plan"))
        return parsePlan(rest, programDir);
    if (cmd == QLatin1String("sn")) {
        const QString sub = rest.value(0);
        if (sub == QLatin1String("read"))
            return parseSnRead(rest.mid(1), programDir);
        if (sub == QLatin1String("write"))
            return parseSnWrite(rest.mid(1), programDir);
        if (sub == QLatin1String("readin"))
            return parseReadIn(rest.mid(1), programDir);
        if (sub == QLatin1String("diff"))
            return parseSnDiff(rest.mid(1), programDir);
        if (sub.isEmpty() || sub == QLatin1String("-h") || sub == QLatin1String("--help"))
            return HelpRequest{kOverview};
        throw ArgError{
            QStringLiteral("unknown command \"sn %1\" (sn read, sn write, sn readin, sn diff)").arg(sub)};
    }
    throw ArgError{QStringLiteral("unknown command \"%1\"; \"kv7200 --help\" lists them").arg(cmd)};
}

CommandLine readCommandLine(const QStringList& args, const QString& programDir)
{
    try {
        return CommandLine{parseArguments(args, programDir), kExitOk, {}};
    } catch (const ArgError& e) {
        return CommandLine{std::nullopt, kExitUsage, e.message};
    }
}

const std::vector<int>& standardBaudRates()
{
    static const std::vector<int> rates{1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};
    return rates;
}

} // namespace kvcli
