// The frame "串口设置": picking, opening, closing and saving the port, and
// a device that vanishes while open.
#include "WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace kvtest;

namespace {
const QString kBusy = QStringLiteral("所选的串行端口已被其他设备所使用!");
}

class PortCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void pickingAnotherPort()
    {
        WindowFixture f({.extraPorts = {3}});
        QVERIFY(f.frm().MSComm1().portOpen());
        f.c().Combo1->setListIndex(2); // "COM3", as the operator's pick raises Click
        QVERIFY(f.frm().MSComm1().portOpen());
        QCOMPARE(f.frm().MSComm1().commPort(), 3);
        QCOMPARE(f.frm().MSComm1().deviceName(), f.extraModule(3).path());
        QCOMPARE(f.frm().MSComm1().settings(), QStringLiteral("9600,N,8,1"));
        QVERIFY(f.state().CommReady);
        QCOMPARE(f.state().CommPortNumber, qint16(4)); // until "打开端口" or "保存设置"
        // Requests now reach COM3's module.
        f.frm().MSComm1().output(QByteArray("\x01\x02", 2));
        QVERIFY(f.extraModule(3).waitForBytes(2));
    }

    void pickingAMissingPort()
    {
        WindowFixture f;
        f.c().Combo1->setListIndex(6); // COM7: no device behind it
        QCOMPARE(f.dialogs().prompts(), QStringList{kBusy});
        QCOMPARE(f.dialogs().shown()[0].style, 48);
        QCOMPARE(f.dialogs().shown()[0].title, QStringLiteral("系统信息"));
        QCOMPARE(f.c().Combo1->listIndex(), 6);
        QVERIFY(!f.frm().MSComm1().portOpen());
        QVERIFY(f.state().CommReady); // keeps its value
    }

    void openWithoutBaudSelectionUses4800()
    {
        WindowFixture f({.comm = QByteArray("4,2400\r\n")});
        QCOMPARE(f.c().Combo2->listIndex(), -1);
        f.click(QStringLiteral("cmdOpenComm"));
        QVERIFY(f.frm().MSComm1().portOpen());
        QCOMPARE(f.state().BaudRate, qint16(4800));
        QCOMPARE(f.frm().MSComm1().settings(), QStringLiteral("4800,N,8,1"));
        QCOMPARE(f.frm().MSComm1().qport().baudRate(), 4800);
    }

    void openWhileOpenReopensWithTheLists()
    {
        WindowFixture f;
        f.c().Combo2->setListIndex(3);
        f.click(QStringLiteral("cmdOpenComm"));
        QVERIFY(f.frm().MSComm1().portOpen());
        QCOMPARE(f.state().CommPortNumber, qint16(4));
        QCOMPARE(f.state().BaudRate, qint16(19200));
        QCOMPARE(f.frm().MSComm1().qport().baudRate(), 19200);
        QVERIFY(f.dialogs().shown().isEmpty());
    }

    void openFailureShowsTheBusyMessage()
    {
        WindowFixture f;
        f.c().Combo1->setCurrentIndex(8); // COM9, selected without Click
        f.click(QStringLiteral("cmdOpenComm"));
        QCOMPARE(f.dialogs().prompts(), QStringList{kBusy});
        QVERIFY(!f.frm().MSComm1().portOpen());
    }

    void closeAndCloseAgain()
    {
        WindowFixture f;
        f.click(QStringLiteral("cmdCloseComm"));
        QVERIFY(!f.frm().MSComm1().portOpen());
        QVERIFY(!f.state().CommReady);
        f.click(QStringLiteral("cmdCloseComm")); // closed: nothing changes
        QVERIFY(!f.state().CommReady);
        f.click(QStringLiteral("cmdOpenComm"));
        QVERIFY(f.frm().MSComm1().portOpen());
        QVERIFY(f.state().CommReady);
    }

    void saveWritesCommSet()
    {
        WindowFixture f({.extraPorts = {3}});
        f.c().Combo1->setListIndex(2);
        f.c().Combo2->setListIndex(3);
        f.dialogs().clear();
        f.click(QStringLiteral("cmdCom"));
        QCOMPARE(f.dialogs().prompts(), QStringList{QStringLiteral("串口设置保存成功")});
        QCOMPARE(f.dialogs().shown()[0].title, QStringLiteral("系统提示"));
        QCOMPARE(f.readFile(QStringLiteral("comm.set")), QByteArray("3,19200\r\n"));
        QCOMPARE(f.state().CommPortNumber, qint16(3));
        QVERIFY(f.frm().MSComm1().portOpen());
    }

    void saveWithoutSelections()
    {
        // Stored port 30 is not in the list and 2400 not among the rates:
        // the previous port number stays and 4800 is used and stored.
        WindowFixture f({.comm = QByteArray("30,2400\r\n"), .fakePort = 30});
        f.click(QStringLiteral("cmdCom"));
        QCOMPARE(f.dialogs().prompts(), QStringList{QStringLiteral("串口设置保存成功")});
        QCOMPARE(f.readFile(QStringLiteral("comm.set")), QByteArray("30,4800\r\n"));
        QVERIFY(f.frm().MSComm1().portOpen());
    }

    void saveOfAMissingPortWritesNothing()
    {
        WindowFixture f;
        f.c().Combo1->setCurrentIndex(8);
        f.click(QStringLiteral("cmdCom"));
        QCOMPARE(f.dialogs().prompts(), QStringList{kBusy});
        QCOMPARE(f.readFile(QStringLiteral("comm.set")), QByteArray("4,9600\r\n"));
    }

    void saveThatCannotWriteSaysSo()
    {
        WindowFixture f;
        QFile::remove(f.filePath(QStringLiteral("comm.set")));
        QVERIFY(QDir(f.dir()).mkdir(QStringLiteral("comm.set")));
        f.click(QStringLiteral("cmdCom"));
        QCOMPARE(f.dialogs().shown().size(), 1);
        QVERIFY(f.dialogs().shown()[0].prompt.startsWith(QStringLiteral("串口设置保存失败")));
        QVERIFY(f.frm().MSComm1().portOpen());
    }

    void deviceVanishingClosesThePort()
    {
        WindowFixture f;
        QVERIFY(f.frm().MSComm1().portOpen());
        f.module().unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!f.frm().MSComm1().portOpen(), 3000);
        QCOMPARE(f.lamp(), kvlink::Lamp::NotConnected);
        QVERIFY(f.c().txtState->toPlainText().contains(QStringLiteral("串口设备已断开")));
    }
};

QTEST_MAIN(PortCommandsTest)
#include "test_port_commands.moc"
