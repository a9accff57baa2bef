// A file saved by a Windows editor starts with a UTF-8 byte-order mark: every
// file the tools read (both settings files, serial-number files, readings CSV)
// reads with it exactly as without it. Only a mark at the very start is one.
#include "CoreTestUtil.h"

#include "acquisition/ReadingCsv.h"
#include "common/Utf8Bom.h"
#include "sensors/SnFormat.h"
#include "settings/SettingsFile.h"

#include <QTest>

using namespace kvtest;

namespace
{

const QByteArray kBom = "\xEF\xBB\xBF";

// What a reader makes of a file, as text to compare; "unusable" when it rejects it.
QByteArray readAs(const QByteArray& kind, const QByteArray& content)
{
    const std::string text = content.toStdString();
    if (kind == "comm.set") {
        const auto s = kv::parseCommSettings(text);
        return s ? q(kv::commSettingsLine(*s)) : "unusable";
    }
    if (kind == "ModSet.set") {
        const auto s = kv::parseModuleSettings(text);
        return s ? q(kv::moduleSettingsLine(*s)) : "unusable";
    }
    if (kind == "sn file") {
        const kv::SnFile f = kv::parseSnFile(text);
        if (!f.error.empty())
            return "unusable";
        QByteArrayList entries;
        for (const auto& e : f.entries)
            entries << q(e);
        return entries.join('|');
    }
    if (kind == "sn file, field by field") {
        kv::SnFieldReader r(text);
        const auto count = r.nextCount();
        const auto first = r.next();
        return count && first ? QByteArray::number(*count) + '|' + q(*first) : "unusable";
    }
    if (kind == "readings CSV") {
        const kv::CsvReadResult r = kv::readReadingCsv(text);
        return QByteArray::number(qulonglong(r.rows.size())) + " rows, " +
               QByteArray::number(qulonglong(r.skipped)) + " skipped";
    }
    return "?";
}

} // namespace

class TestUtf8Bom : public QObject
{
    Q_OBJECT
  private slots:
    void readsAsWithout_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("read");
        QTest::newRow("comm.set") << QByteArray("comm.set") << QByteArray("12,19200\r\n")
                                  << QByteArray("12,19200\r\n");
        QTest::newRow("ModSet.set") << QByteArray("ModSet.set") << QByteArray("3,4,40,1\r\n")
                                    << QByteArray("3,4,40,1\r\n");
        QTest::newRow("sn file") << QByteArray("sn file")
                                 << QByteArray(
                                        "2\r\n\"28 01 02 03 04 00 00 AA\"\r\n\"28 05 06 07 08 00 00 BB\"\r\n")
                                 << QByteArray("28 01 02 03 04 00 00 AA|28 05 06 07 08 00 00 BB");
        // The count is the first field: with the mark in front it read as no number, 0 entries.
        QTest::newRow("sn file, field by field")
            << QByteArray("sn file, field by field") << QByteArray("1\r\n\"28 01 02 03 04 00 00 AA\"\r\n")
            << QByteArray("1|28 01 02 03 04 00 00 AA");
        // The header is recognised (not a skipped line).
        QTest::newRow("readings CSV") << QByteArray("readings CSV")
                                      << QByteArray("time,address,channel,position,value,raw\r\n"
                                                    "2026-12-13T10:04:05.123+08:00,1,2,5,17.05,06A9\r\n")
                                      << QByteArray("1 rows, 0 skipped");
    }
    void readsAsWithout()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, read);
        QCOMPARE(readAs(kind, content), read);
        QCOMPARE(readAs(kind, kBom + content), read);
        // A mark anywhere but at the start is part of the text, and it is no number.
        if (kind.endsWith(".set"))
            QCOMPARE(readAs(kind, "\r\n" + kBom + content), QByteArray("unusable"));
    }

    void onlyAWholeMarkAtTheStart()
    {
        QCOMPARE(kv::withoutUtf8Bom("\xEF\xBB\xBF"
                                    "4,9600"),
                 std::string_view("4,9600"));
        QCOMPARE(kv::withoutUtf8Bom("\xEF\xBB"
                                    "4,9600"),
                 std::string_view("\xEF\xBB"
                                  "4,9600"));
        QCOMPARE(kv::withoutUtf8Bom("4,\xEF\xBB\xBF"
                                    "9600"),
                 std::string_view("4,\xEF\xBB\xBF"
                                  "9600"));
        QCOMPARE(kv::withoutUtf8Bom("\xEF\xBB\xBF"), std::string_view());
        QCOMPARE(kv::withoutUtf8Bom(""), std::string_view());
    }
};

QTEST_APPLESS_MAIN(TestUtf8Bom)
#include "test_utf8_bom.moc"
