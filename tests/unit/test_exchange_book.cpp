// The one bookkeeping of an exchange, shared by the window's tap and the
// link layer's master: the guard's inputs, the verdicts and the observers' events.
#include "modbus/Crc.h"
#include "modbus/ExchangeBook.h"
#include "modbus/Frames.h"
#include "modbus/WireTime.h"

#include <QTest>

#include <string>
#include <vector>

using namespace std::chrono;
using kv::ExchangeBook;

namespace
{

// Every event as one line: "sent 3", "bytes 5", "verdict ok", "verdict stray 2".
class Recorder : public kv::LineObserver
{
  public:
    std::vector<std::string> events;
    void frameSent(const kv::SentFrame& f) override
    {
        events.push_back("sent " + std::to_string(f.bytes.size()));
    }
    void bytesReceived(const kv::ReceivedBytes& b) override
    {
        events.push_back("bytes " + std::to_string(b.bytes.size()));
    }
    void exchangeJudged(const kv::ExchangeVerdict& v) override
    {
        std::string e = std::string("verdict ") + kv::verdictKey(v.verdict);
        if (v.verdict == kv::Verdict::Stray)
            e += ' ' + std::to_string(v.strayBytes);
        events.push_back(e);
    }
};

// A sound reply of module 1 to a reading of `count` registers.
kv::Bytes soundReading(int count)
{
    kv::Bytes body{1, 3, std::uint8_t(2 * count)};
    for (int i = 0; i < 2 * count; ++i)
        body.push_back(std::uint8_t(i));
    return kv::withCrc(body);
}

kv::Bytes request(int count)
{
    return kv::withCrc(kv::readingFrame(1, 3, 1, 1, std::uint8_t(count)));
}

std::string failedLine(const kv::LineGuard& guard)
{
    const std::string state = guard.saveState(false);
    const auto at = state.find("failed ");
    return at == std::string::npos ? std::string() : state.substr(at, state.find('\n', at) - at);
}

} // namespace

class TestExchangeBook : public QObject
{
    Q_OBJECT

  private slots:
    // On a line without wire time (a pseudo-terminal) the request's own time
    // is not counted for the "too early" rule, but the guard waits out the
    // reply's time at the line's rate: its far end may pace it.
    void guardTimes_data()
    {
        QTest::addColumn<bool>("wired");
        QTest::addColumn<int>("baud");
        QTest::addColumn<qint64>("floor");
        QTest::addColumn<qint64>("delay");
        QTest::addColumn<qint64>("requestWire");
        QTest::addColumn<qint64>("replyWire");
        // 8 request bytes, 85 reply bytes.
        QTest::newRow("serial line 9600")
            << true << 9600 << qint64(0) << qint64(0) << qint64(8334) << qint64(88542);
        QTest::newRow("pseudo-terminal 9600")
            << false << 9600 << qint64(0) << qint64(0) << qint64(0) << qint64(88542);
        QTest::newRow("pseudo-terminal 19200")
            << false << 19200 << qint64(0) << qint64(0) << qint64(0) << qint64(44271);
        QTest::newRow("network path")
            << false << 9600 << qint64(300) << qint64(40000) << qint64(300) << qint64(128542);
    }
    void guardTimes()
    {
        QFETCH(bool, wired);
        QFETCH(int, baud);
        QFETCH(qint64, floor);
        QFETCH(qint64, delay);
        QFETCH(qint64, requestWire);
        QFETCH(qint64, replyWire);
        const kv::Bytes frame = request(40);
        const auto at = steady_clock::now();
        const auto r = ExchangeBook::guardRequest(frame, frame.size(), 85, at,
                                                  {baud, wired, microseconds(floor), microseconds(delay)});
        QCOMPARE(qint64(r.requestWire.count()), requestWire);
        QCOMPARE(qint64(r.replyWire.count()), replyWire);
        QCOMPARE(r.address, 1);
        QCOMPARE(int(r.function), 3);
        QCOMPARE(r.replyLength, std::size_t(85));
        QCOMPARE(r.key, kv::LineGuard::requestKey(frame));
        QVERIFY(r.sentAt == at);
    }

    // A reply in pieces, bytes behind it, bytes too early, a broken reply,
    // a cut one and bytes nobody asked for: what the observers hear and the guard learns.
    void exchanges()
    {
        Recorder seen;
        ExchangeBook book;
        book.setObserver(&seen);
        const ExchangeBook::Line line{9600, false, {}, {}};
        const kv::Bytes frame = request(2);
        const kv::Bytes reply = soundReading(2);
        auto t = steady_clock::now();

        // Before any request: stray.
        QCOMPARE(book.arrived(kv::ByteView(reply).first(2), t, true), ExchangeBook::Taken::Stray);

        // Sound, in two pieces, one byte more behind it.
        book.sent(frame, reply.size(), t, line);
        QVERIFY(book.open());
        QCOMPARE(book.arrived(kv::ByteView(reply).first(4), t + 10ms, true), ExchangeBook::Taken::Part);
        kv::Bytes rest(reply.begin() + 4, reply.end());
        rest.push_back(0x55);
        QCOMPARE(book.arrived(rest, t + 20ms, true), ExchangeBook::Taken::Whole);
        QVERIFY(!book.open());
        QVERIFY(book.check().ok());
        QCOMPARE(book.reply(), reply);
        QCOMPARE(book.extra(), std::size_t(1));

        // Too early to be the reply: stray, and the exchange stays open for the real one.
        t += 1s;
        book.sent(frame, reply.size(), t, line);
        QCOMPARE(book.arrived(reply, t, false), ExchangeBook::Taken::Stray);
        QVERIFY(book.open());
        QCOMPARE(book.arrived(reply, t + 5ms, true), ExchangeBook::Taken::Whole);

        // A broken CRC: the module talks, the guard holds with bytes.
        t += 1s;
        book.sent(frame, reply.size(), t, line);
        kv::Bytes broken = reply;
        broken.back() ^= 0xFF;
        QCOMPARE(book.arrived(broken, t + 5ms, true), ExchangeBook::Taken::Whole);
        QCOMPARE(book.check().fault, kv::ReplyFault::Crc);
        QVERIFY(book.guard().failedWithBytes(1));

        // Cut short: incomplete once the wait ends; a second end changes nothing.
        t += 10s;
        book.sent(frame, reply.size(), t, line);
        QCOMPARE(book.arrived(kv::ByteView(reply).first(3), t + 5ms, true), ExchangeBook::Taken::Part);
        book.ended(t + 300ms);
        book.ended(t + 400ms);
        QVERIFY(!book.open());
        QVERIFY(book.guard().failedWithBytes(1));
        // The guard's failure carries the reply's wire time at the line's rate.
        QVERIFY2(failedLine(book.guard()).find(' ' + std::to_string(kv::wireTime(9, 9600).count()) + ' ') !=
                     std::string::npos,
                 failedLine(book.guard()).c_str());

        // Nothing came: no reply; a new request closes an open exchange as failed too.
        t += 10s;
        book.sent(frame, reply.size(), t, line);
        book.sent(frame, reply.size(), t + 1s, line);
        book.ended(t + 2s);

        const std::vector<std::string> expected{
            "bytes 2",          "verdict stray 2", // before any request
            "sent 8",           "bytes 4",          "bytes 6",
            "verdict ok",       "verdict stray 1",  "sent 8",
            "bytes 9",          "verdict stray 9",  "bytes 9",
            "verdict ok",       "sent 8",           "bytes 9",
            "verdict crc", // broken
            "sent 8",           "bytes 3",          "verdict incomplete",
            "sent 8",           "verdict no_reply", "sent 8",
            "verdict no_reply",
        };
        QCOMPARE(seen.events, expected);
    }
};

QTEST_APPLESS_MAIN(TestExchangeBook)
#include "test_exchange_book.moc"
