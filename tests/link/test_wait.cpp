// The one wait of the link layer: it ends at its time, on bytes in (when
// its condition says so), on the port's loss and on a stop, and it lets
// timers run meanwhile.
#include "FakeModule.h"
#include "LinkTestHelpers.h"
#include "serial/SerialPort.h"
#include "serial/Wait.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using kvlink::StopSource;
using kvlink::Wait;
using namespace std::chrono_literals;

namespace
{

kvlink::PortResolver onCom3(const QString& device)
{
    kvlink::PortResolver r;
    r.map(3, device);
    return r;
}

struct Line {
    kvtest::FakeModule fake;
    kvlink::SerialPort port{onCom3(fake.path())};
    Line() { port.setCommPort(3); }
};

} // namespace

class TestWait : public QObject
{
    Q_OBJECT

  private slots:
    void endsAtItsTimeWithTimersRunning()
    {
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
        tick.start(5);
        Wait wait;
        QElapsedTimer clock;
        clock.start();
        const auto until = Wait::Clock::now() + 60ms;
        Wait::End end = Wait::End::Woken;
        while (Wait::Clock::now() < until)
            end = wait.until(until);
        QCOMPARE(end, Wait::End::Time);
        QVERIFY(clock.elapsed() >= 60);
        QVERIFY(ticks > 0);
        // A time already past: at once, nothing run.
        const int before = ticks;
        QCOMPARE(wait.until(Wait::Clock::now() - 1ms), Wait::End::Time);
        QCOMPARE(ticks, before);
    }

    void bytesInWakeItWhenTheConditionSaysSo()
    {
        Line l;
        QVERIFY(l.port.open());
        int calls = 0;
        Wait wait;
        // The first run of bytes is not enough, the second is.
        wait.onInput(l.port, [&] { return ++calls >= 2; });
        l.fake.send(linktest::bytesOf("01"));
        QTimer::singleShot(100, this, [&] { l.fake.send(linktest::bytesOf("02")); });
        QElapsedTimer clock;
        clock.start();
        Wait::End end = Wait::End::Time;
        const auto until = Wait::Clock::now() + 5s;
        while (end != Wait::End::Woken && Wait::Clock::now() < until)
            end = wait.until(until);
        QCOMPARE(end, Wait::End::Woken);
        QVERIFY(calls >= 2);
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    }

    void theLossOfThePortEndsIt()
    {
        Line l;
        QVERIFY(l.port.open());
        Wait wait;
        wait.onLost(l.port);
        QTimer::singleShot(50, this, [&] { l.fake.unplug(); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(wait.until(Wait::Clock::now() + 5s), Wait::End::Woken);
        QVERIFY(clock.elapsed() < 4000);
        QVERIFY(!l.port.portOpen());
    }

    void aStopEndsItAndEveryLaterOne()
    {
        StopSource stop;
        Wait wait;
        wait.onStop(&stop);
        QTimer::singleShot(50, this, [&] { stop.requestStop(); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(wait.until(Wait::Clock::now() + 5s), Wait::End::Stop);
        QVERIFY(clock.elapsed() < 4000);
        QCOMPARE(wait.until(Wait::Clock::now() + 5s), Wait::End::Stop);
        QVERIFY(clock.elapsed() < 4000);
        stop.clearStop();
        QCOMPARE(wait.until(Wait::Clock::now() + 20ms), Wait::End::Time);
    }
};

QTEST_GUILESS_MAIN(TestWait)
#include "test_wait.moc"
