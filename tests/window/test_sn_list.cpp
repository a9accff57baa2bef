// The frame "读传感器序列号": "读序列号" (the list request and the listing of
// its reply in the observation window) and "清空观察窗".
#include "WindowFixture.h"

#include "modbus/Crc.h"
#include "modbus/Frames.h"
#include "ui/Toolkit.h"

#include <QTest>

using namespace kvtest;

namespace
{

const QString kCrLf = QStringLiteral("\r\n");

QByteArray hexOf(const kv::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))
        .toHex(' ')
        .toUpper();
}

// Serial number i of the fake module's table; small bytes test the leading zero.
kv::SerialNumber snFor(int i)
{
    // The bytes differ per i, so a swapped or shifted entry shows up: i = 5 gives 28 0A 05 00 F5
    // 00 00 81. The last byte wraps at 256, so i = 132 ends in 00. The table stays distinct up to
    // i = 255 because the third byte is i itself.
    return {0x28, 0x0A, std::uint8_t(i), 0x00, std::uint8_t(0xF0 ^ i), 0x00, 0x00, std::uint8_t(0x7C + i)};
}

// Builds the text as the window and SensorSnList are expected to hold it: eight groups padded to
// two digits, upper case, joined by single spaces. For i = 0 that is "28 0A 00 00 F0 00 00 7C".
QString snTextFor(int i)
{
    QStringList groups;
    for (std::uint8_t b : snFor(i))
        groups << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return groups.join(u' ');
}

// addr 22 02, n serial numbers, CRC.
kv::Bytes listReply(std::uint8_t address, int n)
{
    // The length is 3 header bytes, 8 per serial number and 2 for the CRC, so 8n + 5: 165 bytes
    // for 20 numbers and 5 for none. The expected reply lengths in the tests follow from this.
    kv::Bytes body{address, 0x22, 0x02};
    for (int i = 0; i < n; ++i)
        for (std::uint8_t b : snFor(i))
            body.push_back(b);
    return kv::withCrc(body);
}

// Answers every list request with as many serial numbers as it asks for.
void answerLists(FakeModule& m, std::chrono::milliseconds delay = {})
{
    m.setScript([delay](const kv::Bytes& req) -> std::optional<FakeModule::Answer> {
        // In "01 22 02 01 00 14" plus CRC, byte 0 is the address, echoed in the reply, and byte 5
        // the count, here 20. Other requests get no answer at all, so a test that sends a wrong
        // frame runs into its timeout.
        if (req.size() == 8 && req[1] == 0x22 && req[2] == 0x02)
            return FakeModule::Answer{listReply(req[0], req[5]), delay};
        return std::nullopt;
    });
}

// countBox is the raw text of the count box and not a number, because the window repeats it as
// typed: "02" stays "02". n alone decides how many quoted lines follow.
QString expectedListing(const QString& heading, const QString& countBox, int n)
{
    QString text = heading + kCrLf + countBox + kCrLf;
    for (int i = 0; i < n; ++i)
        text += QLatin1Char('"') + snTextFor(i) + QLatin1Char('"') + kCrLf;
    return text;
}

// The blank line and the empty line stand beside the heading and the count, so "01" falls on the
// third line, level with the first serial number. The padding is a minimum of two digits: 9 gives
// "09", 100 gives "100".
QString expectedNumbers(int n)
{
    QString text = QStringLiteral("  ") + kCrLf + kCrLf;
    for (int i = 1; i <= n; ++i)
        text += QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')) + kCrLf;
    return text;
}

// Marks every slot with its own index, so that a test can tell a slot the listing wrote from one
// it left alone, and would notice slots that were moved.
void presetList(kvwin::FormState& s)
{
    for (std::size_t i = 0; i < s.SensorSnList.size(); ++i)
        s.SensorSnList[i] = QStringLiteral("kept %1").arg(i);
}

} // namespace

class SnListTest : public QObject
{
    Q_OBJECT
  private slots:
    // The wire column is the whole frame with its CRC written out, not computed by the helper, so
    // a fault in the CRC routine cannot hide by appearing on both sides. replyLength is 8 times
    // the count byte plus 5.
    void request_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("replyLength");

        QTest::newRow("form defaults") << "1"
                                       << "01"
                                       << "20" << QByteArray("01 22 02 01 00 14 A9 BA") << 165;
        QTest::newRow("no serial numbers") << "1"
                                           << "1"
                                           << "0" << QByteArray("01 22 02 01 00 00 A9 B5") << 5;
        // Fractions are cut off and not rounded: 2.9, 3.5 and 5.99 go out as 02, 03 and 05. The
        // reply length follows the cut count, 8 * 5 + 5 = 45.
        QTest::newRow("integer parts") << "2.9"
                                       << "3.5"
                                       << "5.99" << QByteArray("02 22 02 03 00 05 C8 45") << 45;
        QTest::newRow("largest bytes") << "255"
                                       << "10"
                                       << "255" << QByteArray("FF 22 02 0A 00 FF 8D E9") << 2045;
    }

    void request()
    {
        QFETCH(QString, address);
        QFETCH(QString, channel);
        QFETCH(QString, count);
        QFETCH(QByteArray, wire);
        QFETCH(int, replyLength);

        WindowFixture f; // the module stays silent
        auto& c = f.c();
        // Both timers are started and the state box filled first, because the checks below that
        // they are stopped and replaced would otherwise hold without the click doing anything.
        c.Timer2->setEnabled(true);
        c.Timer7->setEnabled(true);
        c.txtState->setPlainText(QStringLiteral("old"));
        c.txtSta->setText(address);
        c.txtChnId->setText(channel);
        c.TXTsensorID->setText(count);
        QVERIFY(c.txtShowID->isHidden());

        f.click(QStringLiteral("cmdReadSensorID"));

        QVERIFY(f.module().waitForBytes(8));
        QCOMPARE(hexOf(f.module().received()), wire);
        QCOMPARE(c.txtCommand->text(), QString::fromLatin1(wire) + QLatin1Char(' '));
        QCOMPARE(f.state().link.CommandText, c.txtCommand->text());
        QCOMPARE(f.state().link.RequestKind, qint16(3));
        QCOMPARE(f.state().link.ReplyLength, qint16(replyLength));
        QCOMPARE(f.state().link.ReplyThreshold, qint16(replyLength));
        // The port gets the exact length of the reply, both as the threshold and as the number of
        // bytes to read, so that one receive event can take the frame in one piece.
        QCOMPARE(f.frm().MSComm1().rThreshold(), replyLength);
        QCOMPARE(f.frm().MSComm1().inputLen(), replyLength);
        QCOMPARE(c.txtState->toPlainText(), kvlink::kWaitingText);
        QCOMPARE(f.lamp(), kvlink::Lamp::Connected);
        QVERIFY(!c.Timer2->isEnabled());
        QVERIFY(!c.Timer7->isEnabled());
        QVERIFY(!c.txtShowID->isHidden());
        QVERIFY(f.dialogs().shown().isEmpty());
    }

    // The command text and the reply length are still set with the port closed; only the
    // transmission is left out and the lamp tells the difference. The short wait gives a stray
    // frame time to arrive before the module is found empty.
    void closedPortSendsNothing()
    {
        WindowFixture f;
        f.click(QStringLiteral("cmdCloseComm"));
        f.click(QStringLiteral("cmdReadSensorID"));
        QCOMPARE(f.c().txtCommand->text(), QStringLiteral("01 22 02 01 00 14 A9 BA "));
        QCOMPARE(f.lamp(), kvlink::Lamp::NotConnected);
        QCOMPARE(f.state().link.ReplyLength, qint16(165));
        QTest::qWait(100);
        QVERIFY(f.module().received().empty());
    }

    // Each row spoils one box and leaves the other two at the form's defaults, so the label in the
    // message shows which box was refused. 256 is the first count that no longer fits its byte in
    // the request.
    void unusableBoxSendsNothing_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");

        QTest::newRow("address not a number") << "txtSta"
                                              << "abc"
                                              << "地址";
        QTest::newRow("address empty") << "txtSta"
                                       << ""
                                       << "地址";
        QTest::newRow("channel negative") << "txtChnId"
                                          << "-1"
                                          << "通道号";
        QTest::newRow("count above a byte") << "TXTsensorID"
                                            << "256"
                                            << "读取总数";
        QTest::newRow("count hexadecimal") << "TXTsensorID"
                                           << "&H14"
                                           << "读取总数";
    }

    void unusableBoxSendsNothing()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, label);

        WindowFixture f;
        f.c().txtCommand->setText(QStringLiteral("before"));
        f.find<QLineEdit>(box)->setText(text);
        f.click(QStringLiteral("cmdReadSensorID"));

        QCOMPARE(f.dialogs().shown().size(), 1);
        const auto& shown = f.dialogs().shown()[0];
        QVERIFY2(shown.prompt.startsWith(label + QStringLiteral("“") + text + QStringLiteral("”")),
                 qPrintable(shown.prompt));
        QCOMPARE(shown.style, 0);
        QVERIFY(shown.title.isEmpty()); // the application's title
        // The old command text survives, so the boxes must all be checked before anything of the
        // request is shown.
        QCOMPARE(f.c().txtCommand->text(), QStringLiteral("before"));
        QTest::qWait(100);
        QVERIFY(f.module().received().empty());
    }

    void listing_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("form default 20") << 20;
        QTest::newRow("one") << 1;
        QTest::newRow("a whole channel of 160") << 160;
        QTest::newRow("largest count 255") << 255;
    }

    void listing()
    {
        QFETCH(int, n);
        WindowFixture f;
        answerLists(f.module());
        auto& c = f.c();
        presetList(f.state());
        c.TXTsensorID->setText(QString::number(n));
        f.click(QStringLiteral("cmdReadSensorID"));

        const QString count = QString::number(n);
        QTRY_COMPARE_WITH_TIMEOUT(c.txtSn->text(),
                                  expectedListing(QStringLiteral("01#设备,通道01下："), count, n), 5000);
        QCOMPARE(c.txtShowID->text(), expectedNumbers(n));
        for (int i = 0; i < n; ++i)
            QCOMPARE(f.state().SensorSnList[std::size_t(i)], snTextFor(i));
        for (std::size_t i = std::size_t(n); i < f.state().SensorSnList.size(); ++i)
            QCOMPARE(f.state().SensorSnList[i], QStringLiteral("kept %1").arg(i));
        QVERIFY(c.txtState->toPlainText().startsWith(QStringLiteral(" 01 22 02 28 0A 00 00 F0 00 00 7C")));
        QCOMPARE(c.txtState->toPlainText().size(), (8 * n + 5) * 3);
        QCOMPARE(f.lamp(), kvlink::Lamp::Connected);
        QCOMPARE(f.state().link.RequestKind, qint16(3));
    }

    // The heading is styled plain and black over its first 12 characters;
    // every later append rewrites the text and drops that styling again.
    void headingStyle_data()
    {
        // The positions are indexes into the text. "01#设备,通道01下：" fills 0 to 11, CR and LF take 12
        // and 13, and the count stands at 14. A three-digit address shifts this by one, which
        // leaves the colon at 12 outside the styled part and the count at 15.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QList<int>>("plain");
        QTest::addColumn<QList<int>>("bold");

        QTest::newRow("two-digit heading, nothing listed")
            << "1"
            << "0"
            << "01#设备,通道01下：" << QList<int>{0, 5, 11} << QList<int>{14};
        QTest::newRow("three-digit address: the 13th character keeps the font")
            << "100"
            << "0"
            << "100#设备,通道01下：" << QList<int>{0, 11} << QList<int>{12, 15};
        QTest::newRow("listed lines drop the heading's style")
            << "1"
            << "2"
            << "01#设备,通道01下：" << QList<int>{} << QList<int>{0, 11, 14, 18};
    }

    void headingStyle()
    {
        QFETCH(QString, address);
        QFETCH(QString, count);
        QFETCH(QString, firstLine);
        QFETCH(QList<int>, plain);
        QFETCH(QList<int>, bold);

        WindowFixture f;
        answerLists(f.module());
        auto& c = f.c();
        c.txtSn->setFontBold(true); // as an earlier command may have left it
        c.txtSta->setText(address);
        c.TXTsensorID->setText(count);
        f.click(QStringLiteral("cmdReadSensorID"));
        QTRY_COMPARE_WITH_TIMEOUT(c.txtSn->text(), expectedListing(firstLine, count, count.toInt()), 5000);

        for (int at : plain) {
            QVERIFY2(!c.txtSn->boldAt(at), qPrintable(QString::number(at)));
            QCOMPARE(c.txtSn->colorAt(at), kvwin::kBlack);
        }
        for (int at : bold)
            QVERIFY2(c.txtSn->boldAt(at), qPrintable(QString::number(at)));
    }

    void boxesAreReadWhenTheReplyArrives()
    {
        WindowFixture f;
        answerLists(f.module(), std::chrono::milliseconds(150));
        auto& c = f.c();
        c.TXTsensorID->setText(QStringLiteral("2"));
        f.click(QStringLiteral("cmdReadSensorID"));
        c.txtSta->setText(QStringLiteral("7"));
        c.txtChnId->setText(QStringLiteral("3"));
        c.TXTsensorID->setText(QStringLiteral("02"));
        QTRY_COMPARE_WITH_TIMEOUT(c.txtSn->text(),
                                  expectedListing(QStringLiteral("07#设备,通道03下："), "02", 2), 5000);
        QCOMPARE(hexOf(f.module().received()), QByteArray("01 22 02 01 00 02 28 74"));
    }

    void countChangedAfterSending_data()
    {
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("atReply");
        QTest::newRow("raised: ends at the first missing byte") << 3 << 5;
        QTest::newRow("lowered: lists fewer, keeps the rest") << 5 << 2;
    }

    void countChangedAfterSending()
    {
        QFETCH(int, sent);
        QFETCH(int, atReply);

        WindowFixture f;
        answerLists(f.module());
        auto& c = f.c();
        presetList(f.state());
        c.TXTsensorID->setText(QString::number(sent));
        f.click(QStringLiteral("cmdReadSensorID"));
        c.TXTsensorID->setText(QString::number(atReply));
        // Whatever the reply leaves in front shows which way the handling ended.
        c.Picture2->bringToFront(kvlink::Lamp::Yellow);

        const int listed = std::min(sent, atReply);
        QString text =
            expectedListing(QStringLiteral("01#设备,通道01下："), QString::number(atReply), listed);
        QString numbers = expectedNumbers(listed);
        if (atReply > sent) {
            // The next line gets its number, its opening quote and the two CRC bytes.
            const kv::Bytes reply = listReply(1, sent);
            text += QStringLiteral("\"%1 %2")
                        .arg(reply[reply.size() - 2], 2, 16, QLatin1Char('0'))
                        .arg(reply[reply.size() - 1], 2, 16, QLatin1Char('0'))
                        .toUpper();
            numbers += QStringLiteral("%1").arg(sent + 1, 2, 10, QLatin1Char('0')) + kCrLf;
        }
        QTRY_COMPARE_WITH_TIMEOUT(c.txtSn->text(), text, 5000);
        QCOMPARE(c.txtShowID->text(), numbers);
        for (int i = 0; i < listed; ++i)
            QCOMPARE(f.state().SensorSnList[std::size_t(i)], snTextFor(i));
        for (int i = listed; i < 6; ++i)
            QCOMPARE(f.state().SensorSnList[std::size_t(i)], QStringLiteral("kept %1").arg(i));
        QCOMPARE(f.lamp(), atReply > sent ? kvlink::Lamp::Yellow : kvlink::Lamp::Connected);
    }

    // Clearing touches the text of txtSn alone. The line numbers beside it and the stored serial
    // numbers stay, so later commands can still use the list.
    void clearEmptiesOnlyTheWindow()
    {
        WindowFixture f;
        answerLists(f.module());
        auto& c = f.c();
        c.TXTsensorID->setText(QStringLiteral("3"));
        f.click(QStringLiteral("cmdReadSensorID"));
        QTRY_COMPARE_WITH_TIMEOUT(c.txtShowID->text(), expectedNumbers(3), 5000);
        QVERIFY(!c.txtSn->text().isEmpty());

        f.click(QStringLiteral("cmdClearSn"));
        QCOMPARE(c.txtSn->text(), QString());
        QCOMPARE(c.txtShowID->text(), expectedNumbers(3));
        QCOMPARE(f.state().SensorSnList[0], snTextFor(0));
    }
};

QTEST_MAIN(SnListTest)
#include "test_sn_list.moc"
