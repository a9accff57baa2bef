// Closing the window while a multi-channel pass waits for a reply ends the
// program at once: the pass returns and no request is written after the
// close. The application quits as it does when its last window closes, so
// this test has an executable of its own.
#include "test_acq_support.h"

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
        f.click(QStringLiteral("CmdReadDataCircle")); // a cycle is running as well

        std::size_t bytesAtClose = 0;
        QElapsedTimer sinceClose;
        // The second channel's request is answered; its wait is where the operator closes.
        const auto readings = answerReadings();
        f.module().setScript([&](const kv::Bytes& req) -> std::optional<FakeModule::Answer> {
            if (f.module().requests().size() == 2 && !sinceClose.isValid())
                QTimer::singleShot(100, &f.frm(), [&] {
                    bytesAtClose = f.module().received().size();
                    sinceClose.start();
                    QVERIFY(f.frm().close());
                });
            return readings(req);
        });

        // The tick's pass runs inside this wait and returns once the window is closed.
        QTRY_VERIFY_WITH_TIMEOUT(sinceClose.isValid() && !f.frm().acquisition().isWaiting(), 5000);
        const qint64 afterClose = sinceClose.elapsed();
        QVERIFY2(afterClose < 150,
                 qPrintable(QStringLiteral("the pass ended %1 ms after the close").arg(afterClose)));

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
