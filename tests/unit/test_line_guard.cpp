// The rule that keeps a late reply out of the next exchange, on its own
// clock: when a request may go out after a failure, which module it holds
// back, what it learns from late bytes, and a simulated module whose delay
// jumps between in time and late.
#include "modbus/LineGuard.h"

#include <QTest>

#include <algorithm>
#include <vector>

using namespace std::chrono_literals;
using kv::LineGuard;
using Clock = LineGuard::Clock;
using us = std::chrono::microseconds;

namespace
{

const Clock::time_point t0 = Clock::time_point{} + 1000s;

LineGuard::Request request(int address, Clock::time_point at, us replyWire = 89ms, us requestWire = 8ms)
{
    LineGuard::Request r;
    r.address = address;
    r.sentAt = at;
    r.requestWire = requestWire;
    r.turnaround = 2ms;
    r.replyWire = replyWire;
    return r;
}

long long msAfter(Clock::time_point t, Clock::time_point from)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - from).count();
}

} // namespace

class TestLineGuard : public QObject
{
    Q_OBJECT

  private slots:
    void nothingHeldAfterSoundReplies();
    void guardAfterAFailure_data();
    void guardAfterAFailure();
    void lateBytesRestartTheQuietAndAreLearned();
    void whichModulesAFailureHolds_data();
    void whichModulesAFailureHolds();
    void bytesBeforeTheRequestCouldBeAnsweredAreNoReply();
    void aLineThatNeverFallsQuietIsNotWaitedForEver();
    void aRepeatedRequestsAnswerMayStillBeComing();
    void noReplyIsEverTakenByTheNextExchange_data();
    void noReplyIsEverTakenByTheNextExchange();
};

void TestLineGuard::nothingHeldAfterSoundReplies()
{
    LineGuard g;
    QVERIFY(!g.holds(1, t0));
    g.requestSent(request(1, t0));
    g.answered(t0 + 120ms);
    QVERIFY(!g.holds(1, t0 + 121ms));
    QVERIFY(!g.holds(2, t0 + 121ms));
    QVERIFY(!g.holds(LineGuard::kAnyAddress, t0 + 121ms));
}

void TestLineGuard::guardAfterAFailure_data()
{
    QTest::addColumn<int>("replyWireMs");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<int>("sendAtMs"); // after the request

    // The module's assumed lateness, then the reply's time on the line and the quiet floor:
    // 8 request + 1000 lateness + 89 reply + 20.
    QTest::newRow("40 sensors at 9600, window pass") << 89 << 389 << 1117;
    QTest::newRow("40 sensors at 9600, 200 ms timeout") << 89 << 297 << 1117;
    // A long reply at a low rate: the quiet of reply time plus wait is longer than that.
    QTest::newRow("160 sensors at 1200") << 2709 << 2800 << 8 + 2709 + 2800;
}

void TestLineGuard::guardAfterAFailure()
{
    QFETCH(int, replyWireMs);
    QFETCH(int, waitMs);
    QFETCH(int, sendAtMs);
    LineGuard g;
    g.requestSent(request(1, t0, std::chrono::milliseconds(replyWireMs)));
    g.failed(t0 + std::chrono::milliseconds(waitMs), std::chrono::milliseconds(waitMs), false);
    QCOMPARE(msAfter(g.sendAt(1), t0), sendAtMs);
    QVERIFY(g.holds(1, g.sendAt(1) - 1ms));
    QVERIFY(!g.holds(1, g.sendAt(1)));
}

void TestLineGuard::lateBytesRestartTheQuietAndAreLearned()
{
    LineGuard g;
    // Channel 1 gets no reply within its 300 ms; its reply comes 1.4 s after the request.
    g.requestSent(request(1, t0));
    g.failed(t0 + 389ms, 389ms, false);
    QCOMPARE(msAfter(g.sendAt(1), t0), 1117);
    g.strayArrived(t0 + 1400ms, 1);
    QCOMPARE(g.lateness(1), us(1400ms));
    // The quiet starts again at the late bytes: reply time plus wait after them.
    QCOMPARE(msAfter(g.sendAt(1), t0), 1400 + 89 + 389);

    // The next failure is guarded for the lateness seen, not the assumed one.
    const auto t1 = t0 + 2000ms;
    g.requestSent(request(1, t1));
    QVERIFY(!g.holds(1, t1));
    g.failed(t1 + 389ms, 389ms, false);
    QCOMPARE(msAfter(g.sendAt(1), t1), 8 + 1400 + 89 + 20);

    // Bytes after a module's failure carrying another's address teach nothing about it.
    g.strayArrived(t1 + 3000ms, 7);
    QCOMPARE(g.lateness(1), us(3000ms));
    QCOMPARE(g.lateness(7), us::zero());
    // Bytes long after any request are no reply at all.
    g.strayArrived(t1 + 60s, 1);
    QCOMPARE(g.lateness(1), us(3000ms));
}

void TestLineGuard::whichModulesAFailureHolds_data()
{
    QTest::addColumn<int>("failedAddress");
    QTest::addColumn<bool>("anyBytes");
    QTest::addColumn<bool>("knownLate");
    QTest::addColumn<int>("next");
    QTest::addColumn<bool>("held");

    QTest::newRow("the same module") << 1 << false << false << 1 << true;
    QTest::newRow("another after a clean silence") << 1 << false << false << 2 << false;
    QTest::newRow("another after a broken reply") << 1 << true << false << 2 << true;
    QTest::newRow("another after a module known to be late") << 1 << false << true << 2 << true;
    QTest::newRow("the wildcard after any module") << 1 << false << false << 250 << true;
    QTest::newRow("any module after the wildcard") << 250 << false << false << 3 << true;
    // The same request again (-1): a late answer to it answers the same question.
    QTest::newRow("the same request after a clean silence") << 1 << false << false << -1 << false;
    QTest::newRow("the same request after a broken reply") << 1 << true << false << -1 << true;
    QTest::newRow("the same request once the module is known late") << 1 << false << true << -1 << true;
}

void TestLineGuard::whichModulesAFailureHolds()
{
    QFETCH(int, failedAddress);
    QFETCH(bool, anyBytes);
    QFETCH(bool, knownLate);
    QFETCH(int, next);
    QFETCH(bool, held);
    LineGuard g;
    if (knownLate) {
        g.requestSent(request(failedAddress, t0 - 10s));
        g.failed(t0 - 10s + 300ms, 300ms, false);
        g.strayArrived(t0 - 10s + 500ms, failedAddress);
    }
    auto r = request(failedAddress, t0);
    r.key = 42;
    g.requestSent(r);
    g.failed(t0 + 300ms, 300ms, anyBytes);
    if (next < 0) {
        QCOMPARE(g.holds(failedAddress, t0 + 301ms, 42), held);
        QVERIFY(g.holds(failedAddress, t0 + 301ms, 43)); // another request to it is held all the same
        return;
    }
    QCOMPARE(g.holds(next, t0 + 301ms), held);
    // A request that went to a module not held back leaves the failed module's guard in place.
    if (!held) {
        g.requestSent(request(next, t0 + 400ms));
        QVERIFY(g.holds(failedAddress, t0 + 401ms));
    }
}

void TestLineGuard::bytesBeforeTheRequestCouldBeAnsweredAreNoReply()
{
    LineGuard g;
    QVERIFY(g.canBeReply(t0));     // before any request, nothing is ruled out
    g.requestSent(request(1, t0)); // 8 ms on the line, 2 ms turnaround
    QVERIFY(!g.canBeReply(t0));
    QVERIFY(!g.canBeReply(t0 + 9ms));
    QVERIFY(g.canBeReply(t0 + 10ms));
    // On a line without wire time (a pseudo-terminal), only the turnaround.
    g.requestSent(request(1, t0 + 1s, 89ms, 0ms));
    QVERIFY(!g.canBeReply(t0 + 1s + 1ms));
    QVERIFY(g.canBeReply(t0 + 1s + 2ms));
}

void TestLineGuard::aLineThatNeverFallsQuietIsNotWaitedForEver()
{
    LineGuard g;
    g.requestSent(request(1, t0, 2709ms));
    g.failed(t0 + 2800ms, 2800ms, true);
    // Noise every 100 ms for a minute.
    for (auto t = t0 + 2800ms; t < t0 + 60s; t += 100ms)
        g.strayArrived(t);
    const long long end = msAfter(g.sendAt(1), t0);
    // Longer than one whole quiet after the failure, far shorter than the noise.
    QVERIFY2(end >= 2800 + 2709 + 2800 && end <= 2800 + 4 * (2709 + 2800), QByteArray::number(end));
}

void TestLineGuard::aRepeatedRequestsAnswerMayStillBeComing()
{
    LineGuard g;
    auto first = request(1, t0);
    first.key = 7;
    g.requestSent(first);
    g.failed(t0 + 300ms, 300ms, false);
    // The repeat goes at once and is answered, maybe by the late reply to the first asking.
    auto repeat = request(1, t0 + 310ms);
    repeat.key = 7;
    QVERIFY(!g.holds(1, repeat.sentAt, 7));
    g.requestSent(repeat);
    g.answered(t0 + 400ms);
    // The answer to the repeat may still come: quiet for as long as the first asking is ago.
    QCOMPARE(msAfter(g.sendAt(2), t0), 800);
    g.strayArrived(t0 + 700ms, 1);
    QCOMPARE(msAfter(g.sendAt(2), t0), 1100);
    // A repeat that waited out its guard needs no such quiet.
    LineGuard h;
    h.requestSent(first);
    h.failed(t0 + 300ms, 300ms, true);
    auto late = request(1, h.sendAt(1, 7));
    late.key = 7;
    h.requestSent(late);
    h.answered(late.sentAt + 100ms);
    QVERIFY(!h.holds(2, late.sentAt + 101ms));
}

// A module answers request k after delay[k]; the master waits `wait` for each
// reply, then follows the guard before its next request. Every reply must
// fall into its own exchange or into a guard, never into a later exchange.
void TestLineGuard::noReplyIsEverTakenByTheNextExchange_data()
{
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<std::vector<int>>("delays");

    QTest::newRow("0-900 ms against a 200 ms timeout")
        << 200 << std::vector<int>{0, 700, 100, 900, 0, 400, 650, 0, 880, 300, 0, 500, 900, 900, 10, 600};
    QTest::newRow("0-900 ms against the pass's 300 ms")
        << 300 << std::vector<int>{350, 450, 0, 900, 600, 0, 800, 350, 0, 0, 850, 420, 700};
    QTest::newRow("always 400 ms late against the pass's 300 ms") << 300 << std::vector<int>(12, 400);
    // Later than the assumed lateness: once seen, it is waited for.
    QTest::newRow("1.6 s late, seen once")
        << 200 << std::vector<int>{1600, 0, 1500, 1600, 0, 1550, 1600, 1600};
    QTest::newRow("always 1.25 s late") << 200 << std::vector<int>(12, 1250);
    QTest::newRow("up to 2.8 s late")
        << 200 << std::vector<int>{2800, 0, 2500, 2800, 0, 2500, 2800, 0, 2500, 2800, 0, 2500, 2800, 0};
}

void TestLineGuard::noReplyIsEverTakenByTheNextExchange()
{
    QFETCH(int, waitMs);
    QFETCH(std::vector<int>, delays);
    const us wait = std::chrono::milliseconds(waitMs);
    const us replyWire = 89ms;

    LineGuard g;
    struct Exchange {
        Clock::time_point sent, earliest, end;
    };
    std::vector<Exchange> ex;
    auto now = t0;
    // The replies still on their way: when each begins and whose it is.
    struct Pending {
        Clock::time_point begins;
        std::size_t of;
    };
    std::vector<Pending> pending;
    std::size_t misfiled = 0;
    std::size_t late = 0;
    int seenLate = 0; // the largest delay of a reply dropped as late so far
    for (std::size_t k = 0; k < delays.size(); ++k) {
        // Replies that began while another was taken came after it: dropped.
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->begins < now) {
                g.strayArrived(it->begins + replyWire, 1);
                seenLate = std::max(seenLate, delays[it->of]);
                it = pending.erase(it);
                ++late;
            } else {
                ++it;
            }
        }
        // The guard: late replies that come while it holds are dropped.
        for (;;) {
            const auto at = g.sendAt(1);
            auto next = std::find_if(pending.begin(), pending.end(), [&](const Pending& p) {
                return p.begins >= now && p.begins < std::max(at, now);
            });
            if (next == pending.end()) {
                now = std::max(now, at);
                break;
            }
            g.strayArrived(next->begins + replyWire, 1);
            seenLate = std::max(seenLate, delays[next->of]);
            now = next->begins + replyWire;
            pending.erase(next);
            ++late;
        }
        g.requestSent(request(1, now, replyWire));
        const Exchange e{now, g.replyEarliest(), now + 8ms + wait};
        ex.push_back(e);
        pending.push_back({now + 10ms + std::chrono::milliseconds(delays[k]), k});
        // The first reply that can be this exchange's is taken for it.
        auto taken = pending.end();
        for (auto it = pending.begin(); it != pending.end(); ++it)
            if (it->begins < e.end && (taken == pending.end() || it->begins < taken->begins))
                taken = it;
        if (taken != pending.end() && g.canBeReply(taken->begins)) {
            // Only a module later than it was ever seen, and later than the
            // lateness assumed for it, can put its reply into another exchange.
            if (taken->of != k && (delays[taken->of] <= seenLate || delays[taken->of] <= 1000))
                ++misfiled;
            now = taken->begins + replyWire;
            g.answered(now);
            pending.erase(taken);
        } else {
            if (taken != pending.end()) { // began too early: dropped as late
                g.strayArrived(taken->begins + replyWire, 1);
                seenLate = std::max(seenLate, delays[taken->of]);
                pending.erase(taken);
            }
            now = e.end;
            g.failed(now, wait, false);
        }
    }
    QCOMPARE(misfiled, std::size_t(0));
    QVERIFY(late > 0); // the scenario did have late replies to keep out
}

QTEST_APPLESS_MAIN(TestLineGuard)
#include "test_line_guard.moc"
