// The reply checks of the careful master: when a reply is complete and what
// is wrong with one that does not answer its request.
#include "CoreTestUtil.h"

#include "modbus/Crc.h"
#include "modbus/Frames.h"
#include "modbus/ReplyCheck.h"

#include <QTest>

using namespace kvtest;

Q_DECLARE_METATYPE(kv::ReplyFault)

namespace
{

// Hex body followed by its right CRC.
kv::Bytes framed(const QByteArray& hex)
{
    return kv::withCrc(bytes(hex));
}

// The same with the CRC's last byte inverted.
kv::Bytes badCrc(const QByteArray& hex)
{
    kv::Bytes b = framed(hex);
    b.back() = static_cast<std::uint8_t>(~b.back());
    return b;
}

QByteArray h(const kv::Bytes& b)
{
    return hex(b);
}

} // namespace

class TestReplyCheck : public QObject
{
    Q_OBJECT

  private slots:
    void lengthSoFar_data();
    void lengthSoFar();
    void check_data();
    void check();
};

void TestReplyCheck::lengthSoFar_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("length");

    const QByteArray reading = h(framed("01 03 04 01 00 28"));
    QTest::newRow("nothing yet") << reading << QByteArray("") << 85 << 85;
    QTest::newRow("address only") << reading << QByteArray("01") << 85 << 85;
    QTest::newRow("normal function") << reading << QByteArray("01 03 50") << 85 << 85;
    QTest::newRow("exception of the function") << reading << QByteArray("01 83") << 85 << 5;
    QTest::newRow("high bit of another function") << reading << QByteArray("01 86") << 85 << 85;
    QTest::newRow("serial-number function")
        << h(framed("01 22 02 01 00 14")) << QByteArray("01 A2 01") << 165 << 5;
}

void TestReplyCheck::lengthSoFar()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, received);
    QFETCH(int, expected);
    QFETCH(int, length);
    QCOMPARE(int(kv::replyLengthSoFar(bytes(request), bytes(received), std::size_t(expected))), length);
}

void TestReplyCheck::check_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("expected");
    QTest::addColumn<kv::ReplyFault>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    using F = kv::ReplyFault;
    const QByteArray reading = h(framed("01 03 04 01 00 02"));
    QTest::newRow("sound reading") << reading << h(framed("01 03 04 09 C4 FF 9C")) << 9 << F::None << 0
                                   << QString();
    QTest::newRow("extra bytes after a sound reply are not looked at")
        << reading << h(framed("01 03 04 09 C4 FF 9C")) + " 00 00" << 9 << F::None << 0 << QString();
    QTest::newRow("short") << reading << QByteArray("01 03 04 09") << 9 << F::Short << 0
                           << "short reply: 4 of 9 bytes";
    QTest::newRow("bad CRC") << reading << h(badCrc("01 03 04 09 C4 FF 9C")) << 9 << F::Crc << 0 << "bad CRC";
    QTest::newRow("other module") << reading << h(framed("02 03 04 09 C4 FF 9C")) << 9 << F::Address << 0
                                  << "reply from address 2, expected 1";
    QTest::newRow("other function") << reading << h(framed("01 04 04 09 C4 FF 9C")) << 9 << F::Function << 0
                                    << "reply with function 04, expected 03";
    QTest::newRow("byte count does not fit") << reading << h(framed("01 03 03 09 C4 FF 9C")) << 9 << F::Shape
                                             << 0 << "reading reply with byte count 3 for 4 data bytes";
    QTest::newRow("exception, named")
        << reading << h(framed("01 83 02")) << 9 << F::Exception << 2 << "exception 02 ILLEGAL DATA ADDRESS";
    QTest::newRow("exception with bad CRC")
        << reading << h(badCrc("01 83 02")) << 9 << F::Crc << 0 << "bad CRC";
    QTest::newRow("exception from another module")
        << reading << h(framed("03 83 02")) << 9 << F::Address << 0 << "reply from address 3, expected 1";
    // The wildcard reaches whatever module is on the line; it answers with its own address.
    QTest::newRow("address query answered by module 5")
        << h(kv::withCrc(kv::addressQueryFrame())) << h(framed("05 25 02 05 00")) << 7 << F::None << 0
        << QString();
    QTest::newRow("address query: another function")
        << h(kv::withCrc(kv::addressQueryFrame())) << h(framed("05 26 02 05 00")) << 7 << F::Function << 0
        << "reply with function 26, expected 25";
    QTest::newRow("address query: A5 is its exception")
        << h(kv::withCrc(kv::addressQueryFrame())) << h(framed("05 A5 01")) << 7 << F::Exception << 1
        << "exception 01 ILLEGAL FUNCTION";
    QTest::newRow("160 registers: byte count keeps its low byte")
        << h(framed("01 03 01 01 00 A0")) << h(framed("01 03 40" + QByteArray(" 00").repeated(320))) << 325
        << F::None << 0 << QString();
    QTest::newRow("serial-number list: no byte-count rule")
        << h(framed("01 22 02 01 00 01")) << h(framed("01 22 02 28 01 02 03 04 00 00 9A")) << 13 << F::None
        << 0 << QString();
    QTest::newRow("search exception 03") << h(framed("01 06 0C 01 01 03")) << h(framed("01 86 03")) << 8
                                         << F::Exception << 3 << "exception 03 ILLEGAL DATA VALUE";
}

void TestReplyCheck::check()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, expected);
    QFETCH(kv::ReplyFault, fault);
    QFETCH(int, code);
    QFETCH(QString, text);

    const kv::Bytes req = bytes(request);
    const kv::Bytes rep = bytes(reply);
    const kv::ReplyCheck c = kv::checkReply(req, rep, std::size_t(expected));
    QCOMPARE(c.fault, fault);
    QCOMPARE(int(c.exceptionCode), code);
    QCOMPARE(c.ok(), fault == kv::ReplyFault::None);
    QCOMPARE(QString::fromStdString(kv::replyFaultText(req, rep, std::size_t(expected), c)), text);
}

QTEST_APPLESS_MAIN(TestReplyCheck)
#include "test_replycheck.moc"
