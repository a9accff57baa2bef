// The traffic log behind "通信监视": where each verdict lands, the failures
// list, the cap of rows, pause, and the saved text.
#include "../support/TrafficFeed.h"
#include "monitor/TrafficLog.h"

#include <QTest>

using namespace std::chrono;

namespace
{

kv::Bytes bytes(std::initializer_list<int> b)
{
    kv::Bytes out;
    for (int v : b)
        out.push_back(std::uint8_t(v));
    return out;
}

void send(kv::TrafficLog& log, const kv::Bytes& frame, kv::Command command = kv::Command::Reading)
{
    kv::SentFrame f;
    f.time = kv::WallClock::now();
    f.request.command = command;
    f.request.address = 1;
    f.request.channel = 1;
    f.bytes = frame;
    log.frameSent(f);
}

void receive(kv::TrafficLog& log, const kv::Bytes& b)
{
    log.bytesReceived({kv::WallClock::now(), b});
}

using trafficfeed::judge;

// A listener that checks the model's bracketing: every about-to is followed by its done.
struct Brackets : kv::TrafficLog::Listener {
    int open = 0, appends = 0, drops = 0, changes = 0, failures = 0;
    void aboutToAppend() override { ++open; }
    void appended() override { --open, ++appends; }
    void aboutToDropOldest(std::size_t) override { ++open; }
    void droppedOldest() override { --open, ++drops; }
    void entryChanged(std::size_t) override { ++changes; }
    void aboutToAddFailure(std::size_t) override { ++open; }
    void failureAdded() override { --open, ++failures; }
    void aboutToDropOldestFailures(std::size_t) override { ++open; }
    void droppedOldestFailure() override { --open; }
};

} // namespace

class TestTrafficLog : public QObject
{
    Q_OBJECT

  private slots:
    void verdictsLandOnTheirRows()
    {
        kv::TrafficLog log;
        // Sound reply in two runs: the verdict and round trip go to the run that completed it.
        send(log, bytes({1, 3, 1, 1, 0, 2, 0x95, 0xCB}));
        receive(log, bytes({1, 3, 4}));
        receive(log, bytes({0, 1, 0, 2, 0x2A, 0x32}));
        judge(log, kv::Verdict::Sound, 0, 0, microseconds(41'500));
        // No reply: on the request.
        send(log, bytes({1, 3, 2, 1, 0, 2, 0x95, 0x8F}));
        judge(log, kv::Verdict::NoReply);
        // Exception, then stray bytes after it in the same run.
        send(log, bytes({1, 3, 3, 1, 0, 2, 0x94, 0x53}));
        receive(log, bytes({1, 0x83, 2, 0xC0, 0xF1, 0xEE, 0xEE}));
        judge(log, kv::Verdict::Exception, 2, 0, microseconds(9'000));
        judge(log, kv::Verdict::Stray, 0, 2);
        // Bytes that belong to no request, after a silence.
        log.bytesReceived({kv::WallClock::now() + milliseconds(100), bytes({0x55})});
        judge(log, kv::Verdict::Stray, 0, 1);

        // The reply's two runs came together: one row.
        QCOMPARE(log.size(), std::size_t(6));
        QVERIFY(!log.at(0).verdict);
        QCOMPARE(log.at(1).bytes.size(), std::size_t(9));
        QCOMPARE(log.at(1).verdict, std::optional(kv::Verdict::Sound));
        QCOMPARE(log.at(1).roundTrip, std::optional(microseconds(41'500)));
        QCOMPARE(QString::fromStdString(kv::entryVerdictText(log.at(2))), QStringLiteral("无应答"));
        QCOMPARE(log.at(2).direction, kv::Direction::Sent);
        QCOMPARE(QString::fromStdString(kv::entryVerdictText(log.at(4))),
                 QStringLiteral("异常 02 (ILLEGAL DATA ADDRESS)，多余字节 2"));
        // Bytes after a silence start a row of their own.
        QCOMPARE(QString::fromStdString(kv::entryVerdictText(log.at(5))), QStringLiteral("多余字节"));
        QCOMPARE(log.at(5).command, kv::Command::Reading); // the last request's, for the reader's orientation

        QCOMPARE(log.failureCount(), std::size_t(3));
        QCOMPARE(log.failureAt(0).seq, log.at(2).seq);
        QCOMPARE(log.failureAt(1).seq, log.at(4).seq);
        QCOMPARE(log.failureAt(2).seq, log.at(5).seq);
    }

    void runsApartAreRowsApart()
    {
        kv::TrafficLog log;
        send(log, bytes({1, 3, 1, 1, 0, 2, 0x95, 0xCB}));
        const auto t = kv::WallClock::now();
        log.bytesReceived({t, bytes({1, 3})});
        log.bytesReceived({t + milliseconds(5), bytes({4})});
        log.bytesReceived({t + milliseconds(200), bytes({0})}); // after a silence: a run of its own
        QCOMPARE(log.size(), std::size_t(3));
        const kv::TrafficEntry run = log.at(1), apart = log.at(2);
        QCOMPARE(kv::Bytes(run.bytes.begin(), run.bytes.end()), bytes({1, 3, 4}));
        QCOMPARE(kv::Bytes(apart.bytes.begin(), apart.bytes.end()), bytes({0}));
    }

    // Bytes that come within 20 ms of the ones before, with no frame between, are
    // one row, whatever was judged meanwhile: stray bytes of a line that
    // nothing asked (as measured: seven runs of 3 bytes 1-4 ms apart), and
    // bytes that follow a judged reply or a request whose wait ended.
    void bytesWithinTheGapAreOneRow()
    {
        kv::TrafficLog log;
        auto t = kv::WallClock::now();
        for (int gap : {0, 1, 4, 2, 3, 1, 4}) {
            t += milliseconds(gap);
            log.bytesReceived({t, bytes({0xA5, 0x5A, 0xFF})});
            judge(log, kv::Verdict::Stray, 0, 3);
        }
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log.at(0).bytes.size(), std::size_t(21));
        QCOMPARE(log.at(0).strayBytes, std::size_t(21));
        QCOMPARE(log.failureCount(), std::size_t(1));

        // A sound reply and bytes 5 ms behind it: one row, judged with the count.
        send(log, bytes({1, 3, 1, 1, 0, 2, 0x95, 0xCB}));
        t += milliseconds(50);
        log.bytesReceived({t, bytes({1, 3, 4, 0, 1, 0, 2, 0x2A, 0x32})});
        judge(log, kv::Verdict::Sound, 0, 0, microseconds(30'000));
        log.bytesReceived({t + milliseconds(5), bytes({1, 3, 4})});
        judge(log, kv::Verdict::Stray, 0, 3);
        // The rest of a reply the wait gave up on, 2 ms late: the same row.
        send(log, bytes({1, 3, 2, 1, 0, 2, 0x95, 0x8F}));
        t += milliseconds(300);
        log.bytesReceived({t, bytes({1, 3, 4, 0})});
        judge(log, kv::Verdict::Incomplete);
        log.bytesReceived({t + milliseconds(2), bytes({1, 0, 2, 0xAA, 0xBB})});
        judge(log, kv::Verdict::Stray, 0, 5);
        // 21 ms of silence: a new row; and a new request always starts one.
        log.bytesReceived({t + milliseconds(23), bytes({0x55})});
        judge(log, kv::Verdict::Stray, 0, 1);
        QCOMPARE(log.size(), std::size_t(6));
        QCOMPARE(log.at(2).bytes.size(), std::size_t(12));
        QCOMPARE(QString::fromStdString(kv::entryVerdictText(log.at(2))), QStringLiteral("正常，多余字节 3"));
        QCOMPARE(log.at(2).roundTrip, std::optional(microseconds(30'000)));
        QCOMPARE(log.at(4).bytes.size(), std::size_t(9));
        QCOMPARE(QString::fromStdString(kv::entryVerdictText(log.at(4))),
                 QStringLiteral("不完整，多余字节 5"));
        QCOMPARE(log.at(5).bytes.size(), std::size_t(1));
    }

    // A full log drops a block of its oldest rows (1 %, at most 1000) at a time.
    void fullLogDropsItsOldestInBlocks()
    {
        kv::TrafficLog log(1000);
        Brackets b;
        log.setListener(&b);
        for (int i = 0; i < 1005; ++i) {
            send(log, bytes({i & 0xFF, i >> 8}));
            if (i < 15)
                judge(log, kv::Verdict::NoReply);
        }
        QCOMPARE(log.size(), std::size_t(995));
        QCOMPARE(log.dropped(), std::uint64_t(10));
        QCOMPARE(int(log.at(0).bytes[0]), 10);
        QCOMPARE(log.failureCount(), std::size_t(5)); // rows 10 .. 14
        QCOMPARE(b.drops, 1);
        QCOMPARE(b.open, 0);
        log.setListener(nullptr);
    }

    void keepsTheNewestRows()
    {
        kv::TrafficLog log(5);
        Brackets b;
        log.setListener(&b);
        for (int i = 0; i < 8; ++i) {
            send(log, bytes({1, 3, i}));
            if (i % 2)
                judge(log, kv::Verdict::NoReply);
        }
        QCOMPARE(log.size(), std::size_t(5));
        QCOMPARE(log.dropped(), std::uint64_t(3));
        QCOMPARE(int(log.at(0).bytes[2]), 3);
        QCOMPARE(int(log.at(4).bytes[2]), 7);
        // Failures 1 and 3 were dropped with their rows; 3, 5, 7 remain.
        QCOMPARE(log.failureCount(), std::size_t(3));
        QCOMPARE(int(log.failureAt(0).bytes[2]), 3);
        QCOMPARE(b.open, 0);
        QCOMPARE(b.appends, 8);
        QCOMPARE(b.drops, 3);
        log.setListener(nullptr);
    }

    void pausedFramesAreCountedNotKept()
    {
        kv::TrafficLog log;
        send(log, bytes({1}));
        log.setPaused(true);
        send(log, bytes({2}));
        receive(log, bytes({3}));
        judge(log, kv::Verdict::Crc); // its rows were not kept: nothing to mark
        log.setPaused(false);
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log.unshown(), std::uint64_t(2));
        QVERIFY(!log.at(0).verdict);
        QCOMPARE(log.failureCount(), std::size_t(0));
        log.clear();
        QCOMPARE(log.size(), std::size_t(0));
        QCOMPARE(log.unshown(), std::uint64_t(0));
    }

    void savedText()
    {
        kv::TrafficLog log;
        send(log, bytes({1, 3, 1, 1, 0, 2, 0x95, 0xCB}));
        receive(log, bytes({1, 3, 4, 0, 1, 0, 2, 0x2A, 0x33}));
        judge(log, kv::Verdict::Crc, 0, 0, microseconds(20'000));
        const QStringList lines = QString::fromStdString(log.text()).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3); // two lines and the empty rest after the last line end
        const QStringList sent = lines[0].split(QLatin1Char('\t'));
        const QStringList got = lines[1].split(QLatin1Char('\t'));
        QCOMPARE(sent.size(), 4);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                    .match(sent[0])
                    .hasMatch());
        QCOMPARE(sent.mid(1),
                 QStringList({QStringLiteral("发送"), QStringLiteral("01 03 01 01 00 02 95 CB"), QString()}));
        QCOMPARE(got.mid(1),
                 QStringList({QStringLiteral("接收"), QStringLiteral("01 03 04 00 01 00 02 2A 33"),
                              QStringLiteral("CRC错误")}));
        QCOMPARE(QString::fromStdString(log.text(true)), lines[1] + QLatin1Char('\n'));
    }
};

QTEST_APPLESS_MAIN(TestTrafficLog)
#include "test_traffic_log.moc"
