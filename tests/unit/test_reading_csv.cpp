// The readings CSV shared by `kv7200 read -f csv` and the window's recorder:
// the rows as written, and a reader that takes back exactly those rows and
// skips what a crash or an editor left behind.
#include "acquisition/ReadingCsv.h"

#include <QTest>

using namespace std::chrono;

class TestReadingCsv : public QObject
{
    Q_OBJECT

  private slots:
    void rowsOfOneReading()
    {
        const std::string rows = kv::readingCsvRows("2026-12-13T10:00:00.125+08:00", 2, 3, 5,
                                                    {0x09C4, 0xBAD2, 0xB492, 0xFC18, 0xFFFF});
        QCOMPARE(QString::fromStdString(rows),
                 QStringLiteral("2026-12-13T10:00:00.125+08:00,2,3,5,25.00,09C4\n"
                                "2026-12-13T10:00:00.125+08:00,2,3,6,未接线,BAD2\n"
                                "2026-12-13T10:00:00.125+08:00,2,3,7,未识别,B492\n"
                                "2026-12-13T10:00:00.125+08:00,2,3,8,-10.00,FC18\n"
                                "2026-12-13T10:00:00.125+08:00,2,3,9,0.00,FFFF\n"));
        QCOMPARE(QString::fromLatin1(kv::kReadingCsvHeader),
                 QStringLiteral("time,address,channel,position,value,raw\n"));
    }

    void writtenRowsReadBack()
    {
        const std::vector<std::uint16_t> raw{0x0001, 0x09C4, 0xBAD2, 0xB492, 0xFC18, 40000};
        const std::string text = std::string(kv::kReadingCsvHeader) +
                                 kv::readingCsvRows("2026-12-13T10:00:00.125+08:00", 1, 1, 1, raw) +
                                 kv::readingCsvRows("2026-12-13T10:00:03.125+08:00", 1, 2, 1, raw);
        const kv::CsvReadResult r = kv::readReadingCsv(text);
        QCOMPARE(r.skipped, std::size_t(0));
        QCOMPARE(r.rows.size(), 2 * raw.size());
        for (std::size_t i = 0; i < r.rows.size(); ++i) {
            const auto& row = r.rows[i];
            QCOMPARE(row.raw, raw[i % raw.size()]);
            QCOMPARE(row.position, int(i % raw.size()) + 1);
            QCOMPARE(row.channel, i < raw.size() ? 1 : 2);
        }
        QCOMPARE(r.rows[2].value.state, kv::SensorState::NotWired);
        QCOMPARE(r.rows[3].value.state, kv::SensorState::NotRecognised);
        QCOMPARE(r.rows[4].value.hundredths, -1000);
        // 10:00:03.125 at +08:00 is 02:00:03.125 UTC.
        const auto utc = kv::parseIsoTime("2026-12-13T02:00:03.125Z");
        QVERIFY(utc);
        QVERIFY(r.rows[raw.size()].when == *utc);
    }

    // A channel without a reading: its rows carry the reason, no raw word, and
    // read back as neither temperatures nor damage.
    void rowsOfAChannelWithoutReading()
    {
        const std::string failed = kv::failedCsvRows("2026-12-13T10:00:00.125+08:00", 3, 2, 5, 2, "no_reply");
        QCOMPARE(QString::fromStdString(failed),
                 QStringLiteral("2026-12-13T10:00:00.125+08:00,3,2,5,无应答,\n"
                                "2026-12-13T10:00:00.125+08:00,3,2,6,无应答,\n"));
        const std::string text =
            std::string(kv::kReadingCsvHeader) +
            kv::readingCsvRows("2026-12-13T10:00:00.125+08:00", 1, 2, 5, {0x09C4, 0xBAD2}) + failed +
            kv::failedCsvRows("2026-12-13T10:00:01.125+08:00", 3, 1, 1, 3, "crc") +
            kv::failedCsvRows("2026-12-13T10:00:01.125+08:00", 3, 1, 1, 1, "exception") +
            kv::readingCsvRows("2026-12-13T10:00:02.125+08:00", 1, 2, 5, {0x09C5});
        const kv::CsvReadResult r = kv::readReadingCsv(text);
        QCOMPARE(r.skipped, std::size_t(0));
        QCOMPARE(r.failed, std::size_t(2 + 3 + 1));
        QCOMPARE(r.rows.size(), std::size_t(3));
        for (const auto& row : r.rows)
            QCOMPARE(row.address, 1);
        QCOMPARE(r.rows[2].value.hundredths, 2501);
    }

    void failureWords_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("word");
        QTest::newRow("no reply") << "no_reply"
                                  << "无应答";
        QTest::newRow("incomplete") << "incomplete"
                                    << "不完整";
        QTest::newRow("crc") << "crc"
                             << "CRC错误";
        QTest::newRow("address") << "address"
                                 << "地址不符";
        QTest::newRow("function") << "function"
                                  << "功能码不符";
        QTest::newRow("exception") << "exception"
                                   << "异常";
        QTest::newRow("shape") << "shape"
                               << "长度不符";
    }
    void failureWords()
    {
        QFETCH(QString, key);
        QFETCH(QString, word);
        QCOMPARE(QString::fromStdString(kv::failureWord(key.toStdString())), word);
        const kv::CsvReadResult r =
            kv::readReadingCsv(kv::failedCsvRows("2026-12-13T10:00:00Z", 1, 1, 1, 1, key.toStdString()));
        QCOMPARE(r.failed, std::size_t(1));
        QVERIFY(r.rows.empty());
    }

    void damagedLinesAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("skipped");
        const QByteArray good = "2026-12-13T10:00:00.125+08:00,1,1,2,25.00,09C4\n";
        QTest::newRow("whole") << good << 2 << 0;
        QTest::newRow("cut in the time") << QByteArray("2026-12-13T10:0") << 1 << 1;
        QTest::newRow("cut in the value") << QByteArray("2026-12-13T10:00:00.125+08:00,1,1,2,25.") << 1 << 1;
        QTest::newRow("cut in the raw word")
            << QByteArray("2026-12-13T10:00:00.125+08:00,1,1,2,25.00,09") << 1 << 1;
        QTest::newRow("cut before its line end") << good.chopped(1) << 1 << 1;
        QTest::newRow("value not its raw word")
            << QByteArray("2026-12-13T10:00:00.125+08:00,1,1,2,26.00,09C4\n") << 1 << 1;
        QTest::newRow("seven fields")
            << QByteArray("2026-12-13T10:00:00.125+08:00,1,1,2,25.00,09C4,x\n") << 1 << 1;
        QTest::newRow("no offset") << QByteArray("2026-12-13T10:00:00.125,1,1,2,25.00,09C4\n") << 1 << 1;
        QTest::newRow("cut line then more") << QByteArray("2026-12-13T10:00\n") + good << 2 << 1;
        QTest::newRow("CRLF") << QByteArray("2026-12-13T10:00:00.125+08:00,1,1,2,25.00,09C4\r\n") << 2 << 0;
        // A failure row is whole or skipped: the chart never takes it for a temperature.
        QTest::newRow("no reply") << QByteArray("2026-12-13T10:00:00.125+08:00,1,1,2,无应答,\n") << 1 << 0;
        QTest::newRow("no reply cut in its word")
            << QByteArray("2026-12-13T10:00:00.125+08:00,1,1,2,无应\n") << 1 << 1;
        QTest::newRow("no reply without its raw column")
            << QByteArray("2026-12-13T10:00:00.125+08:00,1,1,2,无应答\n") << 1 << 1;
        QTest::newRow("unknown word, no raw word")
            << QByteArray("2026-12-13T10:00:00.125+08:00,1,1,2,offline,\n") << 1 << 1;
        QTest::newRow("empty value and raw")
            << QByteArray("2026-12-13T10:00:00.125+08:00,1,1,2,,\n") << 1 << 1;
        QTest::newRow("failure word with a raw word")
            << QByteArray("2026-12-13T10:00:00.125+08:00,1,1,2,无应答,09C4\n") << 1 << 1;
        QTest::newRow("no reply, bad time")
            << QByteArray("2026-12-13T10:00:00.125,1,1,2,无应答,\n") << 1 << 1;
        // The numbers as std::from_chars reads an int: a '-' but no '+' nor blanks, nothing past int.
        QTest::newRow("leading zeros")
            << QByteArray("2026-12-13T10:00:00.125+08:00,01,1,002,25.00,09C4\n") << 2 << 0;
        QTest::newRow("negative address")
            << QByteArray("2026-12-13T10:00:00.125+08:00,-1,1,2,25.00,09C4\n") << 2 << 0;
        QTest::newRow("plus sign") << QByteArray("2026-12-13T10:00:00.125+08:00,+1,1,2,25.00,09C4\n") << 1
                                   << 1;
        QTest::newRow("blank") << QByteArray("2026-12-13T10:00:00.125+08:00, 1,1,2,25.00,09C4\n") << 1 << 1;
        QTest::newRow("minus alone") << QByteArray("2026-12-13T10:00:00.125+08:00,-,1,2,25.00,09C4\n") << 1
                                     << 1;
        QTest::newRow("int max") << QByteArray("2026-12-13T10:00:00.125+08:00,2147483647,1,2,25.00,09C4\n")
                                 << 2 << 0;
        QTest::newRow("past int") << QByteArray("2026-12-13T10:00:00.125+08:00,2147483648,1,2,25.00,09C4\n")
                                  << 1 << 1;
        QTest::newRow("int min") << QByteArray("2026-12-13T10:00:00.125+08:00,1,-2147483648,2,25.00,09C4\n")
                                 << 2 << 0;
        QTest::newRow("below int") << QByteArray("2026-12-13T10:00:00.125+08:00,1,-2147483649,2,25.00,09C4\n")
                                   << 1 << 1;
        QTest::newRow("empty number")
            << QByteArray("2026-12-13T10:00:00.125+08:00,1,,2,25.00,09C4\n") << 1 << 1;
        QTest::newRow("five fields") << QByteArray("2026-12-13T10:00:00.125+08:00,1,1,25.00,09C4\n") << 1
                                     << 1;
        QTest::newRow("same time, then another")
            << QByteArray("2026-12-13T10:00:00.125+08:00,1,1,2,25.00,09C4\n2026-12-13T10:00:00.126+08:00,1,1,"
                          "2,25.00,09C4\n")
            << 3 << 0;
    }
    void damagedLinesAreSkipped()
    {
        QFETCH(QByteArray, tail);
        QFETCH(int, rows);
        QFETCH(int, skipped);
        const QByteArray text =
            QByteArray(kv::kReadingCsvHeader) + "2026-12-13T10:00:00.125+08:00,1,1,1,25.00,09C4\n" + tail;
        const kv::CsvReadResult r =
            kv::readReadingCsv(std::string_view(text.constData(), std::size_t(text.size())));
        QCOMPARE(int(r.rows.size()), rows);
        QCOMPARE(int(r.skipped), skipped);
    }

    // Every raw word's line reads back as written, and only with its own value text.
    void everyRawWordReadsBack()
    {
        std::string text;
        for (unsigned raw = 0; raw <= 0xFFFF; ++raw)
            text += kv::readingCsvRows("2026-12-13T10:00:00.125+08:00", 1, 1, 1, {std::uint16_t(raw)});
        const kv::CsvReadResult r = kv::readReadingCsv(text);
        QCOMPARE(r.rows.size(), std::size_t(0x10000));
        QCOMPARE(r.skipped, std::size_t(0));
        for (unsigned raw = 0; raw <= 0xFFFF; ++raw)
            QCOMPARE(r.rows[raw].raw, std::uint16_t(raw));
        // A value text off by one hundredth, a sign or a digit: refused.
        const auto refused = [](const std::string& value, const char* word) {
            return kv::readReadingCsv("2026-12-13T10:00:00.125+08:00,1,1,1," + value + ',' + word + '\n')
                .skipped;
        };
        QCOMPARE(refused("25.01", "09C4"), std::size_t(1));
        QCOMPARE(refused("-25.00", "09C4"), std::size_t(1));
        QCOMPARE(refused("025.00", "09C4"), std::size_t(1));
        QCOMPARE(refused("0.00", "FFFF"), std::size_t(0));
        QCOMPARE(refused("-0.01", "FFFF"), std::size_t(1));
        QCOMPARE(refused("未识别", "BAD2"), std::size_t(1));
    }

    void isoTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms"); // -1: refused
        QTest::newRow("Z") << "1970-01-01T00:00:01.5Z" << qint64(1500);
        QTest::newRow("offset") << "1970-01-01T08:00:00.000+08:00" << qint64(0);
        QTest::newRow("negative offset") << "1969-12-31T19:00:00.250-05:00" << qint64(250);
        QTest::newRow("no millis") << "2000-03-01T00:00:00Z" << qint64(951868800000);
        QTest::newRow("leap day") << "2024-02-29T12:00:00.000Z" << qint64(1709208000000);
        QTest::newRow("month 13") << "2024-13-01T00:00:00Z" << qint64(-1);
        QTest::newRow("trailing") << "2024-01-01T00:00:00Zx" << qint64(-1);
        QTest::newRow("empty fraction") << "2024-01-01T00:00:00.Z" << qint64(-1);
        // Beyond what the clock holds in nanoseconds: refused, not overflowed.
        QTest::newRow("year 226") << "0226-12-13T10:04:05.123+01:00" << qint64(-1);
        QTest::newRow("year 9999") << "9999-12-31T23:59:59Z" << qint64(-1);
    }
    void isoTimes()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        const auto t = kv::parseIsoTime(text.toStdString());
        if (ms < 0) {
            QVERIFY(!t);
            return;
        }
        QVERIFY(t);
        QCOMPARE(qint64(duration_cast<milliseconds>(t->time_since_epoch()).count()), ms);
    }

    // A file read as it grows gives, piece by piece, what it gives whole,
    // wherever the pieces end: in a row, in a multi-byte word, between CR and LF.
    void piecesGiveWhatTheWholeGives()
    {
        // Saved by an editor that puts a byte-order mark first; one inside the
        // file belongs to a damaged line, however the pieces fall.
        const std::string text =
            "\xEF\xBB\xBF" + std::string(kv::kReadingCsvHeader) +
            kv::readingCsvRows("2026-12-13T10:00:00.125+08:00", 1, 2, 5, {0x09C4, 0xBAD2, 0xB492}) +
            kv::failedCsvRows("2026-12-13T10:00:03.125+08:00", 1, 2, 5, 3, "no_reply") +
            "2026-12-13T10:00:04.125+08:00,1,2,5,26.00,09C4\r\n" + // value not its word
            "\xEF\xBB\xBF" + kv::readingCsvRows("2026-12-13T10:00:05.125+08:00", 1, 2, 5, {0x09C4}) +
            kv::readingCsvRows("2026-12-13T10:00:06.125+08:00", 1, 2, 5, {0x09C5}) +
            "2026-12-13T10:00:06.125+08:00,1,2,6,25."; // cut by a crash
        const kv::CsvReadResult whole = kv::readReadingCsv(text);
        QCOMPARE(whole.rows.size(), std::size_t(4));
        QCOMPARE(whole.failed, std::size_t(3));
        QCOMPARE(whole.skipped, std::size_t(3));
        QCOMPARE(whole.failures.size(), std::size_t(3));
        QCOMPARE(whole.failures[2].position, 7);
        QCOMPARE(whole.failures[0].channel, 2);
        QVERIFY(whole.failures[0].when == *kv::parseIsoTime("2026-12-13T02:00:03.125Z"));

        const auto check = [&](const std::vector<std::size_t>& cuts) {
            kv::ReadingCsvStream stream;
            kv::CsvReadResult sum;
            std::size_t at = 0;
            for (std::size_t cut : cuts) {
                const kv::CsvReadResult r = stream.feed(std::string_view(text).substr(at, cut - at));
                sum.rows.insert(sum.rows.end(), r.rows.begin(), r.rows.end());
                sum.failed += r.failed;
                sum.skipped += r.skipped;
                at = cut;
            }
            QVERIFY(stream.sawHeader());
            sum.skipped += stream.finish().skipped;
            QCOMPARE(sum.rows.size(), whole.rows.size());
            for (std::size_t i = 0; i < sum.rows.size(); ++i) {
                QCOMPARE(sum.rows[i].raw, whole.rows[i].raw);
                QCOMPARE(sum.rows[i].position, whole.rows[i].position);
                QVERIFY(sum.rows[i].when == whole.rows[i].when);
            }
            QCOMPARE(sum.failed, whole.failed);
            QCOMPARE(sum.skipped, whole.skipped);
        };
        for (std::size_t cut = 0; cut <= text.size(); ++cut)
            check({cut, text.size()});
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i <= text.size(); ++i)
            everyByte.push_back(i);
        check(everyByte);
    }

    // The rest of a line still being written waits for its end.
    void aLineBeingWrittenWaits()
    {
        kv::ReadingCsvStream stream;
        const std::string row = kv::readingCsvRows("2026-12-13T10:00:00.125+08:00", 1, 1, 1, {0x09C4});
        kv::CsvReadResult r = stream.feed(row + row.substr(0, 20));
        QCOMPARE(r.rows.size(), std::size_t(1));
        QCOMPARE(r.skipped, std::size_t(0));
        QCOMPARE(stream.pending(), std::size_t(20));
        QVERIFY(!stream.sawHeader()); // a file without its header is read all the same
        r = stream.feed(row.substr(20));
        QCOMPARE(r.rows.size(), std::size_t(1));
        QCOMPARE(stream.pending(), std::size_t(0));
        QCOMPARE(stream.finish().skipped, std::size_t(0));
    }

    // No row is longer than a few dozen bytes: a file of one endless line is
    // skipped as it comes, never held.
    void anEndlessLineIsNotKept()
    {
        kv::ReadingCsvStream stream;
        const std::string junk(4096, 'x');
        std::size_t skipped = 0;
        for (int i = 0; i < 256; ++i) {
            skipped += stream.feed(junk).skipped;
            QVERIFY(stream.pending() <= kv::ReadingCsvStream::kMaxLine);
        }
        const kv::CsvReadResult r =
            stream.feed("\n" + kv::readingCsvRows("2026-12-13T10:00:00.125+08:00", 1, 1, 1, {0x09C4}));
        QCOMPARE(skipped + r.skipped, std::size_t(1));
        QCOMPARE(r.rows.size(), std::size_t(1));
    }
};

QTEST_APPLESS_MAIN(TestReadingCsv)
#include "test_reading_csv.moc"
