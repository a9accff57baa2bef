// The names of network paths, the MBAP framing of a Modbus TCP gateway and
// the Telnet COM-port control of RFC 2217: what the port turns the RTU
// frames into and back.
#include "CoreTestUtil.h"

#include "common/NetTarget.h"
#include "common/Rfc2217.h"
#include "modbus/Crc.h"
#include "modbus/Mbap.h"

#include <QTest>

using namespace kvtest;

class TestNetworkFraming : public QObject
{
    Q_OBJECT

  private slots:
    void target_data();
    void target();
    void mbapFromRtu_data();
    void mbapFromRtu();
    void rtuFromMbapAddsTheCrc();
    void readerTakesFramesInPieces();
    void readerRefusesWhatIsNoMbap();
    void telnetEscapesAndSetsTheLine();
    void telnetReaderSplitsDataFromCommands();
};

void TestNetworkFraming::target_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text"); // the target again, or a word of the reason
    QTest::addColumn<QString>("description");

    QTest::newRow("rtu over tcp") << "tcp://10.0.0.5:4001" << true << "tcp://10.0.0.5:4001"
                                  << "RTU over TCP 10.0.0.5:4001";
    QTest::newRow("host name") << "tcp://moxa-3.plant.example:4001" << true
                               << "tcp://moxa-3.plant.example:4001"
                               << "RTU over TCP moxa-3.plant.example:4001";
    QTest::newRow("modbus tcp default port") << "modbus-tcp://gw1" << true << "modbus-tcp://gw1:502"
                                             << "Modbus TCP gw1:502";
    QTest::newRow("modbus tcp port") << "modbus-tcp://gw1:1502" << true << "modbus-tcp://gw1:1502"
                                     << "Modbus TCP gw1:1502";
    QTest::newRow("rfc2217") << "rfc2217://127.0.0.1:2217" << true << "rfc2217://127.0.0.1:2217"
                             << "RFC 2217 127.0.0.1:2217";
    QTest::newRow("scheme in capitals") << "TCP://h:1" << true << "tcp://h:1"
                                        << "RTU over TCP h:1";
    QTest::newRow("ipv6") << "tcp://[::1]:4001" << true << "tcp://[::1]:4001"
                          << "RTU over TCP [::1]:4001";
    QTest::newRow("ipv6 modbus default") << "modbus-tcp://[fe80::1]" << true << "modbus-tcp://[fe80::1]:502"
                                         << "Modbus TCP [fe80::1]:502";
    QTest::newRow("highest port") << "tcp://h:65535" << true << "tcp://h:65535"
                                  << "";

    QTest::newRow("tcp without port") << "tcp://10.0.0.5" << false << "端口"
                                      << "";
    QTest::newRow("rfc2217 without port") << "rfc2217://h" << false << "端口"
                                          << "";
    QTest::newRow("port 0") << "tcp://h:0" << false << "端口"
                            << "";
    QTest::newRow("port too big") << "tcp://h:65536" << false << "端口"
                                  << "";
    QTest::newRow("port with sign") << "tcp://h:+80" << false << "端口"
                                    << "";
    QTest::newRow("empty port") << "tcp://h:" << false << "端口"
                                << "";
    QTest::newRow("a path after the port") << "tcp://h:4001/x" << false << "端口"
                                           << "";
    QTest::newRow("shell characters") << "tcp://h;rm -rf /:4001" << false << "主机"
                                      << "";
    QTest::newRow("blank in the host") << "tcp://a b:1" << false << "主机"
                                       << "";
    QTest::newRow("user in front") << "tcp://u@h:1" << false << "主机"
                                   << "";
    QTest::newRow("empty host") << "tcp://:4001" << false << "主机"
                                << "";
    QTest::newRow("label starts with a hyphen") << "tcp://-h:1" << false << "主机"
                                                << "";
    QTest::newRow("ipv4 out of range") << "tcp://10.0.0.256:1" << false << "主机"
                                       << "";
    QTest::newRow("ipv4 of three parts") << "tcp://10.0.1:1" << false << "主机"
                                         << "";
    QTest::newRow("ipv6 without brackets") << "tcp://::1:4001" << false << "主机"
                                           << "";
    QTest::newRow("ipv6 not closed") << "tcp://[::1:4001" << false << "]"
                                     << "";
    QTest::newRow("ipv6 with two gaps") << "tcp://[1::2::3]:1" << false << "主机"
                                        << "";
    QTest::newRow("a file path") << "file:///dev/ttyS0" << false << "不支持"
                                 << "";
    QTest::newRow("udp") << "udp://h:1" << false << "不支持"
                         << "";
}

void TestNetworkFraming::target()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(QString, description);
    QVERIFY(kv::looksLikeNetTarget(name.toStdString()));
    std::string why;
    const auto t = kv::parseNetTarget(name.toStdString(), &why);
    QCOMPARE(t.has_value(), ok);
    if (!ok) {
        QVERIFY2(QString::fromStdString(why).contains(text), why.c_str());
        return;
    }
    QCOMPARE(QString::fromStdString(t->text()), text);
    if (!description.isEmpty())
        QCOMPARE(QString::fromStdString(t->description()), description);
}

void TestNetworkFraming::mbapFromRtu_data()
{
    QTest::addColumn<QByteArray>("rtu");
    QTest::addColumn<int>("tid");
    QTest::addColumn<QByteArray>("mbap"); // empty: nothing is sent

    // Each frame of the tool, CRC included; MBAP: transaction, protocol 0, length, unit, PDU.
    QTest::newRow("reading, function 3") << hex(kv::withCrc(bytes("01 03 01 00 00 28"))) << 1
                                         << QByteArray("00 01 00 00 00 06 01 03 01 00 00 28");
    QTest::newRow("serial-number list, 22 hex 02") << hex(kv::withCrc(bytes("01 22 02 01 00 28"))) << 0x1234
                                                   << QByteArray("12 34 00 00 00 06 01 22 02 01 00 28");
    QTest::newRow("search: the 00 after the CRC stays behind")
        << hex(kv::withCrc(bytes("01 06 0C 01 00 28"))) + " 00" << 7
        << QByteArray("00 07 00 00 00 06 01 06 0C 01 00 28");
    QTest::newRow("serial-number write, 15 bytes")
        << hex(kv::withCrc(bytes("01 22 0C 01 05 28 FF 4A 1B 02 00 00 7C"))) << 2
        << QByteArray("00 02 00 00 00 0D 01 22 0C 01 05 28 FF 4A 1B 02 00 00 7C");
    QTest::newRow("address query to 250, function 25 hex")
        << hex(kv::withCrc(bytes("FA 25 00 00 00 00"))) << 3
        << QByteArray("00 03 00 00 00 06 FA 25 00 00 00 00");
    kv::Bytes damaged = kv::withCrc(bytes("01 03 01 00 00 28"));
    damaged.back() ^= 1;
    QTest::newRow("bad CRC: not sent") << hex(damaged) << 1 << QByteArray();
    QTest::newRow("too short") << QByteArray("01 03") << 1 << QByteArray();
}

void TestNetworkFraming::mbapFromRtu()
{
    QFETCH(QByteArray, rtu);
    QFETCH(int, tid);
    QFETCH(QByteArray, mbap);
    const auto out = kv::mbapFromRtu(bytes(rtu), std::uint16_t(tid));
    QCOMPARE(out.has_value(), !mbap.isEmpty());
    if (out)
        QCOMPARE(hex(*out), hex(bytes(mbap)));
}

void TestNetworkFraming::rtuFromMbapAddsTheCrc()
{
    const auto rtu = kv::rtuFromMbap(bytes("00 01 00 00 00 07 01 03 04 09 C4 FF 9C"));
    QVERIFY(rtu);
    QCOMPARE(hex(*rtu), hex(kv::withCrc(bytes("01 03 04 09 C4 FF 9C"))));
    QVERIFY(!kv::rtuFromMbap(bytes("00 01 00 01 00 07 01 03 04 09 C4 FF 9C"))); // protocol 1
    QVERIFY(!kv::rtuFromMbap(bytes("00 01 00 00 00 08 01 03 04 09 C4 FF 9C"))); // length one too many
}

void TestNetworkFraming::readerTakesFramesInPieces()
{
    kv::MbapReader r;
    const kv::Bytes first = bytes("00 05 00 00 00 07 01 03 04 09 C4 FF 9C");
    const kv::Bytes second = bytes("00 06 00 00 00 03 01 83 02");
    kv::Bytes stream = first;
    stream.insert(stream.end(), second.begin(), second.end());
    // Byte by byte: nothing until a frame is whole.
    std::vector<kv::MbapFrame> got;
    for (std::uint8_t b : stream) {
        r.feed(kv::ByteView(&b, 1));
        while (auto f = r.next())
            got.push_back(*f);
    }
    QCOMPARE(got.size(), std::size_t(2));
    QCOMPARE(got[0].tid, std::uint16_t(5));
    QCOMPARE(hex(got[0].rtu), hex(kv::withCrc(bytes("01 03 04 09 C4 FF 9C"))));
    QCOMPARE(got[1].tid, std::uint16_t(6));
    QCOMPARE(hex(got[1].rtu), hex(kv::withCrc(bytes("01 83 02"))));
    QVERIFY(!r.broken());
}

void TestNetworkFraming::readerRefusesWhatIsNoMbap()
{
    kv::MbapReader r;
    // An RTU reply where an MBAP frame should be: protocol bytes 04 09.
    r.feed(bytes("01 03 04 09 C4 FF 9C 00 00"));
    QVERIFY(!r.next());
    QVERIFY(r.broken());
    r.feed(bytes("00 06 00 00 00 03 01 83 02"));
    QVERIFY2(!r.next(), "nothing after a broken frame is trusted");
}

void TestNetworkFraming::telnetEscapesAndSetsTheLine()
{
    QCOMPARE(hex(kv::rfc2217::escape(bytes("01 FF 02 FF FF"))), QByteArray("01 FF FF 02 FF FF FF FF"));
    // 9600 = 00 00 25 80; 65535 holds no FF to double, 0x0001C2FF does.
    QCOMPARE(hex(kv::rfc2217::setBaudRate(9600)), QByteArray("FF FA 2C 01 00 00 25 80 FF F0"));
    QCOMPARE(hex(kv::rfc2217::setBaudRate(0x0001C2FF)), QByteArray("FF FA 2C 01 00 01 C2 FF FF FF F0"));
    QCOMPARE(hex(kv::rfc2217::lineSettings(19200)),
             QByteArray("FF FA 2C 01 00 00 4B 00 FF F0 FF FA 2C 02 08 FF F0 FF FA 2C 03 01 FF F0 "
                        "FF FA 2C 04 01 FF F0 FF FA 2C 05 01 FF F0"));
}

void TestNetworkFraming::telnetReaderSplitsDataFromCommands()
{
    kv::rfc2217::Reader r;
    // What ser2net says first (WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY,
    // DO COM-PORT), a signature, the rate confirmed, then the line's data with a doubled FF.
    const auto out = r.feed(bytes("FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C "
                                  "FF FA 2C 6B 00 FF F0 FF FA 2C 65 00 00 4B 00 FF F0 01 03 FF FF 02"));
    QCOMPARE(hex(out.data), QByteArray("01 03 FF 02"));
    // ECHO is refused once; the options offered in opening() need no answer.
    QCOMPARE(hex(out.answers), QByteArray("FF FE 01"));
    QCOMPARE(r.serverBaud(), std::optional<std::uint32_t>(19200));
    // Split anywhere, the same: an IAC at the end of one piece.
    kv::rfc2217::Reader split;
    const auto a = split.feed(bytes("05 FF"));
    const auto b = split.feed(bytes("FF 06 FF FB 01"));
    QCOMPARE(hex(a.data) + " " + hex(b.data), QByteArray("05 FF 06"));
    QCOMPARE(hex(b.answers), QByteArray("FF FE 01"));
    QVERIFY2(split.feed(bytes("FF FB 01")).answers.empty(), "no answer twice (no negotiation loop)");
}

QTEST_APPLESS_MAIN(TestNetworkFraming)
#include "test_network_framing.moc"
