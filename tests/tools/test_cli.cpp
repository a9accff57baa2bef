// kv7200 as a process against kv7200-sim: arguments and help, the reading in
// its three output forms, channel selection and defaults from the settings
// files, the careful master's handling of faults, interruption and a port
// that goes away mid-run, the address query and the baud-rate scan.
#include "test_cli_support.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <csignal>

using namespace clitest;

namespace
{

// What the simulator serves with --static: 15.00 + channel + position / 100.
QString staticValue(int channel, int position)
{
    return QString::number(15.0 + channel + position / 100.0, 'f', 2);
}

// Columns on a terminal: the CJK status words take two each.
int displayWidth(const QString& s)
{
    int w = 0;
    for (const QChar c : s)
        w += c.unicode() >= 0x2E80 ? 2 : 1;
    return w;
}

bool isIsoTime(const QString& t)
{
    static const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)$"));
    return shape.match(t).hasMatch() && QDateTime::fromString(t, Qt::ISODateWithMs).isValid();
}

// Waits (pumping nothing else) until the process has written n lines to stdout.
bool waitForLines(QProcess& p, QByteArray& got, int n, std::chrono::milliseconds timeout = 10s)
{
    const auto end = Clock::now() + timeout;
    while (got.count('\n') < n && Clock::now() < end) {
        p.waitForReadyRead(50);
        got += p.readAllStandardOutput();
    }
    return got.count('\n') >= n;
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

  private slots:
    void argumentErrors_data();
    void argumentErrors();
    void help_data();
    void help();
    void portResolution_data();
    void portResolution();
    void unopenablePort();

    void readTable();
    void readCsv();
    void csvAppendedKeepsOneHeader();
    void readJson();
    void readSelection_data();
    void readSelection();

    void readFaults_data();
    void readFaults();
    void keepGoing_data();
    void keepGoing();
    void portClosedMidRun();
    void interruptFinishesCleanly_data();
    void interruptFinishesCleanly();

    void address_data();
    void address();
    void scan_data();
    void scan();
};

void TestCli::argumentErrors_data()
{
    QTest::addColumn<QStringList>("args"); // %DIR% stands for a scratch directory
    QTest::addColumn<QByteArray>("commSet");
    QTest::addColumn<QString>("fragment");

    const QStringList port{"-p", "/dev/null"};
    QTest::newRow("no command") << QStringList{} << QByteArray() << "no command";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << QByteArray()
                                     << "unknown command \"frobnicate\"";
    QTest::newRow("unknown sn command")
        << QStringList{"sn", "erase"} << QByteArray() << "unknown command \"sn erase\"";
    QTest::newRow("no port anywhere") << QStringList{"read"} << QByteArray() << "no port: give --port";
    QTest::newRow("COM0") << QStringList{"read", "-p", "COM0"} << QByteArray() << "COM0 names no device";
    QTest::newRow("unusable comm.set")
        << QStringList{"read"} << QByteArray("x,y\r\n") << "comm.set is unusable";
    QTest::newRow("channel 11") << (QStringList{"read", "-c", "11"} + port) << QByteArray()
                                << "--channel must be";
    QTest::newRow("channel list with junk")
        << (QStringList{"read", "-c", "1,x"} + port) << QByteArray() << "--channel must be";
    QTest::newRow("backward range") << (QStringList{"read", "-c", "4-2"} + port) << QByteArray()
                                    << "--channel must be";
    QTest::newRow("count 0") << (QStringList{"read", "-n", "0"} + port) << QByteArray()
                             << "--count must be a whole number 1..255";
    QTest::newRow("count 256") << (QStringList{"read", "-n", "256"} + port) << QByteArray()
                               << "--count must be";
    QTest::newRow("start 256") << (QStringList{"read", "-s", "256"} + port) << QByteArray()
                               << "--start must be";
    QTest::newRow("function 6") << (QStringList{"read", "--function", "6"} + port) << QByteArray()
                                << "--function must be";
    QTest::newRow("format xml") << (QStringList{"read", "-f", "xml"} + port) << QByteArray()
                                << "--format must be";
    QTest::newRow("negative interval")
        << (QStringList{"read", "-i", "-5"} + port) << QByteArray() << "--interval must be";
    QTest::newRow("interval not a number")
        << (QStringList{"read", "-i", "1s"} + port) << QByteArray() << "--interval must be";
    // Beyond 64 bits, or an option's name where its number should be.
    QTest::newRow("timeout beyond any number")
        << (QStringList{"read", "--timeout", "99999999999999999999"} + port) << QByteArray()
        << "--timeout must be a whole number 1..600000";
    QTest::newRow("timeout --") << (QStringList{"sn", "read", "--timeout", "--"} + port) << QByteArray()
                                << "--timeout must be";
    QTest::newRow("address 0") << (QStringList{"read", "-a", "0"} + port) << QByteArray()
                               << "--address must be";
    QTest::newRow("address 251") << (QStringList{"read", "-a", "251"} + port) << QByteArray()
                                 << "--address must be";
    QTest::newRow("timeout 0") << (QStringList{"read", "--timeout", "0"} + port) << QByteArray()
                               << "--timeout must be";
    QTest::newRow("retries 11") << (QStringList{"read", "--retries", "11"} + port) << QByteArray()
                                << "--retries must be";
    QTest::newRow("unknown option") << (QStringList{"read", "--bogus"} + port) << QByteArray()
                                    << "Unknown option 'bogus'";
    QTest::newRow("option without its value")
        << QStringList{"address", "-p"} << QByteArray() << "Missing value";
    QTest::newRow("stray argument") << (QStringList{"read", "xyz"} + port) << QByteArray()
                                    << "unexpected argument \"xyz\"";
    QTest::newRow("scan rate not a number")
        << (QStringList{"scan", "-b", "fast"} + port) << QByteArray() << "--baud must be";
    QTest::newRow("sn write without file")
        << (QStringList{"sn", "write", "-c", "1"} + port) << QByteArray() << "give the serial-number file";
    QTest::newRow("sn write without channel")
        << (QStringList{"sn", "write", "%DIR%/good.txt"} + port) << QByteArray() << "give the channel";
    QTest::newRow("sn write missing file")
        << (QStringList{"sn", "write", "%DIR%/none.txt", "-c", "1"} + port) << QByteArray() << "cannot read";
    QTest::newRow("sn write unreadable file")
        << (QStringList{"sn", "write", "%DIR%", "-c", "1"} + port) << QByteArray() << "cannot read";
    QTest::newRow("sn write count beyond the lines")
        << (QStringList{"sn", "write", "%DIR%/short.txt", "-c", "1"} + port) << QByteArray()
        << "输入的文件数据格式有误！请检查";
    QTest::newRow("sn write line of five groups")
        << (QStringList{"sn", "write", "%DIR%/fivegroups.txt", "-c", "1"} + port) << QByteArray()
        << "输入的文件数据格式有误！请检查";
    QTest::newRow("sn write count not a number")
        << (QStringList{"sn", "write", "%DIR%/nocount.txt", "-c", "1"} + port) << QByteArray()
        << "holds no serial numbers";
    QTest::newRow("sn write range beyond the file")
        << (QStringList{"sn", "write", "%DIR%/good.txt", "-c", "1", "--positions", "2-5"} + port)
        << QByteArray() << "holds 3 serial numbers; positions 2-5 go beyond them";
    QTest::newRow("sn write backward range")
        << (QStringList{"sn", "write", "%DIR%/good.txt", "-c", "1", "--positions", "3-2"} + port)
        << QByteArray() << "--positions must be";
    QTest::newRow("sn readin without position")
        << (QStringList{"sn", "readin", "-c", "1"} + port) << QByteArray() << "give the position";
    QTest::newRow("sn read count 256")
        << (QStringList{"sn", "read", "-n", "256"} + port) << QByteArray() << "--count must be";
    QTest::newRow("search beyond channel 10") << (QStringList{"search", "-c", "9", "--channels", "3"} + port)
                                              << QByteArray() << "channels 9..11 go beyond channel 10";
}

void TestCli::argumentErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, commSet);
    QFETCH(QString, fragment);

    ConfigDir cfg;
    if (!commSet.isEmpty())
        cfg.write("comm.set", commSet);
    cfg.write("good.txt", "3\r\n\"28 01 02 03 04 00 00 11\"\r\n\"28 01 02 03 05 00 00 12\"\r\n"
                          "\"28 01 02 03 06 00 00 13\"\r\n");
    cfg.write("short.txt", "3\r\n\"28 01 02 03 04 00 00 11\"\r\n\"28 01 02 03 05 00 00 12\"\r\n");
    cfg.write("fivegroups.txt", "1\r\n\"28 01 02 03 04\"\r\n");
    cfg.write("nocount.txt", "many\r\n\"28 01 02 03 04 00 00 11\"\r\n");
    args.replaceInStrings("%DIR%", cfg.path());
    // Right after the command words, so that a row may end in an option that lacks its value.
    if (!args.isEmpty()) {
        const qsizetype at = std::min<qsizetype>(args.first() == "sn" ? 2 : 1, args.size());
        args.insert(at, cfg.path());
        args.insert(at, "--config-dir");
    }

    const Result r = runCli(args);
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.out.isEmpty(), r.out.constData());
    QCOMPARE(r.errLines().size(), 1);
    QVERIFY2(r.errText().startsWith("kv7200"), qPrintable(r.errText()));
    QVERIFY2(r.errText().contains(fragment), qPrintable(r.errText()));
}

void TestCli::help_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("overview") << QStringList{"--help"}
                              << QStringList{"Usage: kv7200 <command>", "sn write", "scan"};
    QTest::newRow("sn overview") << QStringList{"sn", "-h"} << QStringList{"Usage: kv7200 <command>"};
    QTest::newRow("read") << QStringList{"read", "--help"}
                          << QStringList{"Usage: kv7200 read", "--interval", "--rounds", "--format",
                                         "--retries"};
    QTest::newRow("address") << QStringList{"address", "-h"}
                             << QStringList{"Usage: kv7200 address", "--timeout"};
    QTest::newRow("scan") << QStringList{"scan", "--help"} << QStringList{"Usage: kv7200 scan", "14400"};
    QTest::newRow("sn read") << QStringList{"sn", "read", "--help"}
                             << QStringList{"Usage: kv7200 sn read", "--output"};
    QTest::newRow("sn write") << QStringList{"sn", "write", "--help"}
                              << QStringList{"Usage: kv7200 sn write FILE", "--verify", "--positions"};
    QTest::newRow("sn readin") << QStringList{"sn", "readin", "--help"}
                               << QStringList{"Usage: kv7200 sn readin", "--position"};
    QTest::newRow("search") << QStringList{"search", "--help"}
                            << QStringList{"Usage: kv7200 search", "--channels"};
}

void TestCli::help()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    const Result r = runCli(args);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    for (const QString& e : expected)
        QVERIFY2(r.outText().contains(e), qPrintable(e + " missing in:\n" + r.outText()));
}

void TestCli::portResolution_data()
{
    QTest::addColumn<QString>("portsMap"); // %SIM% stands for the simulator's device
    QTest::addColumn<QString>("commSet");
    QTest::addColumn<QStringList>("args");

    QTest::newRow("device path") << QString() << QString() << QStringList{"-p", "%SIM%"};
    QTest::newRow("COMn through ports.map") << "# the simulator\r\nCOM7=%SIM%\r\n"
                                            << QString() << QStringList{"-p", "COM7"};
    QTest::newRow("bare number through ports.map") << "COM7 = %SIM%\n" << QString() << QStringList{"-p", "7"};
    QTest::newRow("port and rate of comm.set") << "COM3=%SIM%\n"
                                               << "3,19200\r\n"
                                               << QStringList{};
}

void TestCli::portResolution()
{
    QFETCH(QString, portsMap);
    QFETCH(QString, commSet);
    QFETCH(QStringList, args);
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    if (!portsMap.isEmpty())
        cfg.write("ports.map", portsMap.replace("%SIM%", sim.path()).toUtf8());
    if (!commSet.isEmpty())
        cfg.write("comm.set", commSet.toUtf8());
    args.replaceInStrings("%SIM%", sim.path());

    const Result r =
        runCli(QStringList{"read", "-c", "2", "-n", "1", "-f", "csv", "--config-dir", cfg.path()} + args);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.outLines().size(), 2);
    QVERIFY2(r.outLines().at(1).endsWith(",1,2,1,17.01,06A5"), qPrintable(r.outText()));
}

void TestCli::unopenablePort()
{
    ConfigDir cfg;
    const Result r = runCli({"read", "-p", "/nonexistent/ttyKV", "-c", "1", "--config-dir", cfg.path()});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.errLines().size(), 1);
    QVERIFY2(r.errText().startsWith("kv7200 read: cannot open /nonexistent/ttyKV"), qPrintable(r.errText()));
}

void TestCli::readTable()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--not-wired", "1:2", "--not-recognised", "2:3"}));
    ConfigDir cfg;
    const Result r = runCli(QStringList{"read", "-c", "1,2", "-n", "4"} + line(sim, cfg));
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.err.isEmpty());

    const QStringList lines = r.outLines();
    QCOMPARE(lines.size(), 2 + 4);
    const QStringList title = lines.at(0).split(' ', Qt::SkipEmptyParts);
    QCOMPARE(title.size(), 3);
    QVERIFY2(isIsoTime(title.at(0)), qPrintable(title.at(0)));
    QCOMPARE(title.mid(1), (QStringList{"address", "1"}));
    QCOMPARE(lines.at(1).split(' ', Qt::SkipEmptyParts), (QStringList{"pos", "ch1", "ch2"}));

    const QStringList expected[] = {
        {"1", staticValue(1, 1), staticValue(2, 1)},
        {"2", "未接线", staticValue(2, 2)},
        {"3", staticValue(1, 3), "未识别"},
        {"4", staticValue(1, 4), staticValue(2, 4)},
    };
    for (int k = 0; k < 4; ++k) {
        const QString& row = lines.at(2 + k);
        QCOMPARE(row.split(' ', Qt::SkipEmptyParts), expected[k]);
        // Right-aligned under the header, status words counted as two columns each.
        QCOMPARE(displayWidth(row), displayWidth(lines.at(1)));
    }
}

void TestCli::readCsv()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--not-wired", "1:2", "--not-recognised", "2:3"}));
    ConfigDir cfg;
    const Result r = runCli(QStringList{"read", "-c", "1,2", "-n", "3", "-r", "3", "-i", "50", "-f", "csv"} +
                            line(sim, cfg));
    QCOMPARE(r.exitCode, 0);

    const QStringList lines = r.outLines();
    QCOMPARE(lines.value(0), "time,address,channel,position,value,raw");
    QCOMPARE(lines.count("time,address,channel,position,value,raw"), 1);
    QCOMPARE(lines.size(), 1 + 3 * 2 * 3);

    QString previous;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList f = lines.at(i).split(',');
        QCOMPARE(f.size(), 6);
        QVERIFY2(isIsoTime(f.at(0)), qPrintable(f.at(0)));
        QVERIFY(QDateTime::fromString(f.at(0), Qt::ISODateWithMs) >=
                QDateTime::fromString(previous.isEmpty() ? f.at(0) : previous, Qt::ISODateWithMs));
        previous = f.at(0);
        const int channel = f.at(2).toInt();
        const int position = f.at(3).toInt();
        QCOMPARE(f.at(1), "1");
        QCOMPARE(channel, (i - 1) / 3 % 2 + 1);
        QCOMPARE(position, (i - 1) % 3 + 1);
        if (channel == 1 && position == 2) {
            QCOMPARE(f.at(4), "未接线");
            QCOMPARE(f.at(5), "BAD2");
        } else if (channel == 2 && position == 3) {
            QCOMPARE(f.at(4), "未识别");
            QCOMPARE(f.at(5), "B492");
        } else {
            QCOMPARE(f.at(4), staticValue(channel, position));
            QCOMPARE(f.at(5).toInt(nullptr, 16), 1500 + 100 * channel + position);
        }
    }
}

void TestCli::csvAppendedKeepsOneHeader()
{
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    const QString log = QDir(cfg.path()).filePath("log.csv");
    for (int run = 0; run < 2; ++run) {
        QProcess p;
        p.setStandardOutputFile(log, QIODevice::Append); // as `>> log.csv` does
        p.start(KV_CLI_PATH, QStringList{"read", "-c", "1", "-n", "2", "-f", "csv"} + line(sim, cfg));
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
    }
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1 + 2 * 2);
    QCOMPARE(lines.count("time,address,channel,position,value,raw"), 1);
    QCOMPARE(lines.first(), "time,address,channel,position,value,raw");
}

void TestCli::readJson()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--not-wired", "1:2", "--not-recognised", "2:3", "--raw", "1:3=FC18"}));
    ConfigDir cfg;
    const Result r =
        runCli(QStringList{"read", "-c", "1,2", "-n", "3", "-r", "2", "-f", "json"} + line(sim, cfg));
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = r.outLines();
    QCOMPARE(lines.size(), 2 * 2);

    for (int i = 0; i < lines.size(); ++i) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(lines.at(i).toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError,
                 qPrintable(error.errorString() + ": " + lines.at(i)));
        const QJsonObject o = doc.object();
        QVERIFY(isIsoTime(o.value("time").toString()));
        QCOMPARE(o.value("address").toInt(), 1);
        QCOMPARE(o.value("channel").toInt(), i % 2 + 1);
        QCOMPARE(o.value("start").toInt(), 1);
        const QJsonArray values = o.value("values").toArray();
        const QJsonArray raw = o.value("raw").toArray();
        if (i % 2 == 0) {
            QCOMPARE(values.at(0).toDouble(), 16.01);
            QCOMPARE(values.at(1).toString(), "未接线");
            QCOMPARE(values.at(2).toDouble(), -10.0);
            QCOMPARE(raw, (QJsonArray{1601, 0xBAD2, 0xFC18}));
        } else {
            QCOMPARE(values.at(0).toDouble(), 17.01);
            QCOMPARE(values.at(1).toDouble(), 17.02);
            QCOMPARE(values.at(2).toString(), "未识别");
            QCOMPARE(raw, (QJsonArray{1701, 1702, 0xB492}));
        }
    }
    // The window's text of a temperature, as a JSON number: two decimals kept.
    QVERIFY2(lines.at(0).contains("\"values\":[16.01,\"未接线\",-10.00]"), qPrintable(lines.at(0)));
}

void TestCli::readSelection_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QByteArray>("modSet");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("address");
    QTest::addColumn<QList<int>>("channels");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");

    QTest::newRow("one channel") << QStringList{} << QByteArray() << QStringList{"-c", "3", "-n", "2"} << 1
                                 << QList<int>{3} << 1 << 2;
    QTest::newRow("a list") << QStringList{} << QByteArray() << QStringList{"-c", "4,1", "-n", "2"} << 1
                            << QList<int>{4, 1} << 1 << 2;
    QTest::newRow("a range, repeats once")
        << QStringList{} << QByteArray() << QStringList{"-c", "2-4,3", "-n", "1"} << 1 << QList<int>{2, 3, 4}
        << 1 << 1;
    QTest::newRow("all, from ModSet.set")
        << QStringList{} << QByteArray("1,3,5,1\r\n") << QStringList{} << 1 << QList<int>{1, 2, 3} << 1 << 5;
    QTest::newRow("all, named") << QStringList{} << QByteArray("1,2,5,1\r\n")
                                << QStringList{"-c", "all", "-n", "3"} << 1 << QList<int>{1, 2} << 1 << 3;
    QTest::newRow("all without ModSet.set: the window's one channel, 40 sensors")
        << QStringList{} << QByteArray() << QStringList{} << 1 << QList<int>{1} << 1 << 40;
    QTest::newRow("start and count") << QStringList{} << QByteArray()
                                     << QStringList{"-c", "2", "-s", "5", "-n", "3"} << 1 << QList<int>{2}
                                     << 5 << 3;
    QTest::newRow("address from ModSet.set") << QStringList{"--address", "7"} << QByteArray("7,1,2,1\r\n")
                                             << QStringList{} << 7 << QList<int>{1} << 1 << 2;
    QTest::newRow("address given") << QStringList{"--address", "9"} << QByteArray("7,1,2,1\r\n")
                                   << QStringList{"-a", "9"} << 9 << QList<int>{1} << 1 << 2;
    QTest::newRow("function 4") << QStringList{} << QByteArray()
                                << QStringList{"-c", "1", "-n", "2", "--function", "4"} << 1 << QList<int>{1}
                                << 1 << 2;
}

void TestCli::readSelection()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QByteArray, modSet);
    QFETCH(QStringList, args);
    QFETCH(int, address);
    QFETCH(QList<int>, channels);
    QFETCH(int, start);
    QFETCH(int, count);

    Sim sim;
    QVERIFY(sim.start(QStringList{"--static", "--channels", "4"} + simArgs));
    ConfigDir cfg;
    if (!modSet.isEmpty())
        cfg.write("ModSet.set", modSet);
    const Result r = runCli(QStringList{"read", "-f", "json"} + args + line(sim, cfg));
    QCOMPARE(r.exitCode, 0);

    const QStringList lines = r.outLines();
    QCOMPARE(lines.size(), channels.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(lines.at(i).toUtf8()).object();
        QCOMPARE(o.value("address").toInt(), address);
        QCOMPARE(o.value("channel").toInt(), channels.at(i));
        QCOMPARE(o.value("start").toInt(), start);
        const QJsonArray values = o.value("values").toArray();
        QCOMPARE(values.size(), count);
        QCOMPARE(values.first().toDouble(), staticValue(channels.at(i), start).toDouble());
        QCOMPARE(values.last().toDouble(), staticValue(channels.at(i), start + count - 1).toDouble());
    }
    QCOMPARE(sim.requests().size(), channels.size());
}

void TestCli::readFaults_data()
{
    QTest::addColumn<QStringList>("control");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error"); // what stderr says after "kv7200 read: channel 1: "
    QTest::addColumn<int>("requests");  // as many as the simulator received

    QTest::newRow("delay past the timeout")
        << QStringList{"delay 700"} << QStringList{"--timeout", "150"} << 1 << "no reply within" << 1;
    // Long enough that the first attempt's reply misses the retry's time as well.
    QTest::newRow("delay past the timeout, retried")
        << QStringList{"delay 1500"} << QStringList{"--timeout", "150", "--retries", "1"} << 1
        << "(2 attempts)" << 2;
    QTest::newRow("bad CRC, after retries")
        << QStringList{"bad-crc on"} << QStringList{"--retries", "2"} << 1 << "bad CRC (3 attempts)" << 3;
    QTest::newRow("no reply") << QStringList{"no-reply on"} << QStringList{"--timeout", "150"} << 1
                              << "no reply within" << 1;
    QTest::newRow("exception, named and not retried")
        << QStringList{"exception 2"} << QStringList{"--retries", "2"} << 1
        << "exception 02 ILLEGAL DATA ADDRESS" << 1;
    QTest::newRow("busy") << QStringList{"exception 6"} << QStringList{} << 1
                          << "exception 06 SERVER DEVICE BUSY" << 1;
    QTest::newRow("another module answers")
        << QStringList{"wrong-address on"} << QStringList{} << 1 << "reply from address 2, expected 1" << 1;
    QTest::newRow("delay within the timeout")
        << QStringList{"delay 250"} << QStringList{"--timeout", "1000"} << 0 << QString() << 1;
    QTest::newRow("reply in pieces") << QStringList{"trickle 7:40"} << QStringList{} << 0 << QString() << 1;
    QTest::newRow("wire time at 4800 baud")
        << QStringList{"wire-time on"} << QStringList{"-b", "4800"} << 0 << QString() << 1;
}

void TestCli::readFaults()
{
    QFETCH(QStringList, control);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QFETCH(int, requests);

    Sim sim;
    QVERIFY(sim.start({"--static"}));
    for (const QString& c : control)
        QVERIFY2(sim.command(c), qPrintable(c));
    ConfigDir cfg;
    const Result r = runCli(QStringList{"read", "-c", "1", "-n", "40"} + args + line(sim, cfg));
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, exitCode);
    if (exitCode == 0) {
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        QCOMPARE(r.outLines().size(), 2 + 40);
        QCOMPARE(r.outLines().last().split(' ', Qt::SkipEmptyParts), (QStringList{"40", staticValue(1, 40)}));
    } else {
        QVERIFY2(r.out.isEmpty(), r.out.constData());
        QCOMPARE(r.errLines().size(), 1);
        QVERIFY2(r.errText().startsWith("kv7200 read: channel 1: "), qPrintable(r.errText()));
        QVERIFY2(r.errText().contains(error), qPrintable(r.errText()));
    }
    QCOMPARE(sim.requests().size(), requests);
}

void TestCli::keepGoing_data()
{
    QTest::addColumn<bool>("keepGoing");
    QTest::addColumn<int>("requests");
    QTest::newRow("stops at the first failure") << false << 1;
    QTest::newRow("--keep-going reads every round") << true << 3;
}

void TestCli::keepGoing()
{
    QFETCH(bool, keepGoing);
    QFETCH(int, requests);
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    QVERIFY(sim.command("no-reply on"));
    ConfigDir cfg;
    QStringList args{"read", "-c", "1", "-n", "2", "-r", "3", "-f", "csv", "--timeout", "100"};
    if (keepGoing)
        args << "--keep-going";
    const Result r = runCli(args + line(sim, cfg));
    QCOMPARE(r.exitCode, 1);
    // Each failed reading keeps its rows, marked; a run that stops leaves none.
    const QStringList out = r.outLines();
    QCOMPARE(out.value(0), "time,address,channel,position,value,raw");
    QCOMPARE(out.size(), 1 + (keepGoing ? 2 * requests : 0));
    for (int i = 1; i < out.size(); ++i)
        QVERIFY2(out[i].endsWith(QStringLiteral(",1,1,%1,无应答,").arg(2 - i % 2)), qPrintable(out[i]));
    QCOMPARE(r.errLines().size(), 1); // a silent module is said once, not every round
    for (const QString& l : r.errLines())
        QVERIFY2(l.startsWith("kv7200 read: channel 1: no reply within"), qPrintable(l));
    QCOMPARE(sim.requests().size(), requests);
}

void TestCli::portClosedMidRun()
{
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    QProcess p;
    p.start(KV_CLI_PATH,
            QStringList{"read", "-c", "1,2", "-n", "3", "-i", "100", "-f", "csv"} + line(sim, cfg));
    QByteArray out;
    QVERIFY(waitForLines(p, out, 1 + 2 * 6)); // two rounds
    QVERIFY(sim.command("unplug"));
    QVERIFY(p.waitForFinished(5000));
    out += p.readAllStandardOutput();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    // One message, then the cyclic run's summary.
    const QStringList err = QString::fromUtf8(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(err.size() >= 2 && err.at(1) == "--- kv7200 read line summary ---", qPrintable(err.join('\n')));
    QVERIFY2(err.at(0).startsWith("kv7200 read: ") && err.at(0).contains("port lost"), qPrintable(err.at(0)));
    // Whole lines only, the header once.
    QVERIFY(out.endsWith('\n'));
    const QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.count("time,address,channel,position,value,raw"), 1);
    for (const QString& l : lines.mid(1))
        QCOMPARE(l.split(',').size(), 6);
}

void TestCli::interruptFinishesCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestCli::interruptFinishesCleanly()
{
    QFETCH(int, signal);
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    QProcess p;
    p.start(KV_CLI_PATH,
            QStringList{"read", "-c", "1", "-n", "4", "-i", "400", "-f", "csv"} + line(sim, cfg));
    QByteArray out;
    QVERIFY(waitForLines(p, out, 1 + 4));
    QCOMPARE(::kill(static_cast<pid_t>(p.processId()), signal), 0);
    QVERIFY(p.waitForFinished(3000)); // ends from inside the 400 ms wait, not after it
    out += p.readAllStandardOutput();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // No message for an asked-for end, only the summary a cyclic run ends with.
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.startsWith("--- kv7200 read line summary ---\ntotal: "), qPrintable(err));
    QVERIFY(out.endsWith('\n'));
    const QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE((lines.size() - 1) % 4, 0); // whole rounds
    QVERIFY(lines.size() >= 5);
}

void TestCli::address_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("expected");
    QTest::newRow("module 1") << QStringList{} << "1";
    QTest::newRow("module 5") << QStringList{"--address", "5"} << "5";
    QTest::newRow("the first of two answers the wildcard")
        << QStringList{"--address", "7", "--address", "9"} << "7";
}

void TestCli::address()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QString, expected);
    Sim sim;
    QVERIFY(sim.start(simArgs));
    ConfigDir cfg;
    const Result r = runCli(QStringList{"address"} + line(sim, cfg));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.outText(), expected + '\n');
    QCOMPARE(sim.requests(), QStringList{"FA 25 02 00 00 01 99 FE"});
}

void TestCli::scan_data()
{
    QTest::addColumn<QStringList>("control");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QList<int>>("rates");
    QTest::addColumn<QString>("result");

    const QList<int> four{4800, 9600, 14400, 19200};
    QTest::newRow("the window's four rates") << QStringList{} << QStringList{} << 0 << four << "address 1";
    QTest::newRow("and those given") << QStringList{} << QStringList{"-b", "38400,9600", "-b", "57600"} << 0
                                     << (four + QList<int>{38400, 57600}) << "address 1";
    QTest::newRow("no module") << QStringList{"no-reply on"} << QStringList{"--timeout", "100"} << 1 << four
                               << "no reply within";
    QTest::newRow("garbled everywhere")
        << QStringList{"bad-crc on"} << QStringList{} << 1 << four << "bad CRC";
}

void TestCli::scan()
{
    QFETCH(QStringList, control);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QList<int>, rates);
    QFETCH(QString, result);

    Sim sim;
    QVERIFY(sim.start({}));
    for (const QString& c : control)
        QVERIFY(sim.command(c));
    ConfigDir cfg;
    const Result r = runCli(QStringList{"scan"} + args + line(sim, cfg));
    QCOMPARE(r.exitCode, exitCode);
    const QStringList lines = r.outLines();
    QCOMPARE(lines.size(), rates.size());
    for (int i = 0; i < rates.size(); ++i) {
        const QString rate = QString::number(rates.at(i));
        QVERIFY2(lines.at(i).startsWith(QString(7 - rate.size(), ' ') + rate + "  " + result),
                 qPrintable(lines.at(i)));
    }
    if (exitCode == 0)
        QVERIFY(r.err.isEmpty());
    else
        QCOMPARE(r.errLines(), QStringList{"kv7200 scan: no module answered at any rate"});
    QCOMPARE(sim.requests().size(), rates.size());
}

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
