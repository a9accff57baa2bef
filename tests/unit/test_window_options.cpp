// options.set: the window's own choices, read tolerantly and written whole.
#include "settings/WindowOptions.h"

#include <QTest>

class TestWindowOptions : public QObject
{
    Q_OBJECT
  private slots:
    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("replyCompleteNext");
        QTest::newRow("missing or empty") << QByteArray() << false;
        QTest::newRow("on") << QByteArray("ReplyCompleteNext=1\r\n") << true;
        QTest::newRow("off") << QByteArray("ReplyCompleteNext=0\n") << false;
        QTest::newRow("blanks and a byte-order mark")
            << QByteArray("\xEF\xBB\xBF  ReplyCompleteNext = 1 \r\n") << true;
        QTest::newRow("unknown names skipped") << QByteArray("Colour=dark\nReplyCompleteNext=1") << true;
        QTest::newRow("a value that is neither 0 nor 1") << QByteArray("ReplyCompleteNext=yes\n") << false;
        QTest::newRow("the last line wins")
            << QByteArray("ReplyCompleteNext=1\nReplyCompleteNext=0\n") << false;
        QTest::newRow("no equals sign") << QByteArray("ReplyCompleteNext 1\n") << false;
    }
    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, replyCompleteNext);
        const auto o =
            kv::parseWindowOptions(std::string_view(content.constData(), std::size_t(content.size())));
        QCOMPARE(o.replyCompleteNext, replyCompleteNext);
    }

    // "RS-485模式": (on, RTS high while sending, before, after) as read.
    void rs485Read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("high");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("missing: 关闭") << QByteArray("ReplyCompleteNext=1\r\n") << false << true << 0 << 0;
        QTest::newRow("high") << QByteArray("ReplyCompleteNext=0\r\nRs485=high,0,1\r\n") << true << true << 0
                              << 1;
        QTest::newRow("low, blanks") << QByteArray("Rs485 = low,5,100 \n") << true << false << 5 << 100;
        QTest::newRow("level only") << QByteArray("Rs485=low\n") << true << false << 0 << 0;
        QTest::newRow("off keeps its delays") << QByteArray("Rs485=off,3,4\n") << false << true << 3 << 4;
        QTest::newRow("delay over 100 ms") << QByteArray("Rs485=high,0,250\n") << false << true << 0 << 0;
        QTest::newRow("one delay") << QByteArray("Rs485=high,5\n") << false << true << 0 << 0;
        QTest::newRow("negative delay") << QByteArray("Rs485=low,-1,0\n") << false << true << 0 << 0;
        QTest::newRow("unknown level") << QByteArray("Rs485=on,0,0\n") << false << true << 0 << 0;
        QTest::newRow("off with junk") << QByteArray("Rs485=offish\n") << false << true << 0 << 0;
        QTest::newRow("the last line wins")
            << QByteArray("Rs485=low,1,2\nRs485=high,7,8\n") << true << true << 7 << 8;
    }
    void rs485Read()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, on);
        QFETCH(bool, high);
        QFETCH(int, before);
        QFETCH(int, after);
        const auto o =
            kv::parseWindowOptions(std::string_view(content.constData(), std::size_t(content.size())));
        QCOMPARE(o.rs485On, on);
        QCOMPARE(o.rs485.rtsHighOnSend, high);
        QCOMPARE(o.rs485.beforeMs, before);
        QCOMPARE(o.rs485.afterMs, after);
    }

    void rs485WrittenAndReadBack_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("high");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("high") << true << true << 0 << 1
                              << QByteArray("ReplyCompleteNext=1\r\nRs485=high,0,1\r\n");
        QTest::newRow("low") << true << false << 100 << 20
                             << QByteArray("ReplyCompleteNext=1\r\nRs485=low,100,20\r\n");
        QTest::newRow("off with delays")
            << false << true << 2 << 0 << QByteArray("ReplyCompleteNext=1\r\nRs485=off,2,0\r\n");
    }
    void rs485WrittenAndReadBack()
    {
        QFETCH(bool, on);
        QFETCH(bool, high);
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(QByteArray, text);
        const kv::WindowOptions o{true, on, kv::Rs485Mode{high, before, after}};
        const std::string written = kv::windowOptionsText(o);
        QCOMPARE(QByteArray::fromStdString(written), text);
        QCOMPARE(kv::parseWindowOptions(written), o);
    }

    void writtenAndReadBack()
    {
        for (const bool on : {false, true}) {
            kv::WindowOptions o;
            o.replyCompleteNext = on;
            const std::string text = kv::windowOptionsText(o);
            QCOMPARE(QByteArray::fromStdString(text),
                     on ? QByteArray("ReplyCompleteNext=1\r\n") : QByteArray("ReplyCompleteNext=0\r\n"));
            QCOMPARE(kv::parseWindowOptions(text), o);
        }
    }
};

QTEST_APPLESS_MAIN(TestWindowOptions)
#include "test_window_options.moc"
