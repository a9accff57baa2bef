// "RS-485模式" on the page "仪器设置": saved in options.set and set when the port opens. The
// simulator's pseudo-terminal has no RS-485 mode, so a mode other than 关闭 is refused by its
// driver: said once, naming the port, and the port stays closed with nothing sent.
#include "test_acq_support.h"

#include "monitor/MonitorPage.h"

#include <QComboBox>
#include <QSpinBox>

using namespace kvtest;
using namespace acqtest;

namespace
{

const QStringList kSimArgs{QStringLiteral("--static"), QStringLiteral("--channels"), QStringLiteral("1"),
                           QStringLiteral("--sensors"), QStringLiteral("4")};

int trafficRows(WindowFixture& f)
{
    auto& m = f.frm().monitor().trafficModel();
    m.flush();
    return m.rowCount();
}

void expectRefused(WindowFixture& f)
{
    const QStringList said = f.dialogs().prompts();
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].startsWith(QStringLiteral("COM4（%1）的驱动不支持RS-485模式：").arg(f.sim().device())),
             qPrintable(said[0]));
    QVERIFY2(said[0].contains(QStringLiteral("端口未打开")), qPrintable(said[0]));
    QVERIFY(!f.portOpen());
    QCOMPARE(f.lamp(), kvlink::Lamp::NotConnected);
    // Nothing reaches the module through a port that was not opened.
    f.dialogs().clear();
    f.click(QStringLiteral("comDoOnce"));
    QCOMPARE(trafficRows(f), 0);
}

} // namespace

class Rs485WindowTest : public QObject
{
    Q_OBJECT
  private slots:
    // Chosen on the page: saved at once; "打开端口" then refuses the port; 关闭 opens it as before.
    void chosenOnThePage()
    {
        WindowFixture f({.modset = QByteArray("1,1,4,1\r\n"), .sim = kSimArgs});
        QVERIFY(f.portOpen());
        auto* mode = f.find<QComboBox>(QStringLiteral("cboRs485"));
        QVERIFY(mode);
        QCOMPARE(mode->currentText(), QStringLiteral("关闭"));
        mode->setCurrentIndex(1);
        QCOMPARE(mode->currentText(), QStringLiteral("发送时RTS高电平"));
        f.find<QSpinBox>(QStringLiteral("spnRs485After"))->setValue(2);
        QCOMPARE(f.readFile(QStringLiteral("options.set")),
                 QByteArray("ReplyCompleteNext=0\r\nRs485=high,0,2\r\n"));

        f.dialogs().clear();
        const int before = trafficRows(f);
        f.click(QStringLiteral("cmdOpenComm"));
        QCOMPARE(trafficRows(f), before);
        expectRefused(f);

        mode->setCurrentIndex(0);
        QCOMPARE(f.readFile(QStringLiteral("options.set")),
                 QByteArray("ReplyCompleteNext=0\r\nRs485=off,0,2\r\n"));
        f.dialogs().clear();
        f.click(QStringLiteral("cmdOpenComm"));
        QVERIFY(f.portOpen());
        QCOMPARE(f.dialogs().prompts(), QStringList());
        f.c().txtChannel->setText(QStringLiteral("1"));
        f.click(QStringLiteral("comDoOnce"));
        QCOMPARE(groupTexts(f, 1, 4), staticTexts(1, 4));
    }

    // The saved mode is in force from the start: the window's first opening is refused.
    void savedModeAtStartup()
    {
        WindowFixture f({.modset = QByteArray("1,1,4,1\r\n"), .load = false, .sim = kSimArgs});
        f.writeFile(QStringLiteral("options.set"), "ReplyCompleteNext=0\r\nRs485=low,1,1\r\n");
        f.frm().Form_Load();
        QCOMPARE(f.c().cboRs485->currentText(), QStringLiteral("发送时RTS低电平"));
        QCOMPARE(f.c().spnRs485Before->value(), 1);
        expectRefused(f);
        // Showing the saved choice wrote nothing back.
        QCOMPARE(f.readFile(QStringLiteral("options.set")),
                 QByteArray("ReplyCompleteNext=0\r\nRs485=low,1,1\r\n"));
    }
};

QTEST_MAIN(Rs485WindowTest)
#include "test_rs485_window.moc"
