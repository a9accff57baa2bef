// How box texts become numbers, bytes and "00"-formatted text.
#include "CoreTestUtil.h"

#include "common/NumText.h"

#include <QTest>

#include <climits>

using namespace kvtest;

namespace
{
// Marks "no value" in the integer columns; no conversion under test can give it.
constexpr qlonglong kNone = LLONG_MIN;

template <typename T> qlonglong orNone(const std::optional<T>& v)
{
    return v ? qlonglong(*v) : kNone;
}
} // namespace

class TestNumText : public QObject
{
    Q_OBJECT

  private slots:
    void parseNumber_data();
    void parseNumber();
    void wholeNumbers_data();
    void wholeNumbers();
    void roundHalfEven_data();
    void roundHalfEven();
    void bytes_data();
    void bytes();
    void int16_data();
    void int16();
    void hexByte_data();
    void hexByte();
    void digitsNumber_data();
    void digitsNumber();
    void decimal_data();
    void decimal();
    void format00Text_data();
    void format00Text();
    void format00Number_data();
    void format00Number();
};

void TestNumText::parseNumber_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<double>("value");

    QTest::newRow("whole") << QByteArray("40") << true << 40.0;
    QTest::newRow("fraction") << QByteArray("2.7") << true << 2.7;
    QTest::newRow("negative fraction") << QByteArray("-0.5") << true << -0.5;
    QTest::newRow("leading point") << QByteArray(".5") << true << 0.5;
    QTest::newRow("trailing point") << QByteArray("5.") << true << 5.0;
    QTest::newRow("leading zero") << QByteArray("01") << true << 1.0;
    QTest::newRow("plus sign") << QByteArray("+3") << true << 3.0;
    QTest::newRow("blanks around") << QByteArray("  12 ") << true << 12.0;
    QTest::newRow("tabs around") << QByteArray("\t7\t") << true << 7.0;
    QTest::newRow("negative zero") << QByteArray("-0") << true << 0.0;
    QTest::newRow("empty") << QByteArray("") << false << 0.0;
    QTest::newRow("blanks only") << QByteArray("   ") << false << 0.0;
    QTest::newRow("letters") << QByteArray("abc") << false << 0.0;
    QTest::newRow("trailing letters") << QByteArray("12abc") << false << 0.0;
    QTest::newRow("exponent") << QByteArray("1e3") << false << 0.0;
    QTest::newRow("hexadecimal") << QByteArray("0x1A") << false << 0.0;
    QTest::newRow("hexadecimal digits") << QByteArray("1A") << false << 0.0;
    QTest::newRow("thousands separator") << QByteArray("1,000") << false << 0.0;
    QTest::newRow("two points") << QByteArray("1.2.3") << false << 0.0;
    QTest::newRow("point only") << QByteArray(".") << false << 0.0;
    QTest::newRow("sign only") << QByteArray("-") << false << 0.0;
    QTest::newRow("two signs") << QByteArray("--1") << false << 0.0;
    QTest::newRow("blank after sign") << QByteArray("- 5") << false << 0.0;
    QTest::newRow("blank inside") << QByteArray("1 2") << false << 0.0;
    QTest::newRow("infinity") << QByteArray("inf") << false << 0.0;
    QTest::newRow("not a number") << QByteArray("nan") << false << 0.0;
}

void TestNumText::parseNumber()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, isNumber);
    QFETCH(double, value);

    const auto v = kv::parseNumber(sv(text));
    QCOMPARE(v.has_value(), isNumber);
    if (isNumber)
        QCOMPARE(*v, value);
}

void TestNumText::wholeNumbers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qlonglong>("floor");
    QTest::addColumn<qlonglong>("roundEven");

    QTest::newRow("2.7") << QByteArray("2.7") << 2LL << 3LL;
    QTest::newRow("2.5 to even below") << QByteArray("2.5") << 2LL << 2LL;
    QTest::newRow("3.5 to even above") << QByteArray("3.5") << 3LL << 4LL;
    QTest::newRow("0.5") << QByteArray("0.5") << 0LL << 0LL;
    QTest::newRow("1.5") << QByteArray("1.5") << 1LL << 2LL;
    QTest::newRow("-0.5") << QByteArray("-0.5") << -1LL << 0LL;
    QTest::newRow("-2.5") << QByteArray("-2.5") << -3LL << -2LL;
    QTest::newRow("-3.5") << QByteArray("-3.5") << -4LL << -4LL;
    QTest::newRow("-2.2") << QByteArray("-2.2") << -3LL << -2LL;
    QTest::newRow("whole") << QByteArray("160") << 160LL << 160LL;
    QTest::newRow("letters") << QByteArray("x") << kNone << kNone;
    QTest::newRow("too large for any whole number") << QByteArray("99999999999999999999") << kNone << kNone;
}

void TestNumText::wholeNumbers()
{
    QFETCH(QByteArray, text);
    QFETCH(qlonglong, floor);
    QFETCH(qlonglong, roundEven);
    QCOMPARE(orNone(kv::floorNumber(sv(text))), floor);
    QCOMPARE(orNone(kv::roundEvenNumber(sv(text))), roundEven);
}

void TestNumText::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qlonglong>("rounded");

    QTest::newRow("2.5") << 2.5 << 2LL;
    QTest::newRow("3.5") << 3.5 << 4LL;
    QTest::newRow("-2.5") << -2.5 << -2LL;
    QTest::newRow("-3.5") << -3.5 << -4LL;
    QTest::newRow("just below half") << 2.4999 << 2LL;
    QTest::newRow("just above half") << 2.5001 << 3LL;
    QTest::newRow("negative above half") << -2.6 << -3LL;
    QTest::newRow("zero") << 0.0 << 0LL;
    QTest::newRow("600") << 600.0 << 600LL;
}

void TestNumText::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(qlonglong, rounded);
    QCOMPARE(qlonglong(kv::roundHalfEven(value)), rounded);
}

void TestNumText::bytes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qlonglong>("floor");
    QTest::addColumn<qlonglong>("roundEven");

    QTest::newRow("0") << QByteArray("0") << 0LL << 0LL;
    QTest::newRow("255") << QByteArray("255") << 255LL << 255LL;
    QTest::newRow("255.4") << QByteArray("255.4") << 255LL << 255LL;
    QTest::newRow("255.5 rounds to 256") << QByteArray("255.5") << 255LL << kNone;
    QTest::newRow("256") << QByteArray("256") << kNone << kNone;
    QTest::newRow("-0.5 floors to -1") << QByteArray("-0.5") << kNone << 0LL;
    QTest::newRow("-1") << QByteArray("-1") << kNone << kNone;
    QTest::newRow("2.7") << QByteArray("2.7") << 2LL << 3LL;
    QTest::newRow("empty") << QByteArray("") << kNone << kNone;
    QTest::newRow("letters") << QByteArray("ab") << kNone << kNone;
}

void TestNumText::bytes()
{
    QFETCH(QByteArray, text);
    QFETCH(qlonglong, floor);
    QFETCH(qlonglong, roundEven);
    QCOMPARE(orNone(kv::byteFloor(sv(text))), floor);
    QCOMPARE(orNone(kv::byteRoundEven(sv(text))), roundEven);
}

void TestNumText::int16_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qlonglong>("floor");
    QTest::addColumn<qlonglong>("roundEven");

    QTest::newRow("32767") << QByteArray("32767") << 32767LL << 32767LL;
    QTest::newRow("32767.5 rounds to 32768") << QByteArray("32767.5") << 32767LL << kNone;
    QTest::newRow("32768") << QByteArray("32768") << kNone << kNone;
    QTest::newRow("-32768") << QByteArray("-32768") << -32768LL << -32768LL;
    QTest::newRow("-32768.5 floors to -32769") << QByteArray("-32768.5") << kNone << -32768LL;
    QTest::newRow("40000") << QByteArray("40000") << kNone << kNone;
    QTest::newRow("-0.5") << QByteArray("-0.5") << -1LL << 0LL;
    QTest::newRow("letters") << QByteArray("COM4") << kNone << kNone;
}

void TestNumText::int16()
{
    QFETCH(QByteArray, text);
    QFETCH(qlonglong, floor);
    QFETCH(qlonglong, roundEven);
    QCOMPARE(orNone(kv::int16Floor(sv(text))), floor);
    QCOMPARE(orNone(kv::int16RoundEven(sv(text))), roundEven);
}

void TestNumText::hexByte_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qlonglong>("value");

    QTest::newRow("28") << QByteArray("28") << 0x28LL;
    QTest::newRow("one digit") << QByteArray("0") << 0LL;
    QTest::newRow("lower case") << QByteArray("ff") << 255LL;
    QTest::newRow("upper case") << QByteArray("FF") << 255LL;
    QTest::newRow("mixed case") << QByteArray("aB") << 0xABLL;
    QTest::newRow("blanks around") << QByteArray(" 0A ") << 10LL;
    QTest::newRow("three digits") << QByteArray("100") << kNone;
    QTest::newRow("leading zero, three digits") << QByteArray("00A") << kNone;
    QTest::newRow("empty") << QByteArray("") << kNone;
    QTest::newRow("blanks only") << QByteArray("  ") << kNone;
    QTest::newRow("not hexadecimal") << QByteArray("G1") << kNone;
    QTest::newRow("sign") << QByteArray("-1") << kNone;
    QTest::newRow("blank inside") << QByteArray("1 2") << kNone;
    QTest::newRow("prefix") << QByteArray("0x") << kNone;
}

void TestNumText::hexByte()
{
    QFETCH(QByteArray, text);
    QFETCH(qlonglong, value);
    QCOMPARE(orNone(kv::hexByte(sv(text))), value);
}

void TestNumText::digitsNumber_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("lo");
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("digits");
    QTest::addColumn<qlonglong>("value");

    QTest::newRow("in range") << QByteArray("7") << 1 << 10 << 2 << 7LL;
    QTest::newRow("upper bound") << QByteArray("160") << 1 << 160 << 3 << 160LL;
    QTest::newRow("above") << QByteArray("161") << 1 << 160 << 3 << kNone;
    QTest::newRow("below") << QByteArray("0") << 1 << 10 << 2 << kNone;
    QTest::newRow("zero allowed") << QByteArray("0") << 0 << 10 << 2 << 0LL;
    QTest::newRow("leading zeros") << QByteArray("007") << 1 << 10 << 3 << 7LL;
    QTest::newRow("too many digits") << QByteArray("0007") << 1 << 10 << 3 << kNone;
    QTest::newRow("six digits") << QByteArray("999999") << 1 << 999999 << 6 << 999999LL;
    QTest::newRow("empty") << QByteArray("") << 0 << 10 << 2 << kNone;
    QTest::newRow("blank") << QByteArray(" 5") << 1 << 10 << 2 << kNone;
    QTest::newRow("sign") << QByteArray("+5") << 1 << 10 << 2 << kNone;
    QTest::newRow("fraction") << QByteArray("5.0") << 1 << 10 << 3 << kNone;
}

void TestNumText::digitsNumber()
{
    QFETCH(QByteArray, text);
    QFETCH(int, lo);
    QFETCH(int, hi);
    QFETCH(int, digits);
    QFETCH(qlonglong, value);
    QCOMPARE(orNone(kv::digitsNumber(sv(text), lo, hi, std::size_t(digits))), value);
}

void TestNumText::decimal_data()
{
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("0") << 0LL << QByteArray("0");
    QTest::newRow("40") << 40LL << QByteArray("40");
    QTest::newRow("-5") << -5LL << QByteArray("-5");
    QTest::newRow("-32768") << -32768LL << QByteArray("-32768");
}

void TestNumText::decimal()
{
    QFETCH(qlonglong, value);
    QFETCH(QByteArray, text);
    QCOMPARE(q(kv::decimal(value)), text);
}

void TestNumText::format00Text_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("formatted");

    QTest::newRow("1") << QByteArray("1") << QByteArray("01");
    QTest::newRow("01 stays") << QByteArray("01") << QByteArray("01");
    QTest::newRow("0") << QByteArray("0") << QByteArray("00");
    QTest::newRow("160") << QByteArray("160") << QByteArray("160");
    QTest::newRow("-5") << QByteArray("-5") << QByteArray("-05");
    QTest::newRow("-12") << QByteArray("-12") << QByteArray("-12");
    QTest::newRow("2.5 away from zero") << QByteArray("2.5") << QByteArray("03");
    QTest::newRow("-2.5 away from zero") << QByteArray("-2.5") << QByteArray("-03");
    QTest::newRow("0.5") << QByteArray("0.5") << QByteArray("01");
    QTest::newRow("2.4") << QByteArray("2.4") << QByteArray("02");
    QTest::newRow("-0.4 has no sign") << QByteArray("-0.4") << QByteArray("00");
    QTest::newRow("blanks around") << QByteArray(" 7 ") << QByteArray("07");
    QTest::newRow("long digits") << QByteArray("123456789012345678901")
                                 << QByteArray("123456789012345683968"); // nearest double
    QTest::newRow("letters unchanged") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("trailing letters unchanged") << QByteArray("12abc") << QByteArray("12abc");
    QTest::newRow("empty unchanged") << QByteArray("") << QByteArray("");
    QTest::newRow("blanks unchanged") << QByteArray("  ") << QByteArray("  ");
}

void TestNumText::format00Text()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, formatted);
    QCOMPARE(q(kv::format00(sv(text))), formatted);
}

void TestNumText::format00Number_data()
{
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<QByteArray>("formatted");

    QTest::newRow("0") << 0LL << QByteArray("00");
    QTest::newRow("5") << 5LL << QByteArray("05");
    QTest::newRow("10") << 10LL << QByteArray("10");
    QTest::newRow("100") << 100LL << QByteArray("100");
    QTest::newRow("-5") << -5LL << QByteArray("-05");
    QTest::newRow("smallest") << qlonglong(LLONG_MIN) << QByteArray("-9223372036854775808");
}

void TestNumText::format00Number()
{
    QFETCH(qlonglong, value);
    QFETCH(QByteArray, formatted);
    QCOMPARE(q(kv::format00(static_cast<long long>(value))), formatted);
}

QTEST_APPLESS_MAIN(TestNumText)
#include "test_numtext.moc"
