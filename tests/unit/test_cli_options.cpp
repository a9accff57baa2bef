// kv7200's command line read in-process (the library kvcli): what each command
// takes at the edges of its ranges and what it refuses with exit status 2,
// without starting a process. The processes' own runs are tools.test_cli*.
#include "cli/Options.h"

#include <QTemporaryDir>
#include <QTest>

#include <variant>

namespace
{

template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
// Clang deduces an aggregate's arguments only with a guide.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

QString numbers(const std::vector<int>& v)
{
    QStringList out;
    for (int n : v)
        out << QString::number(n);
    return out.join(',');
}

QString lineText(const kvcli::LineOptions& l)
{
    return QStringLiteral("port=%1 baud=%2 address=%3 timeout=%4 retries=%5")
        .arg(l.port)
        .arg(l.baud)
        .arg(l.address)
        .arg(l.master.timeout.count())
        .arg(l.master.retries);
}

// What the parser made of the arguments, as "key=value" words a row can look for.
QString describe(const kvcli::Invocation& inv)
{
    using namespace kvcli;
    return std::visit(
        Overloaded{
            [](const HelpRequest&) { return QStringLiteral("help"); },
            [](const ReadOptions& o) {
                return QStringLiteral("read %1 addresses=%2 channels=%3 start=%4 count=%5 function=%6 "
                                      "interval=%7 rounds=%8")
                    .arg(lineText(o.line), numbers(o.addresses), numbers(o.channels))
                    .arg(o.start)
                    .arg(o.count)
                    .arg(o.function)
                    .arg(o.interval.count())
                    .arg(o.rounds);
            },
            [](const AddressOptions& o) { return QStringLiteral("address %1").arg(lineText(o.line)); },
            [](const ScanOptions& o) {
                return QStringLiteral("scan %1 bauds=%2").arg(lineText(o.line), numbers(o.bauds));
            },
            [](const SnReadOptions& o) {
                return QStringLiteral("sn read %1 channel=%2 count=%3")
                    .arg(lineText(o.line))
                    .arg(o.channel)
                    .arg(o.count);
            },
            [](const SnWriteOptions& o) {
                return QStringLiteral("sn write %1 channel=%2 positions=%3-%4")
                    .arg(lineText(o.line))
                    .arg(o.channel)
                    .arg(o.first)
                    .arg(o.last);
            },
            [](const ReadInOptions& o) {
                return QStringLiteral("sn readin %1 channel=%2 position=%3")
                    .arg(lineText(o.line))
                    .arg(o.channel)
                    .arg(o.position);
            },
            [](const SearchOptions& o) {
                return QStringLiteral("search %1 first=%2 channels=%3")
                    .arg(lineText(o.line))
                    .arg(o.firstChannel)
                    .arg(o.channels);
            },
            [](const CheckOptions& o) {
                return QStringLiteral("check %1 channels=%2 count=%3 rounds=%4 interval=%5")
                    .arg(lineText(o.survey.line), numbers(o.survey.channels))
                    .arg(o.survey.count)
                    .arg(o.survey.rounds)
                    .arg(o.survey.interval.count());
            },
            [](const ReportOptions& o) {
                return QStringLiteral("report %1 channels=%2")
                    .arg(lineText(o.survey.line), numbers(o.survey.channels));
            },
            [](const SnDiffOptions& o) {
                return QStringLiteral("sn diff %1 channel=%2 count=%3")
                    .arg(lineText(o.line))
                    .arg(o.channel)
                    .arg(o.count);
            },
            [](const PlanOptions& o) {
                return QStringLiteral("plan %1 channels=%2 count=%3")
                    .arg(lineText(o.line), numbers(o.channels))
                    .arg(o.count);
            },
            [](const SummaryOptions&) { return QStringLiteral("summary"); },
            [](const FindOptions& o) {
                return QStringLiteral("find %1 channels=%2 count=%3 interval=%4 limit=%5 until-found=%6")
                    .arg(lineText(o.survey.line), numbers(o.survey.channels))
                    .arg(o.survey.count)
                    .arg(o.survey.interval.count())
                    .arg(o.limit.count())
                    .arg(o.untilFound);
            },
        },
        inv);
}

} // namespace

class TestCliOptions : public QObject
{
    Q_OBJECT

  private slots:
    void edges_data();
    void edges();
    void noCommand();
};

void TestCliOptions::edges_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected"); // words of the description, or "!" and a part of the refusal

    const QStringList port{"-p", "/dev/null"};
    const auto row = [](const char* name, const QStringList& args, const QString& expected) {
        QTest::newRow(name) << args << expected;
    };
    // Defaults: ModSet.set of the config directory holds address 7, 3 channels, 20 sensors.
    row("read defaults", QStringList{"read"} + port,
        "addresses=7 channels=1,2,3 start=1 count=20 function=3 interval=0 rounds=1");
    row("read -c all", QStringList{"read", "-c", "ALL"} + port, "channels=1,2,3");

    // --timeout 1..600000 ms.
    row("timeout 1", QStringList{"read", "--timeout", "1"} + port, "timeout=1 ");
    row("timeout 600000", QStringList{"read", "--timeout", "600000"} + port, "timeout=600000");
    row("timeout 0", QStringList{"read", "--timeout", "0"} + port,
        "!--timeout must be a whole number 1..600000");
    row("timeout 600001", QStringList{"read", "--timeout", "600001"} + port, "!--timeout must be");
    row("timeout beyond 64 bits", QStringList{"read", "--timeout", "99999999999999999999"} + port,
        "!--timeout must be a whole number 1..600000, not \"99999999999999999999\"");
    row("timeout --", QStringList{"sn", "read", "--timeout", "--"} + port, "!--timeout must be");
    row("timeout empty", QStringList{"read", "--timeout="} + port, "!--timeout must be");
    row("timeout exponent", QStringList{"read", "--timeout", "1e3"} + port, "!--timeout must be");
    row("timeout missing", QStringList{"read"} + port + QStringList{"--timeout"},
        "!Missing value after '--timeout'");
    row("search's own timeout", QStringList{"search"} + port, "timeout=15000");
    // --retries 0..10.
    row("retries 10", QStringList{"read", "--retries", "10"} + port, "retries=10");
    row("retries 11", QStringList{"read", "--retries", "11"} + port, "!--retries must be");
    row("retries -1", QStringList{"read", "--retries", "-1"} + port, "!--retries must be");

    // The line.
    row("baud 19200", QStringList{"address", "-b", "19200"} + port, "baud=19200");
    row("baud 9601", QStringList{"address", "-b", "9601"} + port, "!--baud must be a standard rate");
    row("port missing", QStringList{"address", "-p"}, "!Missing value after '-p'");
    row("port empty", QStringList{"address", "-p", " "}, "!--port is empty");
    row("port COM0", QStringList{"address", "-p", "COM0"}, "!COM0 names no device");
    row("network path with a path", QStringList{"address", "-p", "tcp://127.0.0.1:4001/x"}, "!tcp://");

    // read: addresses 1..250 as a list, channels 1..10 as a list.
    row("addresses 250", QStringList{"read", "-a", "250"} + port, "addresses=250 ");
    row("addresses 251", QStringList{"read", "-a", "251"} + port,
        "!--address must be 1..250, a list such as 1,2,5 or a range such as 1-4, not \"251\" (\"251\" goes "
        "outside 1..250)");
    row("addresses list", QStringList{"read", "-a", "1-3,9"} + port, "addresses=1,2,3,9 ");
    row("channels list", QStringList{"read", "-c", "1,3,5-7"} + port, "channels=1,3,5,6,7 ");
    row("channels full-width", QStringList{"read", "-c", QStringLiteral("１，３－５")} + port,
        "channels=1,3,4,5 ");
    row("channels enumeration comma", QStringList{"read", "-c", QStringLiteral("2、4")} + port,
        "channels=2,4 ");
    row("channels repeated", QStringList{"read", "-c", "2,2,1-3"} + port, "channels=2,1,3 ");
    row("channels backwards", QStringList{"read", "-c", "5-3"} + port,
        "!--channel must be 1..10, a list such as 1,3,5-7, or all, not \"5-3\" (\"5-3\" runs backwards");
    row("channels trailing comma", QStringList{"read", "-c", "1,2,"} + port, "!(it ends in a comma)");
    row("channels dash alone", QStringList{"read", "-c", "-"} + port, "!\"-\" is no range");
    row("channels 11", QStringList{"read", "-c", "11"} + port, "!goes outside 1..10");
    row("channel missing", QStringList{"read"} + port + QStringList{"-c"}, "!Missing value after '-c'");
    // read: registers and timing.
    row("start 0", QStringList{"read", "-s", "0"} + port, "start=0 ");
    row("start 256", QStringList{"read", "-s", "256"} + port, "!--start must be a whole number 0..255");
    row("count 255", QStringList{"read", "-n", "255"} + port, "count=255 ");
    row("count 0", QStringList{"read", "-n", "0"} + port, "!--count must be a whole number 1..255");
    row("function 4", QStringList{"read", "--function", "4"} + port, "function=4 ");
    row("function 5", QStringList{"read", "--function", "5"} + port, "!--function must be");
    row("interval a day", QStringList{"read", "-i", "86400000"} + port, "interval=86400000 rounds=0");
    row("interval beyond a day", QStringList{"read", "-i", "86400001"} + port, "!--interval must be");
    row("interval with rounds", QStringList{"read", "-i", "100", "-r", "3"} + port, "rounds=3");
    row("rounds 0", QStringList{"read", "-r", "0"} + port, "rounds=0");
    row("rounds negative", QStringList{"read", "-r", "-1"} + port, "!--rounds must be");

    // scan: a list of standard rates, never a range.
    row("scan rates", QStringList{"scan", "-b", "38400,57600", "-b", "9600"} + port,
        "bauds=4800,9600,14400,19200,38400,57600");
    row("scan rate range", QStringList{"scan", "-b", "9600-19200"} + port, "!is a range");
    row("scan odd rate", QStringList{"scan", "-b", "9601"} + port, "!(9601 is no standard rate)");
    row("scan huge rate", QStringList{"scan", "-b", "99999999999999999999"} + port, "!is no standard rate");
    row("scan trailing comma", QStringList{"scan", "-b", "9600,"} + port, "!(it ends in a comma)");

    // sn: one channel, positions, addresses 1..250.
    row("sn read address 250", QStringList{"sn", "read", "-a", "250", "-c", "10"} + port,
        "address=250 timeout=1000 retries=0 channel=10");
    row("sn read address 0", QStringList{"sn", "read", "-a", "0"} + port,
        "!--address must be a whole number 1..250");
    row("sn read channel list", QStringList{"sn", "read", "-c", "1,2"} + port, "!--channel must be");
    row("sn readin position 255", QStringList{"sn", "readin", "-c", "1", "--position", "255"} + port,
        "position=255");
    row("sn readin position 256", QStringList{"sn", "readin", "-c", "1", "--position", "256"} + port,
        "!--position must be");
    row("sn readin without position", QStringList{"sn", "readin", "-c", "1"} + port, "!give the position");

    // search: first channel and count within 1..10 together.
    row("search 8 and 3", QStringList{"search", "-c", "8", "--channels", "3"} + port, "first=8 channels=3");
    row("search beyond 10", QStringList{"search", "-c", "9", "--channels", "3"} + port,
        "!channels 9..11 go beyond channel 10");

    // check and plan take channel lists too.
    row("check channels", QStringList{"check", "-c", QStringLiteral("１－２")} + port, "channels=1,2 ");
    row("check rounds 1001", QStringList{"check", "-r", "1001"} + port, "!--rounds must be");
    row("check empty item", QStringList{"check", "-c", "1,,2"} + port, "!(an item is empty");
    row("plan channels", QStringList{"plan", "diff", "-c", "3,1"} + port, "channels=3,1 ");
    row("plan backwards", QStringList{"plan", "diff", "-c", "4-1"} + port, "!runs backwards");
    // find: a round every 100 ms unless -i says otherwise, until Ctrl+C unless --seconds.
    row("find defaults", QStringList{"find"} + port,
        "channels=1,2,3 count=20 interval=100 limit=0 until-found=0 ");
    row("find seconds",
        QStringList{"find", "-c", "2", "-i", "500", "--seconds", "90", "--until-found"} + port,
        "channels=2 count=20 interval=500 limit=90000 until-found=1 ");
    row("find seconds 0", QStringList{"find", "--seconds", "0"} + port, "!--seconds must be");
    // report: the write log's span.
    row("report since",
        QStringList{"report", "-o", "r.html", "--site", "s", "--technician", "t", "--since", "x"} + port,
        "!--since must be");

    // Commands and options.
    row("unknown option", QStringList{"read", "--bogus"} + port, "!Unknown option 'bogus'");
    row("stray argument", QStringList{"read", "xyz"} + port, "!unexpected argument \"xyz\"");
    row("unknown command", QStringList{"frobnicate"}, "!unknown command \"frobnicate\"");
    row("help", QStringList{"read", "--help"}, "help");
}

void TestCliOptions::edges()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile modset(dir.filePath(QStringLiteral("ModSet.set")));
    QVERIFY(modset.open(QIODevice::WriteOnly));
    modset.write("7,3,20,1\r\n");
    modset.close();
    // Right after the command words, so that a row may end in an option that lacks its value.
    const qsizetype at =
        std::min<qsizetype>(args.first() == "sn" || args.first() == "plan" ? 2 : 1, args.size());
    args.insert(at, dir.path());
    args.insert(at, QStringLiteral("--config-dir"));

    const kvcli::CommandLine cl = kvcli::readCommandLine(args, QStringLiteral("/nonexistent"));
    if (expected.startsWith('!')) {
        QVERIFY2(!cl.invocation, qPrintable(cl.invocation ? describe(*cl.invocation) : QString()));
        QCOMPARE(cl.status, kvcli::kExitUsage);
        QVERIFY2(cl.error.contains(expected.mid(1)), qPrintable(cl.error));
        QVERIFY2(!cl.error.contains('\n'), qPrintable(cl.error));
    } else {
        QVERIFY2(cl.invocation, qPrintable(cl.error));
        QCOMPARE(cl.status, kvcli::kExitOk);
        const QString got = describe(*cl.invocation) + ' ';
        QVERIFY2(got.contains(expected), qPrintable(got));
    }
}

void TestCliOptions::noCommand()
{
    const kvcli::CommandLine cl = kvcli::readCommandLine({}, QStringLiteral("/nonexistent"));
    QCOMPARE(cl.status, kvcli::kExitUsage);
    QVERIFY(cl.error.contains(QStringLiteral("no command")));
}

QTEST_GUILESS_MAIN(TestCliOptions)
#include "test_cli_options.moc"
