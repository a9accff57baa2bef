// Sending requests, taking replies and handing them on, and the wait that
// lets replies in: what the window sees and what goes over the wire.
#include "FakeModule.h"
#include "LinkTestHelpers.h"
#include "modbus/Link.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <sstream>

using kvlink::Lamp;
using kvlink::Link;
using kvlink::LinkState;
using kvlink::LinkView;
using kvlink::PortResolver;
using kvlink::SerialPort;
using kvtest::FakeModule;
using linktest::bytesOf;
using namespace std::chrono_literals;

namespace
{

constexpr int kPort = 2;

QString lampName(Lamp lamp)
{
    switch (lamp) {
    case Lamp::Connected:
        return QStringLiteral("green");
    case Lamp::Yellow:
        return QStringLiteral("yellow");
    case Lamp::NotConnected:
        return QStringLiteral("red");
    }
    return {};
}

// Records what the window would show, in order.
class RecordingView : public LinkView
{
  public:
    void setCommandText(const QString& text) override
    {
        command = text;
        log << QStringLiteral("command:") + text;
    }
    void setStateText(const QString& text) override
    {
        state = text;
        log << QStringLiteral("state:") + text;
    }
    void showLamp(Lamp l) override
    {
        lamp = lampName(l);
        log << QStringLiteral("lamp:") + lamp;
    }
    [[nodiscard]] bool showsStateText(const QString& text) const override { return state == text; }

    QString command;
    QString state;
    QString lamp;
    QStringList log;
};

// The link on COM2, wired to a fake module, with the window's part recorded.
using Bench = linktest::LinkBench<RecordingView, kPort>;

const QString kWaiting = kvlink::kWaitingText;

} // namespace

class TestLink : public QObject
{
    Q_OBJECT

  private slots:
    void sendRequest_data()
    {
        QTest::addColumn<kv::Bytes>("body");
        QTest::addColumn<int>("replyLength");
        QTest::addColumn<int>("rThreshold");
        QTest::addColumn<bool>("trailingZero");
        QTest::addColumn<bool>("inputLenIsReply");
        QTest::addColumn<kv::Bytes>("wire");
        QTest::addColumn<QString>("echo");

        QTest::newRow("reading") << bytesOf("010300000001") << 7 << 7 << false << false
                                 << bytesOf("010300000001840A") << "01 03 00 00 00 01 84 0A ";
        QTest::newRow("address query") << bytesOf("FA2502000001") << 7 << 6 << false << false
                                       << bytesOf("FA250200000199FE") << "FA 25 02 00 00 01 99 FE ";
        QTest::newRow("list read") << bytesOf("012202010002") << 21 << 21 << false << true
                                   << bytesOf("0122020100022874") << "01 22 02 01 00 02 28 74 ";
        QTest::newRow("search: 9 bytes, 8 echoed")
            << bytesOf("01060C010103") << 8 << 8 << true << false << bytesOf("01060C0101039ACB00")
            << "01 06 0C 01 01 03 9A CB ";
        QTest::newRow("serial-number write")
            << bytesOf("01220C01052801020304050607") << 14 << 13 << false << false
            << bytesOf("01220C010528010203040506072D18") << "01 22 0C 01 05 28 01 02 03 04 05 06 07 2D 18 ";
    }

    void sendRequest()
    {
        QFETCH(kv::Bytes, body);
        QFETCH(int, replyLength);
        QFETCH(int, rThreshold);
        QFETCH(bool, trailingZero);
        QFETCH(bool, inputLenIsReply);
        QFETCH(kv::Bytes, wire);
        QFETCH(QString, echo);

        Bench b;
        QVERIFY(b.port.open());
        b.view.setStateText(QStringLiteral("old"));
        b.view.log.clear();

        const kv::Bytes frame = b.link.SendRequest(body, replyLength, replyLength, rThreshold,
                                                   Link::SendOptions{trailingZero, inputLenIsReply});

        QVERIFY(b.fake.waitForBytes(wire.size()));
        QTest::qWait(20); // nothing more follows
        QCOMPARE(b.fake.received(), wire);
        QCOMPARE(frame, kv::Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(body.size() + 2)));
        QCOMPARE(b.state.CrcLow, frame[frame.size() - 2]);
        QCOMPARE(b.state.CrcHigh, frame[frame.size() - 1]);
        QCOMPARE(b.state.ReplyLength, replyLength);
        QCOMPARE(b.state.ReplyThreshold, replyLength);
        QCOMPARE(b.state.CommandText, echo);
        QCOMPARE(b.port.rThreshold(), rThreshold);
        QCOMPARE(b.port.inputLen(), inputLenIsReply ? replyLength : 0);
        QCOMPARE(b.view.log, (QStringList{"command:" + echo, "lamp:green", "state:" + kWaiting}));
    }

    void sendRequestWithPortClosed()
    {
        Bench b;
        b.view.setStateText(QStringLiteral("old"));
        b.view.log.clear();
        b.state.RequestKind = 16;

        b.link.SendRequest(bytesOf("FA2502000001"), 7, 7, 6);

        QCOMPARE(b.view.log, (QStringList{"command:FA 25 02 00 00 01 99 FE ", "lamp:red"}));
        QCOMPARE(b.view.state, QStringLiteral("old"));
        QCOMPARE(b.state.CommandText, QStringLiteral("FA 25 02 00 00 01 99 FE "));
        QCOMPARE(b.state.ReplyLength, 7);
        QCOMPARE(b.state.ReplyThreshold, 7);
        QCOMPARE(b.state.RequestKind, 16);
        QCOMPARE(b.port.rThreshold(), 6);

        // The request never went out: the first thing the module gets is what
        // is written once the port is open.
        QVERIFY(b.port.open());
        b.port.output(QByteArray::fromHex("AA"));
        QVERIFY(b.fake.waitForBytes(1));
        QTest::qWait(20);
        QCOMPARE(b.fake.received(), bytesOf("AA"));
    }

    void sendRequestDropsLeftovers()
    {
        Bench b;
        QVERIFY(b.port.open());
        b.fake.send(bytesOf("DEADBEEF"));
        QTRY_COMPARE(b.port.inBufferCount(), 4);

        b.fake.answerAlways(bytesOf("0103020001 7984"));
        b.link.SendRequest(bytesOf("010300000001"), 7, 7, 7);
        QCOMPARE(b.port.inBufferCount(), 0);
        QTRY_COMPARE(b.view.state, QStringLiteral(" 01 03 02 00 01 79 84"));
    }

    void replyDispatch_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<int>>("registered");
        QTest::addColumn<kv::Bytes>("reply");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("handledBy"); // 0: no handler runs

        const kv::Bytes reading = bytesOf("01030200017984");
        QTest::newRow("kind 0, nothing registered") << 0 << QList<int>{} << reading << 0 << 0;
        QTest::newRow("kind 0 among registered") << 0 << QList<int>{1, 16} << reading << 0 << 0;
        QTest::newRow("kind 1") << 1 << QList<int>{1, 16} << reading << 0 << 1;
        QTest::newRow("kind 16") << 16 << QList<int>{1, 16} << reading << 0 << 16;
        QTest::newRow("unknown kind 7") << 7 << QList<int>{1, 16} << reading << 0 << 0;
        QTest::newRow("in pieces") << 1 << QList<int>{1} << reading << 2 << 1;
        QTest::newRow("short reply below threshold raises nothing")
            << 1 << QList<int>{1} << bytesOf("010302") << 0 << -1;
    }

    void replyDispatch()
    {
        QFETCH(int, kind);
        QFETCH(QList<int>, registered);
        QFETCH(kv::Bytes, reply);
        QFETCH(int, chunk);
        QFETCH(int, handledBy);

        Bench b;
        QVERIFY(b.port.open());
        QList<QPair<int, QByteArray>> calls;
        for (int k : registered)
            b.link.registerHandler(k, [&calls, k](const QByteArray& r) { calls.append({k, r}); });
        b.fake.setScript([&](const kv::Bytes&) -> std::optional<FakeModule::Answer> {
            return FakeModule::Answer{reply, 0ms, chunk, 5ms};
        });

        b.state.RequestKind = static_cast<qint16>(kind);
        b.link.SendRequest(bytesOf("010300000001"), 7, 7, 7);
        b.view.log.clear();

        if (handledBy < 0) {
            QTRY_COMPARE(b.port.inBufferCount(), int(reply.size()));
            QTest::qWait(20);
            QVERIFY(b.view.log.isEmpty());
            QVERIFY(calls.isEmpty());
            return;
        }
        const QString dump = QStringLiteral(" 01 03 02 00 01 79 84");
        QTRY_COMPARE(b.view.log, (QStringList{"state:" + dump, "lamp:green"}));
        const QByteArray expected(reinterpret_cast<const char*>(reply.data()), qsizetype(reply.size()));
        if (handledBy == 0)
            QVERIFY(calls.isEmpty());
        else
            QCOMPARE(calls, (QList<QPair<int, QByteArray>>{{handledBy, expected}}));
        QCOMPARE(b.port.inBufferCount(), 0);
    }

    void moreBytesThanReplyLength()
    {
        Bench b;
        QVERIFY(b.port.open());
        QList<QByteArray> replies;
        b.link.registerHandler(1, [&](const QByteArray& r) { replies << r; });
        b.state.RequestKind = 1;
        b.link.SendRequest(bytesOf("010300000001"), 7, 7, 7);

        // Let all bytes arrive before the event is allowed, so the event
        // finds more than ReplyLength waiting whatever the timing.
        b.port.setRThreshold(0);
        b.fake.send(bytesOf("01030200017984 AABBCC"));
        QTRY_COMPARE(b.port.inBufferCount(), 10);
        b.port.setRThreshold(7);

        QTRY_COMPARE(replies.size(), 1);
        QCOMPARE(replies.first(), QByteArray::fromHex("01030200017984"));
        QCOMPARE(b.view.state, QStringLiteral(" 01 03 02 00 01 79 84"));
        QCOMPARE(b.port.inBufferCount(), 0);
        QTest::qWait(20);
        QCOMPARE(replies.size(), 1);
    }

    // Where the reply's dump comes relative to the handler, as seen by the
    // handler and in the state texts shown after the request's waiting text.
    void dumpOrder_data()
    {
        QTest::addColumn<bool>("after");            // DumpOrder::AfterHandler
        QTest::addColumn<QString>("handlerWrites"); // empty: nothing
        QTest::addColumn<bool>("handlerClosesPort");
        QTest::addColumn<QString>("seenByHandler");
        QTest::addColumn<QStringList>("shown");
        const QString dump = QStringLiteral(" 01 03 02 00 01 79 84");
        QTest::newRow("before, handler quiet") << false << QString() << false << dump << QStringList{dump};
        QTest::newRow("before, handler writes")
            << false << QStringLiteral("x") << false << dump << QStringList{dump, QStringLiteral("x")};
        QTest::newRow("after, handler quiet") << true << QString() << false << kWaiting << QStringList{dump};
        // The handler showed the dump itself: it is not laid out again.
        QTest::newRow("after, handler shows the dump")
            << true << dump << false << kWaiting << QStringList{dump};
        // A port lost inside the handler keeps its message.
        QTest::newRow("after, port lost in the handler")
            << true << QStringLiteral("lost") << true << kWaiting << QStringList{QStringLiteral("lost")};
    }

    void dumpOrder()
    {
        QFETCH(bool, after);
        QFETCH(QString, handlerWrites);
        QFETCH(bool, handlerClosesPort);
        QFETCH(QString, seenByHandler);
        QFETCH(QStringList, shown);
        Bench b;
        QVERIFY(b.port.open());
        QString seen;
        int calls = 0;
        b.link.registerHandler(
            1,
            [&](const QByteArray&) {
                ++calls;
                seen = b.view.state;
                if (handlerClosesPort)
                    b.port.close();
                if (!handlerWrites.isEmpty())
                    b.view.setStateText(handlerWrites);
            },
            after ? Link::DumpOrder::AfterHandler : Link::DumpOrder::BeforeHandler);
        b.fake.answerAlways(bytesOf("01030200017984"));
        b.state.RequestKind = 1;
        b.link.SendRequest(bytesOf("010300000001"), 7, 7, 7);
        const qsizetype from = b.view.log.size();
        QTRY_COMPARE(calls, 1);
        QStringList states;
        for (qsizetype i = from; i < b.view.log.size(); ++i)
            if (b.view.log[i].startsWith(QStringLiteral("state:")))
                states << b.view.log[i].mid(6);
        QCOMPARE(seen, seenByHandler);
        QCOMPARE(states, shown);
        QCOMPARE(b.view.state, shown.last());
    }

    void endEarlyKeepsTheLamp()
    {
        Bench b;
        QVERIFY(b.port.open());
        bool shortReply = true;
        int calls = 0;
        b.link.registerHandler(3, [&](const QByteArray&) {
            ++calls;
            if (shortReply)
                b.link.endEarly();
        });
        b.fake.answerAlways(bytesOf("0122020000"));
        b.state.RequestKind = 3;

        b.link.SendRequest(bytesOf("012202010000"), 5, 5, 5);
        b.view.showLamp(Lamp::Yellow);
        QTRY_COMPARE(calls, 1);
        QCOMPARE(b.view.state, QStringLiteral(" 01 22 02 00 00"));
        QCOMPARE(b.view.lamp, QStringLiteral("yellow"));

        // The next reply that runs to its end turns the lamp green again.
        shortReply = false;
        b.link.SendRequest(bytesOf("012202010000"), 5, 5, 5);
        b.view.showLamp(Lamp::Yellow);
        QTRY_COMPARE(calls, 2);
        QCOMPARE(b.view.lamp, QStringLiteral("green"));
    }

    void otherEventsAreIgnored_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("waiting");
        QTest::newRow("event 1 with bytes waiting") << 1 << 7;
        QTest::newRow("event 3 with bytes waiting") << 3 << 7;
        QTest::newRow("receive event on an empty buffer") << 2 << 0;
    }

    void otherEventsAreIgnored()
    {
        QFETCH(int, event);
        QFETCH(int, waiting);
        Bench b;
        QVERIFY(b.port.open());
        int calls = 0;
        b.link.registerHandler(0, [&](const QByteArray&) { ++calls; });
        b.port.setRThreshold(0);
        if (waiting > 0) {
            b.fake.send(bytesOf("01030200017984"));
            QTRY_COMPARE(b.port.inBufferCount(), waiting);
        }
        b.view.setStateText(QStringLiteral("waiting"));
        b.view.log.clear();

        b.link.OnComm(event);

        QVERIFY(b.view.log.isEmpty());
        QCOMPARE(calls, 0);
        QCOMPARE(b.port.inBufferCount(), waiting);
    }

    void replyAfterNewerRequestGoesToIt()
    {
        Bench b;
        QVERIFY(b.port.open());
        QList<int> handled;
        b.link.registerHandler(1, [&](const QByteArray&) { handled << 1; });
        b.link.registerHandler(16, [&](const QByteArray&) { handled << 16; });

        b.state.RequestKind = 1;
        b.link.SendRequest(bytesOf("010300000001"), 7, 7, 7);
        b.state.RequestKind = 16;
        b.link.SendRequest(bytesOf("FA2502000001"), 7, 7, 6);
        QVERIFY(b.fake.waitForBytes(16));
        b.fake.send(bytesOf("FA25020001AABB"));
        QTRY_COMPARE(handled, QList<int>{16});
    }

    void replyIsHandledInsideTickWait()
    {
        Bench b;
        QVERIFY(b.port.open());
        bool waiting = false;
        QList<bool> handledWhileWaiting;
        b.link.registerHandler(1, [&](const QByteArray&) { handledWhileWaiting << waiting; });
        b.fake.answerAlways(bytesOf("01030200017984"));
        b.state.RequestKind = 1;

        b.link.SendRequest(bytesOf("010300000001"), 7, 7, 7);
        waiting = true;
        kvlink::TickWait(1000);
        waiting = false;

        QCOMPARE(handledWhileWaiting, QList<bool>{true});
        QCOMPARE(b.view.state, QStringLiteral(" 01 03 02 00 01 79 84"));
        QCOMPARE(b.view.lamp, QStringLiteral("green"));
    }

    void tickWaitZeroRunsPendingEventsOnce()
    {
        int runs = 0;
        std::function<void()> repost = [&] {
            if (++runs < 3)
                QTimer::singleShot(0, this, repost);
        };
        QTimer::singleShot(0, this, repost);

        kvlink::TickWait(0);
        QCOMPARE(runs, 1); // what it posts itself waits for the next turn
        QTRY_COMPARE(runs, 3);
    }

    void tickWaitLastsAtLeast_data()
    {
        QTest::addColumn<int>("ms");
        QTest::newRow("1 ms") << 1;
        QTest::newRow("25 ms") << 25;
        QTest::newRow("200 ms") << 200;
    }

    void tickWaitLastsAtLeast()
    {
        QFETCH(int, ms);
        // A tick inside the wait must not end it early.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(5);
        QElapsedTimer clock;
        clock.start();
        kvlink::TickWait(ms);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= ms, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        if (ms >= 25)
            QVERIFY(ticks > 0);
    }

    void nestedTickWaitKeepsOuterTime()
    {
        bool innerDone = false;
        QTimer::singleShot(10, this, [&] {
            kvlink::TickWait(100);
            innerDone = true;
        });
        QElapsedTimer clock;
        clock.start();
        kvlink::TickWait(50);
        QVERIFY(clock.elapsed() >= 50);
        // The inner wait ran inside the outer one and held it past its own end.
        QVERIFY(innerDone);
        QVERIFY(clock.elapsed() >= 110);
    }

    // On a pseudo-terminal the window's guard, as the command line's, waits
    // out a late reply's time at the line's rate: its far end (the simulator
    // with --wire-time, a bridge to a real line) may pace it.
    void guardTakesTheReplysWireTimeOnAPty()
    {
        Bench b;
        QVERIFY(b.port.open());
        QVERIFY(!b.port.hasWire());
        b.state.RequestKind = 1;
        // 40 registers: 85 bytes of reply; the module keeps silent.
        b.link.SendRequest(bytesOf("010301010028"), 85, 85, 85);
        b.link.tap().waitEnded();
        const std::string state = b.link.tap().guard().saveState(false);
        const auto at = state.find("failed 1 ");
        QVERIFY2(at != std::string::npos, state.c_str());
        std::istringstream line(state.substr(at + 9));
        long long sent = 0, failedAt = 0, wait = 0, requestWire = -1, replyWire = -1;
        line >> sent >> failedAt >> wait >> requestWire >> replyWire;
        QCOMPARE(requestWire, 0LL); // no wire time for the "too early" rule
        QCOMPARE(replyWire, static_cast<long long>(kv::wireTime(85, 9600).count()));
    }
};

QTEST_GUILESS_MAIN(TestLink)
#include "test_link.moc"
