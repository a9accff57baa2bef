// kv7200's serial-number commands and the search against kv7200-sim: the
// table read as a listing and as the window's file, writing a file's entries
// (ranges, refusals, verification, progress on a terminal), the read-in of
// one sensor and the module's own search. What the module holds afterwards
// is read back over the line by the test itself.
#include "test_cli_support.h"

#include "modbus/Crc.h"
#include "modbus/Frames.h"
#include "sensors/SnFormat.h"
#include "sim/Pty.h"

#include <QSerialPort>

using namespace clitest;

namespace
{

// The table of a channel as the module holds it, asked for directly.
std::vector<std::string> tableOf(const QString& device, int channel, int count)
{
    QSerialPort port(device);
    if (!port.open(QIODevice::ReadWrite))
        return {};
    const kv::Bytes request = kv::withCrc(kv::snListFrame(1, std::uint8_t(channel), std::uint8_t(count)));
    port.write(reinterpret_cast<const char*>(request.data()), qint64(request.size()));
    port.waitForBytesWritten(1000);
    QByteArray reply;
    const auto end = Clock::now() + 3s;
    while (reply.size() < kv::snListReplyLength(count) && Clock::now() < end) {
        port.waitForReadyRead(50);
        reply += port.readAll();
    }
    std::vector<std::string> entries;
    if (reply.size() != kv::snListReplyLength(count))
        return entries;
    const kv::Bytes bytes(reply.begin(), reply.end());
    for (int i = 0; i < count; ++i)
        entries.push_back(kv::snText(kv::ByteView(bytes).subspan(3 + 8 * std::size_t(i), 8)));
    return entries;
}

QStringList qlist(const std::vector<std::string>& v)
{
    QStringList out;
    for (const auto& s : v)
        out << QString::fromStdString(s);
    return out;
}

// Four valid numbers no simulated sensor has (the module's own end in a one-wire CRC).
const QStringList kFileEntries{"28 AA 01 02 03 00 00 11", "28 AA 01 02 04 00 00 12",
                               "28 AA 01 02 05 00 00 13", "28 AA 01 02 06 00 00 14"};

QByteArray snFile(const QStringList& entries)
{
    QByteArray text = QByteArray::number(entries.size()) + "\r\n";
    for (const QString& e : entries)
        text += '"' + e.toUtf8() + "\"\r\n";
    return text;
}

// The note on stderr before the first write: where the table as it was is kept.
bool isBackupNote(const QString& line, int channel, const ConfigDir& cfg)
{
    return line.startsWith(
               QStringLiteral(
                   "kv7200 sn write: channel %1's table as it was is saved in %2/backup/sn-addr1-ch%1-")
                   .arg(channel)
                   .arg(cfg.path())) &&
           line.endsWith(".txt");
}

QString writeLine(int channel, int position, bool ok)
{
    return QStringLiteral("导入到 %1通道 %2#位置 %3")
        .arg(channel, 2, 10, QChar('0'))
        .arg(position, 2, 10, QChar('0'))
        .arg(ok ? "[成功]" : "[失败]");
}

} // namespace

class TestCliSn : public QObject
{
    Q_OBJECT

  private slots:
    void snReadFile_data();
    void snReadFile();
    void snReadListing();
    void snReadUnwritableFile();

    void snWrite_data();
    void snWrite();
    void snWriteRefused();
    void snWriteSkipInvalid_data();
    void snWriteSkipInvalid();
    void snWriteStopsWhenTheLineFails();
    void snWriteProgress_data();
    void snWriteProgress();
    void readTheSavedFileBack();

    void readIn_data();
    void readIn();
    void search_data();
    void search();
    void badCrcFails_data();
    void badCrcFails();
};

void TestCliSn::snReadFile_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("none") << 0;
    QTest::newRow("five, one not wired, one foreign") << 5;
    QTest::newRow("a whole channel") << 160;
}

void TestCliSn::snReadFile()
{
    QFETCH(int, count);
    Sim sim;
    QVERIFY(sim.start({"--sensors", "160", "--not-wired", "1:2", "--not-recognised", "1:4"}));
    ConfigDir cfg;
    const QString file = QDir(cfg.path()).filePath("ch1.txt");

    const Result r = runCli(QStringList{"sn", "read", "-c", "1", "-n", QString::number(count), "-o", file} +
                            line(sim, cfg));
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.isEmpty());
    QVERIFY(r.err.isEmpty());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();

    // The window's format: the count, then each number in double quotes, CR LF after every line.
    const auto entries = tableOf(sim.path(), 1, count);
    QCOMPARE(int(entries.size()), count);
    QCOMPARE(saved, QByteArray::fromStdString(kv::snFileText(count, entries)));
    const QList<QByteArray> lines = saved.split('\n');
    QCOMPARE(lines.size(), count + 2); // the last split is what follows the final line break
    QCOMPARE(lines.first(), QByteArray::number(count) + '\r');
    QVERIFY(lines.last().isEmpty());
    for (int i = 1; i <= count; ++i) {
        QCOMPARE(lines.at(i).size(), 1 + 23 + 1 + 1);
        QVERIFY(lines.at(i).startsWith('"') && lines.at(i).endsWith("\"\r"));
    }
    if (count >= 4) {
        QCOMPARE(lines.at(2), QByteArray("\"00 00 00 00 00 00 00 00\"\r"));
        QVERIFY(!lines.at(4).startsWith("\"28"));
    }

    // "-" writes the same bytes to stdout.
    const Result toStdout = runCli(
        QStringList{"sn", "read", "-c", "1", "-n", QString::number(count), "-o", "-"} + line(sim, cfg));
    QCOMPARE(toStdout.exitCode, 0);
    QCOMPARE(toStdout.out, saved);
}

void TestCliSn::snReadListing()
{
    Sim sim;
    QVERIFY(sim.start({"--not-wired", "1:2", "--not-recognised", "1:4"}));
    ConfigDir cfg;
    const Result r = runCli(QStringList{"sn", "read", "-c", "1", "-n", "4"} + line(sim, cfg));
    QCOMPARE(r.exitCode, 0);
    const QStringList table = qlist(tableOf(sim.path(), 1, 4));
    QCOMPARE(r.outLines(), (QStringList{"01  " + table.at(0), "02  00 00 00 00 00 00 00 00 [无效]",
                                        "03  " + table.at(2), "04  " + table.at(3) + " [无效]"}));
}

void TestCliSn::snReadUnwritableFile()
{
    Sim sim;
    QVERIFY(sim.start({}));
    ConfigDir cfg;
    const Result r =
        runCli(QStringList{"sn", "read", "-n", "2", "-o", "/nonexistent/dir/ch1.txt"} + line(sim, cfg));
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.errLines().size(), 1);
    QVERIFY2(r.errText().startsWith("kv7200 sn read: cannot write /nonexistent/dir/ch1.txt"),
             qPrintable(r.errText()));
}

void TestCliSn::snWrite_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<int>>("written");
    QTest::addColumn<bool>("verify");

    QTest::newRow("every entry") << QStringList{} << QList<int>{1, 2, 3, 4} << false;
    QTest::newRow("a range") << QStringList{"--positions", "2-3"} << QList<int>{2, 3} << false;
    QTest::newRow("one position") << QStringList{"--positions", "4"} << QList<int>{4} << false;
    QTest::newRow("every entry, verified") << QStringList{"--verify"} << QList<int>{1, 2, 3, 4} << true;
    QTest::newRow("a range, verified")
        << QStringList{"--positions", "2-3", "--verify"} << QList<int>{2, 3} << true;
}

void TestCliSn::snWrite()
{
    QFETCH(QStringList, args);
    QFETCH(QList<int>, written);
    QFETCH(bool, verify);

    Sim sim;
    QVERIFY(sim.start({}));
    ConfigDir cfg;
    cfg.write("four.txt", snFile(kFileEntries));
    const QStringList before = qlist(tableOf(sim.path(), 2, 5));
    QCOMPARE(before.size(), 5);
    sim.requests();

    const Result r = runCli(QStringList{"sn", "write", QDir(cfg.path()).filePath("four.txt"), "-c", "2"} +
                            args + line(sim, cfg));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.errLines().size(), 1);
    QVERIFY2(isBackupNote(r.errLines().at(0), 2, cfg), r.err.constData());
    QStringList expected;
    for (int pos : written)
        expected << writeLine(2, pos, true);
    if (verify)
        expected << QStringLiteral("verified %1 positions").arg(written.size());
    QCOMPARE(r.outLines(), expected);
    // The table read for the backup, the writes, the read-back.
    QCOMPARE(sim.requests().size(), 1 + written.size() + (verify ? 1 : 0));

    const QStringList after = qlist(tableOf(sim.path(), 2, 5));
    for (int pos = 1; pos <= 5; ++pos)
        QCOMPARE(after.at(pos - 1), written.contains(pos) ? kFileEntries.at(pos - 1) : before.at(pos - 1));
}

void TestCliSn::snWriteRefused()
{
    Sim sim;
    QVERIFY(sim.start({}));
    QVERIFY(sim.command("write-fail on"));
    ConfigDir cfg;
    cfg.write("four.txt", snFile(kFileEntries));
    const Result r = runCli(QStringList{"sn", "write", QDir(cfg.path()).filePath("four.txt"), "-c", "1",
                                        "--positions", "1-3", "--verify"} +
                            line(sim, cfg));
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.outLines(),
             (QStringList{writeLine(1, 1, false), writeLine(1, 2, false), writeLine(1, 3, false)}));
    QCOMPARE(r.errLines().size(), 2);
    QVERIFY(isBackupNote(r.errLines().at(0), 1, cfg));
    QCOMPARE(r.errLines().at(1), "kv7200 sn write: the module refused 3 of 3 writes");
    QCOMPARE(sim.requests().size(), 1 + 3); // the backup's read; nothing written, nothing to verify
}

void TestCliSn::snWriteSkipInvalid_data()
{
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QList<int>>("written");
    QTest::newRow("invalid entries are written too") << false << QList<int>{1, 2, 3};
    QTest::newRow("--skip-invalid") << true << QList<int>{1, 3};
}

void TestCliSn::snWriteSkipInvalid()
{
    QFETCH(bool, skip);
    QFETCH(QList<int>, written);
    Sim sim;
    QVERIFY(sim.start({}));
    ConfigDir cfg;
    // The middle one is marked "[无效]" by the window (groups 1 and 2 both 00), though it starts with 28.
    cfg.write("three.txt", snFile({kFileEntries.at(0), "28 00 00 12 34 00 00 9A", kFileEntries.at(2)}));
    QStringList args{"sn", "write", QDir(cfg.path()).filePath("three.txt"), "-c", "1", "--verify"};
    if (skip)
        args << "--skip-invalid";
    const Result r = runCli(args + line(sim, cfg));
    QCOMPARE(r.exitCode, 0);
    QStringList expected;
    for (int pos : written)
        expected << writeLine(1, pos, true);
    expected << QStringLiteral("verified %1 positions").arg(written.size());
    QCOMPARE(r.outLines(), expected);
}

void TestCliSn::snWriteStopsWhenTheLineFails()
{
    Sim sim;
    QVERIFY(sim.start({}));
    QVERIFY(sim.command("no-reply on"));
    ConfigDir cfg;
    cfg.write("four.txt", snFile(kFileEntries));
    const Result r = runCli(
        QStringList{"sn", "write", QDir(cfg.path()).filePath("four.txt"), "-c", "1", "--timeout", "100"} +
        line(sim, cfg));
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    QCOMPARE(r.errLines().size(), 1);
    // The table cannot even be read for its backup: nothing is written.
    QVERIFY2(r.errText().startsWith("kv7200 sn write: channel 1: the table could not be read for its backup; "
                                    "nothing was written: no reply within"),
             qPrintable(r.errText()));
    QCOMPARE(sim.requests().size(), 1);
}

void TestCliSn::snWriteProgress_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::newRow("stderr on a terminal") << true;
    QTest::newRow("stderr in a pipe") << false;
}

void TestCliSn::snWriteProgress()
{
    QFETCH(bool, terminal);
    Sim sim;
    QVERIFY(sim.start({}));
    ConfigDir cfg;
    cfg.write("four.txt", snFile(kFileEntries));
    kv::Pty tty; // stands for the operator's terminal

    QProcess p;
    if (terminal)
        p.setStandardErrorFile(QString::fromStdString(tty.slavePath()));
    p.start(KV_CLI_PATH,
            QStringList{"sn", "write", QDir(cfg.path()).filePath("four.txt"), "-c", "1"} + line(sim, cfg));
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardOutput().count('\n'), 4); // the report lines stay on stdout

    QByteArray err = terminal ? QByteArray() : p.readAllStandardError();
    for (auto got = tty.read(200); !got.empty(); got = tty.read(50))
        err.append(reinterpret_cast<const char*>(got.data()), qsizetype(got.size()));
    if (terminal) {
        for (int k = 1; k <= 4; ++k)
            QVERIFY2(err.contains(QStringLiteral("writing %1/4 (position %1)").arg(k).toUtf8()),
                     err.constData());
        QVERIFY2(err.endsWith("\r\033[K"), "the progress line is cleared at the end");
    } else {
        // No progress in a pipe, only the backup's note.
        QVERIFY2(isBackupNote(QString::fromUtf8(err).trimmed(), 1, cfg), err.constData());
    }
}

void TestCliSn::readTheSavedFileBack()
{
    // What "sn read -o" saves, "sn write" takes unchanged: channel 1's table copied to channel 3.
    Sim sim;
    QVERIFY(sim.start({"--sensors", "6"}));
    ConfigDir cfg;
    const QString file = QDir(cfg.path()).filePath("ch1.txt");
    QCOMPARE(runCli(QStringList{"sn", "read", "-c", "1", "-n", "6", "-o", file} + line(sim, cfg)).exitCode,
             0);
    const Result w = runCli(QStringList{"sn", "write", file, "-c", "3", "--verify"} + line(sim, cfg));
    QCOMPARE(w.exitCode, 0);
    QCOMPARE(w.outLines().last(), "verified 6 positions");
    QCOMPARE(tableOf(sim.path(), 3, 6), tableOf(sim.path(), 1, 6));
}

void TestCliSn::readIn_data()
{
    QTest::addColumn<QStringList>("control");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("recognised and stored") << QStringList{} << 0;
    QTest::newRow("a sensor of another family") << QStringList{"readin-unrecognised on"} << 1;
}

void TestCliSn::readIn()
{
    QFETCH(QStringList, control);
    QFETCH(int, exitCode);
    Sim sim;
    QVERIFY(sim.start({}));
    for (const QString& c : control)
        QVERIFY(sim.command(c));
    ConfigDir cfg;
    // Position 3 of channel 2 first holds something else than what the read-in finds.
    cfg.write("one.txt", snFile({kFileEntries.at(0)}));
    QCOMPARE(runCli(QStringList{"sn", "write", QDir(cfg.path()).filePath("one.txt"), "-c", "2", "--positions",
                                "1"} +
                    line(sim, cfg))
                 .exitCode,
             0);
    const QStringList before = qlist(tableOf(sim.path(), 2, 3));
    sim.requests();

    const Result r = runCli(QStringList{"sn", "readin", "-c", "2", "--position", "3"} + line(sim, cfg));
    QCOMPARE(r.exitCode, exitCode);
    const QStringList requests = sim.requests();
    QCOMPARE(requests.size(), 1);
    QVERIFY2(requests.first().startsWith("01 22 01 02 03 04 "), qPrintable(requests.first()));
    const QStringList lines = r.outLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), exitCode == 0 ? "通道 02 编号03 ->序列号：识别  [成功]"
                                        : "通道 02 编号03 ->序列号：识别  [失败]");
    QVERIFY(lines.at(1).startsWith('"') && lines.at(1).endsWith('"'));
    const QString number = lines.at(1).mid(1, lines.at(1).size() - 2);
    const QStringList after = qlist(tableOf(sim.path(), 2, 3));
    if (exitCode == 0) {
        QVERIFY(number.startsWith("28 "));
        QVERIFY(r.err.isEmpty());
        QCOMPARE(after.at(2), number); // stored where it was asked to go
    } else {
        QVERIFY(!number.startsWith("28"));
        QCOMPARE(r.errLines(),
                 QStringList{"kv7200 sn readin: sensor not recognised: its number starts with " +
                             number.left(2) + ", not 28"});
        QCOMPARE(after, before); // not stored
    }
}

void TestCliSn::search_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("three channels") << QStringList{"--sensors", "12"}
                                    << QStringList{"-c", "1", "--channels", "3"}
                                    << QStringList{"通道1 发现传感器个数为：12", "通道2 发现传感器个数为：12",
                                                   "通道3 发现传感器个数为：12"};
    QTest::newRow("one channel, one digit") << QStringList{"--sensors", "5"} << QStringList{"-c", "2"}
                                            << QStringList{"通道2 发现传感器个数为：05"};
    QTest::newRow("a channel the module lacks")
        << QStringList{"--channels", "2", "--sensors", "160"} << QStringList{"-c", "2", "--channels", "2"}
        << QStringList{"通道2 发现传感器个数为：160", "通道3 发现传感器个数为：00"};
}

void TestCliSn::search()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    Sim sim;
    QVERIFY(sim.start(QStringList{"--search-time", "300"} + simArgs));
    ConfigDir cfg;
    const Result r = runCli(QStringList{"search"} + args + line(sim, cfg));
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.err.isEmpty());
    QCOMPARE(r.outLines(), expected);
}

// A serial-number reply corrupted on the line is never taken: every sn
// command and the search say so and end with 1, nothing written or stored.
void TestCliSn::badCrcFails_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("sn read") << QStringList{"sn", "read", "-c", "1", "-n", "4"};
    QTest::newRow("sn read -o") << QStringList{"sn", "read", "-c", "1", "-n", "4", "-o", "@/ch1.txt"};
    QTest::newRow("sn readin") << QStringList{"sn", "readin", "-c", "1", "--position", "2"};
    QTest::newRow("sn diff") << QStringList{"sn", "diff", "@/four.txt", "-c", "1"};
    QTest::newRow("sn write") << QStringList{"sn", "write", "@/four.txt", "-c", "1"};
    QTest::newRow("search") << QStringList{"search", "-c", "1"};
}

void TestCliSn::badCrcFails()
{
    QFETCH(QStringList, args);
    Sim sim;
    QVERIFY(sim.start({"--search-time", "50"}));
    ConfigDir cfg;
    cfg.write("four.txt", snFile(kFileEntries));
    const QStringList before = qlist(tableOf(sim.path(), 1, 4));
    QVERIFY(sim.command("bad-crc on"));
    for (QString& a : args)
        a.replace("@", cfg.path());
    const Result r = runCli(args + QStringList{"--timeout", "300"} + line(sim, cfg));
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.errText().contains("CRC"), qPrintable(r.errText()));
    QVERIFY2(!r.out.contains("[成功]") && !r.out.contains("发现传感器个数"), qPrintable(r.out));
    QVERIFY(!QFile::exists(QDir(cfg.path()).filePath("ch1.txt")));
    QVERIFY(sim.command("bad-crc off"));
    QCOMPARE(qlist(tableOf(sim.path(), 1, 4)), before);
}

QTEST_GUILESS_MAIN(TestCliSn)
#include "test_cli_sn.moc"
