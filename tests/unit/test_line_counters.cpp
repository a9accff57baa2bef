// What the line observer's consumers rely on: which command a request is,
// the verdict texts, and counters whose percentiles hold over many samples.
#include "CoreTestUtil.h"

#include "modbus/Crc.h"
#include "modbus/Frames.h"
#include "modbus/LineCounters.h"

#include <QTest>

using namespace kvtest;
using namespace std::chrono;

Q_DECLARE_METATYPE(kv::Command)

namespace
{

kv::ExchangeVerdict verdict(int address, int channel, kv::Verdict v, std::optional<microseconds> rtt = {})
{
    kv::ExchangeVerdict e;
    e.request.address = address;
    e.request.channel = channel;
    e.verdict = v;
    e.roundTrip = rtt;
    return e;
}

void sent(kv::LineCounters& c, int address, int channel)
{
    kv::SentFrame f;
    f.request.address = address;
    f.request.channel = channel;
    c.frameSent(f);
}

} // namespace

class TestLineCounters : public QObject
{
    Q_OBJECT

  private slots:
    void classify_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<kv::Command>("command");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("channel");
        QTest::newRow("reading") << hex(kv::readingFrame(7, 3, 4, 0, 40)) << kv::Command::Reading << 7 << 4;
        QTest::newRow("reading fn 4")
            << hex(kv::readingFrame(1, 4, 2, 0, 40)) << kv::Command::Reading << 1 << 2;
        QTest::newRow("list") << hex(kv::snListFrame(2, 5, 40)) << kv::Command::SnList << 2 << 5;
        QTest::newRow("read-in") << hex(kv::readInFrame(1, 3, 9)) << kv::Command::ReadIn << 1 << 3;
        QTest::newRow("write") << hex(kv::snWriteFrame(1, 6, 2, kv::SerialNumber{0x28, 1, 2, 3, 4, 5, 6, 7}))
                               << kv::Command::SnWrite << 1 << 6;
        QTest::newRow("search") << hex(kv::searchFrame(1, 2, 3)) << kv::Command::Search << 1 << 2;
        QTest::newRow("address") << hex(kv::addressQueryFrame()) << kv::Command::Address << 250 << 0;
        QTest::newRow("unknown sub-function")
            << QByteArray("01 22 07 01 00 01") << kv::Command::Other << 1 << 0;
        QTest::newRow("address and CRC only") << QByteArray("05") << kv::Command::Other << 5 << 0;
    }
    void classify()
    {
        QFETCH(QByteArray, frame);
        const kv::RequestInfo info = kv::classifyRequest(kv::withCrc(bytes(frame)));
        QFETCH(kv::Command, command);
        QFETCH(int, address);
        QFETCH(int, channel);
        QCOMPARE(info.command, command);
        QCOMPARE(info.address, address);
        QCOMPARE(info.channel, channel);
    }

    void verdictTexts()
    {
        QCOMPARE(QString::fromStdString(kv::verdictText(kv::Verdict::Exception, 2)),
                 QStringLiteral("异常 02 (ILLEGAL DATA ADDRESS)"));
        QCOMPARE(QString::fromStdString(kv::verdictText(kv::Verdict::Crc)), QStringLiteral("CRC错误"));
        QCOMPARE(QString::fromUtf8(kv::commandText(kv::Command::SnList)), QStringLiteral("读序列号"));
        kv::ReplyCheck check;
        check.fault = kv::ReplyFault::Short;
        QCOMPARE(kv::verdictOf(check), kv::Verdict::Incomplete);
    }

    // Counts land in their channel and in the total; stray bytes are not failures.
    void countsPerChannel()
    {
        kv::LineCounters c;
        sent(c, 1, 1);
        c.exchangeJudged(verdict(1, 1, kv::Verdict::Sound, milliseconds(40)));
        sent(c, 1, 2);
        c.exchangeJudged(verdict(1, 2, kv::Verdict::Crc, milliseconds(41)));
        sent(c, 1, 2);
        c.exchangeJudged(verdict(1, 2, kv::Verdict::NoReply));
        auto stray = verdict(1, 2, kv::Verdict::Stray);
        stray.strayBytes = 3;
        c.exchangeJudged(stray);

        QCOMPARE(c.total().requests, 3u);
        QCOMPARE(c.total().sound, 1u);
        QCOMPARE(c.total().failures(), 2u);
        QCOMPARE(c.total().strayBytes, 3u);
        const auto& ch2 = c.byChannel().at({1, 2});
        QCOMPARE(ch2.requests, 2u);
        QCOMPARE(ch2.crc, 1u);
        QCOMPARE(ch2.noReply, 1u);
        QVERIFY(c.lastSuccess({1, 1}).has_value());
        QVERIFY(!c.lastSuccess({1, 2}).has_value());

        c.reset();
        QCOMPARE(c.total().requests, 0u);
        QVERIFY(c.byChannel().empty());
        QVERIFY(!c.total().roundTrip().has_value());
    }

    // 1..100 ms: the median's bucket is 50 ms, the 95th 95 ms, min and max exact.
    void roundTripPercentiles()
    {
        kv::CounterSet s;
        for (int ms = 100; ms >= 1; --ms)
            s.addVerdict(verdict(1, 1, kv::Verdict::Sound, microseconds(ms * 1000 + 500)));
        const auto rt = s.roundTrip();
        QVERIFY(rt.has_value());
        QCOMPARE(rt->min, microseconds(1500));
        QCOMPARE(rt->max, microseconds(100500));
        QCOMPARE(duration_cast<milliseconds>(rt->median), milliseconds(50));
        QCOMPARE(duration_cast<milliseconds>(rt->p95), milliseconds(95));

        // One very slow reply moves the max, not the median.
        s.addVerdict(verdict(1, 1, kv::Verdict::Sound, seconds(30)));
        QCOMPARE(s.roundTrip()->max, microseconds(seconds(30)));
        QCOMPARE(duration_cast<milliseconds>(s.roundTrip()->median), milliseconds(51));
    }
};

QTEST_GUILESS_MAIN(TestLineCounters)
#include "test_line_counters.moc"
