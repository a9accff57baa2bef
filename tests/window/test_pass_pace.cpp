// The pace of cyclic passes: a pass longer than "定时时长" is followed by the
// next at once (the period kept at the pass's length, not a skipped tick)
// and says so beside "4通道操作"; under "应答完整即读下一通道" a pass moves
// on as soon as each reply is whole, with the same checks and line guard.
#include "test_acq_support.h"

#include "acquisition/AcquisitionCommands.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>

using namespace kvtest;
using namespace acqtest;

namespace
{

// When each pass began (channel 1 asked for), in ms since the watch was made.
struct PassStarts {
    QElapsedTimer clock;
    QList<qint64> at;
    explicit PassStarts(WindowFixture& f)
    {
        clock.start();
        QObject::connect(f.c().txtChannel, &QLineEdit::textChanged, f.c().txtChannel,
                         [this](const QString& t) {
                             if (t == QStringLiteral("1"))
                                 at << clock.elapsed();
                         });
    }
};

qint64 onePass(WindowFixture& f)
{
    QElapsedTimer t;
    t.start();
    f.click(QStringLiteral("cmdOnceDo1"));
    return t.elapsed();
}

} // namespace

class PassPaceTest : public QObject
{
    Q_OBJECT
  private slots:
    // 4 channels at 300 ms each take 1.2 s, longer than an interval of 1000 ms:
    // the passes follow each other about 1.2 s apart instead of every 2 s.
    void overrunKeepsThePassLength()
    {
        WindowFixture f({.modset = QByteArray("1,4,4,1\r\n")});
        f.module().setScript(answerReadings());
        f.c().txtTimerSet[1]->setText(QStringLiteral("1000"));
        const PassStarts starts(f);
        f.click(QStringLiteral("CmdReadDataCircle"));
        QTRY_VERIFY_WITH_TIMEOUT(starts.at.size() >= 4, 10000);
        f.click(QStringLiteral("cmdStopCircle"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.frm().acquisition().isWaiting(), 5000);
        for (int i = 1; i < 4; ++i) {
            const qint64 gap = starts.at[i] - starts.at[i - 1];
            QVERIFY2(gap >= 1150 && gap < 1700,
                     qPrintable(QStringLiteral("pass %1 after %2 ms").arg(i).arg(gap)));
        }
        const QString said = f.find<QLabel>(QStringLiteral("lblPassTime"))->text();
        QVERIFY2(said.startsWith(QStringLiteral("上一轮用时1.")) &&
                     said.contains(QStringLiteral("，长于定时时长1000 ms：下一轮读完即开始，实际周期1.")),
                 qPrintable(said));
        QVERIFY(f.frm().acquisition().lastPeriod() >= 1.15 && f.frm().acquisition().lastPeriod() < 1.7);
        QCOMPARE(f.value(4, 3)->text(), staticText(4, 4));
    }

    // Once the passes are short again (here: the choice turned on mid-cycle),
    // they keep the interval, counted from the pass that followed the overrun.
    void backToTheIntervalAfterAnOverrun()
    {
        WindowFixture f({.modset = QByteArray("1,4,4,1\r\n")});
        f.module().setScript(answerReadings());
        f.c().txtTimerSet[1]->setText(QStringLiteral("1000"));
        const PassStarts starts(f);
        f.click(QStringLiteral("CmdReadDataCircle"));
        QTRY_VERIFY_WITH_TIMEOUT(starts.at.size() >= 2, 10000);
        f.find<QCheckBox>(QStringLiteral("chkReplyComplete"))->click();
        const auto from = starts.at.size();
        QTRY_VERIFY_WITH_TIMEOUT(starts.at.size() >= from + 4, 10000);
        f.click(QStringLiteral("cmdStopCircle"));
        for (auto i = from + 1; i < starts.at.size(); ++i) {
            const qint64 gap = starts.at[i] - starts.at[i - 1];
            QVERIFY2(gap >= 950 && gap < 1400,
                     qPrintable(QStringLiteral("pass %1 after %2 ms").arg(i).arg(gap)));
        }
    }

    // Passes shorter than the interval keep its ticks.
    void noOverrunKeepsTheInterval()
    {
        WindowFixture f({.modset = QByteArray("1,2,4,1\r\n")});
        f.module().setScript(answerReadings());
        f.c().txtTimerSet[1]->setText(QStringLiteral("800"));
        const PassStarts starts(f);
        f.click(QStringLiteral("CmdReadDataCircle"));
        QTRY_VERIFY_WITH_TIMEOUT(starts.at.size() >= 3, 10000);
        f.click(QStringLiteral("cmdStopCircle"));
        for (int i = 1; i < 3; ++i) {
            const qint64 gap = starts.at[i] - starts.at[i - 1];
            QVERIFY2(gap >= 750 && gap < 1100, qPrintable(QString::number(gap)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f.frm().acquisition().isWaiting(), 5000);
        const QString said = f.find<QLabel>(QStringLiteral("lblPassTime"))->text();
        QVERIFY2(said.startsWith(QStringLiteral("上一轮用时0.")) &&
                     said.endsWith(QStringLiteral("，周期800 ms")),
                 qPrintable(said));
    }

    // The choice is off by default, saved when clicked and read at the next start.
    void choiceIsSaved()
    {
        WindowFixture f;
        auto* box = f.find<QCheckBox>(QStringLiteral("chkReplyComplete"));
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("应答完整即读下一通道"));
        QVERIFY(!box->isChecked());
        box->click();
        QCOMPARE(f.readFile(QStringLiteral("options.set")), QByteArray("ReplyCompleteNext=1\r\n"));
        WindowFixture again({.load = false});
        again.writeFile(QStringLiteral("options.set"), "ReplyCompleteNext=1\r\n");
        again.frm().Form_Load();
        QVERIFY(again.find<QCheckBox>(QStringLiteral("chkReplyComplete"))->isChecked());
        box->click();
        QCOMPARE(f.readFile(QStringLiteral("options.set")), QByteArray("ReplyCompleteNext=0\r\n"));
    }

    // With the choice a pass of 4 channels answered at once takes far less than 4 x 300 ms; without it, not.
    void wholeReplyMovesOn()
    {
        WindowFixture f({.modset = QByteArray("1,4,40,1\r\n")});
        f.module().setScript(answerReadings());
        const qint64 fixed = onePass(f);
        QVERIFY2(fixed >= 1200, qPrintable(QString::number(fixed)));
        f.find<QCheckBox>(QStringLiteral("chkReplyComplete"))->click();
        for (int g = 1; g <= 4; ++g)
            f.value(g, 0)->setText(QString());
        const qint64 early = onePass(f);
        QVERIFY2(early < 600, qPrintable(QString::number(early)));
        for (int g = 1; g <= 4; ++g)
            QCOMPARE(groupTexts(f, g, 40), staticTexts(g, 40));
    }

    // The same rules as ever: a channel that does not answer waits its 300 ms,
    // and its late reply is never taken for the next channel's.
    void silentAndLateChannelsKeepTheirRules()
    {
        WindowFixture f({.modset = QByteArray("1,4,4,1\r\n")});
        f.find<QCheckBox>(QStringLiteral("chkReplyComplete"))->click();
        const auto inTime = answerReadings();
        const auto late = answerReadings({.delay = 450ms});
        f.module().setScript([&](const kv::Bytes& req) -> std::optional<FakeModule::Answer> {
            if (req.size() == 8 && req[2] == 2)
                return std::nullopt; // channel 2 silent
            if (req.size() == 8 && req[2] == 3)
                return late(req); // channel 3 late
            return inTime(req);
        });
        const qint64 took = onePass(f);
        QVERIFY2(took >= 600, qPrintable(QString::number(took))); // two stated waits at least
        QCOMPARE(groupTexts(f, 1, 4), staticTexts(1, 4));
        QCOMPARE(groupTexts(f, 2, 4), QStringList(4, QString()));
        QCOMPARE(groupTexts(f, 3, 4), QStringList(4, QString()));
        QCOMPARE(groupTexts(f, 4, 4), staticTexts(4, 4));
    }
};

QTEST_MAIN(PassPaceTest)
#include "test_pass_pace.moc"
