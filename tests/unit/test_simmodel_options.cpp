// The simulator's command line and its stdin control lines.
#include "modbus/Crc.h"
#include "modbus/Frames.h"
#include "sim/Module.h"
#include "sim/Options.h"

#include <QtTest>

using namespace kv::sim;
using kv::SerialNumber;
using namespace std::chrono_literals;

namespace
{

std::vector<std::string> argsOf(const QString& line)
{
    std::vector<std::string> out;
    for (const QString& w : line.split(' ', Qt::SkipEmptyParts))
        out.push_back(w.toStdString());
    return out;
}

// One value of the faults by the name the switches use.
QString faultValue(const Faults& f, const QString& name)
{
    if (name == "delay")
        return QString::number(f.delay.count());
    if (name == "search-time")
        return QString::number(f.searchTime.count());
    if (name == "trickle")
        return QStringLiteral("%1:%2").arg(f.trickleBytes).arg(f.trickleGap.count());
    if (name == "stray")
        return QStringLiteral("%1:%2").arg(f.strayBytes).arg(f.strayGap.count());
    if (name == "exception")
        return QString::number(f.exception);
    const std::pair<const char*, bool> flags[] = {
        {"bad-crc", f.badCrc},       {"wrong-address", f.wrongAddress},
        {"no-reply", f.noReply},     {"wire-time", f.wireTime},
        {"write-fail", f.writeFail}, {"readin-unrecognised", f.readInUnrecognised},
    };
    for (const auto& [n, v] : flags) {
        if (name == n)
            return v ? "on" : "off";
    }
    return "?" + name;
}

} // namespace

class TestSimOptions : public QObject
{
    Q_OBJECT

  private slots:
    void defaults();
    void modules();
    void faultSwitches_data();
    void faultSwitches();
    void rejected_data();
    void rejected();
    void places_data();
    void places();

    void controlFaults_data();
    void controlFaults();
    void controlModules();
    void eachModuleItsOwnDelayAndPlaceValues();
    void controlActions();
};

void TestSimOptions::defaults()
{
    const auto parsed = parseOptions({});
    QVERIFY(parsed.options.has_value());
    const Options& o = *parsed.options;
    QCOMPARE(o.modules.size(), std::size_t(1));
    QCOMPARE(o.modules[0].address, 1);
    QCOMPARE(o.modules[0].channels, 4);
    QCOMPARE(o.modules[0].sensors, 40);
    QVERIFY(!o.modules[0].fixedValues);
    QCOMPARE(o.faults.searchTime, 500ms);
    QCOMPARE(o.faults.delay, 0ms);
    QVERIFY(o.link.empty());
    QVERIFY(!o.verbose);
    QVERIFY(!o.help);
}

void TestSimOptions::modules()
{
    const auto parsed =
        parseOptions(argsOf("--address 3 --channels=2 --sensors 160 --static --address 7 "
                            "--not-wired 1:3,2:4 --not-recognised 1:5 --raw 2:6=fc18 --seed 9 "
                            "--sn 1:3=28aa000000000011 --sn 2:7=0000000000000000"));
    QVERIFY2(parsed.options.has_value(), parsed.error.c_str());
    const auto& mods = parsed.options->modules;
    QCOMPARE(mods.size(), std::size_t(2));
    QCOMPARE(mods[0].address, 3);
    QCOMPARE(mods[1].address, 7);
    for (const ModuleSetup& m : mods) {
        QCOMPARE(m.channels, 2);
        QCOMPARE(m.sensors, 160);
        QVERIFY(m.fixedValues);
        QVERIFY((m.notWired == std::vector<Place>{{1, 3}, {2, 4}}));
        QVERIFY((m.notRecognised == std::vector<Place>{{1, 5}}));
        QCOMPARE(m.raw.at(Place{2, 6}), 0xFC18);
    }
    // Each module its own values.
    QVERIFY(mods[0].seed != mods[1].seed);

    const Module first(mods[0]);
    QCOMPARE(first.reading({1, 3}, 0ms), kRawNotWired);
    QCOMPARE(first.reading({1, 5}, 0ms), kRawNotRecognised);
    QCOMPARE(first.reading({2, 6}, 0ms), 0xFC18);
    QCOMPARE(first.reading({2, 7}, 0ms), Module::staticRaw({2, 7}));
    // A planted entry wins over what --not-wired stored there; readings stay as they were.
    QCOMPARE(first.stored({1, 3}), (SerialNumber{0x28, 0xAA, 0, 0, 0, 0, 0, 0x11}));
    QCOMPARE(first.stored({2, 7}), SerialNumber{});
    QCOMPARE(first.stored({2, 8}), first.attached(2).at(7));
}

void TestSimOptions::faultSwitches_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");

    QTest::newRow("delay") << "--delay 250"
                           << "delay"
                           << "250";
    QTest::newRow("delay=") << "--delay=40"
                            << "delay"
                            << "40";
    QTest::newRow("search time") << "--search-time 0"
                                 << "search-time"
                                 << "0";
    QTest::newRow("trickle") << "--trickle 4:10"
                             << "trickle"
                             << "4:10";
    QTest::newRow("stray in the same burst") << "--stray 6"
                                             << "stray"
                                             << "6:0";
    QTest::newRow("stray after a gap") << "--stray 255:20"
                                       << "stray"
                                       << "255:20";
    QTest::newRow("exception") << "--exception 2"
                               << "exception"
                               << "2";
    QTest::newRow("bad crc") << "--bad-crc"
                             << "bad-crc"
                             << "on";
    QTest::newRow("wrong address") << "--wrong-address"
                                   << "wrong-address"
                                   << "on";
    QTest::newRow("no reply") << "--no-reply"
                              << "no-reply"
                              << "on";
    QTest::newRow("wire time") << "--wire-time"
                               << "wire-time"
                               << "on";
    QTest::newRow("write fail") << "--write-fail"
                                << "write-fail"
                                << "on";
    QTest::newRow("read-in unrecognised") << "--readin-unrecognised"
                                          << "readin-unrecognised"
                                          << "on";
}

void TestSimOptions::faultSwitches()
{
    QFETCH(QString, args);
    QFETCH(QString, name);
    QFETCH(QString, value);
    const auto parsed = parseOptions(argsOf(args));
    QVERIFY2(parsed.options.has_value(), parsed.error.c_str());
    QCOMPARE(faultValue(parsed.options->faults, name), value);
    // and nothing else moved from its default
    const Faults defaults;
    for (const char* other :
         {"delay", "search-time", "trickle", "stray", "exception", "bad-crc", "wrong-address", "no-reply",
          "wire-time", "write-fail", "readin-unrecognised"}) {
        if (name != other)
            QCOMPARE(faultValue(parsed.options->faults, other), faultValue(defaults, other));
    }
}

void TestSimOptions::rejected_data()
{
    QTest::addColumn<QString>("args");
    QTest::newRow("eleven channels") << "--channels 11";
    QTest::newRow("no channel") << "--channels 0";
    QTest::newRow("161 sensors") << "--sensors 161";
    QTest::newRow("address 0") << "--address 0";
    QTest::newRow("address 256") << "--address 256";
    QTest::newRow("missing value") << "--delay";
    QTest::newRow("negative delay") << "--delay -5";
    QTest::newRow("trickle without gap") << "--trickle 4";
    QTest::newRow("trickle of 0 bytes") << "--trickle 0:10";
    QTest::newRow("stray of 0 bytes") << "--stray 0";
    QTest::newRow("stray beyond a byte count") << "--stray 256:5";
    QTest::newRow("stray with an empty gap") << "--stray 4:";
    QTest::newRow("place without position") << "--not-wired 1";
    QTest::newRow("place list with a hole") << "--not-recognised 1:2,,3:4";
    QTest::newRow("raw not hex") << "--raw 1:2=XYZ";
    QTest::newRow("sn of seven bytes") << "--sn 1:2=28AA0000000000";
    QTest::newRow("sn of nine bytes") << "--sn 1:2=28AA000000000011FF";
    QTest::newRow("sn not hex") << "--sn 1:2=28AA00000000001G";
    QTest::newRow("sn with blanks") << "--sn=1:2=28 AA 00 00 00 00 00 11";
    QTest::newRow("sn at position 0") << "--sn 1:0=28AA000000000011";
    QTest::newRow("sn at position 161") << "--sn 1:161=28AA000000000011";
    QTest::newRow("sn at channel 11") << "--sn 11:1=28AA000000000011";
    QTest::newRow("sn of several places") << "--sn 1:1,1:2=28AA000000000011";
    QTest::newRow("exception 0") << "--exception 0";
    QTest::newRow("unknown switch") << "--colour blue";
    QTest::newRow("a word, not a switch") << "fast";
}

void TestSimOptions::rejected()
{
    QFETCH(QString, args);
    const auto parsed = parseOptions(argsOf(args));
    QVERIFY(!parsed.options.has_value());
    QVERIFY(!parsed.error.empty());
}

void TestSimOptions::places_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // "c:p c:p", or "-" for rejected
    QTest::newRow("one") << "1:3"
                         << "1:3";
    QTest::newRow("several") << "1:3,10:160,2:1"
                             << "1:3 10:160 2:1";
    QTest::newRow("blanks around") << " 4:40 "
                                   << "4:40";
    QTest::newRow("empty") << ""
                           << "-";
    QTest::newRow("trailing comma") << "1:3,"
                                    << "-";
    QTest::newRow("beyond a byte") << "1:256"
                                   << "-";
    QTest::newRow("letters") << "a:b"
                             << "-";
}

void TestSimOptions::places()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const auto p = parsePlaces(text.toStdString());
    if (expected == "-") {
        QVERIFY(!p.has_value());
        return;
    }
    QVERIFY(p.has_value());
    QStringList got;
    for (const Place& x : *p)
        got << QStringLiteral("%1:%2").arg(x.channel).arg(x.position);
    QCOMPARE(got.join(' '), expected);
}

void TestSimOptions::controlFaults_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value"); // after the line (unchanged default when it was refused)

    QTest::newRow("delay") << "delay 500" << true << "delay"
                           << "500";
    QTest::newRow("delay, blanks and CR") << "  delay   75 \r" << true << "delay"
                                          << "75";
    QTest::newRow("delay without value") << "delay" << false << "delay"
                                         << "0";
    QTest::newRow("delay not a number") << "delay soon" << false << "delay"
                                        << "0";
    QTest::newRow("search time") << "search-time 2000" << true << "search-time"
                                 << "2000";
    QTest::newRow("trickle") << "trickle 3:20" << true << "trickle"
                             << "3:20";
    QTest::newRow("trickle bad") << "trickle 3-20" << false << "trickle"
                                 << "0:0";
    QTest::newRow("stray") << "stray 5" << true << "stray"
                           << "5:0";
    QTest::newRow("stray with a gap") << "stray 5:30" << true << "stray"
                                      << "5:30";
    QTest::newRow("stray off") << "stray off" << true << "stray"
                               << "0:0";
    QTest::newRow("stray without value") << "stray" << false << "stray"
                                         << "0:0";
    QTest::newRow("stray negative gap") << "stray 5:-1" << false << "stray"
                                        << "0:0";
    QTest::newRow("exception") << "exception 2" << true << "exception"
                               << "2";
    QTest::newRow("exception too big") << "exception 300" << false << "exception"
                                       << "0";
    QTest::newRow("bad crc on") << "bad-crc on" << true << "bad-crc"
                                << "on";
    QTest::newRow("no reply on") << "no-reply on" << true << "no-reply"
                                 << "on";
    QTest::newRow("wrong address 1") << "wrong-address 1" << true << "wrong-address"
                                     << "on";
    QTest::newRow("wire time on") << "wire-time on" << true << "wire-time"
                                  << "on";
    QTest::newRow("write fail on") << "write-fail on" << true << "write-fail"
                                   << "on";
    QTest::newRow("read-in on") << "readin-unrecognised on" << true << "readin-unrecognised"
                                << "on";
    QTest::newRow("flag without state") << "bad-crc" << false << "bad-crc"
                                        << "off";
    QTest::newRow("flag with a bad state") << "bad-crc maybe" << false << "bad-crc"
                                           << "off";
    QTest::newRow("unknown") << "explode now" << false << "delay"
                             << "0";
}

void TestSimOptions::controlFaults()
{
    QFETCH(QString, line);
    QFETCH(bool, ok);
    QFETCH(QString, name);
    QFETCH(QString, value);

    Simulator sim({ModuleSetup{}});
    const auto r = control(sim, line.toStdString());
    QCOMPARE(r.ok, ok);
    QCOMPARE(QString::fromStdString(r.message).startsWith(ok ? "ok" : "error: "), true);
    QCOMPARE(r.action, ControlAction::None);
    QCOMPARE(faultValue(sim.faults(), name), value);
}

// A bus for the line guard's tests: values that name module, channel and
// position, and one module late while the other answers at once.
void TestSimOptions::eachModuleItsOwnDelayAndPlaceValues()
{
    const auto parsed =
        parseOptions(argsOf("--address 1 --address 2 --encoded --delay 10 --delay-of 2:1500"));
    QVERIFY(parsed.options);
    Simulator sim(parsed.options->modules);
    sim.faults() = parsed.options->faults;
    const auto ask = [&](std::uint8_t address) {
        return sim.respond(kv::withCrc(kv::readingFrame(address, 0x03, 4, 10, 1)), 0ms);
    };
    const auto one = ask(1), two = ask(2);
    QVERIFY(one && two);
    QCOMPARE(one->delay, 10ms);
    QCOMPARE(two->delay, 1500ms);
    QCOMPARE(int(two->bytes[3]) * 256 + two->bytes[4], 2410); // 24.10: module 2, channel 4, position 10
    QCOMPARE(int(one->bytes[3]) * 256 + one->bytes[4], 1410);
    QVERIFY(control(sim, "delay 0 2").ok);
    QCOMPARE(ask(2)->delay, 0ms);
    QVERIFY(!control(sim, "delay 10 0").ok);
    QVERIFY(!parseOptions(argsOf("--delay-of 2")).options);
}

void TestSimOptions::controlModules()
{
    ModuleSetup a;
    a.fixedValues = true;
    ModuleSetup b = a;
    b.address = 2;
    Simulator sim({a, b});

    // Switched on and off again, and for every module on the line.
    QVERIFY(control(sim, "not-wired 1:5,2:6").ok);
    QVERIFY(control(sim, "not-recognised 3:7").ok);
    QVERIFY(control(sim, "raw 4:8=FFFF").ok);
    for (const Module& m : sim.modules()) {
        QCOMPARE(m.reading({1, 5}, 0ms), kRawNotWired);
        QCOMPARE(m.reading({2, 6}, 0ms), kRawNotWired);
        QCOMPARE(m.reading({3, 7}, 0ms), kRawNotRecognised);
        QCOMPARE(m.reading({4, 8}, 0ms), 0xFFFF);
        QVERIFY(m.stored({3, 7})[0] != kSensorFamily);
    }
    QVERIFY(control(sim, "not-wired 1:5 off").ok);
    QVERIFY(control(sim, "not-recognised 3:7 off").ok);
    for (const Module& m : sim.modules()) {
        QCOMPARE(m.reading({1, 5}, 0ms), Module::staticRaw({1, 5}));
        QCOMPARE(m.reading({2, 6}, 0ms), kRawNotWired);
        QCOMPARE(m.reading({3, 7}, 0ms), Module::staticRaw({3, 7}));
        QCOMPARE(m.stored({3, 7}), m.attached(3).at(6));
    }
    QVERIFY(!control(sim, "not-wired 1:5 maybe").ok);
    QVERIFY(!control(sim, "raw 1:5").ok);

    // A table entry, for every module: a twin of another place's number, a
    // bad CRC, zeros; the readings do not change.
    const SerialNumber twin = sim.modules()[0].stored({1, 1});
    QString twinHex = QByteArray(reinterpret_cast<const char*>(twin.data()), 8).toHex();
    QVERIFY(control(sim, ("sn 2:9=" + twinHex).toStdString()).ok);
    QVERIFY(control(sim, "sn 10:160=28ffffffff0000ff").ok);
    QVERIFY(control(sim, "sn 1:2=0000000000000000").ok);
    for (const Module& m : sim.modules()) {
        QCOMPARE(m.stored({10, 160}), (SerialNumber{0x28, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF}));
        QCOMPARE(m.stored({1, 2}), SerialNumber{});
        QCOMPARE(m.reading({1, 2}, 0ms), Module::staticRaw({1, 2}));
    }
    QCOMPARE(sim.modules()[0].stored({2, 9}), twin);
    const auto refused = control(sim, "sn 1:161=28ffffffff0000ff");
    QVERIFY(!refused.ok);
    QCOMPARE(
        QString::fromStdString(refused.message),
        QStringLiteral("error: expected CH:POS=HEX with channel 1..10, position 1..160 and 16 hex digits: "
                       "sn 1:161=28ffffffff0000ff"));
    QVERIFY(!control(sim, "sn 1:2=28").ok);
    QVERIFY(!control(sim, "sn 1:2").ok);
}

void TestSimOptions::controlActions()
{
    Simulator sim({ModuleSetup{}});
    QCOMPARE(control(sim, "unplug").action, ControlAction::Unplug);
    QCOMPARE(control(sim, "quit").action, ControlAction::Quit);
    QVERIFY(!control(sim, "unplug now").ok);
    // Nothing to answer for blank lines and comments.
    QVERIFY(control(sim, "").message.empty());
    QVERIFY(control(sim, "   ").message.empty());
    QVERIFY(control(sim, "# delay 5").message.empty());
    QCOMPARE(sim.faults().delay, 0ms);
}

QTEST_APPLESS_MAIN(TestSimOptions)
#include "test_simmodel_options.moc"
