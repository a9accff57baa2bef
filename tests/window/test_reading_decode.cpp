// Decoding a reading's reply into the value boxes: every register value the
// module can send, the two status words, and how many boxes a reply fills.
#include "test_acq_support.h"

#include "modbus/Link.h"

using namespace kvtest;
using namespace acqtest;

namespace
{

// One "单次" on channel 1 of a module that holds `regs` from position 1 on.
void readChannel1(WindowFixture& f, const std::vector<std::uint16_t>& regs, int count)
{
    // Positions count from 1, so position 1 takes regs[0]. Positions past the end of regs answer
    // 09C4, which reads 25.00. The vector is captured by copy because the script may be called
    // after the caller's list is gone.
    f.module().setScript(answerReadings({.regs = [regs](int, int pos) {
        return pos >= 1 && pos <= int(regs.size()) ? regs[std::size_t(pos - 1)] : std::uint16_t(0x09C4);
    }}));
    f.c().txtChannel->setText(QStringLiteral("1"));
    f.c().txtDataLength->setText(QString::number(count));
    // The tests compare right after this returns, so they rely on the click lasting until the
    // reply has been decoded.
    f.click(QStringLiteral("comDoOnce"));
}

} // namespace

// Feeds scripted replies to the window and checks the text and colour of the value boxes. A box is
// black once decoded, red and empty while it waits for a value, and keeps its starting "0" if the
// reading does not cover it.
class ReadingDecodeTest : public QObject
{
    Q_OBJECT
  private slots:
    void registerValue_data()
    {
        // Up to 40000 a register is hundredths of a degree; above that 65536 is taken off first.
        // So 9C41 is 40001 - 65536 = -25535, shown as -255.35. Two words inside the negative range
        // are status texts instead of -193.10 and -177.10, and their neighbours on both sides show
        // that only the exact value counts. FFFF is expected as 0.00.
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("0000") << 0x0000 << "0.00";
        QTest::newRow("0001") << 0x0001 << "0.01";
        QTest::newRow("0005") << 0x0005 << "0.05";
        QTest::newRow("0100") << 0x0100 << "2.56";
        QTest::newRow("09C4") << 0x09C4 << "25.00";
        QTest::newRow("9C3F") << 0x9C3F << "399.99";
        QTest::newRow("9C40 (40000)") << 0x9C40 << "400.00";
        QTest::newRow("9C41 (40001)") << 0x9C41 << "-255.35";
        QTest::newRow("B491") << 0xB491 << "-193.11";
        QTest::newRow("B492 not recognised") << 0xB492 << "未识别";
        QTest::newRow("B493") << 0xB493 << "-193.09";
        QTest::newRow("BAD1") << 0xBAD1 << "-177.11";
        QTest::newRow("BAD2 not wired") << 0xBAD2 << "未接线";
        QTest::newRow("BAD3") << 0xBAD3 << "-177.09";
        QTest::newRow("FB2E") << 0xFB2E << "-12.34";
        QTest::newRow("FC18") << 0xFC18 << "-10.00";
        QTest::newRow("FF9C") << 0xFF9C << "-1.00";
        QTest::newRow("FFFB") << 0xFFFB << "-0.05";
        QTest::newRow("FFFE") << 0xFFFE << "-0.02";
        QTest::newRow("FFFF") << 0xFFFF << "0.00";
    }
    void registerValue()
    {
        QFETCH(int, raw);
        QFETCH(QString, text);
        WindowFixture f;
        // The value sits at position 3, between two ordinary readings.
        readChannel1(f, {0x0102, 0x0A0B, std::uint16_t(raw), 0x1234}, 4);
        // The neighbours have unequal bytes, so a swapped byte order would show: 0102 is 258,
        // hence 2.58. They also prove that a status word does not disturb the values beside it.
        QCOMPARE(groupTexts(f, 1, 4), (QStringList{QStringLiteral("2.58"), QStringLiteral("25.71"), text,
                                                   QStringLiteral("46.60")}));
        // Status texts are black like ordinary values; red is kept for boxes without a fresh
        // reading.
        QVERIFY(groupColoured(f, 1, 4, kvwin::kBlack));
    }

    void theTwoRegisterExample()
    {
        WindowFixture f;
        f.module().answerAlways(readingReply(2, 3, {0x09C4, 0xFF9C}));
        f.c().txtStationID->setText(QStringLiteral("2"));
        f.c().txtChannel->setText(QStringLiteral("1"));
        f.c().txtDataLength->setText(QStringLiteral("2"));
        f.click(QStringLiteral("comDoOnce"));
        // Address, function, byte count, two registers of two bytes and a two-byte CRC: 3 + 4 + 2
        // = 9.
        QCOMPARE(f.state().link.ReplyLength, qint16(9));
        QVERIFY(f.c().txtState->toPlainText().startsWith(QStringLiteral(" 02 03 04 09 C4 FF 9C ")));
        QCOMPARE(f.c().txtState->toPlainText().size(), 9 * 3);
        QCOMPARE(groupTexts(f, 1, 2), (QStringList{QStringLiteral("25.00"), QStringLiteral("-1.00")}));
        // Boxes beyond the reply stay as "单次" left them: red and empty.
        QCOMPARE(groupTexts(f, 1, 40).mid(2), repeated(QString(), 38));
        QVERIFY(groupColoured(f, 1, 2, kvwin::kBlack));
        QCOMPARE(kvwin::foreColor(f.value(1, 2)), kvwin::kRed);
    }

    void boxesFilled_data()
    {
        QTest::addColumn<int>("sensors"); // SensorsPerChannel: MaxLength and the boxes marked stale
        QTest::addColumn<int>("registers");
        QTest::addColumn<int>("filled");
        QTest::newRow("as many registers as sensors") << 40 << 40 << 40;
        QTest::newRow("fewer registers: the rest stay stale") << 40 << 10 << 10;
        QTest::newRow("more registers than MaxLength: only the first") << 30 << 40 << 30;
        QTest::newRow("one register") << 40 << 1 << 1;
    }
    void boxesFilled()
    {
        QFETCH(int, sensors);
        QFETCH(int, registers);
        QFETCH(int, filled);
        WindowFixture f; // the grid has 40 boxes a group
        // Set after the window is built, so the grid keeps its 40 boxes and only the reading's
        // limit changes.
        f.state().SensorsPerChannel = qint16(sensors);
        f.module().setScript(answerReadings());
        f.c().txtChannel->setText(QStringLiteral("2"));
        f.c().txtDataLength->setText(QString::number(registers));
        f.click(QStringLiteral("comDoOnce"));

        const QStringList texts = groupTexts(f, 2, 40);
        QCOMPARE(texts.mid(0, filled), staticTexts(2, filled));
        QVERIFY(groupColoured(f, 2, filled, kvwin::kBlack));
        for (int k = filled; k < 40; ++k) {
            // With 30 sensors and 40 registers, boxes 30 to 39 were never marked and stay a black
            // "0". With 40 sensors and 10 registers, boxes 10 to 39 were marked and stay red and
            // empty.
            const bool marked = k < sensors;
            QCOMPARE(texts[k], marked ? QString() : QStringLiteral("0"));
            QCOMPARE(kvwin::foreColor(f.value(2, k)), marked ? kvwin::kRed : kvwin::kBlack);
        }
    }
};

QTEST_MAIN(ReadingDecodeTest)
#include "test_reading_decode.moc"
