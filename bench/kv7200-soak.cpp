// kv7200-soak: the window and the command-line tool against simulators whose
// faults change every few seconds, for a given time. Prints crashes, hangs,
// CPU after each unplug, memory at start and end, and readings shown against
// readings that were sound on the wire.
//
//   kv7200-soak [--seconds N] [--phase-seconds N] [--sim PATH] [--cli PATH] [--window-heaptrack FILE]
//
// --window-heaptrack FILE runs the window under heaptrack's preload library
// and writes its data (zstd) to FILE, for `heaptrack_print FILE`: where the
// window's memory went. Its RSS figures then include heaptrack's own.
//
// Each tool has a simulator of its own (static temperatures, --verbose so its
// replies can be judged). Entering a fault, the soak sets position 1 of
// channel 1 to a marker value and takes it back before the fault ends: a
// marker in a box or in the tool's output came from a reply made while the
// fault was on. Every few phases the device is unplugged and a new one
// appears on the same path a few seconds later.
#include "acquisition/AcquisitionCommands.h"
#include "app/frmMain.h"
#include "modbus/Crc.h"
#include "monitor/MonitorPage.h"
#include "record/RecordPage.h"
#include "trend/TrendPanel.h"
#include "ui/Allocator.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace
{

constexpr int kChannels = 4;
constexpr int kSensors = 40;
constexpr int kMarkerRaw = 0x0BB8; // 30.00
const char* const kMarkerText = "30.00";
constexpr int kHangCapMs = 10000;          // no wait of the tools lasts this long
constexpr int kGrowthGoalKbPerHour = 1024; // the window's RSS, bounded stores filling included

// What a static module serves: 15.00 + channel + position / 100.
QString expectedText(int channel, int position)
{
    const int raw = 1500 + 100 * channel + position;
    return QStringLiteral("%1.%2").arg(raw / 100).arg(raw % 100, 2, 10, QLatin1Char('0'));
}

// Where a value not served there came from: "channel 2 shows channel 3's values".
QByteArray misfiledFrom(int channel, int position, int raw)
{
    const int from = raw - 1500 - position;
    if (from % 100 == 0 && from / 100 >= 1 && from / 100 <= 10)
        return QStringLiteral("channel %1 shows channel %2's values").arg(channel).arg(from / 100).toUtf8();
    return QStringLiteral("channel %1 position %2 shows raw %3").arg(channel).arg(position).arg(raw).toUtf8();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// ---- child: the window -------------------------------------------------------

class SoakDialogs : public kvwin::Dialogs
{
  public:
    QString openPath;
    int runsOver = 0;
    void message(const QString& prompt, int, const QString&) override
    {
        if (prompt.contains(QStringLiteral("操作结束")))
            ++runsOver;
    }
    std::optional<QString> showSave(const kvwin::FileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> showOpen(const kvwin::FileDialogRequest&) override { return openPath; }
};

int windowChild(int argc, char** argv)
{
    const QString dir = QString::fromLocal8Bit(argv[2]);
    kvwin::fixAllocatorThresholds(); // as kv7200-tool's main does
    QApplication app(argc, argv);
    SoakDialogs dialogs;
    dialogs.openPath = dir + QStringLiteral("/txt/soak.txt");
    kvwin::frmMain w(dir, dialogs);
    w.Form_Load();
    w.show();
    auto& c = w.controls();
    c.txtTimerSet[0]->setText(QStringLiteral("1000"));

    long shown = 0, wrong = 0, marker = 0, hangs = 0, writes = 0;
    // A box keeps its value until its channel is read again: a wrong value is counted once, when it appears.
    QHash<int, QString> wrongShown;
    // A reading reply is dumped before its values go into the boxes: look once they are in.
    QObject::connect(c.txtState, &QPlainTextEdit::textChanged, &app, [&] {
        if (c.txtState->toPlainText().size() != 3 * (2 * kSensors + 5))
            return; // not a reading of the grid's channels
        ++shown;
        QTimer::singleShot(0, &app, [&] {
            long misfiled = 0;
            QByteArray what;
            for (int g = 1; g <= kChannels; ++g) {
                for (int k = 0; k < kSensors; ++k) {
                    const QString t = c.grid->valueBox(g, k)->text();
                    const int box = g * 1000 + k;
                    // Empty (waiting) or the "0" of a box never filled.
                    if (t.isEmpty() || t == QLatin1String("0") || t == expectedText(g, k + 1)) {
                        wrongShown.remove(box);
                        continue;
                    }
                    if (wrongShown.value(box) == t)
                        continue;
                    wrongShown.insert(box, t);
                    if (t == QLatin1String(kMarkerText) && g == 1 && k == 0) {
                        ++marker;
                    } else {
                        ++misfiled;
                        if (what.isEmpty())
                            what = misfiledFrom(g, k + 1, qRound(t.toDouble() * 100));
                        if (++wrong <= 5)
                            std::fprintf(stderr, "  window: channel %d position %d shows %s, served %s\n", g,
                                         k + 1, qPrintable(t), qPrintable(expectedText(g, k + 1)));
                    }
                }
            }
            // At once, so the coordinator can put them down to the fault phase they came in.
            if (misfiled > 0) {
                std::printf("wrong %ld %s\n", misfiled, what.constData());
                std::fflush(stdout);
            }
        });
    });

    // The operator: cyclic passes, every 40 s a paced serial-number write,
    // and the port opened again when it is closed.
    enum class Doing { Cycling, Writing } doing = Doing::Cycling;
    auto waitStart = Clock::now();
    bool waiting = false, hung = false, cycling = false;
    // A hang is a wait in which no reading ends. Passes that overrun follow each other without a
    // gap, so "waiting" alone can stay true across many passes that all make progress.
    const auto progressed = [&] { waitStart = Clock::now(); };
    QObject::connect(&w.acquisition(), &kvwin::AcquisitionCommands::readingTaken, &app, progressed);
    QObject::connect(&w.acquisition(), &kvwin::AcquisitionCommands::readingFailed, &app, progressed);
    auto writeStart = Clock::now();
    auto lastWrite = Clock::now();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        const auto now = Clock::now();
        const bool w8 = w.acquisition().isWaiting();
        if (w8 && !waiting)
            waitStart = now;
        waiting = w8;
        if (waiting && !hung && now - waitStart > std::chrono::milliseconds(kHangCapMs)) {
            hung = true;
            ++hangs;
        }
        if (!waiting)
            hung = false;

        if (!w.MSComm1().portOpen()) {
            cycling = false;
            c.cmdOpenComm->click();
            return;
        }
        if (doing == Doing::Cycling) {
            if (now - lastWrite > std::chrono::seconds(40)) {
                c.cmdStopCircle->click();
                c.cmdOpenFile->click();
                c.txtObjChannelID->setText(QStringLiteral("2"));
                c.txtTimer5->setText(QStringLiteral("100"));
                dialogs.runsOver = 0;
                c.cmdWriteAllSn->click();
                doing = Doing::Writing;
                cycling = false;
                writeStart = now;
                ++writes;
            } else if (!cycling) {
                c.CmdReadDataCircle->click();
                cycling = true;
            }
        } else if (dialogs.runsOver > 0 || now - writeStart > std::chrono::seconds(20)) {
            if (dialogs.runsOver == 0)
                c.cmdStopWrite->click();
            doing = Doing::Cycling;
            lastWrite = now;
        }
    });
    tick.start(100);
    // A heartbeat: the coordinator counts a hang when these stop.
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, &app, [&] {
        // What the window holds on purpose: the traffic log (a ring of rows) and the trend's live data.
        std::printf(
            "beat shown=%ld wrong=%ld marker=%ld hangs=%ld writes=%ld rows=%zu traffic=%zu trend=%zu\n",
            shown, wrong, marker, hangs, writes, w.monitor().log().size(), w.monitor().log().bytesHeld(),
            w.record().trend().shownStore().bytes());
        std::fflush(stdout);
    });
    beat.start(1000);
    return QApplication::exec();
}

// ---- coordinator -------------------------------------------------------------

struct ProcStat {
    double cpuSeconds = 0;
    long rssKb = 0;
};

std::optional<ProcStat> procStat(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 22)
        return std::nullopt;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    ProcStat p;
    p.cpuSeconds = (f[11].toDouble() + f[12].toDouble()) / tick; // utime, stime
    p.rssKb = f[21].toLong() * (::sysconf(_SC_PAGESIZE) / 1024);
    return p;
}

// A simulator with a stdin control line, on a fixed link path.
class Sim
{
  public:
    Sim(QString program, QString link,
        QStringList modules = {QStringLiteral("--channels"), QString::number(kChannels),
                               QStringLiteral("--sensors"), QString::number(kSensors),
                               QStringLiteral("--static")})
        : m_program(std::move(program)), m_link(std::move(link)), m_modules(std::move(modules))
    {
    }
    ~Sim() { stop(); }
    bool start()
    {
        m_proc.start(m_program, QStringList{QStringLiteral("--link"), m_link} + m_modules +
                                    QStringList{QStringLiteral("--verbose")});
        if (!m_proc.waitForStarted(5000))
            return false;
        return !line().isEmpty();
    }
    void stop()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.write("quit\n");
            if (!m_proc.waitForFinished(2000)) {
                m_proc.kill();
                m_proc.waitForFinished(2000);
            }
        }
        takeLog();
    }
    void command(const QByteArray& c)
    {
        m_proc.write(c + '\n');
        m_proc.waitForBytesWritten(1000);
        (void)line();
    }
    // Judges the replies logged since the last call: sound readings (CRC,
    // address and function right, within the wait) and all reading replies.
    void takeLog()
    {
        m_log += m_proc.readAllStandardError();
        const qsizetype end = m_log.lastIndexOf('\n');
        if (end < 0)
            return;
        QByteArray request;
        for (const QByteArray& l : m_log.left(end).split('\n')) {
            if (l.startsWith("<-")) {
                request = QByteArray::fromHex(l.mid(2).simplified().replace(' ', ""));
            } else if (l.startsWith("->") && request.size() >= 2 && (request[1] == 3 || request[1] == 4)) {
                const qsizetype paren = l.indexOf("  (in ");
                const QByteArray reply =
                    QByteArray::fromHex(l.mid(2, paren - 2).simplified().replace(' ', ""));
                const int delay = l.mid(paren + 6).split(' ').value(0).toInt();
                ++replies;
                const kv::ByteView v(reinterpret_cast<const std::uint8_t*>(reply.constData()),
                                     std::size_t(reply.size()));
                if (reply.size() > 5 && kv::crcMatches(v) && reply[0] == request[0] &&
                    reply[1] == request[1] && delay < 1000)
                    ++sound;
            }
        }
        m_log.remove(0, end + 1);
    }
    long replies = 0, sound = 0;

  private:
    QString line()
    {
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (!m_proc.canReadLine() && Clock::now() < end)
            m_proc.waitForReadyRead(50);
        return QString::fromUtf8(m_proc.readLine()).trimmed();
    }
    QString m_program, m_link;
    QStringList m_modules;
    QProcess m_proc;
    QByteArray m_log;
};

struct Figures {
    int crashes = 0, hangs = 0;
    long shown = 0, wrong = 0, marker = 0;
    long trafficRows = 0, trafficBytes = 0, trendBytes = 0; // the window's, at its last heartbeat
    std::optional<ProcStat> first, last;
};

void noteCrash(QProcess& p, Figures& f, const char* who)
{
    if (p.error() == QProcess::FailedToStart) {
        std::printf("  %s did not start: %s\n", who, qPrintable(p.errorString()));
        return;
    }
    if (p.exitStatus() == QProcess::CrashExit || p.exitCode() > 2) {
        ++f.crashes;
        std::printf("  %s crashed (exit %d, %s)\n", who, p.exitCode(),
                    p.exitStatus() == QProcess::CrashExit ? "signal" : "status");
    }
}

int coordinator(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 60, phaseSeconds = 4;
    QString simPath = QStringLiteral(KV_SIM_PATH), cliPath = QStringLiteral(KV_CLI_PATH), heaptrackOut;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--phase-seconds"))
            phaseSeconds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QStringLiteral("--sim"))
            simPath = args[i + 1];
        else if (args[i] == QStringLiteral("--cli"))
            cliPath = args[i + 1];
        else if (args[i] == QStringLiteral("--window-heaptrack"))
            heaptrackOut = QFileInfo(args[i + 1]).absoluteFilePath();
    }

    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("txt")));
    const QString winLink = dir.filePath(QStringLiteral("window.tty"));
    const QString cliLink = dir.filePath(QStringLiteral("cli.tty"));
    const QString busLink = dir.filePath(QStringLiteral("bus.tty"));
    QByteArray sn = "20\r\n";
    for (int i = 1; i <= 20; ++i)
        sn += QStringLiteral("\"28 %1 11 22 33 00 00 5A\"\r\n")
                  .arg(i, 2, 16, QLatin1Char('0'))
                  .toUpper()
                  .toLatin1();
    if (!writeFile(dir.filePath(QStringLiteral("comm.set")), "4,9600\r\n") ||
        !writeFile(dir.filePath(QStringLiteral("ModSet.set")),
                   QStringLiteral("1,%1,%2,1\r\n").arg(kChannels).arg(kSensors).toUtf8()) ||
        !writeFile(dir.filePath(QStringLiteral("ports.map")),
                   QStringLiteral("COM4=%1\nCOM5=%2\nCOM6=%3\n").arg(winLink, cliLink, busLink).toUtf8()) ||
        !writeFile(dir.filePath(QStringLiteral("txt/soak.txt")), sn)) {
        std::printf("soak: cannot prepare %s\n", qPrintable(dir.path()));
        return 2;
    }

    Sim winSim(simPath, winLink), cliSim(simPath, cliLink);
    // Two modules on one 9600-baud line whose values name their place, module
    // 2 answering with a delay that jumps among 0 to 1500 ms.
    Sim busSim(simPath, busLink,
               {QStringLiteral("--address"), QStringLiteral("1"), QStringLiteral("--address"),
                QStringLiteral("2"), QStringLiteral("--encoded"), QStringLiteral("--wire-time"),
                QStringLiteral("--channels"), QStringLiteral("4"), QStringLiteral("--sensors"),
                QStringLiteral("4")});
    if (!winSim.start() || !cliSim.start() || !busSim.start()) {
        std::printf("soak: the simulator did not start\n");
        return 2;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess window;
    QProcessEnvironment windowEnv = env;
    // heaptrack's preload library writes to a pipe that its interpreter reads, as the heaptrack script does.
    QProcess heaptrack;
    if (!heaptrackOut.isEmpty()) {
        const QString lib = QStringLiteral("/usr/lib/heaptrack/libheaptrack_preload.so");
        const QString interpret = QStringLiteral("/usr/lib/heaptrack/libexec/heaptrack_interpret");
        const QString fifo = dir.filePath(QStringLiteral("heaptrack.fifo"));
        if (!QFile::exists(lib) || !QFile::exists(interpret) ||
            ::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) {
            std::printf("soak: heaptrack is not installed (Debian's heaptrack)\n");
            return 2;
        }
        heaptrack.start(QStringLiteral("sh"),
                        {QStringLiteral("-c"), QStringLiteral("exec \"$0\" < \"$1\" | zstd -q -c > \"$2\""),
                         interpret, fifo, heaptrackOut});
        heaptrack.waitForStarted(5000);
        windowEnv.insert(QStringLiteral("LD_PRELOAD"), lib);
        windowEnv.insert(QStringLiteral("DUMP_HEAPTRACK_OUTPUT"), fifo);
        std::printf("soak: the window's heap goes to %s\n", qPrintable(heaptrackOut));
    }
    window.setProcessEnvironment(windowEnv);
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto startWindow = [&] {
        window.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--window-child"), dir.path()});
        window.waitForStarted(5000);
    };
    QProcess cli;
    cli.setProcessEnvironment(env);
    // On the bus: one-shot runs back to back, and every third run a loop
    // (`-i 0`) stopped after 6 s.
    QProcess busCli;
    busCli.setProcessEnvironment(env);
    struct Bus {
        long runs = 0, readings = 0, failed = 0, values = 0, misfiled = 0, crashes = 0;
        double seconds = 0; // in the runs, for the time a round takes
        long rounds = 0;
        Clock::time_point started{};
        bool loop = false;
        QByteArray out;
    } bus;
    const auto startBusRun = [&] {
        bus.loop = bus.runs % 3 == 2;
        QStringList a{QStringLiteral("read"),
                      QStringLiteral("-p"),
                      QStringLiteral("COM6"),
                      QStringLiteral("--config-dir"),
                      dir.path(),
                      QStringLiteral("-a"),
                      QStringLiteral("1,2"),
                      QStringLiteral("-c"),
                      QStringLiteral("1-4"),
                      QStringLiteral("-n"),
                      QStringLiteral("4"),
                      QStringLiteral("-b"),
                      QStringLiteral("9600"),
                      QStringLiteral("--keep-going"),
                      QStringLiteral("-f"),
                      QStringLiteral("json")};
        if (bus.loop)
            a << QStringLiteral("-i") << QStringLiteral("0");
        bus.started = Clock::now();
        busCli.start(cliPath, a);
        busCli.waitForStarted(5000);
        ++bus.runs;
    };
    const auto takeBusOutput = [&] {
        bus.out += busCli.readAllStandardOutput();
        (void)busCli.readAllStandardError();
        qsizetype eol;
        while ((eol = bus.out.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(bus.out.left(eol)).object();
            bus.out.remove(0, eol + 1);
            const int address = o.value(QStringLiteral("address")).toInt();
            const int ch = o.value(QStringLiteral("channel")).toInt();
            const QJsonArray raw = o.value(QStringLiteral("raw")).toArray();
            ++bus.readings;
            if (raw.isEmpty())
                ++bus.failed;
            bus.rounds += address == 2 && ch == 4;
            for (int k = 0; k < raw.size(); ++k) {
                ++bus.values;
                const int r = raw[k].toInt(), served = 1000 * address + 100 * ch + k + 1;
                if (r != served && ++bus.misfiled <= 5)
                    std::printf("  bus: module %d channel %d position %d shows raw %d, served %d\n", address,
                                ch, k + 1, r, served);
            }
        }
    };
    auto nextBusDelay = Clock::now();
    const auto busStep = [&] {
        const auto now = Clock::now();
        if (now >= nextBusDelay) {
            static const int delays[] = {0, 1400, 300, 1500, 0, 1100, 700, 1300, 0, 900, 1250, 200};
            static std::size_t k = 0;
            busSim.command(QByteArray("delay ") + QByteArray::number(delays[k++ % std::size(delays)]) + " 2");
            nextBusDelay = now + std::chrono::milliseconds(200 + 1800 * ((k * 7) % 10) / 9);
        }
        // Nobody else waits on it: its output and its end are looked at here.
        busCli.waitForReadyRead(1);
        takeBusOutput();
        if (busCli.state() == QProcess::Running && bus.loop && now - bus.started > std::chrono::seconds(6))
            ::kill(pid_t(busCli.processId()), SIGINT);
        if (busCli.state() == QProcess::NotRunning) {
            busCli.waitForFinished(100);
            takeBusOutput();
            if (busCli.exitStatus() == QProcess::CrashExit) {
                ++bus.crashes;
                std::printf("  bus: kv7200 read crashed\n");
            }
            bus.seconds += std::chrono::duration<double>(now - bus.started).count();
            startBusRun();
        }
    };
    const auto startCli = [&] {
        cli.start(cliPath,
                  {QStringLiteral("read"), QStringLiteral("-p"), QStringLiteral("COM5"),
                   QStringLiteral("--config-dir"), dir.path(), QStringLiteral("-c"), QStringLiteral("1-4"),
                   QStringLiteral("-n"), QString::number(kSensors), QStringLiteral("-i"),
                   QStringLiteral("500"), QStringLiteral("-f"), QStringLiteral("json")});
        cli.waitForStarted(5000);
    };
    startWindow();
    startCli();
    startBusRun();

    Figures win, tool;
    // Values not served, by the fault phase in which they were seen. Replies
    // held back past the wait still arrive for a while after the delay phase:
    // they get a bucket of their own, so one misfiled elsewhere stands out.
    const QByteArray kDelayPhase = "delay past the wait";
    const auto kDelayAftermath = std::chrono::milliseconds(5000);
    QByteArray phaseName = "warm-up", lastPhase;
    auto phaseStart = Clock::now();
    QList<QByteArray> phaseOrder;
    struct Misfiled {
        long window = 0, cli = 0;
        QByteArray sample; // the first seen, to tell where it came from
    };
    QHash<QByteArray, Misfiled> misfiled;
    // Named with the phase before, as a fault's effects can outlast it.
    const auto misfiledIn = [&](const QByteArray& what) -> Misfiled& {
        QByteArray key = lastPhase.isEmpty() ? phaseName : phaseName + ", after " + lastPhase;
        if (lastPhase == kDelayPhase && Clock::now() - phaseStart < kDelayAftermath)
            key = "just after " + kDelayPhase;
        if (!misfiled.contains(key))
            phaseOrder << key;
        Misfiled& m = misfiled[key];
        if (m.sample.isEmpty())
            m.sample = what;
        return m;
    };
    auto winBeat = Clock::now(), cliLine = Clock::now();
    QByteArray winOut, cliOut;
    const auto pump = [&] {
        busStep();
        winOut += window.readAllStandardOutput();
        qsizetype eol;
        while ((eol = winOut.indexOf('\n')) >= 0) {
            const QByteArray l = winOut.left(eol);
            winOut.remove(0, eol + 1);
            if (l.startsWith("wrong ")) {
                const qsizetype blank = l.indexOf(' ', 6);
                misfiledIn("window: " + l.mid(blank + 1)).window += l.mid(6, blank - 6).toLong();
                continue;
            }
            if (!l.startsWith("beat "))
                continue;
            winBeat = Clock::now();
            for (const QByteArray& kv : l.mid(5).split(' ')) {
                const auto pair = kv.split('=');
                const long v = pair.value(1).toLong();
                if (pair[0] == "shown")
                    win.shown = v;
                else if (pair[0] == "wrong")
                    win.wrong = v;
                else if (pair[0] == "marker")
                    win.marker = v;
                else if (pair[0] == "hangs")
                    win.hangs = int(v);
                else if (pair[0] == "rows")
                    win.trafficRows = v;
                else if (pair[0] == "traffic")
                    win.trafficBytes = v;
                else if (pair[0] == "trend")
                    win.trendBytes = v;
            }
        }
        const QByteArray err = cli.readAllStandardError();
        if (!err.isEmpty())
            cliLine = Clock::now();
        cliOut += cli.readAllStandardOutput();
        while ((eol = cliOut.indexOf('\n')) >= 0) {
            const QByteArray l = cliOut.left(eol);
            cliOut.remove(0, eol + 1);
            cliLine = Clock::now();
            const QJsonObject o = QJsonDocument::fromJson(l).object();
            const int ch = o.value(QStringLiteral("channel")).toInt();
            const QJsonArray raw = o.value(QStringLiteral("raw")).toArray();
            ++tool.shown;
            for (int k = 0; k < raw.size(); ++k) {
                const int r = raw[k].toInt();
                if (r == kMarkerRaw && ch == 1 && k == 0)
                    ++tool.marker;
                else if (r != 1500 + 100 * ch + k + 1 &&
                         (++misfiledIn("kv7200 read: " + misfiledFrom(ch, k + 1, r)).cli, ++tool.wrong <= 5))
                    std::printf("  kv7200 read: channel %d position %d shows raw %04X, served %04X\n", ch,
                                k + 1, r, 1500 + 100 * ch + k + 1);
            }
        }
        if (window.state() == QProcess::NotRunning) {
            noteCrash(window, win, "window");
            startWindow();
            winBeat = Clock::now();
        }
        if (cli.state() == QProcess::NotRunning) {
            noteCrash(cli, tool, "kv7200 read");
            startCli();
            cliLine = Clock::now();
        }
        const auto now = Clock::now();
        if (now - winBeat > std::chrono::milliseconds(kHangCapMs)) {
            ++win.hangs;
            std::printf("  window: no heartbeat for %d s\n", kHangCapMs / 1000);
            window.kill();
            window.waitForFinished(2000);
            winBeat = now;
        }
        if (now - cliLine > std::chrono::milliseconds(kHangCapMs)) {
            ++tool.hangs;
            std::printf("  kv7200 read: silent for %d s\n", kHangCapMs / 1000);
            cli.kill();
            cli.waitForFinished(2000);
            cliLine = now;
        }
    };
    const auto waitFor = [&](double s) {
        const auto end =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
        while (Clock::now() < end) {
            window.waitForReadyRead(50);
            cli.waitForReadyRead(50);
            pump();
        }
    };
    const auto both = [&](const QByteArray& c) {
        winSim.command(c);
        cliSim.command(c);
    };

    // A marker goes with the faults that spoil a reply; a delayed or
    // trickled reply is sound, only its timing is hard.
    struct Fault {
        const char* name;
        QByteArray on, off;
        bool spoils = false;
    };
    const QList<Fault> faults = {
        {"none", {}, {}},
        {"delay past the wait", "delay 3000", "delay 0"},
        {"trickle 4 bytes / 16 ms", "trickle 4:16", "trickle off"},
        {"bad CRC", "bad-crc on", "bad-crc off", true},
        {"none", {}, {}},
        {"wrong address", "wrong-address on", "wrong-address off", true},
        {"no reply", "no-reply on", "no-reply off", true},
        {"exception 04", "exception 4", "exception 0", true},
        // The noise is the reply's own head: right behind it, or arriving during the next wait.
        {"stray bytes after a reply", "stray 6", "stray off"},
        {"stray bytes 30 ms after a reply", "stray 6:30", "stray off"},
        {"unplug", "unplug", {}},
    };

    const auto start = Clock::now();
    waitFor(5); // warmed up
    win.first = procStat(window.processId());
    tool.first = procStat(cli.processId());
    std::printf("soak: %d s, faults change every %d s\n", seconds, phaseSeconds);
    int unplugs = 0;
    double unplugCpuWorst[2] = {0, 0};
    // Growth is judged after warm-up, so the soak notes RSS every few minutes.
    auto nextSample = start + std::chrono::minutes(5);
    std::optional<ProcStat> winWarm; // the window's first sample, once warmed up
    double winWarmAt = 0;
    long warmStores = 0; // bytes the bounded stores held then
    for (int phase = 0; Clock::now() - start < std::chrono::seconds(seconds); ++phase) {
        if (Clock::now() >= nextSample) {
            nextSample += std::chrono::minutes(5);
            const auto w = procStat(window.processId()), c = procStat(cli.processId());
            if (!winWarm && w) {
                winWarm = w;
                winWarmAt = std::chrono::duration<double>(Clock::now() - start).count();
                warmStores = win.trafficBytes + win.trendBytes;
            }
            std::printf("  at %4.0f s: RSS window %ld kB, kv7200 read %ld kB\n",
                        std::chrono::duration<double>(Clock::now() - start).count(), w ? w->rssKb : -1L,
                        c ? c->rssKb : -1L);
            std::fflush(stdout);
        }
        const Fault& f = faults[phase % faults.size()];
        lastPhase = phaseName;
        phaseName = f.name;
        phaseStart = Clock::now();
        if (QByteArray(f.name) == "unplug") {
            both("unplug");
            ++unplugs;
            waitFor(0.5);
            const qint64 wpid = window.processId(), cpid = cli.processId();
            const auto w0 = procStat(wpid), c0 = procStat(cpid);
            waitFor(2);
            // A tool that ended meanwhile (kv7200 does when its port is gone) spent nothing more.
            const auto w1 = procStat(wpid), c1 = procStat(cpid);
            const double wcpu = (w0 && w1) ? (w1->cpuSeconds - w0->cpuSeconds) / 2 * 100 : 0;
            const double ccpu = (c0 && c1) ? (c1->cpuSeconds - c0->cpuSeconds) / 2 * 100 : 0;
            unplugCpuWorst[0] = std::max(unplugCpuWorst[0], wcpu);
            unplugCpuWorst[1] = std::max(unplugCpuWorst[1], ccpu);
            std::printf("  unplug %d: CPU over the next 2 s: window %.1f %%, kv7200 read %.1f %%\n", unplugs,
                        wcpu, ccpu);
            // A new device appears on the same path.
            winSim.stop();
            cliSim.stop();
            if (!winSim.start() || !cliSim.start()) {
                std::printf("soak: the simulator did not start again\n");
                return 2;
            }
            waitFor(std::max(0.0, phaseSeconds - 2.5));
            continue;
        }
        if (!f.on.isEmpty())
            both(f.on);
        if (f.spoils)
            both("raw 1:1=" + QByteArray::number(kMarkerRaw, 16).toUpper());
        waitFor(phaseSeconds);
        if (f.spoils)
            both("raw 1:1=" + QByteArray::number(1500 + 100 + 1, 16).toUpper());
        if (!f.off.isEmpty())
            both(f.off);
        winSim.takeLog();
        cliSim.takeLog();
    }
    waitFor(1);
    win.last = procStat(window.processId());
    tool.last = procStat(cli.processId());
    winSim.takeLog();
    cliSim.takeLog();
    const long winReplies = winSim.replies, winSound = winSim.sound;
    const long cliReplies = cliSim.replies, cliSound = cliSim.sound;
    window.kill();
    window.waitForFinished(2000);
    if (heaptrack.state() != QProcess::NotRunning && !heaptrack.waitForFinished(120000))
        std::printf("soak: heaptrack's interpreter did not finish\n");
    cli.terminate();
    cli.waitForFinished(2000);

    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const auto rss = [](const std::optional<ProcStat>& p) { return p ? p->rssKb : -1L; };
    std::printf("\nsoak over %.0f s, %d unplugs\n", elapsed, unplugs);
    std::printf("%-28s %12s %12s\n", "", "window", "kv7200 read");
    std::printf("%-28s %12d %12d\n", "crashes", win.crashes, tool.crashes);
    std::printf("%-28s %12d %12d\n", "hangs (wait over 10 s)", win.hangs, tool.hangs);
    std::printf("%-28s %11.1f%% %11.1f%%\n", "worst CPU after an unplug", unplugCpuWorst[0],
                unplugCpuWorst[1]);
    std::printf("%-28s %12ld %12ld\n", "RSS at start, kB", rss(win.first), rss(tool.first));
    std::printf("%-28s %12ld %12ld\n", "RSS at end, kB", rss(win.last), rss(tool.last));
    std::printf("%-28s %12ld %12ld\n", "reading replies sent", winReplies, cliReplies);
    std::printf("%-28s %12ld %12ld\n", "  of them sound", winSound, cliSound);
    std::printf("%-28s %12ld %12ld\n", "readings shown", win.shown, tool.shown);
    std::printf("%-28s %12ld %12ld\n", "  values from faulty replies", win.marker, tool.marker);
    std::printf("%-28s %12ld %12ld\n", "  values not served", win.wrong, tool.wrong);
    std::printf(
        "(the kv7200 read process is started again after an unplug; its RSS is that of the last one)\n");
    std::printf("window holds: %ld rows of the traffic log in %ld kB (at most 100,000 rows), %ld kB of trend "
                "data (bounded)\n",
                win.trafficRows, win.trafficBytes / 1024, win.trendBytes / 1024);
    bool grewTooMuch = false;
    if (winWarm && win.last && elapsed - winWarmAt > 60) {
        // What the bounded stores took on meanwhile is named apart: growth beyond it is not theirs.
        const double hours = (elapsed - winWarmAt) / 3600.0;
        const long growth = win.last->rssKb - winWarm->rssKb;
        const long stores = (win.trafficBytes + win.trendBytes - warmStores) / 1024;
        std::printf("window RSS growth after %.0f s: %+ld kB over %.0f s, %+.0f kB per hour\n", winWarmAt,
                    growth, elapsed - winWarmAt, double(growth) / hours);
        std::printf("  of it the traffic log and trend data filling: %+ld kB, %+.0f kB per hour\n", stores,
                    double(stores) / hours);
        std::printf("  the rest: %+ld kB, %+.0f kB per hour\n", growth - stores,
                    double(growth - stores) / hours);
        // The goal, judged only over half an hour or more: shorter runs give a noisy rate.
        if (elapsed - winWarmAt >= 1500) {
            grewTooMuch = double(growth) / hours > kGrowthGoalKbPerHour;
            std::printf("  goal: at most %d kB per hour: %s\n", kGrowthGoalKbPerHour,
                        grewTooMuch ? "MISSED" : "met");
        }
    }

    // A reading reply names no channel: the line guard keeps one that comes
    // after its wait out of the next exchange, in every phase.
    std::printf("\nvalues not served, by fault phase\n");
    long anywhere = 0;
    for (const QByteArray& key : phaseOrder) {
        const Misfiled m = misfiled.value(key);
        std::printf("  %-48s %8ld %12ld   (%s)\n", key.constData(), m.window, m.cli, m.sample.constData());
        anywhere += m.window + m.cli;
    }
    if (phaseOrder.isEmpty())
        std::printf("  (none in any phase)\n");
    std::printf("%-28s %12ld\n", "misfiled in any phase", anywhere);

    if (busCli.state() != QProcess::NotRunning) {
        ::kill(pid_t(busCli.processId()), SIGINT);
        busCli.waitForFinished(5000);
        takeBusOutput();
    }
    std::printf("\nbus of two modules, module 2 late by 0 to 1500 ms (one-shot runs, every third a loop)\n");
    std::printf("  %-40s %10ld\n", "runs", bus.runs);
    std::printf("  %-40s %10ld\n", "channel readings (failed)", bus.readings);
    std::printf("  %-40s %10ld\n", "  of them failed", bus.failed);
    std::printf("  %-40s %10ld\n", "values shown", bus.values);
    std::printf("  %-40s %10ld\n", "values under another place", bus.misfiled);
    if (bus.rounds > 0)
        std::printf("  %-40s %10.2f\n", "seconds per round of 2 x 4 channels",
                    bus.seconds / double(bus.rounds));
    return win.crashes + tool.crashes + win.hangs + tool.hangs + anywhere + bus.misfiled + bus.crashes > 0 ||
                   grewTooMuch
               ? 1
               : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && QByteArray(argv[1]) == "--window-child")
        return windowChild(argc, argv);
    return coordinator(argc, argv);
}
