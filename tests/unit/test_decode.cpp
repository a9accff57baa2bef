// Turning reading replies into the texts of the value boxes.
#include "CoreTestUtil.h"

#include "acquisition/Decode.h"
#include "modbus/Crc.h"

#include <QTest>

using namespace kvtest;

namespace
{
QByteArray registersText(const std::vector<std::uint16_t>& regs)
{
    QByteArrayList words;
    for (std::uint16_t r : regs)
        words << QByteArray::number(r, 16).rightJustified(4, '0').toUpper();
    return words.join(' ');
}
} // namespace

class TestDecode : public QObject
{
    Q_OBJECT

  private slots:
    void decodeTable_data();
    void decodeTable();
    void hundredths_data();
    void hundredths();
    void replyRegisters_data();
    void replyRegisters();
    void exampleReply();
};

void TestDecode::decodeTable_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("decoded");
    QTest::addColumn<QString>("text");

    QTest::newRow("0000") << 0x0000 << 0 << "0.00";
    QTest::newRow("0001") << 0x0001 << 1 << "0.01";
    QTest::newRow("09C4") << 0x09C4 << 2500 << "25.00";
    QTest::newRow("09D0") << 0x09D0 << 2512 << "25.12";
    QTest::newRow("9C40, 40000 is the top") << 0x9C40 << 40000 << "400.00";
    QTest::newRow("9C41, first negative") << 0x9C41 << -25535 << "-255.35";
    QTest::newRow("FC18") << 0xFC18 << -1000 << "-10.00";
    QTest::newRow("FF9C") << 0xFF9C << -100 << "-1.00";
    QTest::newRow("FFFB") << 0xFFFB << -5 << "-0.05";
    QTest::newRow("FFFE") << 0xFFFE << -2 << "-0.02";
    QTest::newRow("FFFF reads as zero") << 0xFFFF << 0 << "0.00";
    QTest::newRow("BAD2 not wired") << 0xBAD2 << kv::kNotWired << QString::fromUtf8("未接线");
    QTest::newRow("B492 not recognised") << 0xB492 << kv::kNotRecognised << QString::fromUtf8("未识别");
    QTest::newRow("BAD3 next to not wired") << 0xBAD3 << -17709 << "-177.09";
}

void TestDecode::decodeTable()
{
    QFETCH(int, raw);
    QFETCH(int, decoded);
    QFETCH(QString, text);

    const int value = kv::decodeRaw(std::uint16_t(raw));
    QCOMPARE(value, decoded);
    QCOMPARE(QString::fromStdString(kv::temperatureText(value)), text);
}

void TestDecode::hundredths_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("2512") << 2512 << QByteArray("25.12");
    QTest::newRow("5") << 5 << QByteArray("0.05");
    QTest::newRow("-5") << -5 << QByteArray("-0.05");
    QTest::newRow("-1234") << -1234 << QByteArray("-12.34");
    QTest::newRow("0") << 0 << QByteArray("0.00");
    QTest::newRow("10") << 10 << QByteArray("0.10");
    QTest::newRow("-100") << -100 << QByteArray("-1.00");
    QTest::newRow("no status word here") << kv::kNotWired << QByteArray("-177.10");
}

void TestDecode::hundredths()
{
    QFETCH(int, value);
    QFETCH(QByteArray, text);
    QCOMPARE(q(kv::hundredthsText(value)), text);
}

void TestDecode::replyRegisters_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("maxCount");
    QTest::addColumn<QByteArray>("registers");

    const QByteArray two = hex(kv::withCrc(bytes("02 03 04 09 C4 FF 9C")));

    QTest::newRow("two registers") << two << 40 << QByteArray("09C4 FF9C");
    QTest::newRow("capped at maxCount") << two << 1 << QByteArray("09C4");
    QTest::newRow("maxCount 0") << two << 0 << QByteArray();
    QTest::newRow("negative maxCount") << two << -1 << QByteArray();
    QTest::newRow("exception reply, 5 bytes") << QByteArray("01 83 02 C0 F1") << 40 << QByteArray();
    QTest::newRow("6 bytes: register without two after it")
        << QByteArray("01 03 02 09 C4 00") << 40 << QByteArray();
    QTest::newRow("7 bytes: one register") << QByteArray("01 03 02 09 C4 00 00") << 40 << QByteArray("09C4");
    // Without its CRC, the last register of a reply has nothing after it and is dropped.
    QTest::newRow("reply without crc") << QByteArray("02 03 04 09 C4 FF 9C") << 40 << QByteArray("09C4");
    // The byte count is not looked at: only the position of the bytes matters.
    QTest::newRow("wrong byte count")
        << QByteArray("02 03 00 09 C4 FF 9C 00 00") << 40 << QByteArray("09C4 FF9C");
    QTest::newRow("odd length") << QByteArray("02 03 04 09 C4 FF 9C 00 00 11") << 40
                                << QByteArray("09C4 FF9C");
    QTest::newRow("empty") << QByteArray() << 40 << QByteArray();
}

void TestDecode::replyRegisters()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, maxCount);
    QFETCH(QByteArray, registers);
    QCOMPARE(registersText(kv::replyRegisters(bytes(reply), maxCount)), registers);
}

// The reply of a two-sensor channel, decoded all the way to the box texts.
void TestDecode::exampleReply()
{
    const kv::Bytes reply = kv::withCrc(bytes("02 03 04 09 C4 FF 9C"));
    QStringList texts;
    for (std::uint16_t raw : kv::replyRegisters(reply, 40))
        texts << QString::fromStdString(kv::temperatureText(kv::decodeRaw(raw)));
    QCOMPARE(texts, (QStringList{"25.00", "-1.00"}));
}

QTEST_APPLESS_MAIN(TestDecode)
#include "test_decode.moc"
