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

    void writtenAndReadBack()
    {
        for (const bool on : {false, true}) {
            const kv::WindowOptions o{on};
            const std::string text = kv::windowOptionsText(o);
            QCOMPARE(QByteArray::fromStdString(text),
                     on ? QByteArray("ReplyCompleteNext=1\r\n") : QByteArray("ReplyCompleteNext=0\r\n"));
            QCOMPARE(kv::parseWindowOptions(text), o);
        }
    }
};

QTEST_APPLESS_MAIN(TestWindowOptions)
#include "test_window_options.moc"
