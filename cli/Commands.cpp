#include "Commands.h"

#include "Collector.h"
#include "Commission.h"
#include "Interrupt.h"
#include "LineReport.h"
#include "Master.h"
#include "Output.h"
#include "PdfPlugin.h"

#include "acquisition/Decode.h"
#include "commission/Check.h"
#include "commission/FindSensor.h"
#include "commission/RecordTime.h"
#include "commission/Report.h"
#include "commission/SnBackup.h"
#include "commission/WriteLog.h"
#include "common/BoundedFile.h"
#include "common/NetTarget.h"
#include "common/NumText.h"
#include "common/Utf8.h"
#include "modbus/Frames.h"
#include "sensors/SnFormat.h"
#include "serial/PortResolver.h"
#include "serial/SerialPort.h"
#include "settings/WholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kvcli
{

namespace
{

using namespace std::chrono;

QString g_label = QStringLiteral("kv7200");

void out(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

bool stderrIsTerminal()
{
#ifdef Q_OS_UNIX
    return ::isatty(STDERR_FILENO) == 1;
#else
    return false;
#endif
}

// Appending to a log that already has lines: its header is there.
bool stdoutIsNonEmptyFile()
{
#ifdef Q_OS_UNIX
    struct stat st {
    };
    return ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
#else
    return false;
#endif
}

// A network path whose server runs the line at its own rate.
bool keepsOwnRate(const QString& device)
{
    const auto target = kv::parseNetTarget(device.toStdString());
    return target && !target->setsLineRate();
}

// The port, opened on the device the resolver named, and a master on it
// whose traffic the report traces and sums up (at the end of the session).
class Session
{
  public:
    explicit Session(const LineOptions& line)
        : m_line(line), m_port(resolverFor(line.device)), m_master(m_port, line.master),
          m_report(line.trace, line.summary)
    {
        m_port.setCommPort(1);
        m_report.attach(m_master);
        installInterruptHandlers();
        m_master.setStop(interruptStop());
    }
    ~Session() { m_report.finish(g_label); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    [[nodiscard]] bool open(int baud)
    {
        if (!m_port.setSettings(QStringLiteral("%1,N,8,1").arg(baud)))
            return false;
        if (m_port.open()) {
            // What the run before left on the line (a reply still owed) is taken over.
            m_master.keepLineState(Master::lineStatePath(m_port.deviceName().toStdString()));
            if (m_line.baudGiven && keepsOwnRate(m_line.device))
                report(QStringLiteral("%1 keeps its own line rate: --baud %2 is not used")
                           .arg(m_line.device)
                           .arg(baud),
                       Severity::Warning);
            return true;
        }
        // The port layer's reason starts with the device: name the COM port only when it differs.
        const QString named = m_line.port == m_line.device ? QString() : m_line.port + QStringLiteral(": ");
        report(QStringLiteral("cannot open ") + named + m_port.errorString());
        return false;
    }

    [[nodiscard]] Master& master() { return m_master; }
    [[nodiscard]] kvlink::SerialPort& port() { return m_port; }
    [[nodiscard]] LineReport& lineReport() { return m_report; }

  private:
    static kvlink::PortResolver resolverFor(const QString& device)
    {
        kvlink::PortResolver r;
        r.map(1, device);
        return r;
    }

    const LineOptions& m_line;
    kvlink::SerialPort m_port;
    Master m_master;
    LineReport m_report;
};

QString failureText(const QString& what, const Exchange& ex)
{
    return what.isEmpty() ? QString::fromStdString(ex.error)
                          : what + QStringLiteral(": ") + QString::fromStdString(ex.error);
}

// Reports a failed exchange; the exit status it means. An interrupt is no
// communication failure: it ends with 128 + the signal, as a shell expects.
int failure(const QString& what, const Exchange& ex)
{
    if (ex.end == Exchange::End::Interrupted) {
        report(QStringLiteral("interrupted"), Severity::Notice);
        return interruptExitStatus();
    }
    report(failureText(what, ex));
    return kExitComm;
}

std::string snAt(const kv::Bytes& reply, std::size_t first)
{
    return kv::snText(kv::ByteView(reply).subspan(first, 8));
}

// Reads positions 1..count of a channel's table; nothing (reported, `status` set) on failure.
std::optional<std::vector<std::string>> readTable(Master& m, int address, int channel, int count, int& status)
{
    const Exchange ex =
        m.transact(kv::snListFrame(std::uint8_t(address), std::uint8_t(channel), std::uint8_t(count)),
                   std::size_t(kv::snListReplyLength(count)));
    if (!ex.ok()) {
        status = failure(QStringLiteral("channel %1").arg(channel), ex);
        return std::nullopt;
    }
    std::vector<std::string> entries;
    for (const kv::SerialNumber& sn : kv::snListEntries(ex.reply, count))
        entries.push_back(kv::snText(sn));
    return entries;
}

// The module's write log (writes-<address>.csv in the settings directory), which a later
// `kv7200 report` lists. The write is logged before it is sent: one the log cannot hold is not made.
class WriteLogger
{
  public:
    WriteLogger(QString settingsDir, int address) : m_dir(std::move(settingsDir)), m_address(address) {}

    // False (reported) when the line could not be kept.
    bool add(int channel, int position, kv::WriteEvent event, std::optional<kv::SerialNumber> before = {},
             std::optional<kv::SerialNumber> serial = {}, const QString& backup = {})
    {
        const kv::WriteLogLine line{localTimeText(std::chrono::system_clock::now()),
                                    channel,
                                    position,
                                    event,
                                    before,
                                    serial,
                                    QDir::toNativeSeparators(backup).toStdString(),
                                    std::string("kv7200 ") + KV_VERSION};
        const QString why = kvlink::appendWriteLog(m_dir, m_address, line);
        if (!why.isEmpty())
            report(why);
        return why.isEmpty();
    }
    // The backup as the log names it: relative to the settings directory.
    [[nodiscard]] QString backupName(const QString& path) const { return QDir(m_dir).relativeFilePath(path); }

  private:
    QString m_dir;
    int m_address;
};

std::optional<kv::SerialNumber> heldOrNone(const kv::SerialNumber& sn)
{
    return kv::isEmptySerial(sn) ? std::nullopt : std::optional(sn);
}

class Progress
{
  public:
    explicit Progress(int total) : m_total(total), m_on(stderrIsTerminal()) {}
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void show(int done, int position)
    {
        if (!m_on)
            return;
        std::fprintf(stderr, "\r\033[Kwriting %d/%d (position %d)", done, m_total, position);
        std::fflush(stderr);
    }
    void clear()
    {
        if (!m_on)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

  private:
    int m_total;
    bool m_on;
};

} // namespace

void setCommandLabel(const QString& label)
{
    g_label = label;
}

std::string journalPrefix(Severity severity)
{
    static const bool journal = [] {
#ifdef Q_OS_UNIX
        // A copy of the variable inherited by a program whose stderr goes elsewhere does not count.
        const QByteArray stream = qgetenv("JOURNAL_STREAM");
        const qsizetype colon = stream.indexOf(':');
        struct stat st {
        };
        if (colon <= 0 || ::fstat(STDERR_FILENO, &st) != 0)
            return false;
        bool okDev = false;
        bool okIno = false;
        const qulonglong dev = stream.left(colon).toULongLong(&okDev);
        const qulonglong ino = stream.mid(colon + 1).toULongLong(&okIno);
        return okDev && okIno && dev == qulonglong(st.st_dev) && ino == qulonglong(st.st_ino);
#else
        return false;
#endif
    }();
    return journal ? '<' + std::to_string(static_cast<int>(severity)) + '>' : std::string();
}

void report(const QString& text, Severity severity)
{
    std::fflush(stdout);
    // A file name given in bytes that are not UTF-8 shows them as \xHH, never as U+FFFD.
    const std::string line =
        journalPrefix(severity) +
        kv::messageFromUtf16((g_label + QStringLiteral(": ") + text + QLatin1Char('\n')).toStdU16String());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

int run(const HelpRequest& o)
{
    out(o.text.toStdString());
    return kExitOk;
}

// A network path that dropped while rounds are still to come is connected
// again by itself, after 1 s, then 2, 4 … up to 30 s between attempts. Said
// once when lost and once when back. False when interrupted meanwhile.
bool reconnect(Session& s, const QString& why)
{
    report(QStringLiteral("%1; reconnecting by itself (every 1 s, growing to 30 s)").arg(why),
           Severity::Warning);
    const auto lostAt = steady_clock::now();
    auto delay = 1s;
    for (;;) {
        if (pauseUntil(steady_clock::now() + delay) == WaitEnd::Interrupt)
            return false;
        if (s.port().open())
            break;
        delay = std::min<std::chrono::seconds>(delay * 2, 30s);
    }
    report(QStringLiteral("reconnected to %1 after %2 s")
               .arg(s.port().description())
               .arg(duration_cast<seconds>(steady_clock::now() - lostAt).count()),
           Severity::Notice);
    return true;
}

int run(const ReadOptions& o)
{
    Session s(o.line);
    // Outputs first: one that cannot be written ends the run before anything is sent or written.
    Collector collector;
    if (!collector.start(o, s.lineReport().observers(), !stdoutIsNonEmptyFile()))
        return kExitUsage;
    if (!s.open(o.line.baud)) {
        (void)collector.finish();
        return kExitComm;
    }
    ReadingSink* const sink = &collector.sink();
    const bool several = o.addresses.size() > 1;
    bool failed = false;
    long long completed = 0; // rounds read to their last channel
    SilentModules silentModules;
    auto next = steady_clock::now();
    // Over the network a dropped connection is no reason to end a cyclic run.
    const auto mayReconnect = [&](long long round) {
        return s.port().isNetwork() && (o.rounds == 0 || round + 1 < o.rounds);
    };
    for (long long round = 0; o.rounds == 0 || round < o.rounds; ++round) {
        if (round > 0) {
            WaitEnd end = waitUntil(next, s.port());
            if (end == WaitEnd::PortLost && mayReconnect(round - 1)) {
                if (!reconnect(s, QString::fromStdString(s.master().lostText())))
                    break;
                end = WaitEnd::Time;
            }
            if (end == WaitEnd::Interrupt)
                break;
            if (end == WaitEnd::PortLost) {
                report(QString::fromStdString(s.master().lostText()));
                (void)collector.finish();
                return kExitComm;
            }
        }
        next = steady_clock::now() + o.interval;
        collector.beginRound();
        bool whole = true;
        std::optional<QString> lostInRound; // the connection dropped; this round ends with what it has
        for (int address : o.addresses) {
            if (!whole)
                break;
            // A module that did not answer one channel is not asked for its others this round:
            // a dead module costs one time-out per round, not one per channel.
            std::string silent;
            for (int channel : o.channels) {
                if (interrupted()) {
                    whole = false;
                    break;
                }
                ChannelReading r;
                r.address = address;
                r.channel = channel;
                r.start = o.start;
                if (!silent.empty()) {
                    Collector::stamp(r.timeText, r.time);
                    sink->failed({r.time, r.timeText, address, channel, o.start, o.count, silent});
                    continue;
                }
                s.master().setRetries(silentModules.retriesFor(address, o.line.master.retries, several));
                const Exchange ex = s.master().transact(
                    kv::readingFrame(std::uint8_t(address), std::uint8_t(o.function), std::uint8_t(channel),
                                     std::uint8_t(o.start), std::uint8_t(o.count)),
                    std::size_t(kv::readingReplyLength(o.count)));
                if (ex.end == Exchange::End::Interrupted) {
                    whole = false;
                    break;
                }
                Collector::stamp(r.timeText, r.time);
                const QString where = several
                                          ? QStringLiteral("address %1 channel %2").arg(address).arg(channel)
                                          : QStringLiteral("channel %1").arg(channel);
                if (ex.end == Exchange::End::PortLost && mayReconnect(round)) {
                    sink->failed(
                        {r.time, r.timeText, address, channel, o.start, o.count, Collector::statusOf(ex)});
                    failed = true;
                    whole = false;
                    lostInRound = QString::fromStdString(ex.error);
                    break;
                }
                if (!ex.ok()) {
                    const bool last = !o.keepGoing || ex.end == Exchange::End::PortLost;
                    if (last) {
                        collector.endRound(); // what this round read so far still goes out
                        report(failureText(where, ex));
                    } else {
                        silentModules.exchanged(address, ex, failureText(where, ex));
                    }
                    if (last) {
                        (void)collector.finish();
                        return kExitComm;
                    }
                    failed = true;
                    const std::string status = Collector::statusOf(ex);
                    sink->failed({r.time, r.timeText, address, channel, o.start, o.count, status});
                    if (several && ex.end == Exchange::End::Timeout && ex.reply.empty())
                        silent = status;
                    continue;
                }
                silentModules.exchanged(address, ex, {});
                r.raw = kv::replyRegisters(ex.reply, o.count);
                sink->add(r);
            }
        }
        collector.endRound(); // rows already complete go out, also when interrupted
        silentModules.endRound();
        if (whole)
            ++completed;
        if (interrupted())
            break;
        if (lostInRound && !reconnect(s, *lostInRound))
            break;
    }
    // Readings that did not reach their outputs make the run a failure, as a silent module does.
    const bool delivered = collector.finish();
    // Ctrl-C is how a cyclic run ends: fine once a round was read whole. A
    // one-shot read that did not get all its channels must not look complete.
    if (interrupted() && (o.rounds == 1 ? completed < 1 : completed == 0)) {
        report(QStringLiteral("interrupted"), Severity::Notice);
        return interruptExitStatus();
    }
    return failed || !delivered ? kExitComm : kExitOk;
}

int run(const AddressOptions& o)
{
    Session s(o.line);
    if (!s.open(o.line.baud))
        return kExitComm;
    const Exchange ex = s.master().transact(kv::addressQueryFrame(), kv::kAddressReplyLength);
    if (!ex.ok())
        return failure({}, ex);
    out(std::to_string(ex.reply[3]) + '\n');
    return kExitOk;
}

int run(const ScanOptions& o)
{
    // Asked "at" each rate, a module behind such a path would seem to answer at all of them.
    if (keepsOwnRate(o.line.device)) {
        report(QStringLiteral("%1 keeps its own line rate, which cannot be scanned from here: "
                              "kv7200 address -p %1 asks the module at that rate")
                   .arg(o.line.device));
        return kExitUsage;
    }
    Session s(o.line);
    if (!s.open(o.bauds.front()))
        return kExitComm;
    bool found = false;
    for (int baud : o.bauds) {
        std::string line = padLeft(std::to_string(baud), 7) + "  ";
        if (!s.port().setSettings(QStringLiteral("%1,N,8,1").arg(baud))) {
            out(line + "rate not supported by the port\n");
            std::fflush(stdout);
            continue;
        }
        const Exchange ex = s.master().transact(kv::addressQueryFrame(), kv::kAddressReplyLength);
        if (ex.end == Exchange::End::PortLost || ex.end == Exchange::End::Interrupted)
            return failure({}, ex);
        if (ex.ok()) {
            found = true;
            line += "address " + std::to_string(ex.reply[3]);
        } else {
            line += ex.error;
        }
        out(line + '\n');
        std::fflush(stdout);
    }
    if (!found)
        report(QStringLiteral("no module answered at any rate"));
    return found ? kExitOk : kExitComm;
}

int run(const SnReadOptions& o)
{
    Session s(o.line);
    if (!s.open(o.line.baud))
        return kExitComm;
    int status = kExitComm;
    const auto entries = readTable(s.master(), o.line.address, o.channel, o.count, status);
    if (!entries)
        return status;

    if (o.output.isEmpty()) {
        std::string text;
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const auto& e = (*entries)[i];
            text += kv::format00(static_cast<long long>(i + 1)) + "  " + e;
            if (kv::judgeSnLine(e) != std::optional<bool>(true))
                text += " [无效]";
            text += '\n';
        }
        out(text);
        return kExitOk;
    }
    const std::string file = kv::snFileText(o.count, *entries);
    if (o.output == QLatin1String("-")) {
        out(file);
        return kExitOk;
    }
    // Written whole or not at all: a failed save must not leave half a table behind.
    QString error;
    if (!kvlink::saveWholeFile(o.output, QByteArrayView(file.data(), qsizetype(file.size())), &error)) {
        report(QStringLiteral("cannot write %1: %2").arg(o.output, error));
        return kExitUsage;
    }
    return kExitOk;
}

int run(const SnWriteOptions& o)
{
    // A table of 255 numbers is a few kilobytes: a device or a huge file is refused, not read.
    const kv::BoundedRead f = kv::readBoundedFile(kvlink::nativePath(o.file), 64 * 1024);
    if (!f.ok()) {
        report(QStringLiteral("cannot read %1: it %2").arg(o.file, QString::fromStdString(f.error)));
        return kExitUsage;
    }
    const std::string& content = f.text;
    const kv::SnFile file = kv::parseSnFile(content);
    if (!file.error.empty()) {
        // The format message alone would not say what is wrong with a count of 300.
        if (const auto first = kv::SnFieldReader(content).next()) {
            bool ok = false;
            const double count = QString::fromStdString(*first).trimmed().toDouble(&ok);
            if (ok && count > 255) {
                report(QStringLiteral("%1: its count %2 is too large: a channel holds at most 255 serial "
                                      "numbers (%3)")
                           .arg(o.file, QString::fromStdString(*first).trimmed(),
                                QString::fromStdString(file.error)));
                return kExitUsage;
            }
        }
        report(QStringLiteral("%1: %2").arg(o.file, QString::fromStdString(file.error)));
        return kExitUsage;
    }
    const int count = static_cast<int>(file.entries.size());
    if (count == 0) {
        report(QStringLiteral("%1 holds no serial numbers").arg(o.file));
        return kExitUsage;
    }
    const int first = o.first > 0 ? o.first : 1;
    const int last = o.last > 0 ? o.last : count;
    if (last > count) {
        report(QStringLiteral("%1 holds %2 serial numbers; positions %3-%4 go beyond them")
                   .arg(o.file)
                   .arg(count)
                   .arg(first)
                   .arg(last));
        return kExitUsage;
    }

    Session s(o.line);
    if (!s.open(o.line.baud))
        return kExitComm;

    // What the module holds now is saved before anything is written over it; without that, nothing is
    // written.
    const int held = std::clamp(std::max({last, count, o.sensors}), 1, 255);
    Exchange before;
    const auto current = readTableBytes(s.master(), o.line.address, o.channel, held, before);
    if (!current)
        return failure(
            QStringLiteral("channel %1: the table could not be read for its backup; nothing was written")
                .arg(o.channel),
            before);
    std::vector<int> changed; // --changed: the positions whose entry differs from the module's
    if (o.changedOnly) {
        for (int pos : kv::diffSnTable(file.entries, *current).positionsToWrite())
            if (pos >= first && pos <= last)
                changed.push_back(pos);
        if (changed.empty()) {
            out("模块已有文件中的序列号，无需写入\n");
            return kExitOk;
        }
    }
    const kvlink::SnBackup backup = kvlink::backupSnTable(o.backupDir, o.line.address, o.channel, *current);
    if (!backup.ok()) {
        report(backup.error + QStringLiteral("; nothing was written"));
        return kExitUsage;
    }
    // On stderr: stdout keeps the window's lines, one per write, for scripts.
    report(QStringLiteral("channel %1's table as it was is saved in %2")
               .arg(o.channel)
               .arg(QDir::toNativeSeparators(backup.path)),
           Severity::Notice);

    std::vector<int> written;
    int refused = 0;
    WriteLogger log(o.backupDir, o.line.address);
    {
        Progress progress(last - first + 1);
        for (int pos = first; pos <= last; ++pos) {
            if (interrupted()) {
                progress.clear();
                report(QStringLiteral("interrupted"), Severity::Notice);
                return interruptExitStatus();
            }
            const std::string& entry = file.entries[std::size_t(pos - 1)];
            if (o.skipInvalid && kv::judgeSnLine(entry) != std::optional<bool>(true))
                continue;
            if (o.changedOnly && std::find(changed.begin(), changed.end(), pos) == changed.end())
                continue;
            progress.show(pos - first + 1, pos);
            const auto sn = kv::snBytes(entry); // the file's check has made sure of eight bytes
            if (!log.add(o.channel, pos, kv::WriteEvent::Send,
                         pos <= int(current->size()) ? heldOrNone((*current)[std::size_t(pos - 1)])
                                                     : std::nullopt,
                         sn, log.backupName(backup.path))) {
                progress.clear();
                report(QStringLiteral("nothing more was written (position %1 on)").arg(pos));
                return kExitUsage;
            }
            const Exchange ex =
                s.master().transact(kv::snWriteFrame(std::uint8_t(o.line.address), std::uint8_t(o.channel),
                                                     std::uint8_t(pos), *sn),
                                    kv::kSnWriteReplyLength);
            progress.clear();
            if (!ex.ok()) {
                (void)log.add(o.channel, pos, kv::WriteEvent::NoReply);
                return failure(QStringLiteral("position %1").arg(pos), ex);
            }
            const bool ok = ex.reply[3] == 0x28;
            (void)log.add(o.channel, pos, ok ? kv::WriteEvent::Written : kv::WriteEvent::Refused);
            out("导入到 " + kv::format00(o.channel) + "通道 " + kv::format00(pos) +
                (ok ? "#位置 [成功]\n" : "#位置 [失败]\n"));
            std::fflush(stdout);
            if (ok)
                written.push_back(pos);
            else
                ++refused;
        }
    }

    int mismatches = 0;
    if (o.verify && !written.empty()) {
        int status = kExitComm;
        const auto table = readTable(s.master(), o.line.address, o.channel, written.back(), status);
        if (!table)
            return status;
        for (int pos : written) {
            const std::string wrote = kv::snText(*kv::snBytes(file.entries[std::size_t(pos - 1)]));
            const std::string& holds = (*table)[std::size_t(pos - 1)];
            (void)log.add(o.channel, pos, kv::WriteEvent::ReadBack, std::nullopt, kv::snBytes(holds));
            if (wrote != holds) {
                ++mismatches;
                report(QStringLiteral("position %1: wrote %2, the module holds %3")
                           .arg(pos)
                           .arg(QString::fromStdString(wrote), QString::fromStdString(holds)));
            }
        }
        if (mismatches == 0)
            out("verified " + std::to_string(written.size()) + " positions\n");
    }
    if (refused > 0)
        report(QStringLiteral("the module refused %1 of %2 writes")
                   .arg(refused)
                   .arg(refused + int(written.size())));
    return refused > 0 || mismatches > 0 ? kExitComm : kExitOk;
}

int run(const ReadInOptions& o)
{
    Session s(o.line);
    if (!s.open(o.line.baud))
        return kExitComm;
    const Exchange ex = s.master().transact(
        kv::readInFrame(std::uint8_t(o.line.address), std::uint8_t(o.channel), std::uint8_t(o.position)),
        kv::kReadInReplyLength);
    if (!ex.ok())
        return failure({}, ex);
    const bool ok = ex.reply[3] == 0x28;
    const std::string sn = snAt(ex.reply, 3);
    out("通道 " + kv::format00(o.channel) + " 编号" + kv::format00(o.position) + " ->序列号：" +
        (ok ? "识别  [成功]\n" : "识别  [失败]\n") + '"' + sn + "\"\n");
    if (!ok) {
        // Eight FF bytes are what the module reads from a channel where no sensor answered.
        const bool nobody = std::all_of(ex.reply.begin() + 3, ex.reply.begin() + 11,
                                        [](std::uint8_t b) { return b == 0xFF; });
        if (nobody)
            report(QStringLiteral("no sensor answered on channel %1: the module read FF FF FF FF FF FF FF FF")
                       .arg(o.channel));
        else
            report(QStringLiteral("sensor not recognised: its number starts with %1, not 28")
                       .arg(QString::fromStdString(sn.substr(0, 2))));
        return kExitComm;
    }
    return kExitOk;
}

int run(const SearchOptions& o)
{
    Session s(o.line);
    if (!s.open(o.line.baud))
        return kExitComm;
    const Exchange ex = s.master().transact(
        kv::searchFrame(std::uint8_t(o.line.address), std::uint8_t(o.firstChannel), std::uint8_t(o.channels)),
        std::size_t(kv::searchReplyLength(o.channels)), true);
    if (!ex.ok())
        return failure({}, ex);
    std::string text;
    for (int i = 0; i < o.channels; ++i)
        text += "通道" + std::to_string(o.firstChannel + i) + " 发现传感器个数为：" +
                kv::format00(ex.reply[3 + std::size_t(i)]) + '\n';
    out(text);
    return kExitOk;
}

// ---- Commissioning ---------------------------------------------------------

namespace
{

// Reads the survey; nothing (the exit status in `status`) when the port went or the run was cut short.
std::optional<kv::ModuleSurvey> takeSurvey(Session& s, const SurveyOptions& o, int& status)
{
    SurveyEnd end;
    kv::ModuleSurvey survey = surveyModule(s.master(), o, end);
    if (end.complete)
        return survey;
    if (end.interrupted) {
        report(QStringLiteral("interrupted"));
        status = interruptExitStatus();
    } else {
        report(QString::fromStdString(end.why));
        status = kExitComm;
    }
    return std::nullopt;
}

int sensorsOf(const kv::ModuleSurvey& s)
{
    return s.count * int(s.channels.size());
}

} // namespace

int run(const CheckOptions& o)
{
    Session s(o.survey.line);
    if (!s.open(o.survey.line.baud))
        return kExitComm;
    int status = kExitComm;
    const auto survey = takeSurvey(s, o.survey, status);
    if (!survey)
        return status;
    std::vector<kv::Finding> findings = kv::checkModule(*survey, o.survey.limits, o.survey.names);
    kv::applyAcceptances(findings, o.survey.accepted);
    const kv::CheckScope scope = kv::checkScope(*survey, o.survey.limits);
    if (o.json) {
        std::string text;
        for (const kv::Finding& f : findings)
            text += kv::findingJson(f) + '\n';
        out(text);
    } else {
        out(findingsTable(findings, sensorsOf(*survey)) + scope.text + '\n');
    }
    return kv::openFindingCount(findings) == 0 ? kExitOk : kExitComm;
}

namespace
{

// Writes are runs of their own: the record lists them from the module's write log, says which
// span it took, and without a log says it cannot tell (never that nothing was written).
void takeWriteLog(kv::ReportModel& model, const ReportOptions& o)
{
    const QString path = kvlink::writeLogPath(o.settingsDir, o.survey.line.address);
    const std::string shown = QDir::toNativeSeparators(path).toStdString();
    const std::string span =
        o.since.isEmpty() ? std::string("全部写入") : o.since.toStdString() + "以来的写入";
    const kv::BoundedRead f = kv::readBoundedFile(path.toStdString(), std::size_t(64) << 20);
    if (!f.ok()) {
        model.changesKnown = false;
        model.changesSource =
            f.fail == kv::BoundedRead::Fail::Missing
                ? "未找到本模块的写入记录（" + shown +
                      "）：本记录不能说明是否写入过模块。写入前的序列号表备份在配置目录的 backup 中。"
                : "本模块的写入记录（" + shown + "）无法读取（" + f.error +
                      "）：本记录不能说明是否写入过模块。";
        if (f.fail != kv::BoundedRead::Fail::Missing)
            report(QStringLiteral("%1: it %2; the record says it cannot tell what was written")
                       .arg(QString::fromStdString(shown), QString::fromStdString(f.error)),
                   Severity::Notice);
        return;
    }
    kv::WriteLogRead log = kv::readWriteLog(f.text, o.since.toStdString());
    // The record's own check read every table after these writes.
    kv::readBackByCheck(log.entries, model.survey, localTimeText(model.survey.started));
    model.changes = log.entries;
    model.changesKnown = true;
    std::string source =
        "写入记录：" + shown + "，列出" + span + "（" + std::to_string(log.entries.size()) + "个）";
    if (log.earlier > 0)
        source += "；更早的" + std::to_string(log.earlier) + "个未列入";
    if (log.badLines > 0)
        source += "；其中" + std::to_string(log.badLines) + "行无法识别，已略过";
    model.changesSource = source + "。";
    if (!log.entries.empty())
        model.lastChangeAt = log.entries.back().at;
}

} // namespace

int run(const ReportOptions& o)
{
    Session s(o.survey.line);
    if (!s.open(o.survey.line.baud))
        return kExitComm;
    kv::ReportModel model;
    s.lineReport().observers().add(&model.counters);
    int status = kExitComm;
    auto survey = takeSurvey(s, o.survey, status);
    s.lineReport().observers().remove(&model.counters);
    if (!survey)
        return status;
    model.survey = std::move(*survey);
    model.names = o.survey.names;
    model.findings = kv::checkModule(model.survey, o.survey.limits, model.names);
    kv::applyAcceptances(model.findings, o.survey.accepted);
    model.info.site = o.site.toStdString();
    model.info.technician = o.technician.toStdString();
    model.info.customer = o.customer.toStdString();
    model.info.project = o.project.toStdString();
    model.info.moduleSettings = o.moduleSettings.toStdString();
    model.info.timeZone = kvlink::recordTimeZoneText().toStdString();
    takeWriteLog(model, o);
    model.info.date = localTimeText(std::chrono::system_clock::now(), false);
    model.info.checkedAt =
        localTimeText(model.survey.started) + " – " + localTimeText(model.survey.finished).substr(11);
    const LineOptions& line = o.survey.line;
    model.info.port =
        (line.port == line.device ? line.port : QStringLiteral("%1（%2）").arg(line.port, line.device))
            .toStdString();
    model.info.baud = line.baud;
    model.info.intervalMs = int(o.survey.interval.count());
    model.info.limits = o.survey.limits;
    model.info.tool = std::string("kv7200 ") + KV_VERSION;

    if (o.form == kv::ReportForm::Pdf) {
        QString error;
        if (!writePdf(model, o.output, error)) {
            report(error);
            return kExitUsage;
        }
    } else {
        const std::string html = kv::reportHtml(model);
        QString error;
        if (!kvlink::saveWholeFile(o.output, QByteArrayView(html.data(), qsizetype(html.size())), &error)) {
            report(QStringLiteral("cannot write %1: %2").arg(o.output, error));
            return kExitUsage;
        }
    }
    out(kv::checkVerdictText(sensorsOf(model.survey), model.findings) + '\n');
    return kv::openFindingCount(model.findings) == 0 ? kExitOk : kExitComm;
}

int run(const FindOptions& o)
{
    using std::chrono::steady_clock;
    const SurveyOptions& sv = o.survey;
    Session s(sv.line);
    if (!s.open(sv.line.baud))
        return kExitComm;
    report(
        QStringLiteral("reading %1 channel(s) of %2 sensors again and again: warm a sensor (a hand, a warm "
                       "cloth on the cable)%3")
            .arg(sv.channels.size())
            .arg(sv.count)
            .arg(o.untilFound ? QString() : QStringLiteral("; Ctrl+C ends")),
        Severity::Notice);
    kv::RiseFinder finder;
    const auto started = steady_clock::now();
    int rounds = 0;
    std::optional<std::pair<int, int>> shown;
    std::optional<kv::RiseFinder::Lead> lead;
    const auto pace = [&] {
        const double perRound =
            std::chrono::duration<double>(steady_clock::now() - started).count() / std::max(rounds, 1);
        return QStringLiteral("（%1个通道，每轮约%2秒）").arg(sv.channels.size()).arg(perRound, 0, 'f', 1);
    };
    const auto placeText = [&](const kv::RiseFinder::Lead& l) {
        const std::string name = sv.names.name(l.channel, l.position);
        return QStringLiteral("通道%1位置%2").arg(l.channel).arg(l.position) +
               (name.empty() ? QString() : QStringLiteral("（%1）").arg(QString::fromStdString(name)));
    };
    bool stop = false;
    while (!stop) {
        const auto next = steady_clock::now() + sv.interval;
        for (int channel : sv.channels) {
            const Exchange ex =
                s.master().transact(kv::readingFrame(std::uint8_t(sv.line.address), 3, std::uint8_t(channel),
                                                     1, std::uint8_t(sv.count)),
                                    std::size_t(kv::readingReplyLength(sv.count)));
            if (ex.end == Exchange::End::Interrupted) {
                stop = true; // Ctrl+C is how a search ends
                break;
            }
            if (ex.end == Exchange::End::PortLost)
                return failure({}, ex);
            if (!ex.ok())
                continue; // a lost reading: the next round reads the channel again
            finder.add(channel, kv::replyRegisters(ex.reply, sv.count), steady_clock::now());
        }
        if (stop)
            break;
        ++rounds;
        lead = finder.leader();
        if (lead && shown != std::make_pair(lead->channel, lead->position)) {
            shown = std::make_pair(lead->channel, lead->position);
            out((QStringLiteral("升温最快：") + placeText(*lead) +
                 QStringLiteral("，%1 °C，升高%2 °C")
                     .arg(QString::fromStdString(kv::temperatureText(kv::decodeRaw(lead->raw))),
                          QString::fromStdString(kv::hundredthsText(lead->rise))) +
                 pace() + u'\n')
                    .toStdString());
            std::fflush(stdout);
        }
        if ((o.untilFound && lead) || (o.limit.count() > 0 && steady_clock::now() - started >= o.limit))
            break;
        const WaitEnd w = waitUntil(next, s.master().port());
        if (w == WaitEnd::Interrupt)
            break;
        if (w == WaitEnd::PortLost) {
            report(QString::fromStdString(s.master().lostText()));
            return kExitComm;
        }
    }
    if (!lead) {
        out((QStringLiteral("没有明显升温的传感器（%1轮）").arg(rounds) + pace() + u'\n').toStdString());
        return kExitComm;
    }
    out((QStringLiteral("找到：") + placeText(*lead) + QStringLiteral("（%1轮）").arg(rounds) + pace() +
         u'\n')
            .toStdString());
    return kExitOk;
}

int run(const SnDiffOptions& o)
{
    // As sn write reads it: a table of 255 numbers is a few kilobytes.
    const kv::BoundedRead f = kv::readBoundedFile(kvlink::nativePath(o.file), 64 * 1024);
    if (!f.ok()) {
        report(QStringLiteral("cannot read %1: it %2").arg(o.file, QString::fromStdString(f.error)));
        return kExitUsage;
    }
    const kv::SnFile file = kv::parseSnFile(f.text);
    if (!file.error.empty()) {
        report(QStringLiteral("%1: %2").arg(o.file, QString::fromStdString(file.error)));
        return kExitUsage;
    }
    const int count =
        o.count > 0 ? o.count : std::clamp(std::max(int(file.entries.size()), o.sensors), 1, 255);
    Session s(o.line);
    if (!s.open(o.line.baud))
        return kExitComm;
    Exchange ex;
    const auto table = readTableBytes(s.master(), o.line.address, o.channel, count, ex);
    if (!table)
        return failure(QStringLiteral("channel %1").arg(o.channel), ex);
    const kv::SnDiff diff = kv::diffSnTable(file.entries, *table);
    out(diffTable(diff, o.all));
    return diff.differs() ? kExitComm : kExitOk;
}

// ---- The plan ---------------------------------------------------------------

namespace
{

std::optional<kv::SensorNames> loadPlan(const QString& file, bool missingOk)
{
    const kv::BoundedRead f = kv::readBoundedFile(kvlink::nativePath(file), kv::SensorNames::kMaxFileBytes);
    if (missingOk && f.fail == kv::BoundedRead::Fail::Missing)
        return kv::SensorNames();
    if (!f.ok()) {
        report(QStringLiteral("cannot read %1: it %2").arg(file, QString::fromStdString(f.error)));
        return std::nullopt;
    }
    kv::SensorNamesRead read = kv::readSensorNames(f.text);
    if (!read.error.empty()) {
        report(QStringLiteral("%1: %2").arg(file, QString::fromStdString(read.error)));
        return std::nullopt;
    }
    return std::move(read.names);
}

// The channels the plan holds numbers for, and how far.
int lastPlanned(const kv::SensorNames& plan, int channel)
{
    int last = 0;
    for (int p = 1; p <= kv::SensorNames::kMaxPosition; ++p)
        if (plan.serial(channel, p))
            last = p;
    return last;
}

std::string serialOrEmpty(const std::optional<kv::SerialNumber>& sn)
{
    return sn ? kv::snText(*sn) : std::string("（空）");
}

} // namespace

int run(const PlanOptions& o)
{
    const bool reading = o.mode == PlanOptions::Mode::Read;
    auto plan = loadPlan(o.namesFile, reading);
    if (!plan)
        return kExitUsage;
    std::vector<int> channels = o.channels;
    if (channels.empty())
        for (int c = 1; c <= kv::SensorNames::kMaxChannel; ++c)
            if (lastPlanned(*plan, c) > 0)
                channels.push_back(c);
    if (channels.empty()) {
        report(reading
                   ? QStringLiteral("ModSet.set names no channels; give --channel")
                   : QStringLiteral("%1 plans no serial numbers; \"kv7200 plan read\" makes them from the "
                                    "module")
                         .arg(o.namesFile));
        return kExitUsage;
    }
    Session s(o.line);
    if (!s.open(o.line.baud))
        return kExitComm;

    // Every channel's table first: the comparison, and the backups a write needs.
    struct Channel {
        int channel = 0;
        int count = 0;
        std::vector<kv::SerialNumber> table;
        kv::SnDiff diff;
    };
    std::vector<Channel> read;
    for (int c : channels) {
        Channel ch;
        ch.channel = c;
        ch.count = std::clamp(std::max(o.count, reading ? 0 : lastPlanned(*plan, c)), 1, 255);
        Exchange ex;
        const auto table = readTableBytes(s.master(), o.line.address, c, ch.count, ex);
        if (!table)
            return failure(QStringLiteral("channel %1%2")
                               .arg(c)
                               .arg(reading ? QString() : QStringLiteral("; nothing was written")),
                           ex);
        ch.table = *table;
        ch.diff = kv::diffPlanTable(plan->serials(c, ch.count), ch.table);
        read.push_back(std::move(ch));
    }

    if (reading) {
        std::string text;
        for (const Channel& ch : read) {
            int held = 0;
            for (int p = 1; p <= kv::SensorNames::kMaxPosition; ++p) {
                std::optional<kv::SerialNumber> sn;
                if (p <= ch.count && !kv::isEmptySerial(ch.table[std::size_t(p - 1)]))
                    sn = ch.table[std::size_t(p - 1)];
                held += sn ? 1 : 0;
                (void)plan->setSerial(ch.channel, p, sn);
            }
            text += "通道" + std::to_string(ch.channel) + "：" + std::to_string(ch.count) + "个位置，" +
                    std::to_string(held) + "个序列号\n";
        }
        std::string problem;
        const auto bytes = plan->fileBytes(problem);
        if (!bytes) {
            report(QStringLiteral("%1: %2").arg(o.output, QString::fromStdString(problem)));
            return kExitUsage;
        }
        if (o.output == QLatin1String("-")) {
            out(*bytes);
            return kExitOk;
        }
        QString why;
        if (!kvlink::saveWholeFile(o.output, QByteArrayView(bytes->data(), qsizetype(bytes->size())), &why)) {
            report(QStringLiteral("cannot write %1: %2").arg(o.output, why));
            return kExitUsage;
        }
        out(text + "计划已保存：" + QDir::toNativeSeparators(o.output).toStdString() + '\n');
        return kExitOk;
    }

    if (o.mode == PlanOptions::Mode::Diff) {
        bool differs = false;
        for (const Channel& ch : read) {
            out("通道" + std::to_string(ch.channel) + "\n" + diffTable(ch.diff, false));
            differs = differs || ch.diff.differs();
        }
        return differs ? kExitComm : kExitOk;
    }

    // Write: what will change, every table saved, the writes, the read-backs.
    std::vector<std::pair<int, int>> todo; // (channel index, position)
    for (std::size_t i = 0; i < read.size(); ++i)
        for (const kv::SnDiffRow& r : read[i].diff.rows)
            if (!o.changedOnly || r.toWrite())
                todo.emplace_back(int(i), r.position);
    if (todo.empty()) {
        out("模块已有计划中的序列号，无需写入\n");
        return kExitOk;
    }
    std::string changes;
    for (const auto& [i, pos] : todo) {
        const Channel& ch = read[std::size_t(i)];
        const kv::SerialNumber& old = ch.table[std::size_t(pos - 1)];
        changes += "通道" + std::to_string(ch.channel) + " 位置" + std::to_string(pos) + "：" +
                   serialOrEmpty(kv::isEmptySerial(old) ? std::nullopt : std::optional(old)) + " → " +
                   kv::snText(*plan->serial(ch.channel, pos)) + '\n';
    }
    report(QStringLiteral("will write %1 positions:\n").arg(todo.size()) +
               QString::fromStdString(changes).trimmed(),
           Severity::Notice);
    std::vector<QString> backups; // per channel read, as the write log names them
    for (const Channel& ch : read) {
        const kvlink::SnBackup backup =
            kvlink::backupSnTable(o.backupDir, o.line.address, ch.channel, ch.table);
        if (!backup.ok()) {
            report(backup.error + QStringLiteral("; nothing was written"));
            return kExitUsage;
        }
        backups.push_back(QDir(o.backupDir).relativeFilePath(backup.path));
        report(QStringLiteral("channel %1's table as it was is saved in %2")
                   .arg(ch.channel)
                   .arg(QDir::toNativeSeparators(backup.path)),
               Severity::Notice);
    }
    int refused = 0, mismatches = 0;
    std::vector<std::vector<int>> written(read.size());
    WriteLogger log(o.backupDir, o.line.address);
    for (const auto& [i, pos] : todo) {
        if (interrupted()) {
            report(QStringLiteral("interrupted"), Severity::Notice);
            return interruptExitStatus();
        }
        const Channel& ch = read[std::size_t(i)];
        const kv::SerialNumber sn = *plan->serial(ch.channel, pos);
        if (!log.add(ch.channel, pos, kv::WriteEvent::Send, heldOrNone(ch.table[std::size_t(pos - 1)]), sn,
                     backups[std::size_t(i)])) {
            report(QStringLiteral("nothing more was written (channel %1 position %2 on)")
                       .arg(ch.channel)
                       .arg(pos));
            return kExitUsage;
        }
        const Exchange ex = s.master().transact(
            kv::snWriteFrame(std::uint8_t(o.line.address), std::uint8_t(ch.channel), std::uint8_t(pos), sn),
            kv::kSnWriteReplyLength);
        if (!ex.ok()) {
            (void)log.add(ch.channel, pos, kv::WriteEvent::NoReply);
            return failure(QStringLiteral("channel %1 position %2").arg(ch.channel).arg(pos), ex);
        }
        const bool ok = ex.reply[3] == 0x28;
        (void)log.add(ch.channel, pos, ok ? kv::WriteEvent::Written : kv::WriteEvent::Refused);
        out("导入到 " + kv::format00(ch.channel) + "通道 " + kv::format00(pos) +
            (ok ? "#位置 [成功]\n" : "#位置 [失败]\n"));
        std::fflush(stdout);
        if (ok)
            written[std::size_t(i)].push_back(pos);
        else
            ++refused;
    }
    if (o.verify) {
        for (std::size_t i = 0; i < read.size(); ++i) {
            if (written[i].empty())
                continue;
            Exchange ex;
            const auto back = readTableBytes(s.master(), o.line.address, read[i].channel, read[i].count, ex);
            if (!back)
                return failure(QStringLiteral("channel %1: the read-back").arg(read[i].channel), ex);
            for (int pos : written[i]) {
                (void)log.add(read[i].channel, pos, kv::WriteEvent::ReadBack, std::nullopt,
                              (*back)[std::size_t(pos - 1)]);
                if ((*back)[std::size_t(pos - 1)] != *plan->serial(read[i].channel, pos)) {
                    ++mismatches;
                    report(QStringLiteral("channel %1 position %2 reads back otherwise than written")
                               .arg(read[i].channel)
                               .arg(pos));
                }
            }
        }
        if (mismatches == 0)
            out("回读校验一致\n");
    }
    if (refused > 0)
        report(QStringLiteral("the module refused %1 of %2 writes").arg(refused).arg(todo.size()));
    return refused > 0 || mismatches > 0 ? kExitComm : kExitOk;
}

} // namespace kvcli
