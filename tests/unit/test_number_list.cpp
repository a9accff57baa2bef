// Number lists ("1,3,5-7") as the window's boxes and kv7200's options take
// them: one parser, its edge rules in one table.
#include "commission/Check.h"
#include "common/NumberList.h"

#include <QTest>

namespace
{

QString faultName(kv::NumberListFault f)
{
    switch (f) {
    case kv::NumberListFault::None:
        return QStringLiteral("ok");
    case kv::NumberListFault::Empty:
        return QStringLiteral("empty");
    case kv::NumberListFault::EmptyItem:
        return QStringLiteral("empty item");
    case kv::NumberListFault::TrailingComma:
        return QStringLiteral("trailing comma");
    case kv::NumberListFault::NotANumber:
        return QStringLiteral("not a number");
    case kv::NumberListFault::BadRange:
        return QStringLiteral("bad range");
    case kv::NumberListFault::Backwards:
        return QStringLiteral("backwards");
    case kv::NumberListFault::OutOfRange:
        return QStringLiteral("out of range");
    case kv::NumberListFault::RangeNotAllowed:
        return QStringLiteral("range not allowed");
    }
    return QStringLiteral("?");
}

QString valuesText(const std::vector<int>& v)
{
    QStringList out;
    for (int n : v)
        out << QString::number(n);
    return out.join(' ');
}

} // namespace

class TestNumberList : public QObject
{
    Q_OBJECT

  private slots:
    void rules_data();
    void rules();
    void reasons_data();
    void reasons();
    void singleRange_data();
    void singleRange();
    void everyCallerTakesTheSameRules();
};

// Channels 1..10 unless a row says otherwise.
void TestNumberList::rules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("hi");
    QTest::addColumn<bool>("ranges");
    QTest::addColumn<QString>("result"); // the values, or the fault
    QTest::addColumn<QString>("item");   // the item at fault

    const auto row = [](const char* name, const QString& text, const QString& result,
                        const QString& item = {}, int hi = 10, bool ranges = true) {
        QTest::newRow(name) << text << hi << ranges << result << item;
    };
    row("one", "4", "4");
    row("list", "1,3,5", "1 3 5");
    row("range", "1-4", "1 2 3 4");
    row("list and ranges", "1,3,5-7", "1 3 5 6 7");
    row("order as given", "7,2-3,1", "7 2 3 1");
    row("whole span", "1-10", "1 2 3 4 5 6 7 8 9 10");
    row("one-number range", "3-3", "3");
    // Blanks: around items and dashes, never inside a number.
    row("blanks around", "  1 , 3 - 5  ", "1 3 4 5");
    row("tab and newline", "\t1,2\n", "1 2");
    row("ideographic space", QStringLiteral("\u30001\u3000,\u30002"), "1 2");
    row("blank inside a number", "1 0", "not a number", "1 0");
    row("blanks as separators", "1 3 5", "not a number", "1 3 5");
    // Empty items and stray commas.
    row("empty", "", "empty");
    row("only blanks", "   ", "empty");
    row("empty item", "1,,2", "empty item");
    row("blank item", "1, ,2", "empty item");
    row("leading comma", ",1", "empty item");
    row("trailing comma", "1,2,", "trailing comma");
    row("trailing comma and blank", "1,2, ", "trailing comma");
    row("comma alone", ",", "empty item");
    // Ranges.
    row("backwards", "5-3", "backwards", "5-3");
    row("dash alone", "-", "bad range", "-");
    row("open end", "3-", "bad range", "3-");
    row("open start", "-3", "bad range", "-3");
    row("two dashes", "1-2-3", "bad range", "1-2-3");
    row("blanks around the dash", "2 - 4", "2 3 4");
    row("tilde", "1~3", "1 2 3");
    // Repeats: each number once, at its first place.
    row("repeat", "2,2", "2");
    row("repeats in ranges", "2,2,1-3", "2 1 3");
    row("overlapping ranges", "1-4,3-6", "1 2 3 4 5 6");
    // Bounds, huge numbers and leading zeros.
    row("zero", "0", "out of range", "0");
    row("eleven", "11", "out of range", "11");
    row("range beyond", "9-11", "out of range", "9-11");
    row("range below", "0-2", "out of range", "0-2");
    row("huge", "99999999999999999999", "out of range", "99999999999999999999");
    row("huge range end", "1-99999999999999999999", "out of range", "1-99999999999999999999");
    row("leading zeros", "01,003", "1 3");
    row("leading zeros beyond", "0011", "out of range", "0011");
    row("zeros only", "000", "out of range", "000");
    // Not numbers.
    row("word", "all", "not a number", "all");
    row("plus sign", "+1", "not a number", "+1");
    row("fraction", "1.5", "not a number", "1.5");
    row("hex", "0x3", "not a number", "0x3");
    row("semicolon", "1;2", "not a number", "1;2");
    row("junk after a good item", "1,x", "not a number", "x");
    row("range of words", "a-3", "not a number", "a-3");
    row("bytes that are no UTF-8", QString::fromLatin1("1,\xff"), "not a number",
        QString::fromLatin1("\xff"));
    // As a Chinese input method types them.
    row("full-width digits", QStringLiteral("１，３"), "1 3");
    row("full-width range", QStringLiteral("１－４"), "1 2 3 4");
    row("enumeration comma", QStringLiteral("1、3、5"), "1 3 5");
    row("full-width tilde", QStringLiteral("2～4"), "2 3 4");
    row("en dash", QStringLiteral("2–4"), "2 3 4");
    row("mixed widths", QStringLiteral("1,３－5，10"), "1 3 4 5 10");
    row("full-width ten beyond", QStringLiteral("１１"), "out of range", QStringLiteral("１１"));
    row("full-width trailing comma", QStringLiteral("1，"), "trailing comma");
    row("other CJK text", QStringLiteral("通道1"), "not a number", QStringLiteral("通道1"));
    row("full-width backwards", QStringLiteral("５－３"), "backwards", QStringLiteral("５－３"));
    // Other bounds; a list without ranges.
    row("addresses", "1-3,250", "1 2 3 250", {}, 250);
    row("address 251", "251", "out of range", "251", 250);
    row("rates", "38400,57600", "38400 57600", {}, 115200, false);
    row("no ranges here", "9600-19200", "range not allowed", "9600-19200", 115200, false);
    // A span no list has is refused whole rather than marked number by number.
    row("span beyond any list", "1", "out of range", "1", 1 << 21);
}

void TestNumberList::rules()
{
    QFETCH(QString, text);
    QFETCH(int, hi);
    QFETCH(bool, ranges);
    QFETCH(QString, result);
    QFETCH(QString, item);
    // The Latin-1 row stands for raw bytes: a terminal may hand over any.
    const std::string bytes = QTest::currentDataTag() == QByteArrayLiteral("bytes that are no UTF-8")
                                  ? text.toLatin1().toStdString()
                                  : text.toStdString();
    const kv::NumberListRead r = kv::parseNumberList(bytes, 1, hi, ranges);
    QCOMPARE(r.ok() ? valuesText(r.values) : faultName(r.fault), result);
    if (r.ok()) {
        QVERIFY(!r.values.empty());
    } else {
        QVERIFY(r.values.empty());
        QCOMPARE(QByteArray::fromStdString(r.item),
                 item.isEmpty()                                                            ? QByteArray()
                 : QTest::currentDataTag() == QByteArrayLiteral("bytes that are no UTF-8") ? item.toLatin1()
                                                                                           : item.toUtf8());
    }
}

// What kv7200 says after its option's own line.
void TestNumberList::reasons_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why");
    QTest::newRow("backwards") << "5-3"
                               << "\"5-3\" runs backwards: the first number must not be above the last";
    QTest::newRow("beyond") << "9-11"
                            << "\"9-11\" goes outside 1..10";
    QTest::newRow("trailing comma") << "1,2,"
                                    << "it ends in a comma";
    QTest::newRow("empty item") << "1,,2"
                                << "an item is empty: two commas together, or one at the start";
    QTest::newRow("dash alone") << "-"
                                << "\"-\" is no range: a range is FIRST-LAST, such as 1-4";
    QTest::newRow("word") << "x"
                          << "\"x\" is not a number";
    QTest::newRow("empty") << ""
                           << "it is empty";
    QTest::newRow("sound") << "1-3"
                           << "";
}

void TestNumberList::reasons()
{
    QFETCH(QString, text);
    QFETCH(QString, why);
    const kv::NumberListRead r = kv::parseNumberList(text.toStdString(), 1, 10);
    QCOMPARE(QString::fromStdString(kv::numberListWhy(r, 1, 10)), why);
}

// sn write --positions: one number or one range.
void TestNumberList::singleRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::newRow("one") << "7"
                         << "7";
    QTest::newRow("range") << "5-12"
                           << "5 6 7 8 9 10 11 12";
    QTest::newRow("full-width") << QStringLiteral("５－６") << "5 6";
    QTest::newRow("a list") << "1,3"
                            << "not a number";
    QTest::newRow("backwards") << "3-2"
                               << "backwards";
    QTest::newRow("beyond") << "250-256"
                            << "out of range";
}

void TestNumberList::singleRange()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    const kv::NumberListRead r = kv::parseNumberRange(text.toStdString(), 1, 255);
    QCOMPARE(r.ok() ? valuesText(r.values) : faultName(r.fault), result);
}

// The commissioning page's channel box goes through the same parser.
void TestNumberList::everyCallerTakesTheSameRules()
{
    for (const char* text : {"1-4", "１，３", "5-3", "1,2,", "3, 1,5-6", "", "01", "1 0"}) {
        const kv::NumberListRead r = kv::parseNumberList(text, 1, 10);
        const auto page = kv::parseChannelList(text);
        QCOMPARE(page.has_value(), r.ok());
        if (page)
            QCOMPARE(valuesText(*page), valuesText(r.values));
    }
}

QTEST_APPLESS_MAIN(TestNumberList)
#include "test_number_list.moc"
