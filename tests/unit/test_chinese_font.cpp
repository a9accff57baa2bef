// The window's font on Windows: Windows' own Chinese fonts first, then any
// family with Chinese glyphs (wine's fonts from the host), never one without.
#include "common/ChineseFont.h"

#include <QTest>

using Families = std::vector<std::string>;
Q_DECLARE_METATYPE(Families)

class TestChineseFont : public QObject
{
    Q_OBJECT
  private slots:
    void choose_data()
    {
        QTest::addColumn<Families>("available");
        QTest::addColumn<Families>("withChinese");
        QTest::addColumn<QString>("expected");
        const Families win = {"Arial", "SimSun", "Microsoft YaHei", "Segoe UI"};
        QTest::newRow("YaHei before SimSun")
            << win << Families{"SimSun", "Microsoft YaHei"} << "Microsoft YaHei";
        QTest::newRow("SimSun alone")
            << Families{"Arial", "SimSun", "Tahoma"} << Families{"SimSun"} << "SimSun";
        QTest::newRow("name as the system spells it")
            << Families{"microsoft yahei", "SimSun"} << Families{"SimSun"} << "microsoft yahei";
        QTest::newRow("another Chinese family") << Families{"Tahoma", "WenQuanYi Micro Hei"}
                                                << Families{"WenQuanYi Micro Hei"} << "WenQuanYi Micro Hei";
        QTest::newRow("none with Chinese") << Families{"Tahoma", "Arial"} << Families{} << "";
        QTest::newRow("a near name is not YaHei") << Families{"Microsoft YaHei Light X", "Noto Sans CJK SC"}
                                                  << Families{"Noto Sans CJK SC"} << "Noto Sans CJK SC";
    }
    void choose()
    {
        QFETCH(Families, available);
        QFETCH(Families, withChinese);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(kv::chooseChineseFamily(available, withChinese)), expected);
    }
};

QTEST_APPLESS_MAIN(TestChineseFont)
#include "test_chinese_font.moc"
