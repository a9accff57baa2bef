// The sensor names table: the CSV file as spreadsheets and people write it,
// what is refused (with the line it is on), and the file written back.
#include "common/Utf8.h"
#include "sensors/SensorNames.h"

#include <QTest>

namespace
{

std::string_view sv(const QByteArray& a)
{
    return {a.constData(), std::size_t(a.size())};
}

// "1,2,name;3,4,other" as the entries read.
QString listed(const kv::SensorNames& names)
{
    QStringList out;
    for (const auto& e : names.entries())
        out << QStringLiteral("%1,%2,%3").arg(e.channel).arg(e.position).arg(QString::fromStdString(e.name)) +
                   (e.group.empty() ? QString()
                                    : QStringLiteral("[%1]").arg(QString::fromStdString(e.group)));
    return out.join(u';');
}

} // namespace

class TestSensorNames : public QObject
{
    Q_OBJECT

  private slots:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void tooLargeIsRefusedWhole();
    void lookupAndSet();
    void writtenFileReadsBack();
    void gbkAsExcelWritesIt();
    void plannedSerialNumbers();
    void placesAnImportChanges();
    void utf8_data();
    void utf8();
};

void TestSensorNames::reads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("entries");

    QTest::newRow("header, CR LF") << QByteArray(
                                          "channel,position,name\r\n3,12,3号仓 2号缆 5米\r\n1,1,入口\r\n")
                                   << QStringLiteral("1,1,入口;3,12,3号仓 2号缆 5米");
    QTest::newRow("byte-order mark before the header") << QByteArray("\xEF\xBB\xBF"
                                                                     "Channel,Position,Name\n2,5,东墙\n")
                                                       << QStringLiteral("2,5,东墙");
    QTest::newRow("Chinese header") << QByteArray("通道,位置,名称\n2,5,东墙\n") << QStringLiteral("2,5,东墙");
    QTest::newRow("no header, no final line end")
        << QByteArray("10,160,末端") << QStringLiteral("10,160,末端");
    QTest::newRow("quoted comma and doubled quote")
        << QByteArray("3,12,\"3号仓, \"\"A\"\" 缆\"\n") << QStringLiteral("3,12,3号仓, \"A\" 缆");
    QTest::newRow("blanks around fields and before a quote")
        << QByteArray(" 4 , 7 ,  \"北 侧\"  \n4,8,  南侧 \n") << QStringLiteral("4,7,北 侧;4,8,南侧");
    QTest::newRow("blank rows and spreadsheet empty rows skipped")
        << QByteArray("channel,position,name\n\n1,2,a\n,,\n  \n,,,,\n1,3,b\n")
        << QStringLiteral("1,2,a;1,3,b");
    QTest::newRow("empty trailing columns") << QByteArray("1,2,a,,\n") << QStringLiteral("1,2,a");
    QTest::newRow("a row without a name names nothing")
        << QByteArray("1,2,\n1,3,\"\"\n1,4,x\n") << QStringLiteral("1,4,x");
    QTest::newRow("LF and lone CR line ends")
        << QByteArray("1,1,a\r1,2,b\n1,3,c\r\n") << QStringLiteral("1,1,a;1,2,b;1,3,c");
    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("header only") << QByteArray("\xEF\xBB\xBF"
                                               "channel,position,name\r\n")
                                 << QString();
    QTest::newRow("group column, a group without a name, a short row")
        << QByteArray("channel,position,name,group\r\n1,1,a,上层\r\n1,2,,上层\r\n1,3,c\r\n1,4,d,\r\n")
        << QStringLiteral("1,1,a[上层];1,2,[上层];1,3,c;1,4,d");
    QTest::newRow("columns in the header's order, Chinese")
        << QByteArray("分组,通道,位置,名称\n\"2号缆, 下\",2,5,东墙\n")
        << QStringLiteral("2,5,东墙[2号缆, 下]");
    QTest::newRow("quote inside an unquoted name is kept")
        << QByteArray("1,1,5\"管\n") << QStringLiteral("1,1,5\"管");
}

void TestSensorNames::reads()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, entries);
    const kv::SensorNamesRead r = kv::readSensorNames(sv(text));
    QCOMPARE(QString::fromStdString(r.error), QString());
    QCOMPARE(listed(r.names), entries);
}

void TestSensorNames::refuses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("error");

    QTest::newRow("channel 0") << QByteArray("1,1,a\n0,1,b\n") << 2
                               << QStringLiteral("第2行：通道“0”不是1到10的整数");
    QTest::newRow("channel 11") << QByteArray("11,1,b\n") << 1
                                << QStringLiteral("第1行：通道“11”不是1到10的整数");
    QTest::newRow("position 161") << QByteArray("1,161,b\n") << 1
                                  << QStringLiteral("第1行：位置“161”不是1到160的整数");
    QTest::newRow("position with a fraction")
        << QByteArray("1,1.5,b\n") << 1 << QStringLiteral("第1行：位置“1.5”不是1到160的整数");
    QTest::newRow("position negative")
        << QByteArray("1,-3,b\n") << 1 << QStringLiteral("第1行：位置“-3”不是1到160的整数");
    QTest::newRow("huge number") << QByteArray("4294967297,1,b\n") << 1
                                 << QStringLiteral("第1行：通道“4294967297”不是1到10的整数");
    QTest::newRow("header not on the first row") << QByteArray("1,1,a\nchannel,position,name\n") << 2
                                                 << QStringLiteral("第2行：通道“channel”不是1到10的整数");
    QTest::newRow("a place named twice") << QByteArray("channel,position,name\n3,12,a\n3,13,b\n3,12,c\n") << 4
                                         << QStringLiteral("第4行：通道3位置12在第2行已出现");
    QTest::newRow("a fourth column (it would be lost when saved)")
        << QByteArray("1,1,a,备注\n") << 1 << QStringLiteral("第1行：应为“通道,位置,名称”三列");
    QTest::newRow("unknown column in the header")
        << QByteArray("channel,position,name,备注\n1,1,a,x\n") << 1
        << QStringLiteral("第1行：表头的“备注”不是通道、位置、名称、分组或序列号");
    QTest::newRow("a column named twice") << QByteArray("channel,position,name,group,分组\n") << 1
                                          << QStringLiteral("第1行：表头的“分组”出现了两次");
    QTest::newRow("a header without names") << QByteArray("channel,position,group\n1,1,a\n") << 1
                                            << QStringLiteral("第1行：表头应有通道、位置和名称三列");
    QTest::newRow("more columns than the header") << QByteArray("channel,position,name,group\n1,1,a,b,c\n")
                                                  << 2 << QStringLiteral("第2行：应为表头的4列");
    QTest::newRow("line break inside a group") << QByteArray("channel,position,name,group\n1,1,a,\"b\nc\"\n")
                                               << 2 << QStringLiteral("第2行：分组含有控制字符（如换行）");
    QTest::newRow("two columns") << QByteArray("1,1\n") << 1
                                 << QStringLiteral("第1行：应为“通道,位置,名称”三列");
    QTest::newRow("unclosed quote") << QByteArray("1,1,a\n1,2,\"b\n1,3,c\n") << 2
                                    << QStringLiteral("第2行：引号没有结束");
    QTest::newRow("text after a closing quote")
        << QByteArray("1,1,\"a\"b\n") << 1 << QStringLiteral("第1行：引号后有多余的字符");
    QTest::newRow("line break inside a quoted name")
        << QByteArray("1,1,a\n1,2,\"b\nc\"\n") << 2 << QStringLiteral("第2行：名称含有控制字符（如换行）");
    QTest::newRow("tab inside a name")
        << QByteArray("1,1,a\tb\n") << 1 << QStringLiteral("第1行：名称含有控制字符（如换行）");
    // Neither UTF-8 nor GBK: 0xFF never starts a GBK character.
    QTest::newRow("neither UTF-8 nor GBK")
        << QByteArray("channel,position,name\r\n1,1,a\r\n3,12,3\xFF\xFF\r\n") << 3
        << QStringLiteral("第3行：既不是UTF-8也不是GBK文本，请另存为UTF-8");
    QTest::newRow("a serial number that is none")
        << QByteArray("channel,position,serial,name\n1,1,28 FF 4A,a\n") << 2
        << QStringLiteral("第2行：序列号“28 FF 4A”不是8个十六进制字节");
    QTest::newRow("name longer than 255 bytes")
        << (QByteArray("1,1,") + QByteArray(86, 'x') + QString(57, QChar(0x4ED3)).toUtf8() + "\n") << 1
        << QStringLiteral("第1行：名称长于255字节");
}

void TestSensorNames::refuses()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, error);
    const kv::SensorNamesRead r = kv::readSensorNames(sv(text));
    QCOMPARE(QString::fromStdString(r.error), error);
    QCOMPARE(r.errorLine, line);
    // A file with one bad row gives no names at all, not the rows before it.
    QVERIFY(r.names.empty());
}

void TestSensorNames::tooLargeIsRefusedWhole()
{
    // Valid rows all the way: only the size is wrong.
    std::string text;
    while (text.size() <= kv::SensorNames::kMaxFileBytes)
        text += "\n";
    text = "1,1,a\n" + text;
    const kv::SensorNamesRead r = kv::readSensorNames(text);
    QCOMPARE(QString::fromStdString(r.error), QStringLiteral("名称文件太大（超过1 MiB）"));
    QVERIFY(r.names.empty());

    // The largest table there can be fits: every place with the longest
    // name, all quotes, each doubled in the file.
    kv::SensorNames all;
    const std::string longest(kv::SensorNames::kMaxNameBytes - 1, '"');
    for (int ch = 1; ch <= kv::SensorNames::kMaxChannel; ++ch)
        for (int pos = 1; pos <= kv::SensorNames::kMaxPosition; ++pos)
            QVERIFY(all.set(ch, pos, longest + char('0' + ch % 10)));
    const std::string csv = all.toCsv();
    QVERIFY(csv.size() <= kv::SensorNames::kMaxFileBytes);
    const kv::SensorNamesRead back = kv::readSensorNames(csv);
    QCOMPARE(QString::fromStdString(back.error), QString());
    QVERIFY(back.names == all);
    QCOMPARE(back.names.size(), std::size_t(1600));
}

void TestSensorNames::lookupAndSet()
{
    kv::SensorNames n;
    QVERIFY(n.empty());
    QVERIFY(n.set(3, 12, "  3号仓 2号缆 5米 "));
    QCOMPARE(QString::fromStdString(n.name(3, 12)), QStringLiteral("3号仓 2号缆 5米"));
    QVERIFY(n.set(10, 160, "末"));
    QVERIFY(n.set(1, 1, "首"));
    QCOMPARE(n.size(), std::size_t(3));
    // Neighbours and places outside the table have no name.
    for (auto [ch, pos] : {std::pair{3, 11}, {3, 13}, {4, 12}, {0, 12}, {11, 1}, {1, 0}, {1, 161}, {-1, -1}})
        QVERIFY2(n.name(ch, pos).empty(), qPrintable(QStringLiteral("%1:%2").arg(ch).arg(pos)));

    // Refused: the place or the name; the old name stays.
    QVERIFY(!n.set(0, 1, "x"));
    QVERIFY(!n.set(1, 161, "x"));
    QVERIFY(!n.set(3, 12, "a\nb"));
    QVERIFY(!n.set(3, 12, "\xBA\xC5"));
    QVERIFY(!n.set(3, 12, std::string(256, 'x')));
    QVERIFY(n.set(3, 12, std::string(255, 'x') + "  ")); // the blanks do not count
    QCOMPARE(n.name(3, 12).size(), std::size_t(255));
    QCOMPARE(n.size(), std::size_t(3));

    // An empty name (also blanks only) removes the entry.
    QVERIFY(n.set(3, 12, "   "));
    QVERIFY(n.set(3, 12, ""));
    QCOMPARE(n.size(), std::size_t(2));
    QCOMPARE(listed(n), QStringLiteral("1,1,首;10,160,末"));
    n.clear();
    QVERIFY(n.empty());
    QVERIFY(n.name(1, 1).empty());
}

void TestSensorNames::writtenFileReadsBack()
{
    kv::SensorNames n;
    QVERIFY(n.set(2, 7, "东侧"));
    QVERIFY(n.set(1, 40, "3号仓, \"A\"缆"));
    QVERIFY(n.set(1, 3, "=1+2"));
    const std::string csv = n.toCsv();
    QCOMPARE(QByteArray::fromStdString(csv), QByteArray("\xEF\xBB\xBF"
                                                        "channel,position,name\r\n"
                                                        "1,3,=1+2\r\n"
                                                        "1,40,\"3号仓, \"\"A\"\"缆\"\r\n"
                                                        "2,7,东侧\r\n"));
    const kv::SensorNamesRead back = kv::readSensorNames(csv);
    QCOMPARE(QString::fromStdString(back.error), QString());
    QVERIFY(back.names == n);
    QCOMPARE(QByteArray::fromStdString(back.names.toCsv()), QByteArray::fromStdString(csv));

    // With groups the file gets the column; a group alone keeps its place.
    QVERIFY(n.setGroup(2, 7, "上层, 东"));
    QVERIFY(n.setGroup(3, 1, "下层"));
    QVERIFY(!n.setGroup(3, 2, "a\nb"));
    QCOMPARE(QString::fromStdString(n.group(2, 7)), QStringLiteral("上层, 东"));
    const std::string grouped = n.toCsv();
    QCOMPARE(QByteArray::fromStdString(grouped), QByteArray("\xEF\xBB\xBF"
                                                            "channel,position,name,group\r\n"
                                                            "1,3,=1+2,\r\n"
                                                            "1,40,\"3号仓, \"\"A\"\"缆\",\r\n"
                                                            "2,7,东侧,\"上层, 东\"\r\n"
                                                            "3,1,,下层\r\n"));
    const kv::SensorNamesRead again = kv::readSensorNames(grouped);
    QCOMPARE(QString::fromStdString(again.error), QString());
    QVERIFY(again.names == n);
    QVERIFY(!(again.names == back.names));
}

// What Excel saves on a Chinese Windows: GBK, no byte-order mark. It opens as
// it is and is written back as GBK.
void TestSensorNames::gbkAsExcelWritesIt()
{
    // "通道,位置,名称" / "3,12,3号仓" in GBK.
    const QByteArray gbk("\xCD\xA8\xB5\xC0,\xCE\xBB\xD6\xC3,\xC3\xFB\xB3\xC6\r\n3,12,3\xBA\xC5\xB2\xD6\r\n");
    const kv::SensorNamesRead r = kv::readSensorNames(sv(gbk));
    QCOMPARE(QString::fromStdString(r.error), QString());
    QCOMPARE(QString::fromStdString(r.names.name(3, 12)), QStringLiteral("3号仓"));
    QCOMPARE(r.names.encoding(), kv::SensorNames::Encoding::Gbk);
    std::string error;
    const auto back = r.names.fileBytes(error);
    QVERIFY(back);
    QCOMPARE(QByteArray::fromStdString(*back),
             QByteArray("channel,position,name\r\n3,12,3\xBA\xC5\xB2\xD6\r\n"));
    // A name GBK cannot hold is not saved garbled: refused, and said which.
    kv::SensorNames n = r.names;
    QVERIFY(n.set(3, 13, "冷库🌡"));
    QVERIFY(!n.fileBytes(error));
    QVERIFY2(QString::fromStdString(error).contains(QStringLiteral("冷库")), error.c_str());
    // A UTF-8 file stays UTF-8, byte-order mark and all.
    const kv::SensorNamesRead u = kv::readSensorNames("1,1,东侧\n");
    QCOMPARE(u.names.encoding(), kv::SensorNames::Encoding::Utf8);
    QCOMPARE(QByteArray::fromStdString(*u.names.fileBytes(error)),
             QByteArray("\xEF\xBB\xBF"
                        "channel,position,name\r\n1,1,东侧\r\n"));
}

// The plan: a serial-number column beside the names, in any place of the header.
void TestSensorNames::plannedSerialNumbers()
{
    const QByteArray text("通道,位置,序列号,名称\r\n1,1,28 FF 4A 1B 02 00 00 7C,入口\r\n1,2,,\r\n"
                          "1,3,28 0A 00 00 00 00 00 41,\r\n2,1,,东侧\r\n");
    const kv::SensorNamesRead r = kv::readSensorNames(sv(text));
    QCOMPARE(QString::fromStdString(r.error), QString());
    QVERIFY(r.names.hasSerials());
    QCOMPARE(r.names.serial(1, 1),
             std::optional(kv::SerialNumber{0x28, 0xFF, 0x4A, 0x1B, 0x02, 0x00, 0x00, 0x7C}));
    QVERIFY(!r.names.serial(1, 2));
    QVERIFY(r.names.serial(1, 3));
    QCOMPARE(r.names.size(), std::size_t(2)); // named places
    QCOMPARE(r.names.serials(1, 4).size(), std::size_t(4));
    const std::string csv = r.names.toCsv();
    QCOMPARE(QByteArray::fromStdString(csv), QByteArray("\xEF\xBB\xBF"
                                                        "channel,position,serial,name\r\n"
                                                        "1,1,28 FF 4A 1B 02 00 00 7C,入口\r\n"
                                                        "1,3,28 0A 00 00 00 00 00 41,\r\n"
                                                        "2,1,,东侧\r\n"));
    QVERIFY(kv::readSensorNames(csv).names == r.names);
    // Serial numbers and groups together, each its own column.
    kv::SensorNames both = r.names;
    QVERIFY(both.setGroup(2, 1, "上层"));
    const kv::SensorNamesRead again = kv::readSensorNames(both.toCsv());
    QCOMPARE(QString::fromStdString(again.error), QString());
    QVERIFY(again.names == both);
    // A file without the column stays as it was.
    QVERIFY(!kv::readSensorNames("1,1,a\n").names.hasSerials());
}

// What taking another table would change or drop: a name, group or serial
// number that differs or is gone; places only the other fills are not counted.
void TestSensorNames::placesAnImportChanges()
{
    kv::SensorNames now, file;
    QCOMPARE(now.placesChangedBy(file), std::size_t(0));
    QVERIFY(file.set(1, 1, "入口"));
    QCOMPARE(now.placesChangedBy(file), std::size_t(0)); // an empty table loses nothing

    QVERIFY(now.set(1, 1, "入口"));
    QCOMPARE(now.placesChangedBy(file), std::size_t(0)); // the same
    QVERIFY(now.set(1, 2, "东墙"));                      // dropped by the file
    QVERIFY(now.setGroup(1, 1, "上层"));                 // group differs
    QCOMPARE(now.placesChangedBy(file), std::size_t(2));
    QVERIFY(now.setSerial(2, 5, kv::SerialNumber{0x28, 0xFF, 0x4A, 0x1B, 0x02, 0, 0, 0x7C}));
    QCOMPARE(now.placesChangedBy(file), std::size_t(3)); // a planned number only
    QVERIFY(file.setSerial(2, 5, kv::SerialNumber{0x28, 0xFF, 0x4A, 0x1B, 0x02, 0, 0, 0x7C}));
    QVERIFY(file.set(3, 3, "新"));
    QCOMPARE(now.placesChangedBy(file), std::size_t(2));
}

void TestSensorNames::utf8_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ASCII") << QByteArray("abc") << true;
    QTest::newRow("CJK") << QByteArray("仓") << true;
    QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x8C\xA1") << true;
    QTest::newRow("highest code point") << QByteArray("\xF4\x8F\xBF\xBF") << true;
    QTest::newRow("overlong two bytes") << QByteArray("\xC0\x80") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\x80") << false;
    QTest::newRow("overlong four bytes") << QByteArray("\xF0\x80\x80\x80") << false;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    QTest::newRow("cut short") << QByteArray("a\xE4\xBB") << false;
    QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    QTest::newRow("bad continuation") << QByteArray("\xE4\x41\x93") << false;
}

void TestSensorNames::utf8()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QCOMPARE(kv::isUtf8(sv(text)), valid);
}

QTEST_APPLESS_MAIN(TestSensorNames)
#include "test_sensor_names.moc"
