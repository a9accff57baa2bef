// CRC-16, the request frames, the hexadecimal texts and the reply shape checks.
#include "CoreTestUtil.h"

#include "modbus/Crc.h"
#include "modbus/Frames.h"
#include "modbus/Hex.h"

#include <QTest>

using namespace kvtest;

class TestCrcFrames : public QObject
{
    Q_OBJECT

  private slots:
    void crc_data();
    void crc();
    void crcOverLeadingPart();
    void crcMatches_data();
    void crcMatches();
    void frames_data();
    void frames();
    void formatHex_data();
    void formatHex();
    void echoAndDump_data();
    void echoAndDump();
    void readingReplyIsSound_data();
    void readingReplyIsSound();
    void soundReadingLength_data();
    void soundReadingLength();
    void exceptionReply_data();
    void exceptionReply();
    void exceptionName_data();
    void exceptionName();
};

void TestCrcFrames::crc_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");

    QTest::newRow("reading request") << QByteArray("01 03 00 00 00 01") << 0x84 << 0x0A;
    QTest::newRow("reading reply") << QByteArray("01 03 04 01 00 28") << 0x15 << 0x24;
    QTest::newRow("list request") << QByteArray("01 22 02 01 00 14") << 0xA9 << 0xBA;
    QTest::newRow("write request") << QByteArray("01 22 0C 01 01 28 00 01 12 34 00 00 9A") << 0x2E << 0x20;
    QTest::newRow("search request") << QByteArray("01 06 0C 01 01 03") << 0x9A << 0xCB;
    QTest::newRow("address query") << QByteArray("FA 25 02 00 00 01") << 0x99 << 0xFE;
    QTest::newRow("nothing: initial register") << QByteArray("") << 0xFF << 0xFF;
}

void TestCrcFrames::crc()
{
    QFETCH(QByteArray, body);
    QFETCH(int, low);
    QFETCH(int, high);
    const kv::Bytes b = bytes(body);

    const kv::Crc whole = kv::crc16(b);
    QCOMPARE(int(whole.low), low);
    QCOMPARE(int(whole.high), high);

    const kv::Crc indexed = kv::Crc16(b, int(b.size()) - 1);
    QCOMPARE(int(indexed.low), low);
    QCOMPARE(int(indexed.high), high);

    // Low byte first on the wire.
    kv::Bytes expected = b;
    expected.push_back(std::uint8_t(low));
    expected.push_back(std::uint8_t(high));
    QCOMPARE(hex(kv::withCrc(b)), hex(expected));
}

// Crc16 covers only bytes 0..j, whatever follows in the buffer.
void TestCrcFrames::crcOverLeadingPart()
{
    const kv::Bytes write = kv::withCrc(bytes("01 22 0C 01 01 28 00 01 12 34 00 00 9A"));
    QCOMPARE(write.size(), std::size_t(15));
    QCOMPARE(kv::Crc16(write, 12), (kv::Crc{0x2E, 0x20}));

    kv::Bytes search = kv::withCrc(bytes("01 06 0C 01 01 03"));
    search.push_back(0x00); // the byte the search adds after its CRC
    QCOMPARE(kv::Crc16(search, 5), (kv::Crc{0x9A, 0xCB}));
}

void TestCrcFrames::crcMatches_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("matches");

    QTest::newRow("good") << QByteArray("01 03 00 00 00 01 84 0A") << true;
    QTest::newRow("one data bit flipped") << QByteArray("01 03 00 00 00 03 84 0A") << false;
    QTest::newRow("crc bytes swapped") << QByteArray("01 03 00 00 00 01 0A 84") << false;
    QTest::newRow("trailing byte") << QByteArray("01 03 00 00 00 01 84 0A 55") << false;
    QTest::newRow("one byte and crc") << QByteArray("00 BF 40") << true;
    QTest::newRow("two bytes only") << QByteArray("FF FF") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestCrcFrames::crcMatches()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, matches);
    QCOMPARE(kv::crcMatches(bytes(frame)), matches);
}

void TestCrcFrames::frames_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("wire");

    const kv::SerialNumber sn{0x28, 0x00, 0x01, 0x12, 0x34, 0x00, 0x00, 0x9A};
    QTest::newRow("reading") << hex(kv::withCrc(kv::readingFrame(1, 3, 0, 0, 1)))
                             << QByteArray("01 03 00 00 00 01 84 0A");
    QTest::newRow("reading, channel and start")
        << hex(kv::readingFrame(2, 4, 7, 9, 40)) << QByteArray("02 04 07 09 00 28");
    QTest::newRow("list read") << hex(kv::withCrc(kv::snListFrame(1, 1, 20)))
                               << QByteArray("01 22 02 01 00 14 A9 BA");
    QTest::newRow("read-in") << hex(kv::readInFrame(3, 2, 40)) << QByteArray("03 22 01 02 28 04");
    QTest::newRow("write") << hex(kv::withCrc(kv::snWriteFrame(1, 1, 1, sn)))
                           << QByteArray("01 22 0C 01 01 28 00 01 12 34 00 00 9A 2E 20");
    QTest::newRow("search") << hex(kv::withCrc(kv::searchFrame(1, 1, 3)))
                            << QByteArray("01 06 0C 01 01 03 9A CB");
    QTest::newRow("address query") << hex(kv::withCrc(kv::addressQueryFrame()))
                                   << QByteArray("FA 25 02 00 00 01 99 FE");
}

void TestCrcFrames::frames()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, wire);
    QCOMPARE(built, wire);
}

void TestCrcFrames::formatHex_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("0") << 0 << QByteArray("00");
    QTest::newRow("10") << 10 << QByteArray("0A");
    QTest::newRow("15") << 15 << QByteArray("0F");
    QTest::newRow("16") << 16 << QByteArray("10");
    QTest::newRow("171") << 171 << QByteArray("AB");
    QTest::newRow("255") << 255 << QByteArray("FF");
}

void TestCrcFrames::formatHex()
{
    QFETCH(int, value);
    QFETCH(QByteArray, text);
    QCOMPARE(q(kv::FormatHex(std::uint8_t(value))), text);
}

void TestCrcFrames::echoAndDump_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("echo");
    QTest::addColumn<QByteArray>("dump");

    QTest::newRow("request") << QByteArray("01 03 00 00 00 01 84 0A")
                             << QByteArray("01 03 00 00 00 01 84 0A ")
                             << QByteArray(" 01 03 00 00 00 01 84 0A");
    QTest::newRow("reply") << QByteArray("01 03 04 09 C4 FF 9C") << QByteArray("01 03 04 09 C4 FF 9C ")
                           << QByteArray(" 01 03 04 09 C4 FF 9C");
    QTest::newRow("one byte") << QByteArray("0F") << QByteArray("0F ") << QByteArray(" 0F");
    QTest::newRow("empty") << QByteArray("") << QByteArray("") << QByteArray("");
}

void TestCrcFrames::echoAndDump()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, echo);
    QFETCH(QByteArray, dump);
    QCOMPARE(q(kv::echoText(bytes(frame))), echo);
    QCOMPARE(q(kv::dumpText(bytes(frame))), dump);
}

void TestCrcFrames::readingReplyIsSound_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("sound");

    const auto sealed = [](const QByteArray& body) { return hex(kv::withCrc(bytes(body))); };

    QTest::newRow("two registers") << sealed("02 03 04 09 C4 FF 9C") << true;
    QTest::newRow("one register") << sealed("01 03 02 01 00") << true;
    QTest::newRow("no registers") << sealed("01 03 00") << true;
    QTest::newRow("bad crc") << QByteArray("02 03 04 09 C4 FF 9C 00 00") << false;
    QTest::newRow("count says three registers") << sealed("02 03 06 09 C4 FF 9C") << false;
    QTest::newRow("count says one register") << sealed("02 03 02 09 C4 FF 9C") << false;
    QTest::newRow("odd number of data bytes") << sealed("02 03 03 09 C4 FF") << false;
    QTest::newRow("missing crc byte") << sealed("02 03 04 09 C4 FF 9C").chopped(3) << false;
    QTest::newRow("four bytes") << QByteArray("01 03 00 20") << false;
    QTest::newRow("exception reply") << sealed("01 83 02") << false;

    // 160 registers are 320 data bytes; the count byte can only hold 320 mod 256.
    QByteArray big = "01 03 40";
    for (int i = 0; i < 160; ++i)
        big += " 09 C4";
    QTest::newRow("160 registers, count 0x40") << sealed(big) << true;
    big[7] = '1'; // count 0x41
    QTest::newRow("160 registers, count 0x41") << sealed(big) << false;
}

void TestCrcFrames::readingReplyIsSound()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, sound);
    QCOMPARE(kv::readingReplyIsSound(bytes(reply)), sound);
}

void TestCrcFrames::soundReadingLength_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("length");

    const QByteArray two = hex(kv::withCrc(bytes("02 03 04 09 C4 FF 9C")));
    const QByteArray one = hex(kv::withCrc(bytes("02 03 02 09 C4")));
    QTest::newRow("the reply alone") << two << 9 << 9;
    QTest::newRow("followed by noise") << two + " 00 FF 13" << 9 << 9;
    QTest::newRow("followed by an echo of the request") << two + " 02 03 04 01 00 02 85 0A" << 9 << 9;
    QTest::newRow("followed by a whole second reply") << two + " " + two << 9 << 9;
    QTest::newRow("a shorter reply, sound by itself") << one << 9 << 7;
    QTest::newRow("a shorter reply and noise") << one + " 00 00" << 9 << 0;
    QTest::newRow("noise first") << "00 " + two << 9 << 0;
    QByteArray corrupt = two;
    corrupt[13] = '5'; // C4 -> C5 under the same CRC
    QTest::newRow("a corrupt head, then bytes") << corrupt + " 11" << 9 << 0;
    QTest::newRow("incomplete") << two.left(17) << 9 << 0;
    QTest::newRow("nothing") << QByteArray() << 9 << 0;
}

void TestCrcFrames::soundReadingLength()
{
    QFETCH(QByteArray, received);
    QFETCH(int, expected);
    QFETCH(int, length);
    QCOMPARE(int(kv::soundReadingLength(bytes(received), std::size_t(expected))), length);
}

void TestCrcFrames::exceptionReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("exception");

    const auto sealed = [](const QByteArray& body) { return hex(kv::withCrc(bytes(body))); };

    QTest::newRow("illegal data address") << sealed("01 83 02") << true;
    QTest::newRow("function 22 exception") << sealed("01 A2 01") << true;
    QTest::newRow("bad crc") << QByteArray("01 83 02 00 00") << false;
    QTest::newRow("high bit clear") << sealed("01 03 02") << false;
    QTest::newRow("six bytes") << sealed("01 83 02 00") << false;
    QTest::newRow("four bytes") << sealed("01 83") << false;
}

void TestCrcFrames::exceptionReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, exception);
    QCOMPARE(kv::isExceptionReply(bytes(reply)), exception);
}

void TestCrcFrames::exceptionName_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("01") << 0x01 << QByteArray("ILLEGAL FUNCTION");
    QTest::newRow("02") << 0x02 << QByteArray("ILLEGAL DATA ADDRESS");
    QTest::newRow("03") << 0x03 << QByteArray("ILLEGAL DATA VALUE");
    QTest::newRow("04") << 0x04 << QByteArray("SERVER DEVICE FAILURE");
    QTest::newRow("05") << 0x05 << QByteArray("ACKNOWLEDGE");
    QTest::newRow("06") << 0x06 << QByteArray("SERVER DEVICE BUSY");
    QTest::newRow("08") << 0x08 << QByteArray("MEMORY PARITY ERROR");
    QTest::newRow("0A") << 0x0A << QByteArray("GATEWAY PATH UNAVAILABLE");
    QTest::newRow("0B") << 0x0B << QByteArray("GATEWAY TARGET DEVICE FAILED TO RESPOND");
    QTest::newRow("00 unknown") << 0x00 << QByteArray("exception 0");
    QTest::newRow("07 unknown") << 0x07 << QByteArray("exception 7");
    QTest::newRow("FF unknown") << 0xFF << QByteArray("exception 255");
}

void TestCrcFrames::exceptionName()
{
    QFETCH(int, code);
    QFETCH(QByteArray, name);
    QCOMPARE(q(kv::exceptionName(std::uint8_t(code))), name);
}

QTEST_APPLESS_MAIN(TestCrcFrames)
#include "test_crc_frames.moc"
