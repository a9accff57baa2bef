// Closing the window while a multi-channel pass waits for a reply ends the
// program at once: the pass returns, the application's event loop ends and
// no request is written after the close. The window runs inside the
// application's own event loop, as in the program, so this test has an
// executable of its own.
#include "test_acq_support.h"

#include "acquisition/AcquisitionCommands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

using namespace kvtest;
using namespace acqtest;

class CloseDuringPassTest : public QObject
{
    Q_OBJECT
  private slots:
    void closingDuringAPassWritesNothingMore()
    {
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());
        WindowFixture f({.modset = QByteArray("1,4,40,1\r\n")});
        f.frm().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.frm()));
        f.c().txtTimerSet[1]->setText(QStringLiteral("500"));
        f.click(QStringLiteral("CmdReadDataCircle")); // a cycle runs as well

        std::size_t bytesAtClose = 0;
        QElapsedTimer sinceClose;
        qint64 passEnded = -1;
        const auto readings = answerReadings();
        // The second channel's request is answered; 100 ms into its wait the operator closes the window.
        f.module().setScript([&](const kv::Bytes& req) -> std::optional<FakeModule::Answer> {
            if (f.module().requests().size() == 2 && !sinceClose.isValid())
                QTimer::singleShot(100, &f.frm(), [&] {
                    bytesAtClose = f.module().received().size();
                    sinceClose.start();
                    f.frm().close();
                });
            return readings(req);
        });
        QTimer::singleShot(0, &f.frm(), [&] {
            f.click(QStringLiteral("cmdOnceDo1"));
            passEnded = sinceClose.isValid() ? sinceClose.elapsed() : -1;
        });
        QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(3); }); // a guard, never reached

        QCOMPARE(QApplication::exec(), 0);
        const qint64 loopEnded = sinceClose.elapsed();

        QVERIFY(sinceClose.isValid());
        QVERIFY2(passEnded >= 0 && passEnded < 100,
                 qPrintable(QStringLiteral("pass ended %1 ms after the close").arg(passEnded)));
        QVERIFY2(loopEnded < 150,
                 qPrintable(QStringLiteral("event loop ended %1 ms after the close").arg(loopEnded)));
        QVERIFY(!f.frm().isVisible());
        QVERIFY(!f.frm().MSComm1().portOpen());
        QVERIFY(!f.c().Timer7->isTicking());
        QTest::qWait(1200); // past the remaining channels' waits and the next tick
        QCOMPARE(f.module().received().size(), bytesAtClose);
        QCOMPARE(f.module().requests().size(), std::size_t(2));
    }
};

QTEST_MAIN(CloseDuringPassTest)
#include "test_close_during_pass.moc"
