// Readings end to end against the module simulator, with the line's wire
// time emulated at the port's baud rate: long replies at 9600 baud, status
// words, a slow module, and a module whose CRCs are wrong.
#include "test_acq_support.h"

#include "acquisition/AcquisitionCommands.h"
#include "modbus/Link.h"

#include <QElapsedTimer>

using namespace kvtest;
using namespace acqtest;
using kvlink::Lamp;
using Clock = std::chrono::steady_clock;

namespace
{

// The window with COM4 mapped to a simulator started with `args`.
class SimWindow
{
  public:
    SimWindow(const QStringList& args, const QByteArray& modset, const QByteArray& comm = "4,9600\r\n")
        : m_f(WindowOptions{.comm = comm, .modset = modset, .sim = args})
    {
    }

    [[nodiscard]] bool ready() { return m_f.portOpen(); }
    [[nodiscard]] kvwin::frmMain& frm() { return m_f.frm(); }
    [[nodiscard]] kvwin::Controls& c() { return m_f.c(); }
    [[nodiscard]] kvwin::ValueBox* value(int g, int k) { return m_f.value(g, k); }
    [[nodiscard]] QStringList texts(int g, int n)
    {
        QStringList out;
        for (int k = 0; k < n; ++k)
            out << value(g, k)->text();
        return out;
    }
    [[nodiscard]] bool coloured(int g, int n, int bgr)
    {
        for (int k = 0; k < n; ++k)
            if (kvwin::foreColor(value(g, k)) != bgr)
                return false;
        return true;
    }
    void click(QPushButton* b) { b->click(); }

    // A control line to the simulator; its answer.
    QString command(const QString& text) { return m_f.sim().command(text); }

  private:
    WindowFixture m_f;
};

} // namespace

class ReceptionSimTest : public QObject
{
    Q_OBJECT
  private slots:
    // 160 registers at 9600 baud take some 340 ms on the line, longer than
    // the reading's 200 ms: the reading waits for them.
    void longReplyAtLowBaudIsDecoded_data()
    {
        QTest::addColumn<QByteArray>("comm");
        QTest::addColumn<int>("minMs"); // the reply's own time on the wire
        QTest::newRow("9600 baud") << QByteArray("4,9600\r\n") << 340;
        QTest::newRow("4800 baud") << QByteArray("4,4800\r\n") << 680;
    }
    void longReplyAtLowBaudIsDecoded()
    {
        QFETCH(QByteArray, comm);
        QFETCH(int, minMs);
        SimWindow w({QStringLiteral("--static"), QStringLiteral("--channels"), QStringLiteral("1"),
                     QStringLiteral("--sensors"), QStringLiteral("160"), QStringLiteral("--wire-time")},
                    "1,1,160,1\r\n", comm);
        QVERIFY(w.ready());
        QCOMPARE(w.c().txtDataLength->text(), QStringLiteral("160"));
        w.c().txtChannel->setText(QStringLiteral("1"));
        QElapsedTimer clock;
        clock.start();
        w.click(w.c().comDoOnce);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= minMs, qPrintable(QString::number(elapsed)));
        QCOMPARE(w.texts(1, 160), staticTexts(1, 160));
        QVERIFY(w.coloured(1, 160, kvwin::kBlack));
        QVERIFY(w.c().txtState->toPlainText().startsWith(
            QStringLiteral(" 01 03 40 06 41 "))); // byte count: 320 & FF
        QCOMPARE(w.c().txtState->toPlainText().size(), 325 * 3);
        QCOMPARE(w.c().Picture2->front(), Lamp::Connected);
        QVERIFY(w.frm().acquisition().lastWait() >= std::chrono::milliseconds(minMs));
    }

    void passOverLongRepliesAt9600()
    {
        SimWindow w({QStringLiteral("--static"), QStringLiteral("--channels"), QStringLiteral("2"),
                     QStringLiteral("--sensors"), QStringLiteral("160"), QStringLiteral("--wire-time")},
                    "1,2,160,1\r\n");
        QVERIFY(w.ready());
        QElapsedTimer clock;
        clock.start();
        w.click(w.c().cmdOnceDo1);
        QVERIFY2(clock.elapsed() >= 2 * 340, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(w.texts(1, 160), staticTexts(1, 160));
        QCOMPARE(w.texts(2, 160), staticTexts(2, 160));
        QVERIFY(w.coloured(2, 160, kvwin::kBlack));
        QCOMPARE(w.frm().MSComm1().inBufferCount(), 0); // nothing left over for the next pass
    }

    void statusWordsAndRawValues()
    {
        SimWindow w({QStringLiteral("--static"), QStringLiteral("--channels"), QStringLiteral("2"),
                     QStringLiteral("--sensors"), QStringLiteral("40"), QStringLiteral("--wire-time"),
                     QStringLiteral("--not-wired"), QStringLiteral("1:3,2:40"),
                     QStringLiteral("--not-recognised"), QStringLiteral("2:5"), QStringLiteral("--raw"),
                     QStringLiteral("1:7=FC18")},
                    "1,2,40,1\r\n");
        QVERIFY(w.ready());
        w.click(w.c().cmdOnceDo1);
        QStringList one = staticTexts(1, 40);
        one[2] = QStringLiteral("未接线");
        one[6] = QStringLiteral("-10.00");
        QStringList two = staticTexts(2, 40);
        two[4] = QStringLiteral("未识别");
        two[39] = QStringLiteral("未接线");
        QCOMPARE(w.texts(1, 40), one);
        QCOMPARE(w.texts(2, 40), two);
        QVERIFY(w.coloured(1, 40, kvwin::kBlack));
        QVERIFY(w.coloured(2, 40, kvwin::kBlack));
    }

    // A reply that starts only after the 200 ms is late: it is dropped, not
    // decoded into whichever group the row names when it comes.
    void replyAfterTheWaitIsDroppedAsLate()
    {
        SimWindow w({QStringLiteral("--static"), QStringLiteral("--channels"), QStringLiteral("4"),
                     QStringLiteral("--wire-time"), QStringLiteral("--delay"), QStringLiteral("300")},
                    "1,1,40,1\r\n");
        QVERIFY(w.ready());
        const QStringList two = w.texts(2, 40);
        w.click(w.c().comDoOnce);
        w.c().txtChannel->setText(QStringLiteral("2"));
        QTest::qWait(500); // the reply has come by now
        QCOMPARE(w.texts(4, 40), repeated(QString(), 40));
        QCOMPARE(w.texts(2, 40), two);
        QVERIFY(w.coloured(4, 40, kvwin::kRed));
        QCOMPARE(w.c().Picture2->front(), Lamp::Yellow);
        // The next reading drops it as late before its own request goes out.
        QCOMPARE(w.command(QStringLiteral("delay 0")), QStringLiteral("ok"));
        w.click(w.c().comDoOnce);
        QCOMPARE(w.texts(2, 40), staticTexts(2, 40));
        QCOMPARE(w.texts(4, 40), repeated(QString(), 40));
    }

    void badCrcIsShownNotDecoded()
    {
        SimWindow w({QStringLiteral("--static"), QStringLiteral("--channels"), QStringLiteral("4"),
                     QStringLiteral("--wire-time")},
                    "1,1,40,1\r\n");
        QVERIFY(w.ready());
        QCOMPARE(w.command(QStringLiteral("bad-crc on")), QStringLiteral("ok"));
        w.click(w.c().comDoOnce);
        QVERIFY(w.c().txtState->toPlainText().startsWith(QStringLiteral(" 01 03 50 07 6D ")));
        QCOMPARE(w.texts(4, 40), repeated(QString(), 40));
        QVERIFY(w.coloured(4, 40, kvwin::kRed));

        QCOMPARE(w.command(QStringLiteral("bad-crc off")), QStringLiteral("ok"));
        w.click(w.c().comDoOnce);
        QCOMPARE(w.texts(4, 40), staticTexts(4, 40));
    }
};

QTEST_MAIN(ReceptionSimTest)
#include "test_reception_sim.moc"
