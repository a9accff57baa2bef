// "读取地址": the fixed query to address 250 and the address of the reply in
// the four address boxes.
#include "WindowFixture.h"

#include "commission/CommissionPage.h"
#include "device/DeviceCommands.h"
#include "modbus/Crc.h"
#include "ui/Toolkit.h"

#include <QTest>

using namespace kvtest;
using namespace std::chrono_literals;

namespace
{

const kv::Bytes kQuery{0xFA, 0x25, 0x02, 0x00, 0x00, 0x01, 0x99, 0xFE};

kv::Bytes hex(const char* text)
{
    const QByteArray raw = QByteArray::fromHex(text);
    return kv::Bytes(raw.begin(), raw.end());
}

QString dumpOf(const kv::Bytes& b)
{
    return QString::fromLatin1(
               QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())).toHex(' ').toUpper())
        .prepend(u' ');
}

// The texts of the four boxes the address goes to, in their order.
QStringList addressBoxes(WindowFixture& f)
{
    auto& c = f.c();
    return {c.txtCurrentAdd->text(), c.txtStationID->text(), c.txtObjStationID->text(), c.txtSta->text()};
}

// The address boxes the query leaves alone.
QStringList otherBoxes(WindowFixture& f)
{
    auto& c = f.c();
    return {c.txtSearchAdd->text(), c.txtInputAddid->text(), c.txtDoADDress->text()};
}

} // namespace

class AddressTest : public QObject
{
    Q_OBJECT
  private slots:
    void queryOnTheWire()
    {
        WindowFixture f;
        auto& c = f.c();
        c.Timer2->setEnabled(true);
        c.Timer7->setEnabled(true);
        c.txtState->setPlainText(QStringLiteral("old"));
        c.txtShowID->show();
        f.value(1, 0)->setText(QStringLiteral("30.00"));
        kvwin::setForeColor(f.value(1, 0), kvwin::kBlack);

        f.click(QStringLiteral("cmdReadAdd"));

        QVERIFY(f.module().waitForBytes(8));
        QTest::qWait(50); // nothing more follows
        QCOMPARE(f.module().received(), kQuery);
        QCOMPARE(c.txtCommand->text(), QStringLiteral("FA 25 02 00 00 01 99 FE "));
        QCOMPARE(c.txtState->toPlainText(), kvlink::kWaitingText);
        QCOMPARE(f.lamp(), kvlink::Lamp::Connected);
        QCOMPARE(f.state().link.RequestKind, qint16(16));
        QCOMPARE(f.state().link.ReplyLength, qint16(7));
        QCOMPARE(f.state().link.ReplyThreshold, qint16(7));
        QCOMPARE(f.frm().MSComm1().rThreshold(), 6);
        QVERIFY(!c.Timer2->isEnabled());
        QVERIFY(!c.Timer7->isEnabled());
        QVERIFY(!c.txtShowID->isHidden()); // only the serial-number commands hide it
        QCOMPARE(kvwin::foreColor(f.value(1, 0)), kvwin::kRed);
        QCOMPARE(f.value(1, 0)->text(), QStringLiteral("30.00"));
    }

    void closedPort()
    {
        WindowFixture f;
        f.click(QStringLiteral("cmdCloseComm"));
        f.c().txtState->setPlainText(QStringLiteral("old"));
        f.click(QStringLiteral("cmdReadAdd"));
        QCOMPARE(f.lamp(), kvlink::Lamp::NotConnected);
        QCOMPARE(f.c().txtCommand->text(), QStringLiteral("FA 25 02 00 00 01 99 FE "));
        QCOMPARE(f.c().txtState->toPlainText(), QString());
        QCOMPARE(f.state().link.RequestKind, qint16(16));
        QVERIFY(f.dialogs().shown().isEmpty());
        QVERIFY(!f.module().waitForBytes(1, 200ms));
        QCOMPARE(addressBoxes(f), (QStringList{"0", "1", "1", "1"}));
    }

    void reply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown"); // empty: no box changes
        QTest::newRow("module 5") << QByteArray("0525020500419C") << "5";
        QTest::newRow("address 0") << QByteArray("00250200000000") << "0";
        QTest::newRow("address 250") << QByteArray("FA2502FA000000") << "250";
        QTest::newRow("address 255") << QByteArray("FF2502FF000000") << "255";
        // Only bytes 1 and 3 count: not the first byte, nor the CRC.
        QTest::newRow("other byte 0, bad CRC") << QByteArray("01250217001111") << "23";
        // The threshold is 6: the last CRC byte need not have come.
        QTest::newRow("6 bytes") << QByteArray("05250209004A") << "9";
        QTest::newRow("function A5") << QByteArray("05A50205000000") << "";
        QTest::newRow("too short for byte 3") << QByteArray("052502") << "";
    }
    void reply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        const kv::Bytes answer = hex(reply.constData());

        WindowFixture f({.modset = QByteArray("3,1,40,1\r\n")});
        f.module().answerAlways(answer, 100ms);
        const QStringList before = addressBoxes(f);
        const QStringList others = otherBoxes(f);

        f.click(QStringLiteral("cmdReadAdd"));
        // The lamp turns green at the end of the receive event, whatever the reply.
        f.c().Picture2->bringToFront(kvlink::Lamp::Yellow);
        if (answer.size() >= 6) {
            QTRY_COMPARE_WITH_TIMEOUT(f.c().txtState->toPlainText(), dumpOf(answer), 3000);
            QCOMPARE(f.lamp(), kvlink::Lamp::Connected);
        } else {
            // Below the threshold no receive event comes; the handler sees it directly.
            QTest::qWait(300);
            f.frm().device().onAddressReply(
                QByteArray(reinterpret_cast<const char*>(answer.data()), qsizetype(answer.size())));
        }
        const QStringList expected = shown.isEmpty() ? before : QStringList{shown, shown, shown, shown};
        QCOMPARE(addressBoxes(f), expected);
        QCOMPARE(otherBoxes(f), others);
        QCOMPARE(f.state().DeviceAddress, qint16(3));
        QCOMPARE(f.state().link.RequestKind, qint16(16));
    }

    // The boxes are written in the order the frames list them.
    void writesTheBoxesInOrder()
    {
        WindowFixture f;
        auto& c = f.c();
        QStringList order;
        for (QLineEdit* box : {c.txtCurrentAdd, c.txtStationID, c.txtObjStationID, c.txtSta})
            QObject::connect(box, &QLineEdit::textChanged, box,
                             [&order, box] { order << box->objectName(); });
        f.frm().device().onAddressReply(QByteArray::fromHex("0525020800"));
        QCOMPARE(order, (QStringList{"txtCurrentAdd", "txtStationID", "txtObjStationID", "txtSta"}));
    }

    // Later readings and read-ins go to the module that answered.
    void laterCommandsUseTheAddress()
    {
        WindowFixture f;
        f.module().setScript([](const kv::Bytes& request) -> std::optional<FakeModule::Answer> {
            if (request[1] == 0x25)
                return FakeModule::Answer{kv::withCrc(kv::Bytes{5, 0x25, 0x02, 5, 0})};
            return std::nullopt;
        });
        f.click(QStringLiteral("cmdReadAdd"));
        QTRY_COMPARE_WITH_TIMEOUT(f.c().txtObjStationID->text(), QStringLiteral("5"), 3000);
        f.module().clearReceived();
        f.click(QStringLiteral("comDoOnce")); // "单次" of the reading
        QVERIFY(f.module().waitForBytes(8));
        QCOMPARE(int(f.module().received()[0]), 5);
        QCOMPARE(int(f.module().received()[1]), 3);
        f.module().clearReceived();
        f.click(QStringLiteral("cmdAutoInput"));
        QVERIFY(f.module().waitForBytes(8));
        QCOMPARE(int(f.module().received()[0]), 5);
        QCOMPARE(f.c().txtStationID->text(), QStringLiteral("5"));
        QCOMPARE(f.c().txtSta->text(), QStringLiteral("5"));
    }

    // One click after "读取地址" takes the found address for the search, the
    // batch import and "现场调试" too; the module setting stays as saved.
    void foundAddressForEveryPage()
    {
        WindowFixture f;
        auto& c = f.c();
        f.writeFile(QStringLiteral("names-5.csv"), "1,1,\"5号模块 1号\"\r\n");
        f.module().answerAlways(hex("0525020500419C"), 20ms);
        auto* use = f.frm().findChild<QPushButton*>(QStringLiteral("cmdUseAddress"));
        QVERIFY(use);
        QVERIFY(!use->isEnabled()); // nothing found yet

        f.click(QStringLiteral("cmdReadAdd"));
        QTRY_VERIFY_WITH_TIMEOUT(use->isEnabled(), 3000);
        QCOMPARE(use->text(), QStringLiteral("全部使用地址5"));
        QCOMPARE(otherBoxes(f), (QStringList{"1", "1", "1"})); // not before the click
        f.click(QStringLiteral("cmdUseAddress"));

        QCOMPARE(addressBoxes(f), (QStringList{"5", "5", "5", "5"})); // what "读取地址" wrote stays
        QCOMPARE(c.txtSearchAdd->text(), QStringLiteral("5"));
        QCOMPARE(c.txtInputAddid->text(), QStringLiteral("5"));
        QCOMPARE(c.txtDoADDress->text(), QStringLiteral("1"));
        auto& page = f.frm().commission();
        QCOMPARE(page.txtCheckAddress->text(), QStringLiteral("5"));
        QVERIFY(page.namesPath().endsWith(QStringLiteral("names-5.csv")));
        QCOMPARE(QString::fromStdString(page.names().name(1, 1)), QStringLiteral("5号模块 1号"));
        QVERIFY(c.txtState->toPlainText().startsWith(QStringLiteral("地址5已用于")));

        // The search then asks module 5.
        f.module().clearReceived();
        f.click(QStringLiteral("cmdAutoSearch"));
        QVERIFY(f.module().waitForBytes(8));
        QCOMPARE(int(f.module().received()[0]), 5);
    }

    // An answer naming no address a module can be asked at offers nothing.
    void noUsableAddressOffersNothing()
    {
        WindowFixture f;
        f.frm().device().onAddressReply(QByteArray::fromHex("0525020500419C"));
        auto* use = f.frm().findChild<QPushButton*>(QStringLiteral("cmdUseAddress"));
        QVERIFY(use && use->isEnabled());
        f.frm().device().onAddressReply(QByteArray::fromHex("00250200000000"));
        QVERIFY(!use->isEnabled());
        f.c().txtSearchAdd->setText(QStringLiteral("7"));
        f.frm().device().cmdUseAddress_Click();
        QCOMPARE(f.c().txtSearchAdd->text(), QStringLiteral("7"));
    }
};

QTEST_MAIN(AddressTest)
#include "test_address.moc"
