// A serial-number file against the module's table: the state of each
// position, the marks beside it, and which positions a write would change.
#include "commission/SnDiff.h"
#include "sensors/SnFormat.h"

#include <QTest>

namespace
{

kv::SerialNumber sensor(std::uint8_t id)
{
    kv::SerialNumber sn{0x28, id, 0x4A, 0x1B, 0x02, 0x00, 0x00, 0};
    sn[7] = kv::oneWireCrc8(kv::ByteView(sn.data(), 7));
    return sn;
}

std::string text(const kv::SerialNumber& sn)
{
    return kv::snText(sn);
}

// "1 same", "2 changed | note" per row.
QStringList rows(const kv::SnDiff& d)
{
    QStringList out;
    for (const kv::SnDiffRow& r : d.rows) {
        QString line = QStringLiteral("%1 %2").arg(r.position).arg(QString::fromUtf8(kv::diffKey(r.state)));
        if (const std::string note = r.note(); !note.empty())
            line += " | " + QString::fromStdString(note);
        out << line;
    }
    return out;
}

} // namespace

class TestCommissionDiff : public QObject
{
    Q_OBJECT

  private slots:
    void statesAndMarks();
    void swappedSensorsPointAtEachOther();
};

void TestCommissionDiff::statesAndMarks()
{
    kv::SerialNumber badCrc = sensor(9);
    badCrc[7] ^= 0xFF;
    const std::vector<std::string> file{
        text(sensor(1)),           // 1: same
        text(sensor(2)),           // 2: the module holds another
        text(sensor(3)),           // 3: the module's entry is empty
        "00 00 00 00 00 00 00 00", // 4: nothing in the file, nothing in the module
        text(sensor(5)),           // 5: twice in the file
        text(sensor(5)),           // 6
        text(badCrc),              // 7: a bad CRC in the file, the module has it too
        "10 AB CD 12 34 00 00 9A", // 8: not a sensor number ([无效]), empty in the module
    };
    std::vector<kv::SerialNumber> module{
        sensor(1), sensor(20), kv::SerialNumber{}, kv::SerialNumber{}, sensor(5),
        sensor(6), badCrc,     kv::SerialNumber{}, sensor(40),         sensor(40)};
    module[2].fill(0xFF); // FF x 8 is as empty as zeros
    const kv::SnDiff d = kv::diffSnTable(file, module);
    QCOMPARE(rows(d),
             (QStringList{"1 same", "2 changed", "3 missing", "4 same", "5 same | 文件中重复（位置6）",
                          "6 changed | 文件中重复（位置5）；模块中在位置5",
                          "7 same | 文件中校验错误；模块中校验错误", "8 missing | 文件中无效；文件中校验错误",
                          "9 extra | 模块中重复（位置10）", "10 extra | 模块中重复（位置9）"}));
    QCOMPARE(d.same, 4);
    QCOMPARE(d.changed, 2);
    QCOMPARE(d.missing, 2);
    QCOMPARE(d.extra, 2);
    QVERIFY(d.differs());
    // A write changes only what differs; the module's extras cannot be written away.
    QCOMPARE(d.positionsToWrite(), (std::vector<int>{2, 3, 6, 8}));
    QVERIFY(d.rows[1].file == sensor(2));
    QVERIFY(d.rows[1].module == sensor(20));
    QVERIFY(!d.rows[2].module.has_value());

    // The same table both sides: nothing to do.
    std::vector<std::string> same;
    for (const auto& sn : module)
        same.push_back(text(sn));
    const kv::SnDiff none = kv::diffSnTable(same, module);
    QVERIFY(!none.differs());
    QVERIFY(none.positionsToWrite().empty());
}

void TestCommissionDiff::swappedSensorsPointAtEachOther()
{
    // Two sensors fitted the wrong way round: both positions differ, and each
    // says where the module has the file's number now.
    const std::vector<std::string> file{text(sensor(1)), text(sensor(2)), text(sensor(3))};
    const std::vector<kv::SerialNumber> module{sensor(1), sensor(3), sensor(2)};
    QCOMPARE(rows(kv::diffSnTable(file, module)),
             (QStringList{"1 same", "2 changed | 模块中在位置3", "3 changed | 模块中在位置2"}));
}

QTEST_APPLESS_MAIN(TestCommissionDiff)
#include "test_commission_diff.moc"
