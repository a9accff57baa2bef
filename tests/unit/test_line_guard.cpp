// The rule that keeps a late reply out of the next exchange, on its own
// clock: when a request may go out after a failure, which module it holds
// back, what it learns from late bytes, and a simulated module whose delay
// jumps between in time and late.
#include "modbus/Crc.h"
#include "modbus/Frames.h"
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
    r.function = 0x03;
    r.replyLength = 85;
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
    void aLateReplyInAnotherModulesExchangeIsLearned();
    void whatIsOwedDecidesTheLineCheck();
    void theStateGoesToTheNextProcess();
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
    // A broken reply: the module is talking, and may have more to say.
    g.failed(t0 + std::chrono::milliseconds(waitMs), std::chrono::milliseconds(waitMs), true);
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
    // Never seen late: nothing late to let pass (the line check keeps the next reading apart).
    QVERIFY(!g.holds(1, t0 + 390ms));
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

    // A module that kept silent and was never seen late has nothing late to let pass.
    QTest::newRow("the same module after a clean silence") << 1 << false << false << 1 << false;
    QTest::newRow("the same module after a broken reply") << 1 << true << false << 1 << true;
    QTest::newRow("the same module known to be late") << 1 << false << true << 1 << true;
    QTest::newRow("another after a clean silence") << 1 << false << false << 2 << false;
    QTest::newRow("another after a broken reply") << 1 << true << false << 2 << true;
    QTest::newRow("another after a module known to be late") << 1 << false << true << 2 << true;
    QTest::newRow("the wildcard after a broken reply") << 1 << true << false << 250 << true;
    QTest::newRow("any module after the wildcard's broken reply") << 250 << true << false << 3 << true;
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
        auto before = request(failedAddress, t0 - 10s);
        before.key = 42;
        g.requestSent(before);
        g.failed(t0 - 10s + 300ms, 300ms, false);
        g.strayArrived(t0 - 10s + 500ms, failedAddress);
    }
    auto r = request(failedAddress, t0);
    r.key = 42;
    g.requestSent(r);
    g.failed(t0 + 300ms, 300ms, anyBytes);
    if (next < 0) {
        QCOMPARE(g.holds(failedAddress, t0 + 301ms, 42), held);
        // The same question needs no line check; another of the same shape does.
        QVERIFY(!g.checkBefore(failedAddress, 42, 0x03, 85));
        QVERIFY(g.checkBefore(failedAddress, 43, 0x03, 85));
        return;
    }
    QCOMPARE(g.holds(next, t0 + 301ms), held);
    // Whatever goes to another module meanwhile, the failed one still owes its reply.
    if (next != failedAddress) {
        auto other = request(next, std::max(g.sendAt(next), t0 + 400ms));
        other.key = 99;
        g.requestSent(other);
        g.answered(other.sentAt + 100ms);
        QVERIFY(g.checkBefore(failedAddress, 43, 0x03, 85));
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

// Module 2 got nothing; its reply breaks module 1's next exchange (its address
// is 2): the guard learns module 2's lateness, so next time module 1 waits.
void TestLineGuard::aLateReplyInAnotherModulesExchangeIsLearned()
{
    LineGuard g;
    g.requestSent(request(2, t0));
    g.failed(t0 + 1000ms, 1000ms, false);
    QVERIFY(!g.holds(1, t0 + 1001ms)); // silent, never seen late: nothing to wait for
    g.requestSent(request(1, t0 + 1002ms));
    g.lateReplyIn(t0 + 1200ms, 2);
    g.failed(t0 + 1200ms, 198ms, true);
    QCOMPARE(g.lateness(2), us(1200ms));
    QCOMPARE(g.lateness(1), us::zero());
    // Module 2's next failure holds module 1 until its lateness has passed.
    const auto t1 = t0 + 5s;
    g.requestSent(request(2, t1));
    g.failed(t1 + 1000ms, 1000ms, false);
    QCOMPARE(msAfter(g.sendAt(1), t1), 8 + 1200 + 89 + 20);
    // Bytes of a module with nothing outstanding teach nothing.
    LineGuard h;
    h.requestSent(request(1, t0));
    h.lateReplyIn(t0 + 100ms, 1);
    QCOMPARE(h.lateness(1), us::zero());
}

void TestLineGuard::whatIsOwedDecidesTheLineCheck()
{
    LineGuard g;
    auto ch4 = request(1, t0);
    ch4.key = 4;
    g.requestSent(ch4);
    g.failed(t0 + 1000ms, 1000ms, false);
    // The same question again, or a reply that cannot fit (another function, another length): no check.
    QVERIFY(!g.checkBefore(1, 4, 0x03, 85));
    QVERIFY(!g.checkBefore(1, 5, 0x03, 13));
    QVERIFY(!g.checkBefore(1, 5, 0x22, 85));
    QVERIFY(!g.checkBefore(2, 5, 0x03, 85));
    // Channel 1 of the same length: a check of channel 1 from position 1, one register.
    const auto check = g.checkBefore(1, 1, 0x03, 85, 1, 1);
    QVERIFY(check);
    QCOMPARE(check->address, 1);
    QCOMPARE(check->body, kv::readingFrame(1, 0x03, 1, 1, 1));
    QCOMPARE(check->replyLength, std::size_t(7));
    // The check got nothing: the next one has a count nothing owed has.
    auto sent = request(1, t0 + 1100ms);
    sent.key = LineGuard::requestKey(kv::withCrc(check->body));
    sent.replyLength = 7;
    g.requestSent(sent);
    g.failed(t0 + 1400ms, 300ms, false);
    const auto second = g.checkBefore(1, 1, 0x03, 85, 1, 1);
    QVERIFY(second);
    QCOMPARE(second->replyLength, std::size_t(9));
    // Its sound answer means everything before it has come.
    sent.key = LineGuard::requestKey(kv::withCrc(second->body));
    sent.replyLength = 9;
    sent.sentAt = t0 + 1500ms;
    g.requestSent(sent);
    g.answered(t0 + 1520ms);
    QVERIFY(g.owed(1).empty());
    QVERIFY(!g.checkBefore(1, 1, 0x03, 85));
    // A count whose reply's byte count a longer owed reading shares is not taken:
    // 129 registers carry byte count 02, as one does.
    LineGuard h;
    auto big = request(3, t0);
    big.key = 9;
    big.replyLength = 2 * 129 + 5;
    h.requestSent(big);
    h.failed(t0 + 1s, 1s, false);
    const auto c = h.checkBefore(3, 10, 0x03, 2 * 129 + 5);
    QVERIFY(c);
    QCOMPARE(c->replyLength, std::size_t(9));
}

void TestLineGuard::theStateGoesToTheNextProcess()
{
    LineGuard g;
    auto r = request(2, t0);
    r.key = 77;
    g.requestSent(r);
    g.failed(t0 + 1000ms, 1000ms, false);
    g.strayArrived(t0 + 1300ms, 2);
    const std::string clean = g.saveState(false);

    LineGuard next;
    next.loadState(clean, t0 + 1400ms);
    QCOMPARE(next.lateness(2), us(1300ms));
    QVERIFY(next.checkBefore(2, 78, 0x03, 85)); // module 2 still owes channel 77's reply
    QVERIFY(!next.checkBefore(2, 77, 0x03, 85));
    QVERIFY(!next.checkBefore(1, 78, 0x03, 85));                     // module 1 owes nothing
    QCOMPARE(msAfter(next.sendAt(1), t0), msAfter(g.sendAt(1), t0)); // and the wait is kept

    // A run that did not say it ended may have left anything on the line, at any module.
    LineGuard afterKill;
    afterKill.loadState(g.saveState(true), t0 + 1400ms);
    QVERIFY(afterKill.checkBefore(1, 78, 0x03, 85));
    QVERIFY(afterKill.checkBefore(2, 77, 0x03, 85));
    // But a check to the wildcard, which every module would answer, is never asked for it.
    QCOMPARE(afterKill.checkBefore(1, 78, 0x03, 85)->address, 1);
    // Text it cannot read leaves the past unknown too.
    for (const char* text : {"", "kv7200-line 1\nowed 999 1 3 85\n", "garbage", "kv7200-line 1\nlate x\n"}) {
        LineGuard h;
        h.loadState(text, t0);
        QVERIFY2(h.checkBefore(5, 1, 0x03, 85), text);
    }
    // Times of another boot (later than now) count as now.
    LineGuard later;
    later.loadState(clean, t0 - 1h);
    QVERIFY(later.sendAt(2) <= t0 - 1h + 10s);
}

// One module on its own clock: it answers every request in order, after the
// delay the table gives it at the time (a new one every 700 ms); the master
// reads channels 1 to 4 over and over, waits `wait` for each reply, keeps the
// guard's waits and exchanges the line checks it asks for. A reply is taken
// when it fits the request's shape; not one may be another request's.
void TestLineGuard::noReplyIsEverTakenByTheNextExchange_data()
{
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<std::vector<int>>("delays");

    QTest::newRow("0-900 ms against a 200 ms timeout")
        << 200 << std::vector<int>{0, 700, 100, 900, 0, 400, 650, 0, 880, 300, 0, 500, 900, 900, 10, 600};
    QTest::newRow("0-900 ms against the pass's 300 ms")
        << 300 << std::vector<int>{350, 450, 0, 900, 600, 0, 800, 350, 0, 0, 850, 420, 700};
    QTest::newRow("always 400 ms late against the pass's 300 ms") << 300 << std::vector<int>(12, 400);
    QTest::newRow("always 1.25 s late") << 200 << std::vector<int>(12, 1250);
    // Later than the assumed lateness, jumping: no wait can know it.
    QTest::newRow("0-1500 ms against a 1 s timeout")
        << 1000
        << std::vector<int>{1400, 0, 1200, 300, 1500, 0, 1100, 1300, 0, 900, 1500, 200, 1250, 0, 1450};
    QTest::newRow("up to 2.8 s late")
        << 200 << std::vector<int>{2800, 0, 2500, 2800, 0, 2500, 2800, 0, 2500, 2800, 0, 2500, 2800, 0};
    QTest::newRow("up to 4.5 s late, rarely in time")
        << 1000 << std::vector<int>{4500, 1200, 3000, 0, 4000, 2200, 100, 3900, 1700, 4400};
}

void TestLineGuard::noReplyIsEverTakenByTheNextExchange()
{
    QFETCH(int, waitMs);
    QFETCH(std::vector<int>, delays);
    const us wait = std::chrono::milliseconds(waitMs);
    const auto wireOf = [](std::size_t bytes) { return us(bytes * 1042); }; // 9600 baud

    LineGuard g;
    // A reply on its way: when it begins, its shape and the question it answers.
    struct Reply {
        Clock::time_point begins;
        std::size_t length;
        std::uint64_t key;
    };
    std::vector<Reply> pending;
    auto moduleFree = t0; // a module answers in order
    std::size_t asked = 0;
    auto now = t0;
    std::size_t misfiled = 0, sound = 0, dropped = 0, checks = 0;

    // Replies that begin before `until` and are not taken: dropped as late.
    const auto dropUntil = [&](Clock::time_point until) {
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->begins < until) {
                g.strayArrived(it->begins + wireOf(it->length), 1);
                ++dropped;
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
    };
    // One exchange; true when a reply of its shape was taken.
    const auto exchange = [&](std::uint64_t key, std::size_t length) {
        // The guard's wait: late bytes that come meanwhile move it.
        for (;;) {
            const auto at = std::max(g.sendAt(1, key), now);
            const auto first =
                std::min_element(pending.begin(), pending.end(),
                                 [](const Reply& a, const Reply& b) { return a.begins < b.begins; });
            if (first == pending.end() || first->begins >= at) {
                now = at;
                break;
            }
            dropUntil(first->begins + 1us);
            now = std::max(now, first->begins + wireOf(first->length));
        }
        auto r = request(1, now, wireOf(length));
        r.key = key;
        r.replyLength = length;
        g.requestSent(r);
        // The module's delay jumps every 700 ms.
        const us delay = std::chrono::milliseconds(delays[std::size_t((now - t0) / 700ms) % delays.size()]);
        ++asked;
        const auto begins = std::max(now + 10ms + delay, moduleFree);
        moduleFree = begins + wireOf(length);
        pending.push_back({begins, length, key});
        dropUntil(g.replyEarliest());
        const auto deadline = now + 8ms + wireOf(length) + wait;
        const auto first =
            std::min_element(pending.begin(), pending.end(),
                             [](const Reply& a, const Reply& b) { return a.begins < b.begins; });
        if (first == pending.end() || first->begins >= deadline) {
            if (qEnvironmentVariableIsSet("GUARD_TRACE"))
                qInfo("t=%lld key %llu len %zu: nothing (delay %lld)", msAfter(now, t0),
                      (unsigned long long)key, length,
                      (long long)std::chrono::duration_cast<std::chrono::milliseconds>(delay).count());
            now = deadline;
            g.failed(now, wait, false);
            return false;
        }
        const Reply got = *first;
        pending.erase(first);
        if (qEnvironmentVariableIsSet("GUARD_TRACE"))
            qInfo("t=%lld key %llu len %zu: got key %llu len %zu", msAfter(now, t0), (unsigned long long)key,
                  length, (unsigned long long)got.key, got.length);
        now = got.begins + wireOf(std::min(got.length, length));
        if (got.length != length) { // its CRC does not fit where this one's should be
            g.lateReplyIn(now, 1);
            g.failed(now, wait, true);
            return false;
        }
        g.answered(now);
        misfiled += got.key != key;
        return true;
    };

    for (int round = 0; round < 40; ++round) {
        const std::uint64_t key = 100 + std::uint64_t(round % 4); // channels 1 to 4, 40 sensors each
        bool go = true;
        for (int tries = 0; go; ++tries) {
            const auto check = g.checkBefore(1, key, 0x03, 85);
            if (!check)
                break;
            ++checks;
            const bool answered =
                exchange(LineGuard::requestKey(kv::withCrc(check->body)), check->replyLength);
            go = answered || (g.failedWithBytes(1) && tries < 1);
        }
        if (go && exchange(key, 85))
            ++sound;
    }
    QCOMPARE(misfiled, std::size_t(0));
    QVERIFY(dropped > 0); // the scenario did have late replies to keep out
    QVERIFY(checks > 0);
    qInfo("%zu sound readings of 40, %zu line checks, %zu replies dropped", sound, checks, dropped);
}

QTEST_APPLESS_MAIN(TestLineGuard)
#include "test_line_guard.moc"
