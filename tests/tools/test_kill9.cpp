// Every file the tools write survives kill -9: the writer is killed at random
// moments, again and again, and a file that was complete before is complete
// afterwards (the old contents or the new, never partial or empty); a log that
// is appended to keeps every whole row and loses at most the row being written.
// A replaced file leaves no temporary file beside it that outlives the next
// save: never more than one at a time, and none after a clean save.
//
// To add a file: one entry in targets() with how to start its writer and what
// a complete file (or one complete row) looks like.
#include "SimProcess.h"

#include "sensors/SnFormat.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <QtTest>
#include <algorithm>

#include <algorithm>
#include <functional>

#include <signal.h>
#include <sys/stat.h>

namespace
{

struct Target {
    QString name;
    // Starts the process that writes `path` (and keeps writing it, or writes it once).
    std::function<void(QProcess&, const QString& path)> start;
    // A replaced file: the contents are one complete version.
    std::function<bool(const QByteArray&)> complete;
    // An appended log: one line is a whole row (or the header).
    std::function<bool(const QByteArray&)> row;
    // When the kill window opens: at the start, when the writer says it
    // writes (a first line on stdout), when the file has grown, or when it
    // has been replaced by a new one (the port is open by then).
    enum class From { Start, Said, Grown, Replaced } from = From::Start;
    // The kill lands within this many milliseconds of that; 0: in the second
    // half of one whole run, measured first, or just after it (a kill while
    // the port is being opened leaves the serial port's lock file empty, and
    // the port locked for 30 s).
    int window = 0;
    int rounds = 200;
    // A replaced file: starts a writer that saves once and ends by itself.
    std::function<void(QProcess&, const QString& path)> once = {};
};

// Whatever the writers left in the folder beside the file itself.
QStringList leftovers(const QString& dir, const QString& file)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(file);
    return names;
}

// The simulator the command-line writers talk to, started once.
kvtest::SimProcess& sim()
{
    static kvtest::SimProcess s;
    if (s.device().isEmpty())
        s.start({QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--sensors"),
                 QStringLiteral("160"), QStringLiteral("--static")});
    return s;
}

QStringList cliLine(const QString& configDir)
{
    return {QStringLiteral("-p"), sim().device(), QStringLiteral("--config-dir"), configDir};
}

// Lines of `content`, which must end with a line break; none when it does not.
QList<QByteArray> wholeLines(const QByteArray& content)
{
    if (!content.endsWith('\n'))
        return {};
    QList<QByteArray> lines = content.split('\n');
    lines.removeLast();
    return lines;
}

// The traffic text the writer saves: all 4000 rows, or the 200 with a bad CRC.
bool trafficTextOf(const QByteArray& content)
{
    static const QRegularExpression re(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\t(发送|接收)\t[0-9A-F]{2}( "
                       "[0-9A-F]{2})*\t\\S*$"));
    const QList<QByteArray> lines = wholeLines(content);
    if (lines.size() != 4000 && lines.size() != 200)
        return false;
    for (const QByteArray& l : lines) {
        if (!re.match(QString::fromUtf8(l)).hasMatch())
            return false;
        if (lines.size() == 200 && !l.contains("CRC"))
            return false;
    }
    return true;
}

// A whole Prometheus textfile as kv7200 read writes it: every metric family in
// order with its HELP and TYPE, eight results per channel asked, a time of
// success for every channel that had a sound reply, each sensor's status for
// a whole round, and the round counters at the end; a file cut anywhere breaks
// one of these.
bool promFileOf(const QByteArray& content)
{
    const QList<QByteArray> lines = wholeLines(content);
    static const QList<QByteArray> families = {"kv7200_temperature_celsius",
                                               "kv7200_sensor_status",
                                               "kv7200_module_up",
                                               "kv7200_module_last_reply_timestamp_seconds",
                                               "kv7200_requests_total",
                                               "kv7200_last_success_timestamp_seconds",
                                               "kv7200_build_info",
                                               "kv7200_collector_running",
                                               "kv7200_rounds_total",
                                               "kv7200_round_duration_seconds",
                                               "kv7200_round_overruns_total",
                                               "kv7200_stdout_dropped_rounds_total",
                                               "kv7200_stdout_failed_rounds_total",
                                               "kv7200_textfile_failed_writes_total"};
    int head = 0; // HELP and TYPE lines seen
    QList<int> count(families.size(), 0);
    int channelsSound = 0;
    for (const QByteArray& l : lines) {
        if (l.startsWith('#')) {
            const int family = head / 2;
            const QByteArray want = (head % 2 == 0 ? "# HELP " : "# TYPE ") + families.value(family) + ' ';
            if (family >= families.size() || !l.startsWith(want))
                return false;
            ++head;
            continue;
        }
        const int family = head / 2 - 1; // the family whose TYPE line came last
        if (head % 2 != 0 || family < 0 || l.split(' ').size() != 2)
            return false;
        const QByteArray& name = families[family];
        const bool histogram = name == "kv7200_round_duration_seconds";
        if (!l.startsWith(name + '{') && !l.startsWith(name + ' ') &&
            !(histogram && (l.startsWith(name + "_bucket{") || l.startsWith(name + "_sum ") ||
                            l.startsWith(name + "_count "))))
            return false;
        if (family <= 5 && !l.contains("address=\"1\""))
            return false;
        ++count[family];
        if (name == "kv7200_requests_total" && l.contains("result=\"ok\"") && !l.endsWith(" 0"))
            ++channelsSound;
    }
    // The histogram: 10 buckets, +Inf, sum and count.
    return head == 2 * families.size() && count[0] <= 320 && count[1] <= 320 && count[2] <= 1 &&
           count[4] % 8 == 0 && count[4] <= 16 && count[5] == channelsSound && count[6] == 1 &&
           count[7] == 1 && count[8] == 1 && count[9] == 13 && count[10] == 1 && count[11] == 1 &&
           count[12] == 1 && count[13] == 1;
}

bool snFileOf(const QByteArray& content, std::size_t count)
{
    const kv::SnFile f = kv::parseSnFile(content.toStdString());
    return f.error.empty() && f.entries.size() == count;
}

QList<Target> targets()
{
    const QString writer = QStringLiteral(KV_KILLWRITER_PATH);
    const QString cli = QStringLiteral(KV_CLI_PATH);
    QList<Target> t;

    t.append({QStringLiteral("comm.set"),
              [=](QProcess& p, const QString& path) {
                  p.start(writer, {QStringLiteral("settings"), path, QStringLiteral("4,9600"),
                                   QStringLiteral("12,19200")});
              },
              [](const QByteArray& c) { return c == "4,9600\r\n" || c == "12,19200\r\n"; },
              {},
              Target::From::Said,
              20,
              200,
              [=](QProcess& p, const QString& path) {
                  p.start(writer, {QStringLiteral("settings"), path, QStringLiteral("4,9600"),
                                   QStringLiteral("12,19200"), QStringLiteral("once")});
              }});
    t.append({QStringLiteral("ModSet.set"),
              [=](QProcess& p, const QString& path) {
                  p.start(writer, {QStringLiteral("settings"), path, QStringLiteral("1,1,40,1"),
                                   QStringLiteral("250,10,160,3")});
              },
              [](const QByteArray& c) { return c == "1,1,40,1\r\n" || c == "250,10,160,3\r\n"; },
              {},
              Target::From::Said,
              20,
              200,
              [=](QProcess& p, const QString& path) {
                  p.start(writer, {QStringLiteral("settings"), path, QStringLiteral("1,1,40,1"),
                                   QStringLiteral("250,10,160,3"), QStringLiteral("once")});
              }});
    t.append({QStringLiteral("serial-number file (window)"),
              [=](QProcess& p, const QString& path) {
                  p.start(writer, {QStringLiteral("snfile"), path});
              },
              [](const QByteArray& c) { return snFileOf(c, 40) || snFileOf(c, 255); },
              {},
              Target::From::Said,
              20,
              200,
              [=](QProcess& p, const QString& path) {
                  p.start(writer, {QStringLiteral("snfile"), path, QStringLiteral("once")});
              }});
    const auto snRead = [=](QProcess& p, const QString& path) {
        static int n = 0;
        const QString count = (n++ % 2) ? QStringLiteral("40") : QStringLiteral("160");
        p.start(cli, QStringList{QStringLiteral("sn"), QStringLiteral("read")} +
                         cliLine(QFileInfo(path).path()) +
                         QStringList{QStringLiteral("-n"), count, QStringLiteral("-o"), path});
    };
    t.append({QStringLiteral("serial-number file (kv7200 sn read -o)"),
              snRead,
              [](const QByteArray& c) { return snFileOf(c, 40) || snFileOf(c, 160); },
              {},
              Target::From::Start,
              0,
              200,
              snRead});
    t.append({QStringLiteral("CSV log (kv7200 read -f csv >> log)"),
              [=](QProcess& p, const QString& path) {
                  p.setStandardOutputFile(path, QIODevice::Append);
                  p.start(cli,
                          QStringList{QStringLiteral("read")} + cliLine(QFileInfo(path).path()) +
                              QStringList{QStringLiteral("-c"), QStringLiteral("1-2"), QStringLiteral("-n"),
                                          QStringLiteral("160"), QStringLiteral("-i"), QStringLiteral("1"),
                                          QStringLiteral("-f"), QStringLiteral("csv")});
              },
              {},
              [](const QByteArray& line) {
                  static const QRegularExpression re(
                      QStringLiteral("^(time,address,channel,position,value,raw|[0-9T:+.Z-]+,1,[12],\\d+,(-?"
                                     "\\d+\\.\\d\\d|未接线|未识别),"
                                     "[0-9A-F]{4})$"));
                  return re.match(QString::fromUtf8(line)).hasMatch();
              },
              Target::From::Grown,
              200});
    const auto csvRow = [](const QByteArray& line) {
        static const QRegularExpression re(QStringLiteral("^(time,address,channel,position,value,raw|[0-9T:+."
                                                          "Z-]+,1,[12],\\d+,-?\\d+\\.\\d\\d,[0-9A-F]{4})$"));
        return re.match(QString::fromUtf8(line)).hasMatch();
    };
    t.append({QStringLiteral("recorder CSV (window)"),
              [=](QProcess& p, const QString& path) {
                  p.start(writer, {QStringLiteral("recorder"), path});
              },
              {},
              csvRow,
              Target::From::Said,
              10});
    t.append({QStringLiteral("traffic text (window)"),
              [=](QProcess& p, const QString& path) {
                  p.start(writer, {QStringLiteral("traffic"), path});
              },
              trafficTextOf,
              {},
              Target::From::Said,
              40,
              200,
              [=](QProcess& p, const QString& path) {
                  p.start(writer, {QStringLiteral("traffic"), path, QStringLiteral("once")});
              }});
    t.append(
        {QStringLiteral("Prometheus file (kv7200 read --prom)"),
         [=](QProcess& p, const QString& path) {
             p.start(cli, QStringList{QStringLiteral("read")} + cliLine(QFileInfo(path).path()) +
                              QStringList{QStringLiteral("-c"), QStringLiteral("1-2"), QStringLiteral("-n"),
                                          QStringLiteral("160"), QStringLiteral("-i"), QStringLiteral("1"),
                                          QStringLiteral("--prom"), path});
         },
         promFileOf,
         {},
         Target::From::Replaced,
         400,
         200,
         [=](QProcess& p, const QString& path) {
             p.start(cli, QStringList{QStringLiteral("read")} + cliLine(QFileInfo(path).path()) +
                              QStringList{QStringLiteral("-c"), QStringLiteral("1-2"), QStringLiteral("-n"),
                                          QStringLiteral("160"), QStringLiteral("-r"), QStringLiteral("1"),
                                          QStringLiteral("--prom"), path});
         }});
    return t;
}

void killAt(QProcess& p, int ms)
{
    QThread::msleep(ulong(ms));
    if (p.state() != QProcess::NotRunning)
        ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished(5000);
}

// The rows of one run follow each other without a gap: position after
// position, channel after channel.
bool inSequence(const QByteArray& prev, const QByteArray& next)
{
    const auto fields = [](const QByteArray& l) { return l.split(','); };
    const auto a = fields(prev), b = fields(next);
    if (a.size() < 4 || b.size() < 4 || a[0] == "time" || b[0] == "time")
        return true;
    const int ch = a[2].toInt(), pos = a[3].toInt();
    const int nch = b[2].toInt(), npos = b[3].toInt();
    return (nch == ch && npos == pos + 1) || (pos == 160 && npos == 1 && nch == (ch % 2) + 1) ||
           (npos == 1 && nch == 1); // a new run starts again at channel 1
}

} // namespace

class TestKill9 : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY2(!sim().device().isEmpty(), "the simulator did not start"); }
    void cleanupTestCase() { sim().stop(); }

    void survives_data()
    {
        QTest::addColumn<int>("index");
        const auto all = targets();
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(qPrintable(all[i].name)) << i;
    }

    void survives()
    {
        QFETCH(int, index);
        const Target target = targets()[index];
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // ".txt": the monitor's page adds it to a name without it.
        const QString path =
            dir.filePath(target.row ? QStringLiteral("log.csv") : QStringLiteral("file.txt"));
        auto* rng = QRandomGenerator::global();

        if (target.complete) {
            // A complete file to start from.
            for (int tries = 0; tries < 50 && !QFile::exists(path); ++tries) {
                QProcess p;
                target.start(p, path);
                QVERIFY(p.waitForStarted(5000));
                if (!p.waitForFinished(1000))
                    killAt(p, 0);
            }
            QVERIFY2(QFile::exists(path), "the writer wrote nothing");
        }

        int window = target.window, earliest = 0;
        if (window == 0) {
            // One whole run, unkilled: the kills spread over its length.
            QProcess p;
            QElapsedTimer t;
            t.start();
            target.start(p, path);
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitCode(), 0);
            earliest = int(t.elapsed() / 2);
            window = std::max(10, int(t.elapsed() * 3 / 4));
        }

        QByteArray before;
        if (target.complete) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            before = f.readAll();
        }
        int runsWithRows = 0, changes = 0, cuts = 0, tempsLeft = 0;
        bool beforeCut = false;
        for (int round = 0; round < target.rounds; ++round) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            target.start(p, path);
            QVERIFY2(p.waitForStarted(5000), qPrintable(p.errorString()));
            if (target.from == Target::From::Said) {
                QVERIFY(p.waitForReadyRead(10000));
            } else if (target.from == Target::From::Grown) {
                const auto grown = [&] { return QFileInfo(path).size() > before.size(); };
                for (int waited = 0; waited < 5000 && !grown() && p.state() == QProcess::Running; waited += 2)
                    QThread::msleep(2);
            } else if (target.from == Target::From::Replaced) {
                const auto inode = [&] {
                    struct stat st {
                    };
                    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
                };
                const ino_t old = inode();
                for (int waited = 0; waited < 5000 && inode() == old && p.state() == QProcess::Running;
                     waited += 2)
                    QThread::msleep(2);
            }
            killAt(p, earliest + int(rng->bounded(window)));

            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray now = f.readAll();
            if (target.complete) {
                QVERIFY2(target.complete(now),
                         qPrintable(QStringLiteral("round %1: %2 bytes, not a complete file:\n%3")
                                        .arg(round)
                                        .arg(now.size())
                                        .arg(QString::fromUtf8(now.left(600)))));
                if (now != before)
                    ++changes;
                before = now;
                // A kill between naming the new file and putting it in place leaves
                // it; the next save takes it away, so they never pile up.
                const QStringList left = leftovers(dir.path(), QFileInfo(path).fileName());
                QVERIFY2(left.size() <= 1, qPrintable(QStringLiteral("round %1: left beside the file: %2")
                                                          .arg(round)
                                                          .arg(left.join(QStringLiteral(", ")))));
                tempsLeft += int(left.size());
                continue;
            }
            // An appended log: what was there stays as it was; the new part is whole rows.
            QVERIFY2(now.startsWith(before),
                     qPrintable(QStringLiteral("round %1: earlier rows changed").arg(round)));
            // The kernel may stop a killed process's write at a page boundary: the row
            // being written is then cut and lost, and the next run must start on a new
            // line so that it stays one broken line a reader skips.
            if (beforeCut && now.size() > before.size())
                QVERIFY2(now.at(before.size()) == '\n',
                         qPrintable(QStringLiteral("round %1: a row was glued onto a cut one").arg(round)));
            const bool cut = !now.isEmpty() && !now.endsWith('\n');
            const qsizetype wholeEnd = cut ? now.lastIndexOf('\n') + 1 : now.size();
            if (cut)
                ++cuts;
            const QList<QByteArray> lines =
                now.mid(before.size(), std::max<qsizetype>(0, wholeEnd - before.size())).split('\n');
            QByteArray prev;
            for (const QByteArray& line : lines) {
                if (line.isEmpty())
                    continue;
                QVERIFY2(
                    target.row(line),
                    qPrintable(
                        QStringLiteral("round %1: not a row: %2").arg(round).arg(QString::fromUtf8(line))));
                QVERIFY2(prev.isEmpty() || inSequence(prev, line),
                         qPrintable(QStringLiteral("round %1: a row is missing before %2")
                                        .arg(round)
                                        .arg(QString::fromUtf8(line))));
                prev = line;
            }
            if (now.size() > before.size())
                ++runsWithRows;
            before = now;
            beforeCut = cut;
        }
        if (target.once) {
            // One clean save after the kills: only the file is left.
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            target.once(p, path);
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitCode(), 0);
            QCOMPARE(leftovers(dir.path(), QFileInfo(path).fileName()), QStringList());
        }
        // Enough kills landed after a write for the rounds to mean something.
        if (target.row)
            QVERIFY2(runsWithRows >= target.rounds / 2,
                     qPrintable(QStringLiteral("rows in %1 runs").arg(runsWithRows)));
        else // kv7200 reads the module before it saves: fewer of its runs get as far as a save
            QVERIFY2(changes >= (target.window ? target.rounds / 10 : 5),
                     qPrintable(QStringLiteral("%1 new versions").arg(changes)));
        qInfo("%s: %d kills, %d with new rows, %d new versions, %d cut last rows, %d temporary files left "
              "(each gone with the next save)",
              qPrintable(target.name), target.rounds, runsWithRows, changes, cuts, tempsLeft);
    }
};

QTEST_GUILESS_MAIN(TestKill9)
#include "test_kill9.moc"
