// Why a reading failed, said on "数据查询" beside the group's caption, in its
// tooltip and its accessible description, against the simulator: CRC errors,
// no reply, a reply that came late and a port that went away; a sound
// reading clears it.
#include "test_acq_support.h"

#include "acquisition/AcquisitionCommands.h"
#include "acquisition/FailureNotes.h"

#include <QLabel>

using namespace kvtest;
using namespace acqtest;

namespace
{

void pass(WindowFixture& f)
{
    f.click(QStringLiteral("cmdOnceDo1"));
    QTRY_VERIFY_WITH_TIMEOUT(!f.frm().acquisition().isWaiting(), 15000);
}

QString description(WindowFixture& f, int group)
{
    return f.c().grid->frame(group - 1)->accessibleDescription();
}

} // namespace

class FailureNotesTest : public QObject
{
    Q_OBJECT
  private slots:
    void reasonOfEachFailure_data()
    {
        QTest::addColumn<QString>("fault"); // a simulator command, "... on" / "... off"
        QTest::addColumn<QString>("word");
        QTest::newRow("bad CRC") << "bad-crc" << QStringLiteral("CRC错误");
        QTest::newRow("no reply") << "no-reply" << QStringLiteral("无应答");
        QTest::newRow("wrong address") << "wrong-address" << QStringLiteral("地址不符");
    }
    void reasonOfEachFailure()
    {
        QFETCH(QString, fault);
        QFETCH(QString, word);
        WindowFixture f(
            {.modset = QByteArray("1,2,4,1\r\n"), .sim = QStringList{QStringLiteral("--static")}});
        QVERIFY(f.portOpen());
        pass(f);
        QCOMPARE(f.value(2, 0)->text(), staticText(2, 1));
        QVERIFY(description(f, 2).isEmpty());
        QVERIFY(f.frm().failureNotes().note(2).isEmpty());

        QVERIFY(f.sim().ok(fault + QStringLiteral(" on")));
        pass(f);
        for (int g = 1; g <= 2; ++g) {
            const QString said = f.frm().failureNotes().note(g);
            QVERIFY2(said.startsWith(QStringLiteral("读取失败：") + word + QStringLiteral("（")),
                     qPrintable(said));
            QCOMPARE(description(f, g), said);
            QCOMPARE(f.c().grid->frame(g - 1)->toolTip(), said);
            QLabel* l = f.find<QLabel>(QStringLiteral("lblReadFailure%1").arg(g));
            QVERIFY(l && !l->isHidden());
            QVERIFY2(l->text().startsWith(word), qPrintable(l->text()));
            QCOMPARE(l->accessibleName(), QStringLiteral("温度组%1 ").arg(g) + said);
        }

        QVERIFY(f.sim().ok(fault + QStringLiteral(" off")));
        pass(f);
        QCOMPARE(f.value(1, 0)->text(), staticText(1, 1));
        for (int g = 1; g <= 2; ++g) {
            QVERIFY(description(f, g).isEmpty());
            QVERIFY(f.find<QLabel>(QStringLiteral("lblReadFailure%1").arg(g))->isHidden());
        }
    }

    // The single reading gives up after its wait; the reply that comes later is named on its group.
    void lateReplyIsNamed()
    {
        WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"),
                         .sim = QStringList{QStringLiteral("--static"), QStringLiteral("--delay"),
                                            QStringLiteral("700")}});
        QVERIFY(f.portOpen());
        f.c().txtStationID->setText(QStringLiteral("1"));
        f.c().txtChannel->setText(QStringLiteral("2"));
        f.click(QStringLiteral("comDoOnce"));
        QTRY_VERIFY_WITH_TIMEOUT(
            f.frm().failureNotes().note(2).contains(QStringLiteral("迟到的应答，请求后")), 5000);
        QVERIFY2(f.frm().failureNotes().note(2).startsWith(QStringLiteral("读取失败：无应答（")),
                 qPrintable(f.frm().failureNotes().note(2)));
        QVERIFY(f.frm().failureNotes().note(1).isEmpty());
        QCOMPARE(f.find<QLabel>(QStringLiteral("lblReadFailure2"))->text().left(10),
                 QStringLiteral("无应答（迟到的应答）"));
    }

    void portLostIsNamedOnEveryGroup()
    {
        WindowFixture f(
            {.modset = QByteArray("1,3,4,1\r\n"), .sim = QStringList{QStringLiteral("--static")}});
        QVERIFY(f.portOpen());
        pass(f);
        QVERIFY(f.sim().ok(QStringLiteral("unplug")));
        QTRY_VERIFY_WITH_TIMEOUT(!f.portOpen(), 5000);
        for (int g = 1; g <= 3; ++g)
            QVERIFY2(description(f, g).startsWith(QStringLiteral("读取失败：端口断开（")),
                     qPrintable(description(f, g)));
        QVERIFY(description(f, 4).isEmpty());
    }
};

QTEST_MAIN(FailureNotesTest)
#include "test_failure_notes.moc"
