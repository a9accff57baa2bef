// kv7200 and the line, from outside: SIGINT/SIGTERM end every wait at once
// with the right exit status; a reply that comes after its timeout is dropped
// and counted, never filed under the next request; a CSV log appended to
// survives SIGKILL (a row a kill cuts short is ended by the next run and
// skipped by a reader); a port whose last user was killed opens
// at once; --trace and the summary say what happened on the line; and the
// messages that used to mislead (scan -b ranges, a read-in where no sensor
// answered, an import count above 255).
#include "test_cli_support.h"

#include "acquisition/ReadingCsv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace clitest;

namespace
{

// What the simulator serves with --static: 15.00 + channel + position / 100.
QString staticValue(int channel, int position)
{
    return QString::number(15.0 + channel + position / 100.0, 'f', 2);
}

const QString kSummaryHead = QStringLiteral("--- kv7200 read line summary ---");

// stderr split into the messages before the summary and the summary's lines.
struct ErrParts {
    QStringList messages;
    QStringList summary; // without its head line
    bool hasSummary = false;
};

ErrParts splitErr(const QString& err)
{
    ErrParts parts;
    for (const QString& l : err.split('\n', Qt::SkipEmptyParts)) {
        if (l.startsWith(QLatin1String("--- ")) && l.endsWith(QLatin1String(" line summary ---")))
            parts.hasSummary = true;
        else if (parts.hasSummary)
            parts.summary << l;
        else
            parts.messages << l;
    }
    return parts;
}

// A count of the summary's total line: "12 requests" -> 12 for "requests".
long long totalCount(const QStringList& summary, const QString& what)
{
    if (summary.isEmpty() || !summary.first().startsWith(QLatin1String("total: ")))
        return -1;
    const QRegularExpression re(QStringLiteral("(\\d+) ") + QRegularExpression::escape(what));
    const auto m = re.match(summary.first());
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

bool waitForOutput(QProcess& p, QByteArray& got, int lines, std::chrono::milliseconds timeout = 10s)
{
    const auto end = Clock::now() + timeout;
    while (got.count('\n') < lines && Clock::now() < end) {
        p.waitForReadyRead(50);
        got += p.readAllStandardOutput();
    }
    return got.count('\n') >= lines;
}

// Every line of a CSV log is the header or a whole row of the static simulator.
// With `cutRows`, a row a kill stopped half-way (a beginning of a row, ended by
// the next run's new line) is counted there instead.
QString badCsvLine(const QByteArray& content, int* cutRows = nullptr)
{
    static const QRegularExpression row(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT[0-9:.]+(Z|[+-]\\d\\d:\\d\\d),"
                                                       "1,(\\d+),(\\d+),(-?\\d+\\.\\d\\d),[0-9A-F]{4}$"));
    // A channel that failed keeps its rows: the reason, no raw word.
    static const QRegularExpression failed(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT[0-9:.]+(Z|[+-]\\d\\d:\\d\\d),"
                       "1,\\d+,\\d+,(无应答|不完整|CRC错误|地址不符|长度不符),$"));
    if (!content.isEmpty() && !content.endsWith('\n'))
        return QStringLiteral("no line end at the end");
    for (const QString& l : QString::fromUtf8(content).split('\n', Qt::SkipEmptyParts)) {
        if (l == QLatin1String("time,address,channel,position,value,raw") || failed.match(l).hasMatch())
            continue;
        const auto m = row.match(l, 0, QRegularExpression::PartialPreferCompleteMatch);
        if (cutRows && m.hasPartialMatch()) {
            ++*cutRows;
            continue;
        }
        if (!m.hasMatch() || m.captured(4) != staticValue(m.captured(2).toInt(), m.captured(3).toInt()))
            return l;
    }
    return {};
}

// A row of the simulator's --encoded values that is not under its own module, channel and
// position (value = address * 10 + channel + position / 100); empty when every row is.
QString misfiledEncodedRow(const QByteArray& content, int* values = nullptr)
{
    static const QRegularExpression row(
        QStringLiteral("^[^,]+,(\\d+),(\\d+),(\\d+),(-?\\d+\\.\\d\\d),[0-9A-F]{4}$"));
    for (const QString& l : QString::fromUtf8(content).split('\n', Qt::SkipEmptyParts)) {
        const auto m = row.match(l);
        if (!m.hasMatch())
            continue; // the header, a failed channel's rows
        const int expected =
            1000 * m.captured(1).toInt() + 100 * m.captured(2).toInt() + m.captured(3).toInt();
        if (m.captured(4) != QString::number(expected / 100.0, 'f', 2))
            return l;
        if (values)
            ++*values;
    }
    return {};
}

// CSV rows that carry a temperature (a failed channel's rows carry none).
int temperatureRows(const QByteArray& content)
{
    int n = 0;
    for (const QByteArray& l : content.split('\n'))
        n += l.count(',') == 5 && !l.endsWith(',') && !l.startsWith("time,");
    return n;
}

} // namespace

class TestCliLine : public QObject
{
    Q_OBJECT

  private slots:
    void interruptEndsAnyWait_data();
    void interruptEndsAnyWait();
    void cyclicRunEndedByCtrlC();
    void lateRepliesAreNeverMisfiled_data();
    void lateRepliesAreNeverMisfiled();
    void lateRepliesAcrossAChangingDelay();
    void lateReplyOfTheRunBeforeIsNeverTaken();
    void aLateModuleBreaksTheNextModuleOnce();
    void lateModuleAmongOthersIsNeverMisfiled_data();
    void lateModuleAmongOthersIsNeverMisfiled();
    void csvLogSurvivesKill();
    void appendAfterACutLineStartsANewLine();
    void portOfAKilledRunOpensAtOnce_data();
    void portOfAKilledRunOpensAtOnce();
    void lockLeftBehind_data();
    void lockLeftBehind();
    void lockOfALiveRunIsRefused();
    void traceAndSummary_data();
    void traceAndSummary();
    void scanTakesOnlyListedRates_data();
    void scanTakesOnlyListedRates();
    void readInWithoutSensor_data();
    void readInWithoutSensor();
    void importCountTooLarge_data();
    void importCountTooLarge();
};

void TestCliLine::interruptEndsAnyWait_data()
{
    QTest::addColumn<QStringList>("control");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("after"); // ms from the first request to the signal

    // Each would wait for many seconds without the interrupt.
    QTest::newRow("reply wait, retries to come")
        << QStringList{"no-reply on"}
        << QStringList{"read", "-c", "1,2", "--timeout", "20000", "--retries", "5"} << int(SIGINT) << 130
        << "read" << 300;
    QTest::newRow("reply wait, SIGTERM")
        << QStringList{"no-reply on"} << QStringList{"read", "-c", "1", "--timeout", "20000"} << int(SIGTERM)
        << 143 << "read" << 300;
    // Channel 1's reply is late: the signal comes while the tool waits for the line to fall quiet.
    QTest::newRow("quiet line after a failure")
        << QStringList{"delay 700"}
        << QStringList{"read", "-c", "1-4", "-n", "4", "--timeout", "500", "--keep-going"} << int(SIGINT)
        << 130 << "read" << 850;
    QTest::newRow("search") << QStringList{"search-time 20000"} << QStringList{"search", "-c", "1"}
                            << int(SIGINT) << 130 << "search" << 300;
    QTest::newRow("address") << QStringList{"no-reply on"}
                             << QStringList{"address", "--timeout", "20000", "--retries", "3"} << int(SIGINT)
                             << 130 << "address" << 300;
    QTest::newRow("sn read") << QStringList{"no-reply on"} << QStringList{"sn", "read", "--timeout", "20000"}
                             << int(SIGTERM) << 143 << "sn read" << 300;
}

void TestCliLine::interruptEndsAnyWait()
{
    QFETCH(QStringList, control);
    QFETCH(QStringList, args);
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    QFETCH(QString, command);
    QFETCH(int, after);

    Sim sim;
    QVERIFY(sim.start({"--static"}));
    for (const QString& c : control)
        QVERIFY2(sim.command(c), qPrintable(c));
    ConfigDir cfg;
    QProcess p;
    p.start(KV_CLI_PATH, args + line(sim, cfg));
    QVERIFY(p.waitForStarted(5000));
    // Until the request is on the line and the tool waits.
    const auto end = Clock::now() + 5s;
    while (sim.requests().isEmpty() && Clock::now() < end)
        QTest::qWait(20);
    QTest::qWait(after);
    QElapsedTimer t;
    t.start();
    QCOMPARE(::kill(static_cast<pid_t>(p.processId()), signal), 0);
    QVERIFY2(p.waitForFinished(5000), "still waiting 5 s after the signal");
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    // Nothing complete was read: no temperature; a channel that failed may stand marked (无应答).
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(!out.contains(QRegularExpression(QStringLiteral(" -?\\d+\\.\\d\\d(\\s|$)"))), qPrintable(out));
    if (!out.isEmpty())
        QVERIFY2(out.contains(QStringLiteral("无应答")), qPrintable(out));
    const ErrParts err = splitErr(QString::fromUtf8(p.readAllStandardError()));
    QCOMPARE(err.messages.last(), "kv7200 " + command + ": interrupted");
}

void TestCliLine::cyclicRunEndedByCtrlC()
{
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    QProcess p;
    p.start(KV_CLI_PATH,
            QStringList{"read", "-c", "1,2", "-n", "3", "-i", "250", "-f", "csv"} + line(sim, cfg));
    QByteArray out;
    QVERIFY(waitForOutput(p, out, 1 + 2 * 6)); // two rounds
    QCOMPARE(::kill(static_cast<pid_t>(p.processId()), SIGINT), 0);
    QVERIFY(p.waitForFinished(3000));
    out += p.readAllStandardOutput();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0); // its rounds were read
    QCOMPARE(badCsvLine(out), QString());
    const int rows = int(out.count('\n')) - 1;
    const ErrParts err = splitErr(QString::fromUtf8(p.readAllStandardError()));
    QVERIFY2(err.messages.isEmpty(), qPrintable(err.messages.join('\n')));
    QVERIFY(err.hasSummary);
    // Every sound reply is three rows; at most the request on the line when the signal came has no verdict.
    QCOMPARE(totalCount(err.summary, "sound replies"), rows / 3);
    const long long requests = totalCount(err.summary, "requests");
    QVERIFY(requests == rows / 3 || requests == rows / 3 + 1);
    QCOMPARE(totalCount(err.summary, "no reply"), 0);
    QCOMPARE(totalCount(err.summary, "CRC errors"), 0);
    QCOMPARE(totalCount(err.summary, "exceptions"), 0);
    QVERIFY2(err.summary.first().contains(QRegularExpression("round trip min/median/p95/max [0-9.]+/[0-9.]+/"
                                                             "[0-9.]+/[0-9.]+ ms$")),
             qPrintable(err.summary.first()));
    QCOMPARE(err.summary.size(), 3); // the total, then channels 1 and 2
    QVERIFY(err.summary.at(1).startsWith("channel 1: "));
    QVERIFY(err.summary.at(2).startsWith("channel 2: "));
}

void TestCliLine::lateRepliesAreNeverMisfiled_data()
{
    QTest::addColumn<int>("delay");
    // --timeout 200 and 13-byte replies at 9600 baud: a reply is due within about 222 ms. A later
    // one may answer the second try (the same question), or is held off the next request by the
    // line guard: the quiet after a failure, the lateness the guard assumes of a module that failed.
    for (int d : {0, 120, 190, 215, 230, 260, 380, 900})
        QTest::newRow(qPrintable(QStringLiteral("delay %1 ms").arg(d))) << d;
}

void TestCliLine::lateRepliesAreNeverMisfiled()
{
    QFETCH(int, delay);
    Sim sim;
    QVERIFY(sim.start({"--static", "--delay", QString::number(delay)}));
    ConfigDir cfg;
    const Result r = runCli(QStringList{"read", "-c", "1-2", "-n", "4", "-r", "2", "--retries", "1",
                                        "--timeout", "200", "--keep-going", "-f", "csv", "--summary"} +
                                line(sim, cfg),
                            60s);
    QVERIFY(!r.crashed);
    // Whatever was read is under its own channel.
    QCOMPARE(badCsvLine(r.out), QString());
    const int rows = temperatureRows(r.out);
    if (delay <= 120) {
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(rows, 2 * 2 * 4);
    }
    if (delay >= 900) {
        // Only a late answer to the same question (the retry's) can be taken: most fail, and the late
        // replies were seen and dropped.
        QCOMPARE(r.exitCode, 1);
        QVERIFY(rows < 2 * 2 * 4);
        const ErrParts err = splitErr(r.errText());
        QVERIFY(err.hasSummary);
        QVERIFY2(totalCount(err.summary, "stray/late bytes") > 0, qPrintable(err.summary.first()));
    }
}

// The module's delay jumps between in time and late while the tool reads on,
// with the wire time of a 9600-baud line: no value may land under another channel.
void TestCliLine::lateRepliesAcrossAChangingDelay()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--wire-time"}));
    ConfigDir cfg;
    QProcess cli;
    cli.start(QStringLiteral(KV_CLI_PATH), QStringList{"read", "-c", "1-4", "-n", "4", "-i", "0", "--timeout",
                                                       "200", "--keep-going", "-f", "csv", "--summary"} +
                                               line(sim, cfg));
    QVERIFY(cli.waitForStarted(5000));
    const int delays[] = {0, 700, 100, 900, 0,   400, 650, 0, 880, 300,
                          0, 500, 900, 10,  600, 0,   750, 0, 450, 0};
    int step = 0;
    for (int d : delays) {
        QVERIFY(sim.command(QStringLiteral("delay %1").arg(d)));
        QTest::qWait(300 + 50 * (step++ % 4));
    }
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(10000));
    Result r;
    collect(cli, r);
    QCOMPARE(badCsvLine(r.out), QString());
    QVERIFY2(temperatureRows(r.out) > 0, "some values were read in time");
    const ErrParts err = splitErr(r.errText());
    QVERIFY(err.hasSummary);
    QVERIFY2(totalCount(err.summary, "stray/late bytes") > 0, qPrintable(err.summary.first()));
}

// A one-shot run right after one whose last request got nothing (the module
// answers 1.1 s late) must not take that late reply for its own first request:
// the guard's state of the line is handed on beside the port's lock.
void TestCliLine::lateReplyOfTheRunBeforeIsNeverTaken()
{
    Sim sim;
    QVERIFY(sim.start({"--encoded", "--wire-time", "--channels", "4", "--sensors", "3", "--delay", "1100"}));
    ConfigDir cfg;
    for (int round = 0; round < 2; ++round) {
        const Result first =
            runCli(QStringList{"read", "-b", "9600", "-c", "4", "-n", "3"} + line(sim, cfg), 20s);
        QCOMPARE(first.exitCode, 1);
        QVERIFY2(first.errText().contains("no reply within"), qPrintable(first.errText()));
        const Result next =
            runCli(QStringList{"read", "-b", "9600", "-c", "1", "-n", "3", "--timeout", "2000", "-f", "csv"} +
                       line(sim, cfg),
                   20s);
        int values = 0;
        QCOMPARE(misfiledEncodedRow(next.out, &values), QString());
        QCOMPARE(next.exitCode, 0);
        QCOMPARE(values, 3);
    }
}

// Module 2 always answers 400 ms late, beyond the 300 ms it is given, and
// module 1 (150 ms) is read right after it: its late reply may break module 1's
// reading once (the first time it is seen late), never again in the rounds
// after, as module 1's request then waits for it.
void TestCliLine::aLateModuleBreaksTheNextModuleOnce()
{
    Sim sim;
    QVERIFY(sim.start({"--encoded", "--address", "2", "--address", "1", "--delay-of", "2:400", "--delay-of",
                       "1:150", "--channels", "1", "--sensors", "3"}));
    ConfigDir cfg;
    const Result r = runCli(QStringList{"read", "-a", "2,1", "-c", "1", "-n", "3", "-r", "5", "-i", "0",
                                        "--timeout", "300", "--keep-going", "-f", "csv"} +
                                line(sim, cfg),
                            60s);
    int values = 0;
    QCOMPARE(misfiledEncodedRow(r.out, &values), QString());
    int module1Failed = 0, module1Values = 0;
    for (const QByteArray& l : r.out.split('\n')) {
        if (l.split(',').value(1) != "1" || l.count(',') != 5)
            continue;
        (l.endsWith(',') ? module1Failed : module1Values) += 1;
    }
    QVERIFY2(module1Failed <= 3, qPrintable(r.errText())); // one reading of 3 positions at most
    QCOMPARE(module1Values, 5 * 3 - module1Failed);
    QVERIFY(values >= module1Values);
}

// Several modules on one line, one of them answering with a delay that jumps
// between in time and far beyond the assumed lateness: no value may come out
// under another module or channel, in a `-i 0` loop.
void TestCliLine::lateModuleAmongOthersIsNeverMisfiled_data()
{
    QTest::addColumn<int>("modules");
    QTest::addColumn<int>("baud");
    QTest::newRow("2 modules, 9600 baud") << 2 << 9600;
    QTest::newRow("8 modules, 115200 baud") << 8 << 115200;
}

void TestCliLine::lateModuleAmongOthersIsNeverMisfiled()
{
    QFETCH(int, modules);
    QFETCH(int, baud);
    QStringList simArgs{"--encoded", "--wire-time", "--channels", "4", "--sensors", "4"};
    for (int a = 1; a <= modules; ++a)
        simArgs << "--address" << QString::number(a);
    Sim sim;
    QVERIFY(sim.start(simArgs));
    ConfigDir cfg;
    QProcess cli;
    cli.start(QStringLiteral(KV_CLI_PATH),
              QStringList{"read", "-a", QStringLiteral("1-%1").arg(modules), "-c", "1-4", "-n", "4", "-i",
                          "0", "-b", QString::number(baud), "--keep-going", "-f", "csv", "--summary"} +
                  line(sim, cfg));
    QVERIFY(cli.waitForStarted(5000));
    // Module 2's delay, and with 8 modules module 5's too, every 0.2 to 1.1 s.
    const int delays[] = {1400, 0, 1200, 300, 1500, 0, 1100, 1300, 0, 900, 1500, 200, 1250, 0, 1450, 600};
    int step = 0;
    for (int d : delays) {
        QVERIFY(sim.command(QStringLiteral("delay %1 2").arg(d)));
        if (modules > 2)
            QVERIFY(sim.command(QStringLiteral("delay %1 5").arg(delays[(step + 5) % std::size(delays)])));
        QTest::qWait(200 + 300 * (step++ % 4));
    }
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(10000));
    Result r;
    collect(cli, r);
    int values = 0;
    QCOMPARE(misfiledEncodedRow(r.out, &values), QString());
    QVERIFY2(values > 0, "some values were read");
    const ErrParts err = splitErr(r.errText());
    QVERIFY(err.hasSummary);
    QVERIFY2(totalCount(err.summary, "stray/late bytes") > 0, qPrintable(err.summary.first()));
}

void TestCliLine::csvLogSurvivesKill()
{
    // Rounds of 10 x 160 rows (about 70 KB), killed at random moments in the middle of them.
    Sim sim;
    QVERIFY(sim.start({"--static", "--channels", "10", "--sensors", "160"}));
    ConfigDir cfg;
    const QString log = QDir(cfg.path()).filePath("log.csv");
    const QStringList args =
        QStringList{"read", "-c", "1-10", "-n", "160", "-i", "0", "-f", "csv"} + line(sim, cfg);
    // Short runs to their end, before the kills (so the header is whole) and after them.
    const auto wholeRun = [&] {
        QProcess p;
        p.setStandardOutputFile(log, QIODevice::Append);
        p.start(KV_CLI_PATH, QStringList{"read", "-c", "1", "-n", "2", "-f", "csv"} + line(sim, cfg));
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    QVERIFY(wholeRun());
    QRandomGenerator rng(7);
    for (int trial = 0; trial < 12; ++trial) {
        QProcess p;
        p.setStandardOutputFile(log, QIODevice::Append);
        p.start(KV_CLI_PATH, args);
        QVERIFY(p.waitForStarted(5000));
        QTest::qWait(int(rng.bounded(150, 600)));
        QCOMPARE(::kill(static_cast<pid_t>(p.processId()), SIGKILL), 0);
        QVERIFY(p.waitForFinished(3000));
    }
    QVERIFY(wholeRun());
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    // A round goes out in one write, but a kill can still stop the system half-way
    // through it: at most one row per kill is cut, the next run starts a new line,
    // and the tool's own reader skips the cut rows and takes every whole one.
    int cut = 0;
    QCOMPARE(badCsvLine(content, &cut), QString());
    QVERIFY(cut <= 12);
    const kv::CsvReadResult read = kv::readReadingCsv(content.toStdString());
    QCOMPARE(read.skipped, std::size_t(cut));
    // Every line but the header and the cut rows is a row the reader takes.
    QCOMPARE(read.rows.size() + read.failed, std::size_t(content.count('\n') - 1 - cut));
    QVERIFY(content.count('\n') > 1600); // the kills did not all come before the first round
    QCOMPARE(content.count("time,address"), 1);
}

void TestCliLine::appendAfterACutLineStartsANewLine()
{
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    const QString log = QDir(cfg.path()).filePath("log.csv");
    const QByteArray before = "time,address,channel,position,value,raw\n"
                              "2025-03-04T10:15:02.118+08:00,1,1,1,16.01,0641\n"
                              "2025-03-04T10:15:02.118+08:00,1,1,2,16.0";
    cfg.write("log.csv", before);
    QProcess p;
    p.setStandardOutputFile(log, QIODevice::Append);
    p.start(KV_CLI_PATH, QStringList{"read", "-c", "2", "-n", "2", "-f", "csv"} + line(sim, cfg));
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    QVERIFY(content.startsWith(before + '\n'));
    const QStringList added =
        QString::fromUtf8(content.mid(before.size() + 1)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(added.size(), 2); // no second header, the cut line left as it was
    QCOMPARE(badCsvLine((added.join('\n') + '\n').toUtf8()), QString());
    int cut = 0;
    QCOMPARE(badCsvLine(content, &cut), QString());
    QCOMPARE(cut, 1);
    QVERIFY(added.at(0).endsWith(",1,2,1,17.01,06A5"));
}

void TestCliLine::portOfAKilledRunOpensAtOnce_data()
{
    QTest::addColumn<bool>("reaped");
    QTest::newRow("killed, not yet reaped by its parent") << false;
    QTest::newRow("killed and reaped") << true;
}

void TestCliLine::lockLeftBehind_data()
{
    QTest::addColumn<QByteArray>("content");
    // A run killed in one PID namespace leaves a lock whose PID, seen from the
    // next run's namespace, is some other live process of the same name. Here:
    // this test program itself, which does not hold the lock's flock.
    QTest::newRow("naming another live process")
        << (QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
            QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
            QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
            QSysInfo::bootUniqueId() + '\n');
    // A run killed between creating its lock file and writing its PID leaves
    // the file empty; the next run, started at once, waits for that moment to
    // pass instead of failing with Qt's "Permission error while locking the device".
    QTest::newRow("left empty by a kill a moment ago") << QByteArray();
}

void TestCliLine::lockLeftBehind()
{
    QFETCH(QByteArray, content);
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    const QString lock = "/var/lock/LCK.." + QString(sim.path()).remove(0, 5).replace('/', '_');
    if (!QFileInfo(QStringLiteral("/var/lock")).isWritable())
        QSKIP("/var/lock is not writable here");
    {
        QFile f(lock);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(content), content.size());
    }
    const Result r = runCli(QStringList{"read", "-c", "1", "-n", "2", "-f", "csv"} + line(sim, cfg));
    QFile::remove(lock);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.outLines().size(), 3);
}

// A lock that a running kv7200 holds is never taken.
void TestCliLine::lockOfALiveRunIsRefused()
{
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    QProcess holder;
    holder.start(KV_CLI_PATH,
                 QStringList{"read", "-c", "1", "-n", "2", "-i", "200", "-f", "csv"} + line(sim, cfg));
    QByteArray held;
    QVERIFY(waitForOutput(holder, held, 3));
    const Result refused = runCli(QStringList{"read", "-c", "1", "-n", "2"} + line(sim, cfg));
    const qint64 holderPid = holder.processId();
    holder.terminate();
    QVERIFY(holder.waitForFinished(3000));
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.errText().contains(QStringLiteral(": busy: in use by kv7200 (PID %1)").arg(holderPid)),
             refused.err.constData());
}

void TestCliLine::portOfAKilledRunOpensAtOnce()
{
    QFETCH(bool, reaped);
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    // Started by hand so that the test, its parent, decides when it is reaped.
    QList<QByteArray> argv{KV_CLI_PATH, "read", "-c", "1", "-n", "2", "-i", "100", "-f", "csv"};
    for (const QString& a : line(sim, cfg))
        argv << a.toUtf8();
    std::vector<char*> raw;
    for (QByteArray& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    QCOMPARE(posix_spawn(&pid, KV_CLI_PATH, &actions, nullptr, raw.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const auto end = Clock::now() + 5s;
    while (sim.requests().size() < 2 && Clock::now() < end)
        QTest::qWait(20);
    QCOMPARE(::kill(pid, SIGKILL), 0);
    if (reaped)
        QCOMPARE(::waitpid(pid, nullptr, 0), pid);
    else
        QTest::qWait(100);

    QElapsedTimer t;
    t.start();
    const Result r = runCli(QStringList{"read", "-c", "1", "-n", "2", "-f", "csv"} + line(sim, cfg));
    if (!reaped)
        ::waitpid(pid, nullptr, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.outLines().size(), 3);
    QVERIFY(t.elapsed() < 5000);
}

void TestCliLine::traceAndSummary_data()
{
    QTest::addColumn<QStringList>("control");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("verdicts"); // what follows the hex of each received line, in order
    QTest::addColumn<QStringList>("counts");   // as the summary's total line has them

    const QString sound = QStringLiteral("正常 \\d+\\.\\d ms");
    QTest::newRow("sound") << QStringList{} << QStringList{} << QStringList{sound}
                           << QStringList{"1 request",         "1 sound reply", "0 no reply",
                                          "0 CRC errors",      "0 exceptions",  "0 other faults",
                                          "0 stray/late bytes"};
    QTest::newRow("bad CRC, retried")
        << QStringList{"bad-crc on"} << QStringList{"--retries", "1"}
        << QStringList{"CRC错误 \\d+\\.\\d ms", "CRC错误 \\d+\\.\\d ms"}
        << QStringList{"2 requests", "0 sound replies", "2 CRC errors", "0 no reply"};
    QTest::newRow("no reply") << QStringList{"no-reply on"} << QStringList{"--timeout", "100"}
                              << QStringList{"无应答"}
                              << QStringList{"1 request", "1 no reply", "0 sound replies"};
    QTest::newRow("exception 02") << QStringList{"exception 2"} << QStringList{}
                                  << QStringList{"异常 02 \\(ILLEGAL DATA ADDRESS\\) \\d+\\.\\d ms"}
                                  << QStringList{"1 request", "1 exception", "0 sound replies"};
    QTest::newRow("another module's address")
        << QStringList{"wrong-address on"} << QStringList{} << QStringList{"地址不符 \\d+\\.\\d ms"}
        << QStringList{"1 other fault", "0 sound replies"};
    // Channel 1's late reply breaks the line check before channel 2 (a count of 1, so it cannot pass
    // for it); the check's own late answer is stray, and a second check (a count of 2) settles the line.
    QTest::newRow("a late reply never passes the line check")
        << QStringList{"delay 190"} << QStringList{"-c", "1,2", "--timeout", "100", "--keep-going"}
        << QStringList{"无应答",     "CRC错误 \\d+\\.\\d ms", "多余字节 4",
                       "多余字节 7", "正常 \\d+\\.\\d ms",    "无应答"}
        << QStringList{"4 requests", "2 no reply", "1 CRC error", "11 stray/late bytes"};
}

void TestCliLine::traceAndSummary()
{
    QFETCH(QStringList, control);
    QFETCH(QStringList, args);
    QFETCH(QStringList, verdicts);
    QFETCH(QStringList, counts);

    Sim sim;
    QVERIFY(sim.start({"--static"}));
    for (const QString& c : control)
        QVERIFY2(sim.command(c), qPrintable(c));
    ConfigDir cfg;
    const Result r = runCli(QStringList{"read", "-n", "3", "--trace"} +
                            (args.contains("-c") ? args : QStringList{"-c", "1"} + args) + line(sim, cfg));
    const ErrParts err = splitErr(r.errText());
    static const QRegularExpression shape(QStringLiteral(
        "^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  (发送|接收)  ([0-9A-F]{2}(?: [0-9A-F]{2})*|--)(?:  (.+))?$"));
    QStringList sent;
    QStringList received;
    for (const QString& l : err.messages) {
        if (l.startsWith(QLatin1String("kv7200 read: ")))
            continue; // the failure messages
        const auto m = shape.match(l);
        QVERIFY2(m.hasMatch(), qPrintable(l));
        if (m.captured(1) == QStringLiteral("发送")) {
            QVERIFY(m.captured(3).isEmpty());
            sent << m.captured(2);
        } else {
            received << m.captured(3);
        }
    }
    // The frames traced are those the module got.
    QCOMPARE(sent, sim.requests());
    QCOMPARE(received.size(), verdicts.size());
    for (int i = 0; i < verdicts.size(); ++i)
        QVERIFY2(QRegularExpression('^' + verdicts.at(i) + '$').match(received.at(i)).hasMatch(),
                 qPrintable(received.at(i)));
    QVERIFY(err.hasSummary);
    for (const QString& c : counts)
        QVERIFY2(err.summary.first().contains(
                     QRegularExpression("(^|\\D)" + QRegularExpression::escape(c) + "(,|;|$)")),
                 qPrintable(c + " in " + err.summary.first()));
}

void TestCliLine::scanTakesOnlyListedRates_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("value"); // named in the message
    QTest::newRow("a range") << QStringList{"-b", "9600-19200"} << "9600-19200";
    QTest::newRow("not a standard rate") << QStringList{"-b", "12345"} << "12345";
    QTest::newRow("one bad in a list") << QStringList{"-b", "38400,57601"} << "38400,57601";
    QTest::newRow("blank-separated") << QStringList{"-b", "9600 19200"} << "9600 19200";
    QTest::newRow("a second option") << QStringList{"-b", "57600", "-b", "300"} << "300";
}

void TestCliLine::scanTakesOnlyListedRates()
{
    QFETCH(QStringList, args);
    QFETCH(QString, value);
    Sim sim;
    QVERIFY(sim.start({}));
    ConfigDir cfg;
    const Result r = runCli(QStringList{"scan"} + args + line(sim, cfg), 5s);
    QVERIFY(!r.crashed); // no endless scan
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QCOMPARE(r.errLines().size(), 1);
    QVERIFY2(r.errText().contains("standard rates") && r.errText().contains('"' + value + '"'),
             qPrintable(r.errText()));
    QVERIFY(sim.requests().isEmpty());
}

void TestCliLine::readInWithoutSensor_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("control");
    QTest::addColumn<QString>("error");
    QTest::newRow("no sensor on the channel")
        << QStringList{"--sensors", "0"} << QStringList{}
        << "kv7200 sn readin: no sensor answered on channel 1: the module read FF FF FF FF FF FF FF FF";
    QTest::newRow("a sensor of another family")
        << QStringList{} << QStringList{"readin-unrecognised on"}
        << "kv7200 sn readin: sensor not recognised: its number starts with 22, not 28";
}

void TestCliLine::readInWithoutSensor()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, control);
    QFETCH(QString, error);
    Sim sim;
    QVERIFY(sim.start(simArgs));
    for (const QString& c : control)
        QVERIFY(sim.command(c));
    ConfigDir cfg;
    const Result r = runCli(QStringList{"sn", "readin", "-c", "1", "--position", "1"} + line(sim, cfg));
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.outLines().value(0), "通道 01 编号01 ->序列号：识别  [失败]");
    QCOMPARE(r.errLines(), QStringList{error});
}

void TestCliLine::importCountTooLarge_data()
{
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<bool>("tooLarge");
    QTest::newRow("256") << QByteArray("256") << true;
    QTest::newRow("300") << QByteArray("300") << true;
    QTest::newRow("70000, beyond 16 bits") << QByteArray("70000") << true;
    QTest::newRow("255 with too few entries") << QByteArray("255") << false;
}

void TestCliLine::importCountTooLarge()
{
    QFETCH(QByteArray, count);
    QFETCH(bool, tooLarge);
    ConfigDir cfg;
    cfg.write("big.txt", count + "\r\n\"28 FF 4A 1B 02 00 00 7C\"\r\n");
    cfg.write("comm.set", "1,9600");
    const QString file = QDir(cfg.path()).filePath("big.txt");
    const Result r = runCli({"sn", "write", file, "-c", "1", "-p", "/dev/null", "--config-dir", cfg.path()});
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.errLines().size(), 1);
    const QString err = r.errText();
    QVERIFY2(err.contains("输入的文件数据格式有误！请检查"), qPrintable(err));
    QCOMPARE(err.contains("its count " + QString::fromLatin1(count) + " is too large"), tooLarge);
}

QTEST_GUILESS_MAIN(TestCliLine)
#include "test_cli_line.moc"
