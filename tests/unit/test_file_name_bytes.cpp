// File names as the system gives them, to UTF-16 and back: every byte string
// comes back as it was, and a well-formed name reads as Qt reads it.
#include "common/Utf8.h"

#include <QString>
#include <QTest>

class TestFileNameBytes : public QObject
{
    Q_OBJECT

  private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("wellFormed");
        QTest::newRow("ascii") << QByteArray("plan.csv") << true;
        QTest::newRow("chinese utf-8") << QByteArray("序列号.txt") << true;
        QTest::newRow("beyond the basic plane") << QByteArray("\xF0\x9F\x8C\xA1.txt") << true;
        QTest::newRow("gbk") << QByteArray("\xD0\xF2\xC1\xD0\xBA\xC5.txt") << false;
        QTest::newRow("cut at the end") << QByteArray("a\xE5\xBA") << false;
        QTest::newRow("overlong") << QByteArray("\xC0\x80") << false;
        QTest::newRow("utf-8 of a surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("every high byte") << [] {
            QByteArray all;
            for (int b = 0x80; b <= 0xFF; ++b)
                all.append(char(b));
            return all;
        }() << false;
    }

    void roundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, wellFormed);
        const std::u16string name = kv::fileNameToUtf16(bytes.toStdString());
        QCOMPARE(QByteArray::fromStdString(kv::fileNameFromUtf16(name)), bytes);
        if (wellFormed)
            QCOMPARE(QString::fromStdU16String(name), QString::fromUtf8(bytes));
        else
            QVERIFY(QString::fromStdU16String(name) != QString::fromUtf8(bytes));
    }

    // In a message the given bytes show as \xHH and the rest stays as it was.
    void messages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("utf-8") << QByteArray("cannot read 序列号.txt")
                               << QByteArray("cannot read 序列号.txt");
        // D0 BA inside it happens to be UTF-8 (U+043A) and reads as such.
        QTest::newRow("gbk") << QByteArray("cannot read \xD0\xF2\xC1\xD0\xBA\xC5.txt")
                             << QByteArray("cannot read \\xD0\\xF2\\xC1\xD0\xBA\\xC5.txt");
        QTest::newRow("cut utf-8 beside whole") << QByteArray("仓\xE5\xBA") << QByteArray("仓\\xE5\\xBA");
        QTest::newRow("beyond the basic plane")
            << QByteArray("\xF0\x9F\x8C\xA1") << QByteArray("\xF0\x9F\x8C\xA1");
    }

    void messages()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, shown);
        QCOMPARE(QByteArray::fromStdString(kv::messageFromUtf16(kv::fileNameToUtf16(bytes.toStdString()))),
                 shown);
        QCOMPARE(kv::messageFromUtf16(u"a\xD800"), std::string("a\xEF\xBF\xBD"));
    }

    // A lone surrogate that stands for no byte goes out as U+FFFD.
    void otherLoneSurrogates()
    {
        QCOMPARE(kv::fileNameFromUtf16(u"a\xD800"
                                       "b"),
                 std::string("a\xEF\xBF\xBD"
                             "b"));
        QCOMPARE(kv::fileNameFromUtf16(u"\xDC10"), std::string("\xEF\xBF\xBD"));
    }
};

QTEST_APPLESS_MAIN(TestFileNameBytes)
#include "test_file_name_bytes.moc"
