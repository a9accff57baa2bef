// kv7200 against a scripted module on a pseudo-terminal: the exact bytes of
// every request on the wire, and how the careful master takes replies that
// come in pieces, stop short, are exceptions or do not fit, bytes that were
// waiting before the request, and a verification that finds a difference.
#include "test_cli_support.h"

#include "FakeModule.h"
#include "modbus/Crc.h"
#include "modbus/Frames.h"

using namespace clitest;
using kvtest::FakeModule;

namespace
{

kv::Bytes bytes(const QByteArray& hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return kv::Bytes(raw.begin(), raw.end());
}

QByteArray hex(const kv::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())).toHex(' ').toUpper();
}

// Runs kv7200 against the fake module, pumping events so that the fake answers meanwhile.
// Without a settings directory the port is given as the fake's device.
Result runAgainst(FakeModule& fake, const QStringList& args, const ConfigDir* settings = nullptr)
{
    ConfigDir cfg;
    QProcess p;
    p.start(KV_CLI_PATH, args + (settings ? QStringList{"--config-dir", settings->path()}
                                          : QStringList{"-p", fake.path(), "--config-dir", cfg.path()}));
    Result r;
    if (!p.waitForStarted(5000))
        return r;
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 15000)) {
        p.kill();
        p.waitForFinished(3000);
        r.crashed = true;
    }
    collect(p, r);
    return r;
}

} // namespace

class TestCliWire : public QObject
{
    Q_OBJECT

  private slots:
    void requestOnTheWire_data();
    void requestOnTheWire();
    void replyCompletion_data();
    void replyCompletion();
    void bytesWaitingBeforeTheRequestAreDropped();
    void baudRate_data();
    void baudRate();
    void oneChannelFails_data();
    void oneChannelFails();
    void verifyReportsADifference();
    void snWriteOnTheWire();
};

namespace
{

// A module's side of sn write: the table read (its backup) answered with
// `table` (zeros beyond it), each write acknowledged with the number written.
FakeModule::Script tableThenWrites(std::vector<QByteArray> table)
{
    return [table](const kv::Bytes& request) -> std::optional<FakeModule::Answer> {
        if (request[1] == kv::kFnSerial && request[2] == kv::kSubWrite) {
            kv::Bytes reply{request[0], request[1], request[2]};
            reply.insert(reply.end(), request.begin() + 5, request.begin() + 13);
            reply.push_back(request[4]);
            return FakeModule::Answer{kv::withCrc(reply)};
        }
        QByteArray list = "01 22 02";
        for (int i = 0; i < request[5]; ++i)
            list += ' ' + (std::size_t(i) < table.size() ? table[std::size_t(i)]
                                                         : QByteArray("00 00 00 00 00 00 00 00"));
        return FakeModule::Answer{kv::withCrc(bytes(list))};
    };
}

} // namespace

void TestCliWire::requestOnTheWire_data()
{
    QTest::addColumn<QStringList>("args"); // %FILE% is a file with one serial number
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("reply"); // without its CRC
    QTest::addColumn<QString>("shown");    // a line of stdout

    const QByteArray sn = "28 FF 4A 1B 02 00 00 7C";
    QTest::newRow("reading, 40 registers of channel 4")
        << QStringList{"read", "-a", "1", "-c", "4", "-s", "1", "-n", "40", "-f", "csv"}
        << QByteArray("01 03 04 01 00 28 15 24") << QByteArray("01 03 50" + QByteArray(" 09 C4").repeated(40))
        << "1,4,40,25.00,09C4";
    QTest::newRow("serial-number list, 20 positions")
        << QStringList{"sn", "read", "-a", "1", "-c", "1", "-n", "20"}
        << QByteArray("01 22 02 01 00 14 A9 BA") << QByteArray("01 22 02 " + (sn + ' ').repeated(20))
        << "20  " + QString::fromLatin1(sn);
    QTest::newRow("read-in") << QStringList{"sn", "readin", "-a", "1", "-c", "1", "--position", "3"}
                             << hex(kv::withCrc(bytes("01 22 01 01 03 04"))) << QByteArray("01 22 01 " + sn)
                             << "\"" + QString::fromLatin1(sn) + "\"";
    QTest::newRow("search: 9 bytes, the frame and 00")
        << QStringList{"search", "-a", "1", "-c", "1", "--channels", "3"}
        << QByteArray("01 06 0C 01 01 03 9A CB 00") << QByteArray("01 06 0C 0C 00 28")
        << "通道3 发现传感器个数为：40";
    QTest::newRow("address query to 250") << QStringList{"address"} << QByteArray("FA 25 02 00 00 01 99 FE")
                                          << QByteArray("05 25 02 05 00") << "5";
}

void TestCliWire::requestOnTheWire()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, reply);
    QFETCH(QString, shown);

    ConfigDir files;
    files.write("one.txt", "1\r\n\"28 00 01 12 34 00 00 9A\"\r\n");
    args.replaceInStrings("%FILE%", QDir(files.path()).filePath("one.txt"));
    FakeModule fake;
    fake.answerAlways(kv::withCrc(bytes(reply)));

    const Result r = runAgainst(fake, args);
    QCOMPARE(hex(fake.received()), wire);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.outLines().contains(shown) || r.outLines().last().endsWith(shown), qPrintable(r.outText()));
}

void TestCliWire::replyCompletion_data()
{
    QTest::addColumn<QByteArray>("reply"); // as sent, CRC included
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");

    const QByteArray sound = hex(kv::withCrc(bytes("01 03 04 09 C4 FF 9C")));
    QTest::newRow("whole") << sound << 0 << 0 << 0 << QString();
    QTest::newRow("one byte at a time") << sound << 1 << 25 << 0 << QString();
    QTest::newRow("a part, then silence")
        << QByteArray("01 03 04 09") << 0 << 0 << 1 << "incomplete reply: 4 of 9 bytes";
    QTest::newRow("an exception ends at 5 bytes")
        << hex(kv::withCrc(bytes("01 83 01"))) << 0 << 0 << 1 << "exception 01 ILLEGAL FUNCTION";
    QTest::newRow("byte count does not fit") << hex(kv::withCrc(bytes("01 03 03 09 C4 FF 9C"))) << 0 << 0 << 1
                                             << "reading reply with byte count 3 for 4 data bytes";
    QTest::newRow("three registers for two")
        << hex(kv::withCrc(bytes("01 03 06 09 C4 FF 9C 00 01"))) << 0 << 0 << 1 << "bad CRC";
}

void TestCliWire::replyCompletion()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, chunk);
    QFETCH(int, gapMs);
    QFETCH(int, exitCode);
    QFETCH(QString, error);

    FakeModule fake;
    fake.setScript([&](const kv::Bytes&) -> std::optional<FakeModule::Answer> {
        return FakeModule::Answer{bytes(reply), {}, chunk, std::chrono::milliseconds(gapMs)};
    });
    const Result r = runAgainst(fake, {"read", "-c", "1", "-n", "2", "-f", "csv", "--timeout", "400"});
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, exitCode);
    if (exitCode == 0) {
        QCOMPARE(r.outLines().size(), 3);
        QVERIFY(r.outLines().at(1).endsWith(",1,1,1,25.00,09C4"));
        QVERIFY(r.outLines().at(2).endsWith(",1,1,2,-1.00,FF9C"));
    } else {
        QCOMPARE(r.errLines().size(), 1);
        QVERIFY2(r.errText().startsWith("kv7200 read: channel 1: " + error), qPrintable(r.errText()));
    }
}

void TestCliWire::bytesWaitingBeforeTheRequestAreDropped()
{
    FakeModule fake;
    fake.send(bytes("01 03 04 00 00")); // left over from something else, before the tool opens the port
    fake.answerAlways(kv::withCrc(bytes("01 03 04 09 C4 FF 9C")));
    const Result r = runAgainst(fake, {"read", "-c", "1", "-n", "2", "-f", "csv"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.outLines().value(1).endsWith(",25.00,09C4"));
}

void TestCliWire::baudRate_data()
{
    QTest::addColumn<QByteArray>("commSet");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("baud");

    QTest::newRow("given") << QByteArray() << QStringList{"-p", "COM2", "-b", "19200"} << 19200;
    QTest::newRow("without comm.set") << QByteArray() << QStringList{"-p", "COM2"} << 9600;
    QTest::newRow("port and rate from comm.set") << QByteArray("2,4800\r\n") << QStringList{} << 4800;
    QTest::newRow("given over comm.set") << QByteArray("2,4800\r\n") << QStringList{"-b", "38400"} << 38400;
}

void TestCliWire::baudRate()
{
    QFETCH(QByteArray, commSet);
    QFETCH(QStringList, args);
    QFETCH(int, baud);

    FakeModule fake;
    ConfigDir cfg;
    cfg.write("ports.map", "COM2=" + fake.path().toUtf8() + "\n");
    if (!commSet.isEmpty())
        cfg.write("comm.set", commSet);
    int seen = 0; // the rate is the tool's setting only while it holds the port
    fake.setScript([&](const kv::Bytes&) -> std::optional<FakeModule::Answer> {
        seen = fake.slaveBaud();
        return FakeModule::Answer{kv::withCrc(bytes("01 25 02 01 00"))};
    });
    const Result r = runAgainst(fake, QStringList{"address"} + args, &cfg);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(seen, baud);
}

void TestCliWire::oneChannelFails_data()
{
    QTest::addColumn<bool>("keepGoing");
    QTest::addColumn<QList<int>>("shown");
    QTest::newRow("the readings before it are kept") << false << QList<int>{1};
    QTest::newRow("--keep-going reads the rest") << true << QList<int>{1, 2, 3}; // 2 marked
}

void TestCliWire::oneChannelFails()
{
    QFETCH(bool, keepGoing);
    QFETCH(QList<int>, shown);
    FakeModule fake;
    fake.setScript([](const kv::Bytes& request) -> std::optional<FakeModule::Answer> {
        if (request[2] == 2)
            return std::nullopt; // channel 2 stays silent
        // As many registers as asked (the line check before channel 3 asks for one).
        kv::Bytes reply = bytes("01 03 04 09 C4 FF 9C");
        if (request[5] == 1)
            reply = bytes("01 03 02 09 C4");
        return FakeModule::Answer{kv::withCrc(reply)};
    });
    QStringList args{"read", "-c", "1-3", "-n", "2", "-f", "csv", "--timeout", "100"};
    if (keepGoing)
        args << "--keep-going";
    const Result r = runAgainst(fake, args);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.errLines().size(), 1);
    QVERIFY2(r.errText().startsWith("kv7200 read: channel 2: no reply within"), qPrintable(r.errText()));
    QList<int> channels;
    for (const QString& l : r.outLines().mid(1)) {
        channels << l.section(',', 2, 2).toInt();
        // The silent channel's rows say so and carry no raw word.
        const QString reading = l.section(',', 3, 3) == "1" ? "25.00,09C4" : "-1.00,FF9C";
        QCOMPARE(l.section(',', 4), channels.last() == 2 ? QStringLiteral("无应答,") : reading);
    }
    QList<int> expected;
    for (int c : shown)
        expected << c << c; // two registers each
    QCOMPARE(channels, expected);
    // With --keep-going, channel 3's request after the line check that channel 2's failure asks for.
    QCOMPARE(int(fake.requests().size()), keepGoing ? 4 : 2);
}

void TestCliWire::verifyReportsADifference()
{
    ConfigDir files;
    files.write("three.txt", "3\r\n\"28 AA 00 00 01 00 00 01\"\r\n\"28 AA 00 00 02 00 00 02\"\r\n"
                             "\"28 AA 00 00 03 00 00 03\"\r\n");
    // Writes are acknowledged, but the table read back holds another number at position 2.
    FakeModule fake;
    fake.setScript(
        tableThenWrites({"28 AA 00 00 01 00 00 01", "28 BB 00 00 02 00 00 02", "28 AA 00 00 03 00 00 03"}));
    const Result r =
        runAgainst(fake, {"sn", "write", QDir(files.path()).filePath("three.txt"), "-c", "1", "--verify"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.outLines().size(), 3);
    // After the note on the backup.
    QCOMPARE(r.errLines().size(), 2);
    QVERIFY(r.errLines().at(0).startsWith("kv7200 sn write: channel 1's table as it was is saved in "));
    QCOMPARE(r.errLines().at(1), "kv7200 sn write: position 2: wrote 28 AA 00 00 02 00 00 02, the module "
                                 "holds 28 BB 00 00 02 00 00 02");
    // The backup's read of the channel's 40 positions, three writes, the read-back of three.
    QCOMPARE(fake.requests().size(), 5);
    QCOMPARE(hex(fake.requests().front()), hex(kv::withCrc(kv::snListFrame(1, 1, 40))));
    QCOMPARE(hex(fake.requests().back()), hex(kv::withCrc(kv::snListFrame(1, 1, 3))));
}

void TestCliWire::snWriteOnTheWire()
{
    // The table is read for its backup, then the 15-byte write goes out.
    ConfigDir files;
    files.write("one.txt", "1\r\n\"28 00 01 12 34 00 00 9A\"\r\n");
    FakeModule fake;
    fake.setScript(tableThenWrites({"28 FF 4A 1B 02 00 00 7C"}));
    const Result r =
        runAgainst(fake, {"sn", "write", QDir(files.path()).filePath("one.txt"), "-a", "1", "-c", "1"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(hex(fake.received()),
             QByteArray("01 22 02 01 00 28 A9 AB 01 22 0C 01 01 28 00 01 12 34 00 00 9A 2E 20"));
    QCOMPARE(r.outLines(), QStringList{"导入到 01通道 01#位置 [成功]"});
}

QTEST_GUILESS_MAIN(TestCliWire)
#include "test_cli_wire.moc"
