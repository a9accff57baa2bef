// Editing the plan many rows at once: names from a pattern, two sensors
// swapped, a block pasted from a spreadsheet, and what each refuses.
#include "sensors/PlanEdit.h"
#include "sensors/SnFormat.h"

#include <QTest>

namespace
{

const kv::PlanShape kShape{2, 4}; // two channels of four positions: rows 0..7

kv::SerialNumber sn(std::uint8_t last)
{
    return {0x28, 0xFF, 0x4A, 0x1B, 0x02, 0x00, 0x00, last};
}

// "c,p,serial-last-byte,name,group;…" for every place that holds something.
QString listed(const kv::SensorNames& names)
{
    QStringList out;
    for (const auto& e : names.entries())
        out << QStringLiteral("%1,%2,%3,%4,%5")
                   .arg(e.channel)
                   .arg(e.position)
                   .arg(e.serial ? QString::number((*e.serial)[7], 16).toUpper() : QString())
                   .arg(QString::fromStdString(e.name), QString::fromStdString(e.group));
    return out.join(u';');
}

kv::SensorNames sample()
{
    kv::SensorNames n;
    (void)n.set(1, 1, "旧1");
    (void)n.setSerial(1, 1, sn(0x11));
    (void)n.setSerial(1, 2, sn(0x12));
    (void)n.set(1, 2, "旧2");
    (void)n.setGroup(1, 2, "上层");
    return n;
}

} // namespace

class TestPlanEdit : public QObject
{
    Q_OBJECT

  private slots:
    void pattern_data();
    void pattern();
    void fillKeepsSerialsAndCountsReplaced();
    void swap_data();
    void swap();
    void clipboardRows_data();
    void clipboardRows();
    void paste_data();
    void paste();
    void serialCells_data();
    void serialCells();
};

using Places = std::vector<kv::PlanPlace>;
Q_DECLARE_METATYPE(Places)

void TestPlanEdit::pattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<Places>("places");
    QTest::addColumn<QStringList>("names"); // empty: refused
    QTest::addColumn<QString>("error");     // a part of the refusal

    const Places from41{{2, 41}, {2, 42}, {2, 43}};
    QTest::newRow("{n} counts from 1 whatever the position")
        << QStringLiteral("3号仓 2号缆 {n}米") << from41
        << QStringList{QStringLiteral("3号仓 2号缆 1米"), QStringLiteral("3号仓 2号缆 2米"),
                       QStringLiteral("3号仓 2号缆 3米")}
        << QString();
    QTest::newRow("start") << QStringLiteral("{n=10}米") << from41
                           << QStringList{QStringLiteral("10米"), QStringLiteral("11米"),
                                          QStringLiteral("12米")}
                           << QString();
    QTest::newRow("counting down") << QStringLiteral("{n=40,-1}米") << from41
                                   << QStringList{QStringLiteral("40米"), QStringLiteral("39米"),
                                                  QStringLiteral("38米")}
                                   << QString();
    QTest::newRow("half metres, shortest decimals")
        << QStringLiteral("{n=0.5,0.5}米") << from41
        << QStringList{QStringLiteral("0.5米"), QStringLiteral("1米"), QStringLiteral("1.5米")} << QString();
    QTest::newRow("below zero") << QStringLiteral("{n=1,-0.75}") << from41
                                << QStringList{QStringLiteral("1"), QStringLiteral("0.25"),
                                               QStringLiteral("-0.5")}
                                << QString();
    QTest::newRow("position and channel, braces")
        << QStringLiteral("{{c{c}}}-{p}") << Places{{2, 41}, {3, 7}}
        << QStringList{QStringLiteral("{c2}-41"), QStringLiteral("{c3}-7")} << QString();
    QTest::newRow("no placeholder: the same name")
        << QStringLiteral(" 东墙 ") << Places{{1, 1}, {1, 2}}
        << QStringList{QStringLiteral("东墙"), QStringLiteral("东墙")} << QString();
    QTest::newRow("empty") << QStringLiteral("  ") << from41 << QStringList()
                           << QStringLiteral("请输入名称模式");
    QTest::newRow("unknown") << QStringLiteral("{x}米") << from41 << QStringList()
                             << QStringLiteral("“{x}”无法识别");
    QTest::newRow("unclosed") << QStringLiteral("{n米") << from41 << QStringList()
                              << QStringLiteral("没有配对的“}”");
    QTest::newRow("lone close") << QStringLiteral("n}米") << from41 << QStringList()
                                << QStringLiteral("没有配对的“{”");
    QTest::newRow("bad start") << QStringLiteral("{n=a}") << from41 << QStringList()
                               << QStringLiteral("起始和步长应为数");
    QTest::newRow("four decimals") << QStringLiteral("{n=1,0.0001}") << from41 << QStringList()
                                   << QStringLiteral("最多三位小数");
    QTest::newRow("a name too long") << QString(200, u'长') + QStringLiteral("{n}") << from41 << QStringList()
                                     << QStringLiteral("通道2位置41的名称");
}

void TestPlanEdit::pattern()
{
    QFETCH(QString, pattern);
    QFETCH(Places, places);
    QFETCH(QStringList, names);
    QFETCH(QString, error);
    std::string why;
    const auto got = kv::expandNamePattern(pattern.toStdString(), places, why);
    QStringList texts;
    for (const auto& n : got)
        texts << QString::fromStdString(n);
    QCOMPARE(texts, names);
    if (error.isEmpty())
        QCOMPARE(QString::fromStdString(why), QString());
    else
        QVERIFY2(QString::fromStdString(why).contains(error), why.c_str());
}

void TestPlanEdit::fillKeepsSerialsAndCountsReplaced()
{
    const kv::SensorNames before = sample();
    const kv::PlanEdit e = kv::fillNames(before, {{1, 1}, {1, 2}, {1, 3}}, "{p}米");
    QVERIFY(e.ok());
    QCOMPARE(e.places, 3);
    QCOMPARE(e.replaced, 2); // 旧1 and 旧2; position 3 had no name
    QCOMPARE(listed(e.names), QStringLiteral("1,1,11,1米,;1,2,12,2米,上层;1,3,,3米,"));
    QCOMPARE(QString::fromStdString(e.what), QStringLiteral("已填充3个位置的名称（1米 … 3米）"));

    const kv::PlanEdit none = kv::fillNames(before, {}, "{n}");
    QVERIFY(!none.ok());
    QVERIFY(none.names == before);
    const kv::PlanEdit bad = kv::fillNames(before, {{1, 1}}, "{q}");
    QVERIFY(!bad.ok());
    QVERIFY(bad.names == before);
}

void TestPlanEdit::swap_data()
{
    QTest::addColumn<int>("posA");
    QTest::addColumn<int>("posB");
    QTest::addColumn<QString>("after"); // empty: refused
    QTest::addColumn<QString>("what");

    QTest::newRow("serial numbers change places, names stay")
        << 1 << 2 << QStringLiteral("1,1,12,旧1,;1,2,11,旧2,上层;1,4,,旧4,")
        << QStringLiteral("已交换通道1位置1与通道1位置2的序列号（名称留在原位置）");
    QTest::newRow("one side without a number: the number moves")
        << 2 << 3 << QStringLiteral("1,1,11,旧1,;1,2,,旧2,上层;1,3,12,,;1,4,,旧4,")
        << QStringLiteral("的序列号");
    QTest::newRow("no numbers: the names change places")
        << 3 << 4 << QStringLiteral("1,1,11,旧1,;1,2,12,旧2,上层;1,3,,旧4,")
        << QStringLiteral("的名称（两处都没有序列号）");
    QTest::newRow("nothing at either place") << 5 << 6 << QString() << QStringLiteral("都没有序列号和名称");
    QTest::newRow("the same place") << 2 << 2 << QString() << QStringLiteral("两个不同的位置");
}

void TestPlanEdit::swap()
{
    QFETCH(int, posA);
    QFETCH(int, posB);
    QFETCH(QString, after);
    QFETCH(QString, what);
    kv::SensorNames before = sample();
    (void)before.set(1, 4, "旧4");
    const kv::PlanEdit e = kv::swapPlaces(before, {1, posA}, {1, posB});
    if (after.isEmpty()) {
        QVERIFY(!e.ok());
        QVERIFY(e.names == before);
        QVERIFY2(QString::fromStdString(e.error).contains(what), e.error.c_str());
        return;
    }
    QVERIFY2(e.ok(), e.error.c_str());
    QCOMPARE(listed(e.names), after);
    QVERIFY2(QString::fromStdString(e.what).contains(what), e.what.c_str());
}

using Rows = QList<QStringList>;
Q_DECLARE_METATYPE(Rows)

void TestPlanEdit::clipboardRows_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Rows>("rows");

    QTest::newRow("Excel: CR LF after every row")
        << QByteArray("1\t2\r\n3\t4\r\n") << Rows{{"1", "2"}, {"3", "4"}};
    QTest::newRow("LibreOffice: LF, none at the end")
        << QByteArray("a\tb\nc\td") << Rows{{"a", "b"}, {"c", "d"}};
    QTest::newRow("empty cells kept") << QByteArray("\t\tx\r\n\t\t\r\n") << Rows{{"", "", "x"}, {"", "", ""}};
    QTest::newRow("quoted cell with a tab and doubled quotes")
        << QByteArray("\"a\tb\"\"c\"\"\"\td\n") << Rows{{"a\tb\"c\"", "d"}};
    QTest::newRow("quoted cell with a line break") << QByteArray("\"一\n二\"\tx\n") << Rows{{"一\n二", "x"}};
    QTest::newRow("a quote that does not end the cell is text")
        << QByteArray("\"A\"仓\tx\n") << Rows{{"\"A\"仓", "x"}};
    QTest::newRow("an unclosed quote is text") << QByteArray("\"abc\tx\n") << Rows{{"\"abc", "x"}};
    QTest::newRow("CR alone") << QByteArray("a\rb\r") << Rows{{"a"}, {"b"}};
    QTest::newRow("nothing") << QByteArray() << Rows{};
}

void TestPlanEdit::clipboardRows()
{
    QFETCH(QByteArray, text);
    QFETCH(Rows, rows);
    Rows got;
    for (const auto& r :
         kv::parseClipboardRows(std::string_view(text.constData(), std::size_t(text.size())))) {
        QStringList cells;
        for (const auto& c : r)
            cells << QString::fromStdString(c);
        got << cells;
    }
    QCOMPARE(got, rows);
}

void TestPlanEdit::paste_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("after"); // empty: refused, table unchanged
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("replaced");

    const int channel = int(kv::PlanColumn::Channel), position = int(kv::PlanColumn::Position),
              serial = int(kv::PlanColumn::Serial), name = int(kv::PlanColumn::Name),
              group = int(kv::PlanColumn::Group);
    QTest::newRow("names down from the current row, across the channel's end")
        << 3 << name << QByteArray("东\r\n西\r\n")
        << QStringLiteral("1,1,11,旧1,;1,2,12,旧2,上层;1,4,,东,;2,1,,西,") << QString() << 0;
    QTest::newRow("name and group; an empty cell clears")
        << 0 << name << QByteArray("新1\tA\n\t\n") << QStringLiteral("1,1,11,新1,A;1,2,12,,") << QString()
        << 3;
    QTest::newRow("serials without blanks, and an empty one")
        << 0 << serial << QByteArray("28FF4A1B0200007C\n\n") << QStringLiteral("1,1,7C,旧1,;1,2,,旧2,上层")
        << QString() << 2;
    QTest::newRow("from 通道: each row to its own place, headings skipped")
        << 5 << channel
        << QByteArray("通道\t位置\t序列号\t名称\r\n2\t3\t28 FF 4A 1B 02 00 00 33\t南\r\n1\t2\t\t北\r\n")
        << QStringLiteral("1,1,11,旧1,;1,2,,北,上层;2,3,33,南,") << QString() << 2;
    QTest::newRow("from 位置: positions of the current row's channel")
        << 6 << position << QByteArray("1\t\tX\n") << QStringLiteral("1,1,11,旧1,;1,2,12,旧2,上层;2,1,,X,")
        << QString() << 0;
    QTest::newRow("too many columns")
        << 0 << name << QByteArray("a\tb\tc\n") << QString()
        << QStringLiteral("粘贴的内容有3列，从“名称”列起只能放入2列（名称、分组），未粘贴") << 0;
    QTest::newRow("too many rows") << 6 << name << QByteArray("a\nb\nc\n") << QString()
                                   << QStringLiteral("粘贴的内容有3行，从当前行起表中只有2行，未粘贴") << 0;
    QTest::newRow("a channel the table does not have")
        << 0 << channel << QByteArray("1\t1\t\tx\n3\t1\t\ty\n") << QString()
        << QStringLiteral("粘贴的第2行：通道“3”不是1到2之间的通道，未粘贴") << 0;
    QTest::newRow("a position past the channel's sensors")
        << 0 << channel << QByteArray("1\t5\tx\n") << QString()
        << QStringLiteral("粘贴的第1行：位置“5”不是1到4之间的位置，未粘贴") << 0;
    QTest::newRow("a position that is no number") << 0 << position << QByteArray("1.5\tx\n") << QString()
                                                  << QStringLiteral("位置“1.5”不是1到4之间的位置") << 0;
    QTest::newRow("a place twice") << 0 << channel << QByteArray("1\t1\t\tx\n1\t1\t\ty\n") << QString()
                                   << QStringLiteral("粘贴的第2行：通道1位置1在粘贴的内容中出现了两次") << 0;
    QTest::newRow("a bad serial number, nothing pasted")
        << 0 << serial << QByteArray("28 FF 4A 1B 02 00 00 7C\t甲\n28 FF\t乙\n") << QString()
        << QStringLiteral("粘贴的第2行（通道1位置2的序列号）：“28 FF”不是8个十六进制字节，未粘贴") << 0;
    QTest::newRow("a name with a line break")
        << 0 << name << QByteArray("\"一\n二\"\n") << QString()
        << QStringLiteral("粘贴的第1行（通道1位置1的名称）：名称含有控制字符") << 0;
    QTest::newRow("nothing on the clipboard")
        << 0 << name << QByteArray("") << QString() << QStringLiteral("剪贴板中没有可粘贴的内容") << 0;
    QTest::newRow("only headings") << 0 << name << QByteArray("名称\t分组\n") << QString()
                                   << QStringLiteral("只有表头") << 0;
    QTest::newRow("group column: one cell")
        << 1 << group << QByteArray("下层") << QStringLiteral("1,1,11,旧1,;1,2,12,旧2,下层") << QString()
        << 1;
}

void TestPlanEdit::paste()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QByteArray, text);
    QFETCH(QString, after);
    QFETCH(QString, error);
    QFETCH(int, replaced);
    const kv::SensorNames before = sample();
    const kv::PlanEdit e = kv::pasteIntoPlan(before, kShape, row, kv::PlanColumn(column),
                                             std::string_view(text.constData(), std::size_t(text.size())));
    if (after.isEmpty()) {
        QVERIFY(!e.ok());
        QVERIFY2(QString::fromStdString(e.error).contains(error), e.error.c_str());
        QVERIFY(e.names == before);
        return;
    }
    QVERIFY2(e.ok(), e.error.c_str());
    QCOMPARE(listed(e.names), after);
    QCOMPARE(e.replaced, replaced);
}

void TestPlanEdit::serialCells_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::newRow("blanks") << QStringLiteral(" 28 ff 4a 1b 02 00 00 7c ") << true;
    QTest::newRow("none") << QStringLiteral("28FF4A1B0200007C") << true;
    QTest::newRow("seven bytes") << QStringLiteral("28 FF 4A 1B 02 00 00") << false;
    QTest::newRow("three digits") << QStringLiteral("28 FF 4A 1B 02 00 00 7CC") << false;
    QTest::newRow("not hex") << QStringLiteral("28FF4A1B0200007G") << false;
    QTest::newRow("two blanks") << QStringLiteral("28  FF 4A 1B 02 00 00 7C") << false;
}

void TestPlanEdit::serialCells()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    const auto got = kv::parseSerialCell(text.toStdString());
    QCOMPARE(got.has_value(), ok);
    if (ok)
        QCOMPARE(QString::fromStdString(kv::snText(*got)), QStringLiteral("28 FF 4A 1B 02 00 00 7C"));
}

QTEST_APPLESS_MAIN(TestPlanEdit)
#include "test_plan_edit.moc"
