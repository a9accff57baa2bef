// Serial-number texts, their validity, and the serial-number file: writing,
// the field reader of the import, and the whole-file reader.
#include "CoreTestUtil.h"

#include "modbus/Crc.h"
#include "sensors/SnFormat.h"

#include <QTest>

#include <climits>

using namespace kvtest;

namespace
{
const QString kFormatError = QString::fromUtf8("输入的文件数据格式有误！请检查");

// All fields the reader gives, until it says the file has ended.
QStringList readAll(const QByteArray& content)
{
    kv::SnFieldReader reader(content.toStdString());
    QStringList fields;
    // Guard against a reader that never ends; no case here has anywhere near 100 fields.
    for (int i = 0; i < 100; ++i) {
        const auto field = reader.next();
        if (!field)
            return fields;
        fields << QString::fromStdString(*field);
    }
    return fields << "<reader did not end>";
}
} // namespace

class TestSnFormat : public QObject
{
    Q_OBJECT

  private slots:
    // Serial-number replies are judged by length and CRC.
    void replyFault()
    {
        const kv::Bytes sound = kv::withCrc(kv::Bytes{0x01, 0x22, 0x01, 0x28, 1, 2, 3, 4, 0, 0, 5});
        QCOMPARE(kv::snReplyFault(sound), std::string());
        kv::Bytes flipped = sound;
        flipped[5] ^= 0x01;
        QCOMPARE(kv::snReplyFault(flipped), std::string("CRC错误"));
        kv::Bytes badCrc = sound;
        badCrc.back() ^= 0xFF;
        QCOMPARE(kv::snReplyFault(badCrc), std::string("CRC错误"));
        QCOMPARE(kv::snReplyFault(kv::ByteView(sound).first(4)), std::string("不完整"));
        QCOMPARE(kv::snReplyFault(kv::withCrc(kv::Bytes{0x01, 0x06, 0x0C})), std::string());
    }
    void oneWireCrc8_data();
    void oneWireCrc8();
    void snText_data();
    void snText();
    void splitBlanks_data();
    void splitBlanks();
    void snBytes_data();
    void snBytes();
    void judgeSnLine_data();
    void judgeSnLine();
    void snFileText_data();
    void snFileText();
    void fieldReader_data();
    void fieldReader();
    void nextCount_data();
    void nextCount();
    void countThenFields();
    void savedFileReadsBack();
    void parseSnFile_data();
    void parseSnFile();
};

void TestSnFormat::oneWireCrc8_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    // The CRC-8/MAXIM check value, and the ROM example of Maxim's note on one-wire CRCs.
    QTest::newRow("check value") << QByteArray("123456789") << 0xA1;
    QTest::newRow("ROM example") << QByteArray::fromHex("021CB801000000") << 0xA2;
    QTest::newRow("nothing") << QByteArray() << 0x00;
    // A number with its own CRC appended gives 0.
    QTest::newRow("whole number") << QByteArray::fromHex("021CB801000000A2") << 0x00;
}

void TestSnFormat::oneWireCrc8()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(int(kv::oneWireCrc8(kv::ByteView(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                              std::size_t(data.size())))),
             crc);
}

void TestSnFormat::snText_data()
{
    QTest::addColumn<QByteArray>("sn");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("typical") << QByteArray("28 FF 4A 1B 02 00 00 7C")
                             << QByteArray("28 FF 4A 1B 02 00 00 7C");
    QTest::newRow("small bytes keep two digits")
        << QByteArray("28 0A 01 00 0F 00 00 09") << QByteArray("28 0A 01 00 0F 00 00 09");
}

void TestSnFormat::snText()
{
    QFETCH(QByteArray, sn);
    QFETCH(QByteArray, text);
    const std::string s = kv::snText(bytes(sn));
    QCOMPARE(q(s), text);
    QCOMPARE(s.size(), std::size_t(23));
}

void TestSnFormat::splitBlanks_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("fields");

    QTest::newRow("eight groups") << QByteArray("28 FF 4A 1B 02 00 00 7C")
                                  << QStringList{"28", "FF", "4A", "1B", "02", "00", "00", "7C"};
    QTest::newRow("two blanks give an empty field") << QByteArray("28  FF") << QStringList{"28", "", "FF"};
    QTest::newRow("leading blank") << QByteArray(" 28") << QStringList{"", "28"};
    QTest::newRow("trailing blank") << QByteArray("28 ") << QStringList{"28", ""};
    QTest::newRow("no blank") << QByteArray("28FF") << QStringList{"28FF"};
    QTest::newRow("tab is not a separator") << QByteArray("28\tFF") << QStringList{"28\tFF"};
    QTest::newRow("empty") << QByteArray("") << QStringList{};
}

void TestSnFormat::splitBlanks()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, fields);
    QCOMPARE(list(kv::splitBlanks(sv(line))), fields);
}

void TestSnFormat::snBytes_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QByteArray>("sn");

    QTest::newRow("saved form") << QByteArray("28 FF 4A 1B 02 00 00 7C") << true
                                << QByteArray("28 FF 4A 1B 02 00 00 7C");
    QTest::newRow("lower case, one digit")
        << QByteArray("28 ff 4a 1b 2 0 0 7c") << true << QByteArray("28 FF 4A 1B 02 00 00 7C");
    QTest::newRow("ninth group ignored")
        << QByteArray("28 00 01 12 34 00 00 9A 55") << true << QByteArray("28 00 01 12 34 00 00 9A");
    QTest::newRow("seven groups") << QByteArray("28 00 01 12 34 00 00") << false << QByteArray();
    QTest::newRow("empty group") << QByteArray("28  01 12 34 00 00 9A") << false << QByteArray();
    QTest::newRow("not hexadecimal") << QByteArray("28 00 01 12 34 00 00 G1") << false << QByteArray();
    QTest::newRow("three digits") << QByteArray("28 00 01 12 34 00 00 100") << false << QByteArray();
    QTest::newRow("empty") << QByteArray("") << false << QByteArray();
}

void TestSnFormat::snBytes()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, readable);
    QFETCH(QByteArray, sn);

    const auto read = kv::snBytes(sv(entry));
    QCOMPARE(read.has_value(), readable);
    if (readable)
        QCOMPARE(hex(kv::Bytes(read->begin(), read->end())), sn);
}

void TestSnFormat::judgeSnLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("judgement"); // 1 valid, 0 invalid, -1 cannot be judged

    QTest::newRow("fields 1 and 2 both 00") << QByteArray("28 00 00 12 34 00 00 9A") << 0;
    QTest::newRow("field 2 is 01") << QByteArray("28 00 01 12 34 00 00 9A") << 1;
    QTest::newRow("field 1 is 01") << QByteArray("28 01 00 12 34 00 00 9A") << 1;
    QTest::newRow("family byte 10") << QByteArray("10 AB CD 12 34 00 00 9A") << 0;
    QTest::newRow("field 5 not 00") << QByteArray("28 AB CD 12 34 56 00 9A") << 0;
    QTest::newRow("field 6 not 00") << QByteArray("28 AB CD 12 34 00 56 9A") << 0;
    QTest::newRow("typical") << QByteArray("28 FF 4A 1B 02 00 00 7C") << 1;
    QTest::newRow("lower case in 1 and 2 is fine") << QByteArray("28 ab cd 12 34 00 00 9a") << 1;
    QTest::newRow("one-digit 0 is not 00") << QByteArray("28 AB CD 12 34 0 00 9A") << 0;
    QTest::newRow("one-digit zeros in 1 and 2 are not 00") << QByteArray("28 0 0 12 34 00 00 9A") << 1;
    QTest::newRow("field 7 not examined") << QByteArray("28 FF 4A 1B 02 00 00 ZZ") << 1;
    QTest::newRow("seven groups are judged") << QByteArray("28 FF 4A 1B 02 00 00") << 1;
    QTest::newRow("two blanks shift the fields") << QByteArray("28 FF 4A 1B  02 00 00 7C") << 0;
    QTest::newRow("six groups") << QByteArray("28 FF 4A 1B 02 00") << -1;
    QTest::newRow("empty line") << QByteArray("") << -1;
}

void TestSnFormat::judgeSnLine()
{
    QFETCH(QByteArray, line);
    QFETCH(int, judgement);
    const auto judged = kv::judgeSnLine(sv(line));
    QCOMPARE(judged ? int(*judged) : -1, judgement);
}

void TestSnFormat::snFileText_data()
{
    QTest::addColumn<qlonglong>("count");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("two entries") << 2LL << QStringList{"28 FF 4A 1B 02 00 00 7C", "28 00 01 12 34 00 00 9A"}
                                 << QByteArray("2\r\n\"28 FF 4A 1B 02 00 00 7C\"\r\n"
                                               "\"28 00 01 12 34 00 00 9A\"\r\n");
    QTest::newRow("never filled entry") << 1LL << QStringList{""} << QByteArray("1\r\n\"\"\r\n");
    QTest::newRow("count only") << 0LL << QStringList{} << QByteArray("0\r\n");
    QTest::newRow("negative count") << -3LL << QStringList{} << QByteArray("-3\r\n");
    QTest::newRow("count differs from entries") << 5LL << QStringList{"A"} << QByteArray("5\r\n\"A\"\r\n");
}

void TestSnFormat::snFileText()
{
    QFETCH(qlonglong, count);
    QFETCH(QStringList, entries);
    QFETCH(QByteArray, text);

    std::vector<std::string> e;
    for (const QString& s : entries)
        e.push_back(s.toStdString());
    QCOMPARE(q(kv::snFileText(count, e)), text);
}

void TestSnFormat::fieldReader_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("fields");

    QTest::newRow("saved file") << QByteArray(
                                       "2\r\n\"28 FF 4A 1B 02 00 00 7C\"\r\n\"28 00 01 12 34 00 00 9A\"\r\n")
                                << QStringList{"2", "28 FF 4A 1B 02 00 00 7C", "28 00 01 12 34 00 00 9A"};
    QTest::newRow("unquoted line keeps its blanks")
        << QByteArray("1\r\n28 FF 4A 1B 02 00 00 7C\r\n") << QStringList{"1", "28 FF 4A 1B 02 00 00 7C"};
    QTest::newRow("commas separate") << QByteArray("a,b\r\nc") << QStringList{"a", "b", "c"};
    QTest::newRow("comma at line end") << QByteArray("a,\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("empty line is an empty field")
        << QByteArray("a\r\n\r\nb\r\n") << QStringList{"a", "", "b"};
    QTest::newRow("blanks around unquoted") << QByteArray("  a  ,\t b \r\n") << QStringList{"a", "b"};
    QTest::newRow("comma inside quotes") << QByteArray("\"x,y\",z\r\n") << QStringList{"x,y", "z"};
    QTest::newRow("blanks inside quotes kept") << QByteArray("  \" a \"\r\n") << QStringList{" a "};
    QTest::newRow("text after closing quote skipped")
        << QByteArray("\"q\" tail,next\r\n") << QStringList{"q", "next"};
    QTest::newRow("empty quotes") << QByteArray("\"\"\r\n") << QStringList{""};
    QTest::newRow("quote runs over a line end")
        << QByteArray("\"a\r\nb\"\r\nc") << QStringList{"a\r\nb", "c"};
    QTest::newRow("quote never closed") << QByteArray("\"abc\r\n") << QStringList{"abc\r\n"};
    QTest::newRow("quote inside unquoted field") << QByteArray("ab\"c\r\n") << QStringList{"ab\"c"};
    QTest::newRow("LF line ends") << QByteArray("a\nb\n") << QStringList{"a", "b"};
    QTest::newRow("CR line ends") << QByteArray("a\rb\r") << QStringList{"a", "b"};
    QTest::newRow("LF CR is two line ends") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("no line end at the end") << QByteArray("a") << QStringList{"a"};
    QTest::newRow("blanks at the end") << QByteArray("a\r\n  ") << QStringList{"a", ""};
    QTest::newRow("empty file") << QByteArray("") << QStringList{};
    QTest::newRow("one line end") << QByteArray("\r\n") << QStringList{""};
}

void TestSnFormat::fieldReader()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, fields);
    QCOMPARE(readAll(content), fields);
}

void TestSnFormat::nextCount_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("count"); // INT_MIN: nothing

    QTest::newRow("20") << QByteArray("20\r\n") << 20;
    QTest::newRow("0") << QByteArray("0\r\n") << 0;
    QTest::newRow("negative") << QByteArray("-3\r\n") << -3;
    QTest::newRow("blanks around") << QByteArray("  7 ,x") << 7;
    QTest::newRow("2.5 to even") << QByteArray("2.5\r\n") << 2;
    QTest::newRow("3.5 to even") << QByteArray("3.5\r\n") << 4;
    QTest::newRow("not a number gives 0") << QByteArray("abc\r\n\"28 FF\"") << 0;
    QTest::newRow("empty first line gives 0") << QByteArray("\r\n5\r\n") << 0;
    QTest::newRow("32767") << QByteArray("32767") << 32767;
    QTest::newRow("-32768") << QByteArray("-32768") << -32768;
    QTest::newRow("32768 does not fit") << QByteArray("32768") << INT_MIN;
    QTest::newRow("40000 does not fit") << QByteArray("40000\r\n") << INT_MIN;
    QTest::newRow("empty file") << QByteArray("") << INT_MIN;
}

void TestSnFormat::nextCount()
{
    QFETCH(QByteArray, content);
    QFETCH(int, count);
    kv::SnFieldReader reader(content.toStdString());
    const auto read = reader.nextCount();
    QCOMPARE(read ? int(*read) : INT_MIN, count);
}

// The count is one field like any other: reading goes on after it.
void TestSnFormat::countThenFields()
{
    kv::SnFieldReader reader("2\r\n\"28 FF 4A 1B 02 00 00 7C\"\r\n28 00 01 12 34 00 00 9A\r\n");
    QCOMPARE(reader.nextCount(), std::optional<std::int16_t>(2));
    QCOMPARE(reader.next(), std::optional<std::string>("28 FF 4A 1B 02 00 00 7C"));
    QCOMPARE(reader.next(), std::optional<std::string>("28 00 01 12 34 00 00 9A"));
    QVERIFY(!reader.next());
    QVERIFY(!reader.nextCount());
}

// What the save writes, the import reads back unchanged, valid and invalid lines alike.
void TestSnFormat::savedFileReadsBack()
{
    const std::vector<kv::Bytes> sns{bytes("28 FF 4A 1B 02 00 00 7C"), bytes("28 00 00 12 34 00 00 9A"),
                                     bytes("28 0A 01 00 0F 00 00 09")};
    const std::vector<bool> valid{true, false, true};
    std::vector<std::string> entries;
    for (const auto& sn : sns)
        entries.push_back(kv::snText(sn));

    const std::string file = kv::snFileText(3, entries);
    kv::SnFieldReader reader(file);
    QCOMPARE(reader.nextCount(), std::optional<std::int16_t>(3));
    for (std::size_t i = 0; i < sns.size(); ++i) {
        const auto line = reader.next();
        QVERIFY(line);
        QCOMPARE(q(*line), q(entries[i]));
        QCOMPARE(kv::judgeSnLine(*line), std::optional<bool>(valid[i]));
        const auto back = kv::snBytes(*line);
        QVERIFY(back);
        QCOMPARE(hex(kv::Bytes(back->begin(), back->end())), hex(sns[i]));
    }
    QVERIFY(!reader.next());

    const kv::SnFile parsed = kv::parseSnFile(file);
    QCOMPARE(QString::fromStdString(parsed.error), QString());
    QCOMPARE(list(parsed.entries), list(entries));
}

void TestSnFormat::parseSnFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("maxCount");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("fails");

    const QByteArray a = "28 FF 4A 1B 02 00 00 7C";
    const QByteArray b = "28 00 01 12 34 00 00 9A";
    const QByteArray invalid = "28 00 00 12 34 00 00 9A";

    QTest::newRow("two quoted") << "2\r\n\"" + a + "\"\r\n\"" + b + "\"\r\n"
                                << 255 << QStringList{a, b} << false;
    QTest::newRow("unquoted lines") << "2\r\n" + a + "\r\n" + b + "\r\n" << 255 << QStringList{a, b} << false;
    QTest::newRow("invalid line is still an entry") << "1\r\n\"" + invalid + "\"\r\n"
                                                    << 255 << QStringList{invalid} << false;
    QTest::newRow("lines after the counted ones ignored") << "1\r\n\"" + a + "\"\r\ngarbage\r\n"
                                                          << 255 << QStringList{a} << false;
    QTest::newRow("count 0") << QByteArray("0\r\n") << 255 << QStringList{} << false;
    QTest::newRow("count not a number reads as 0") << "abc\r\n\"" + a + "\"\r\n"
                                                   << 255 << QStringList{} << false;
    QTest::newRow("count at maxCount") << "1\r\n\"" + a + "\"\r\n" << 1 << QStringList{a} << false;
    QTest::newRow("count above maxCount") << "2\r\n\"" + a + "\"\r\n\"" + b + "\"\r\n"
                                          << 1 << QStringList{} << true;
    QTest::newRow("negative count") << QByteArray("-1\r\n") << 255 << QStringList{} << true;
    QTest::newRow("count beyond 16 bits") << QByteArray("40000\r\n") << 255 << QStringList{} << true;
    QTest::newRow("empty file") << QByteArray("") << 255 << QStringList{} << true;
    QTest::newRow("fewer lines than counted") << "3\r\n\"" + a + "\"\r\n\"" + b + "\"\r\n"
                                              << 255 << QStringList{} << true;
    QTest::newRow("never filled entry") << "2\r\n\"" + a + "\"\r\n\"\"\r\n" << 255 << QStringList{} << true;
    QTest::newRow("empty line") << "2\r\n\"" + a + "\"\r\n\r\n\"" + b + "\"\r\n"
                                << 255 << QStringList{} << true;
    QTest::newRow("six groups cannot be judged")
        << QByteArray("1\r\n\"28 FF 4A 1B 02 00\"\r\n") << 255 << QStringList{} << true;
    QTest::newRow("seven groups are not eight bytes")
        << QByteArray("1\r\n\"28 FF 4A 1B 02 00 00\"\r\n") << 255 << QStringList{} << true;
    QTest::newRow("last group not hexadecimal")
        << QByteArray("1\r\n\"28 FF 4A 1B 02 00 00 ZZ\"\r\n") << 255 << QStringList{} << true;
}

void TestSnFormat::parseSnFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, maxCount);
    QFETCH(QStringList, entries);
    QFETCH(bool, fails);

    const kv::SnFile file = kv::parseSnFile(content.toStdString(), maxCount);
    QCOMPARE(QString::fromStdString(file.error), fails ? kFormatError : QString());
    QCOMPARE(list(file.entries), entries);
}

QTEST_APPLESS_MAIN(TestSnFormat)
#include "test_snformat.moc"
