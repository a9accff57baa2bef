// The wait for a reading's reply: how long it is planned to last at a baud
// rate, and how it behaves with a silent module, a reply straddling its end,
// a reply that stops half-way and a reply the receive event takes; and how
// often a reply coming in at the line's pace wakes the window.
#include "FakeModule.h"
#include "LinkTestHelpers.h"
#include "modbus/Link.h"

#include <QElapsedTimer>
#include <QTest>

using kvlink::Lamp;
using kvlink::Link;
using kvlink::LinkState;
using kvlink::LinkView;
using kvlink::PortResolver;
using kvlink::ReplyWaitPlan;
using kvlink::SerialPort;
using kvtest::FakeModule;
using linktest::bytesOf;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace
{

constexpr int kPort = 3;

class SilentView : public LinkView
{
  public:
    void setCommandText(const QString&) override {}
    void setStateText(const QString& text) override { state = text; }
    void showLamp(Lamp) override {}
    QString state;
};

struct Line : linktest::LinkBench<SilentView, kPort> {
    // Writes a request the fake module answers by its script.
    void ask() { port.output(QByteArray::fromHex("0103040100020000")); }
};

kv::Bytes filler(int n)
{
    kv::Bytes b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        b[std::size_t(i)] = static_cast<std::uint8_t>(i);
    return b;
}

} // namespace

class TestReplyWait : public QObject
{
    Q_OBJECT

  private slots:
    void plan_data()
    {
        QTest::addColumn<int>("stated");
        QTest::addColumn<int>("replyBytes");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("full");
        QTest::addColumn<int>("quiet");
        QTest::newRow("40 sensors at 9600: the stated 200 ms suffice") << 200 << 85 << 9600 << 200 << 50;
        QTest::newRow("160 sensors at 9600: 347 ms on the wire + margin") << 200 << 325 << 9600 << 367 << 50;
        QTest::newRow("160 sensors at 9600 in a pass") << 300 << 325 << 9600 << 367 << 50;
        QTest::newRow("160 sensors at 19200 in a pass") << 300 << 325 << 19200 << 300 << 50;
        QTest::newRow("160 sensors at 4800") << 200 << 325 << 4800 << 714 << 50;
        QTest::newRow("slow line: quiet gap of 5 characters") << 200 << 85 << 300 << 3120 << 167;
    }
    void plan()
    {
        QFETCH(int, stated);
        QFETCH(int, replyBytes);
        QFETCH(int, baud);
        QFETCH(int, full);
        QFETCH(int, quiet);
        const ReplyWaitPlan p = kvlink::replyWaitPlan(milliseconds(stated), 8, replyBytes, baud);
        QCOMPARE(int(p.stated.count()), stated);
        QCOMPARE(int(p.full.count()), full);
        QCOMPARE(int(p.quiet.count()), quiet);
        QVERIFY(p.cap > p.full + p.quiet);
    }

    void silentModuleIsWaitedForTheStatedTimeOnly()
    {
        Line l;
        QVERIFY(l.port.open());
        // 515 bytes at 300 baud would take 17 s on the wire.
        const ReplyWaitPlan p = kvlink::replyWaitPlan(100ms, 8, 515, 300);
        QVERIFY(p.full > 10s);
        QElapsedTimer clock;
        clock.start();
        const milliseconds waited = l.link.awaitReply(p, 515);
        QVERIFY(clock.elapsed() >= 100);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(waited >= 100ms);
    }

    void completeReplyDoesNotShortenTheWait()
    {
        Line l;
        QVERIFY(l.port.open());
        l.fake.answerAlways(filler(20), 10ms);
        l.ask();
        QElapsedTimer clock;
        clock.start();
        l.link.awaitReply(kvlink::replyWaitPlan(150ms, 8, 20, 9600), 20);
        QVERIFY(clock.elapsed() >= 150);
        QCOMPARE(l.port.inBufferCount(), 20);
    }

    void replyStraddlingTheEndIsAwaited()
    {
        Line l;
        QVERIFY(l.port.open());
        // Starts 120 ms in, then 10 bytes every 15 ms: done some 165 ms after the 150 ms end.
        l.fake.setScript([](const kv::Bytes&) -> std::optional<FakeModule::Answer> {
            return FakeModule::Answer{filler(205), 120ms, 10, 15ms};
        });
        l.ask();
        const milliseconds waited = l.link.awaitReply(kvlink::replyWaitPlan(150ms, 8, 205, 9600), 205);
        QCOMPARE(l.port.inBufferCount(), 205);
        QVERIFY2(waited > 150ms, qPrintable(QString::number(waited.count())));
    }

    void replyThatStopsIsGivenUpAfterAQuietGap()
    {
        Line l;
        QVERIFY(l.port.open());
        l.fake.answerAlways(filler(30), 20ms); // of 85 expected
        l.ask();
        const ReplyWaitPlan p = kvlink::replyWaitPlan(100ms, 8, 85, 9600);
        const milliseconds waited = l.link.awaitReply(p, 85);
        QCOMPARE(l.port.inBufferCount(), 30);
        QVERIFY(waited >= p.full);
        QVERIFY2(waited < p.cap, qPrintable(QString::number(waited.count())));
    }

    void replyTakenByTheReceiveEventEndsTheExtraWait()
    {
        Line l;
        QVERIFY(l.port.open());
        QList<QByteArray> replies;
        l.link.registerHandler(1, [&](const QByteArray& r) { replies << r; });
        l.state.RequestKind = 1;
        l.state.ReplyLength = 205;
        l.port.setRThreshold(205);
        l.fake.setScript([](const kv::Bytes&) -> std::optional<FakeModule::Answer> {
            return FakeModule::Answer{filler(205), 80ms, 10, 15ms};
        });
        l.ask();
        const ReplyWaitPlan p = kvlink::replyWaitPlan(100ms, 8, 205, 9600);
        const milliseconds waited = l.link.awaitReply(p, 205);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies[0].size(), 205);
        QCOMPARE(l.port.inBufferCount(), 0);
        // Ended when the reply was handled, not after a further quiet gap.
        QVERIFY2(waited < p.full + p.quiet + 200ms, qPrintable(QString::number(waited.count())));
    }

    // A reply trickling in wakes the window for its head and when it is
    // whole, not for each of its pieces (a pseudo-terminal still hands on
    // some 64 bytes at a time); the monitor hears of it as one run, and an
    // exception reply is heard of when its five bytes are there, not when
    // the wait ends.
    void replyAtTheLinesPaceWakesTheWindowOnlyAFewTimes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("maxWakes");
        QTest::newRow("85 bytes in 29 pieces") << 85 << 85 << 4;
        QTest::newRow("325 bytes in 109 pieces") << 325 << 325 << 8;
        QTest::newRow("exception of 5 bytes") << 5 << 85 << 1;
        QTest::newRow("stops after 30 of 85") << 30 << 85 << 3;
    }
    void replyAtTheLinesPaceWakesTheWindowOnlyAFewTimes()
    {
        QFETCH(int, size);
        QFETCH(int, expected);
        QFETCH(int, maxWakes);
        Line l;
        QVERIFY(l.port.open());
        kv::Bytes reply = filler(size);
        if (size == 5)
            reply = bytesOf("01 83 02 C0 F1");
        else
            reply[1] = 0x03;
        // Three bytes every 3 ms, as a 9600-baud line hands them on.
        l.fake.setScript([reply](const kv::Bytes&) -> std::optional<FakeModule::Answer> {
            return FakeModule::Answer{reply, 5ms, 3, 3ms};
        });
        int wakes = 0;
        QObject::connect(&l.port.qport(), &QSerialPort::readyRead, &l.port, [&] { ++wakes; });
        QList<QByteArray> runs;
        QElapsedTimer clock;
        qint64 lastRunAt = -1;
        QObject::connect(&l.port, &SerialPort::arrivedBytes, &l.port, [&](const QByteArray& b) {
            runs << b;
            lastRunAt = clock.elapsed();
        });
        l.ask();
        clock.start();
        const ReplyWaitPlan p = kvlink::replyWaitPlan(400ms, 8, expected, 9600);
        l.link.awaitReply(p, expected);
        QCOMPARE(l.port.inBufferCount(), size);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].size(), size);
        QVERIFY2(wakes <= maxWakes, qPrintable(QString::number(wakes)));
        // Heard of as it came, not only when the wait ended.
        if (size == 5 || size == expected)
            QVERIFY2(lastRunAt < 390, qPrintable(QString::number(lastRunAt)));
        // Later bytes wake the window at once again.
        QCOMPARE(l.port.wakeCount(), 1);
        QCOMPARE(l.port.input(), QByteArray(reinterpret_cast<const char*>(reply.data()), size));
    }
};

QTEST_GUILESS_MAIN(TestReplyWait)
#include "test_replywait.moc"
