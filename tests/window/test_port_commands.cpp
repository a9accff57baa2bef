// The frame "串口设置": picking, opening, closing and saving the port, and
// a device that vanishes while open.
#include "WindowFixture.h"

#include "modbus/Crc.h"
#include "ui/Toolkit.h"

#include <QBrush>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace kvtest;

namespace
{
const QString kBusy = QStringLiteral("所选的串行端口已被其他设备所使用!");

QString lostText(const QString& device)
{
    return QStringLiteral("串口COM4（%1）的设备已断开，循环读取和自动导入已停止。请检查连接，"
                          "设备恢复后点击“打开端口”重新打开")
        .arg(device);
}

// Answers readings (40 registers of 25.00) and serial-number writes (success).
FakeModule::Script moduleScript()
{
    return [](const kv::Bytes& req) -> std::optional<FakeModule::Answer> {
        if (req.size() == 15) {
            kv::Bytes body{req[0], 0x22, 0x0C};
            body.insert(body.end(), req.begin() + 5, req.begin() + 13);
            body.push_back(req[4]);
            return FakeModule::Answer{kv::withCrc(body)};
        }
        kv::Bytes body{req[0], req[1], std::uint8_t(2 * req[5])};
        for (int k = 0; k < req[5]; ++k) {
            body.push_back(0x09);
            body.push_back(0xC4);
        }
        return FakeModule::Answer{kv::withCrc(body)};
    };
}

QString tipOf(WindowFixture& f, int comNumber)
{
    return f.c().Combo1->itemData(comNumber - 1, Qt::ToolTipRole).toString();
}
} // namespace

class PortCommandsTest : public QObject
{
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
        QCOMPARE(f.state().BaudRate, qint32(4800));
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
        QCOMPARE(f.state().BaudRate, qint32(19200));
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

    void saveKeepsAFastRate()
    {
        WindowFixture f;
        f.c().Combo2->setListIndex(6);
        QCOMPARE(f.c().Combo2->shownText(), QStringLiteral("115200"));
        f.dialogs().clear();
        f.click(QStringLiteral("cmdCom"));
        QCOMPARE(f.dialogs().prompts(), QStringList{QStringLiteral("串口设置保存成功")});
        QCOMPARE(f.readFile(QStringLiteral("comm.set")), QByteArray("4,115200\r\n"));
        QCOMPARE(f.frm().MSComm1().qport().baudRate(), 115200);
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

    // The device goes while a cycle or a paced write runs: everything stops,
    // the Chinese message stays in txtState, and the port opens again once
    // the device is back, here under another name (an edited ports.map).
    void deviceLostWhileACycleRuns_data()
    {
        QTest::addColumn<QString>("start");  // the button that starts the run
        QTest::addColumn<QString>("reopen"); // the button that opens the port again
        QTest::newRow("循环 (Timer2), then 打开端口") << "cmdOneM"
                                                      << "cmdOpenComm";
        QTest::newRow("循 坏 (Timer7), then 保存设置") << "CmdReadDataCircle"
                                                       << "cmdCom";
        QTest::newRow("自动导入 (Timer5), then 打开端口") << "cmdWriteAllSn"
                                                          << "cmdOpenComm";
    }
    void deviceLostWhileACycleRuns()
    {
        QFETCH(QString, start);
        QFETCH(QString, reopen);
        WindowFixture f;
        auto& c = f.c();
        f.module().setScript(moduleScript());
        c.txtTimerSet[0]->setText(QStringLiteral("100"));
        c.txtTimerSet[1]->setText(QStringLiteral("100"));
        c.txtTimer5->setText(QStringLiteral("100"));
        f.state().ImportedSnCount = 40;
        for (int k = 1; k <= 40; ++k)
            f.state().ImportedSnList[std::size_t(k)] =
                QStringLiteral("28 00 %1 12 34 00 00 9A").arg(k, 2, 16, QLatin1Char('0'));
        const QString device = f.module().path();

        f.click(start);
        QTRY_VERIFY_WITH_TIMEOUT(f.module().requests().size() >= 2, 5000);
        f.module().unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!f.portOpen(), 3000);
        const QString counter = c.lblCounter->text();

        QTest::qWait(600); // six intervals
        QVERIFY(!c.Timer2->isTicking());
        QVERIFY(!c.Timer7->isTicking());
        QVERIFY(!c.Timer5->isTicking());
        QCOMPARE(c.lblCounter->text(), counter);
        QCOMPARE(c.txtState->toPlainText(), lostText(device));
        QCOMPARE(f.lamp(), kvlink::Lamp::NotConnected);
        QVERIFY(f.dialogs().shown().isEmpty());

        // Back under another name.
        FakeModule back;
        back.setScript(moduleScript());
        f.writeFile(QStringLiteral("ports.map"), QStringLiteral("COM4=%1\n").arg(back.path()).toUtf8());
        f.click(reopen);
        QVERIFY(f.portOpen());
        QCOMPARE(f.frm().MSComm1().deviceName(), back.path());
        QVERIFY(f.state().CommReady);
        c.txtChannel->setText(QStringLiteral("4")); // a pass leaves its last channel there
        f.click(QStringLiteral("comDoOnce"));
        QCOMPARE(back.requests().size(), std::size_t(1));
        QCOMPARE(f.value(4, 0)->text(), QStringLiteral("25.00"));
        f.dialogs().clear();
    }

    // The same device name again: a link such as /dev/serial/by-id/... that
    // points to the adapter's new node once it is back.
    void deviceBackUnderTheSameName()
    {
        WindowFixture f({.fakePort = 0, .load = false});
        FakeModule first;
        const QString link = f.filePath(QStringLiteral("adapter"));
        QVERIFY(QFile::link(first.path(), link));
        f.writeFile(QStringLiteral("ports.map"), QStringLiteral("COM4=%1\n").arg(link).toUtf8());
        f.frm().Form_Load();
        QVERIFY(f.portOpen());
        QCOMPARE(f.frm().MSComm1().deviceName(), link);

        first.unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!f.portOpen(), 3000);
        QCOMPARE(f.c().txtState->toPlainText(), lostText(link));

        FakeModule again;
        again.setScript(moduleScript());
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(again.path(), link));
        f.click(QStringLiteral("cmdOpenComm"));
        QVERIFY(f.portOpen());
        f.click(QStringLiteral("comDoOnce"));
        QCOMPARE(again.requests().size(), std::size_t(1));
        QVERIFY(f.dialogs().shown().isEmpty());
    }

    // Each entry of the port list tells the device behind it and whether it
    // is there now; the list is brought up to date when it drops down.
    void portListShowsTheDeviceBehindEachEntry()
    {
        WindowFixture f({.extraPorts = {3}});
        auto* combo = f.c().Combo1;
        const QString com4 = QStringLiteral("COM4 → %1（设备存在）").arg(f.module().path());
        QCOMPARE(tipOf(f, 4), com4);
        QCOMPARE(tipOf(f, 3), QStringLiteral("COM3 → %1（设备存在）").arg(f.extraModule(3).path()));
        QCOMPARE(combo->toolTip(), com4); // the entry shown in the box
        QVERIFY(!combo->itemData(3, Qt::ForegroundRole).isValid());

        // A line added while the tool runs, for a device that is not there.
        const QString gone = f.filePath(QStringLiteral("ttyUSB7"));
        f.writeFile(QStringLiteral("ports.map"),
                    f.readFile(QStringLiteral("ports.map")) + QStringLiteral("COM7=%1\n").arg(gone).toUtf8());
        combo->showPopup();
        QCOMPARE(tipOf(f, 7), QStringLiteral("COM7 → %1（设备不存在）").arg(gone));
        QCOMPARE(combo->itemData(6, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::gray));
        combo->hidePopup();

        // It appears: the next time the list drops down it says so.
        f.writeFile(QStringLiteral("ttyUSB7"), QByteArray());
        combo->showPopup();
        QCOMPARE(tipOf(f, 7), QStringLiteral("COM7 → %1（设备存在）").arg(gone));
        QVERIFY(!combo->itemData(6, Qt::ForegroundRole).isValid());
        combo->hidePopup();
    }

    void deviceVanishingClosesThePort()
    {
        WindowFixture f;
        QVERIFY(f.frm().MSComm1().portOpen());
        const QString device = f.module().path();
        f.module().unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!f.frm().MSComm1().portOpen(), 3000);
        QCOMPARE(f.lamp(), kvlink::Lamp::NotConnected);
        QCOMPARE(f.c().txtState->toPlainText(), lostText(device));
    }
};

QTEST_MAIN(PortCommandsTest)
#include "test_port_commands.moc"
