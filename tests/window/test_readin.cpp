// "手动读入": the request on the wire, the position stepping on, the
// refused inputs, and the report of the reply in the observation window.
#include "WindowFixture.h"

#include "modbus/Crc.h"
#include "sensors/ReadInCommands.h"
#include "ui/Toolkit.h"

#include <QTest>

using namespace kvtest;
using namespace std::chrono_literals;

namespace
{

const QString kWaiting = kvlink::kWaitingText;

kv::Bytes hex(const char* text)
{
    const QByteArray raw = QByteArray::fromHex(text);
    return kv::Bytes(raw.begin(), raw.end());
}

QByteArray bytes(const kv::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// The body with its CRC as spaced hexadecimal text, like the literal rows.
QByteArray framed(const char* body)
{
    return bytes(kv::withCrc(hex(body))).toHex(' ').toUpper();
}

QString echoOf(const kv::Bytes& b)
{
    return QString::fromLatin1(bytes(b).toHex(' ').toUpper()) + u' ';
}

// The module's answer to a read-in: address, 22, 01, the eight bytes, CRC.
kv::Bytes readInReply(std::uint8_t address, const kv::Bytes& sn)
{
    kv::Bytes body{address, 0x22, 0x01};
    body.insert(body.end(), sn.begin(), sn.end());
    return kv::withCrc(body);
}

// Every visible character: black and bold before offset 8, `color` and bold from there.
void checkReportStyle(kvwin::RichTextBox* box, int color)
{
    const QString text = box->text();
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n')
            continue;
        const int want = i < 8 ? kvwin::kBlack : color;
        QVERIFY2(box->colorAt(i) == want, qPrintable(QStringLiteral("colour at %1").arg(i)));
        QVERIFY2(box->boldAt(i), qPrintable(QStringLiteral("bold at %1").arg(i)));
    }
}

void fillGroupOne(WindowFixture& f, const QString& text)
{
    for (int k = 0; k < f.state().SensorsPerChannel; ++k) {
        f.value(1, k)->setText(text);
        kvwin::setForeColor(f.value(1, k), kvwin::kBlack);
    }
}

} // namespace

class ReadInTest : public QObject
{
    Q_OBJECT
  private slots:
    void requestOnTheWire_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("first sensor") << "1"
                                      << "1"
                                      << "1" << QByteArray("01 22 01 01 01 04 A9 A2");
        QTest::newRow("position 40 of channel 2") << "1"
                                                  << "2"
                                                  << "40" << QByteArray("01 22 01 02 28 04 46 32");
        QTest::newRow("integer parts") << "2.9"
                                       << "1.7"
                                       << "2.7" << framed("022201010204");
        QTest::newRow("position 0") << "1"
                                    << "3"
                                    << "0" << framed("012201030004");
        QTest::newRow("wildcard address, channel 10") << "250"
                                                      << "10"
                                                      << "255" << framed("FA22010AFF04");
        QTest::newRow("leading zeros") << "01"
                                       << "01"
                                       << "007" << framed("012201010704");
    }
    void requestOnTheWire()
    {
        QFETCH(QString, address);
        QFETCH(QString, channel);
        QFETCH(QString, position);
        QFETCH(QByteArray, frame);
        const kv::Bytes want = hex(frame.constData());

        WindowFixture f;
        auto& c = f.c();
        c.txtObjStationID->setText(address);
        c.txtObjChnid->setText(channel);
        c.txtSensorReadID->setText(position);
        c.txtShowID->show();
        c.Timer2->setEnabled(true);
        c.Timer7->setEnabled(true);
        c.txtState->setPlainText(QStringLiteral("old"));
        fillGroupOne(f, QStringLiteral("25.00"));

        f.click(QStringLiteral("cmdAutoInput"));

        QVERIFY(f.module().waitForBytes(want.size()));
        QTest::qWait(50); // nothing more follows
        QCOMPARE(f.module().received(), want);
        QCOMPARE(c.txtCommand->text(), echoOf(want));
        QCOMPARE(f.state().link.CommandText, echoOf(want));
        QCOMPARE(c.txtState->toPlainText(), kWaiting);
        QCOMPARE(f.lamp(), kvlink::Lamp::Connected);
        QCOMPARE(f.state().link.RequestKind, qint16(2));
        QCOMPARE(f.state().link.ReplyLength, qint16(13));
        QCOMPARE(f.state().link.ReplyThreshold, qint16(13));
        QCOMPARE(f.frm().MSComm1().rThreshold(), 13);
        QVERIFY(c.txtShowID->isHidden());
        QVERIFY(!c.Timer2->isEnabled());
        QVERIFY(!c.Timer7->isEnabled());
        // Group 1 turns red but keeps its values.
        for (int k = 0; k < 40; ++k) {
            QCOMPARE(kvwin::foreColor(f.value(1, k)), kvwin::kRed);
            QCOMPARE(f.value(1, k)->text(), QStringLiteral("25.00"));
        }
        QVERIFY(f.dialogs().shown().isEmpty());
    }

    void positionStepsOn_data()
    {
        QTest::addColumn<QByteArray>("modset");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("after");
        const QByteArray forty("1,1,40,1\r\n");
        QTest::newRow("1 of 40") << forty << "1" << 1 << "2";
        QTest::newRow("39 of 40") << forty << "39" << 39 << "40";
        QTest::newRow("40 of 40 starts again") << forty << "40" << 40 << "1";
        QTest::newRow("beyond the last") << forty << "41" << 41 << "1";
        QTest::newRow("0") << forty << "0" << 0 << "1";
        QTest::newRow("2.7 keeps its fraction") << forty << "2.7" << 2 << "3.7";
        QTest::newRow("39.5 below 40") << forty << "39.5" << 39 << "40.5";
        QTest::newRow("6 of 6") << QByteArray("1,1,6,1\r\n") << "6" << 6 << "1";
        QTest::newRow("5 of 6") << QByteArray("1,1,6,1\r\n") << "5" << 5 << "6";
    }
    void positionStepsOn()
    {
        QFETCH(QByteArray, modset);
        QFETCH(QString, before);
        QFETCH(int, sent);
        QFETCH(QString, after);

        WindowFixture f({.modset = modset});
        f.c().txtSensorReadID->setText(before);
        f.click(QStringLiteral("cmdAutoInput"));
        QCOMPARE(f.c().txtSensorReadID->text(), after);
        QVERIFY(f.module().waitForBytes(8));
        QCOMPARE(int(f.module().received().at(4)), sent);
    }

    void closedPortStillStepsOn()
    {
        WindowFixture f;
        f.click(QStringLiteral("cmdCloseComm"));
        QVERIFY(!f.frm().MSComm1().portOpen());
        f.c().txtState->setPlainText(QStringLiteral("old"));
        f.c().txtSensorReadID->setText(QStringLiteral("3"));

        f.click(QStringLiteral("cmdAutoInput"));

        QCOMPARE(f.lamp(), kvlink::Lamp::NotConnected);
        QCOMPARE(f.c().txtCommand->text(), QStringLiteral("01 22 01 01 03 04 A8 C2 "));
        QCOMPARE(f.c().txtState->toPlainText(), QString()); // emptied before sending, not refilled
        QCOMPARE(f.c().txtSensorReadID->text(), QStringLiteral("4"));
        QCOMPARE(f.state().link.ReplyLength, qint16(13));
        QVERIFY(f.dialogs().shown().isEmpty());
        QVERIFY(!f.module().waitForBytes(1, 200ms));
    }

    // Refused before sending: the message, nothing written, the position kept.
    void refused_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("prompt");
        const QString channelPrompt = kvwin::kChannelPrompt;
        QTest::newRow("channel 0") << "txtObjChnid"
                                   << "0" << channelPrompt;
        QTest::newRow("channel 0.5") << "txtObjChnid"
                                     << "0.5" << channelPrompt;
        QTest::newRow("channel 0.99") << "txtObjChnid"
                                      << "0.99" << channelPrompt;
        QTest::newRow("channel -0.5") << "txtObjChnid"
                                      << "-0.5" << QStringLiteral("通道号应为0到255之间的数字");
        QTest::newRow("channel 256") << "txtObjChnid"
                                     << "256" << QStringLiteral("通道号应为0到255之间的数字");
        QTest::newRow("channel text") << "txtObjChnid"
                                      << "a" << QStringLiteral("通道号应为0到255之间的数字");
        QTest::newRow("channel empty") << "txtObjChnid"
                                       << "" << QStringLiteral("通道号应为0到255之间的数字");
        QTest::newRow("address text") << "txtObjStationID"
                                      << "abc" << QStringLiteral("地址应为0到255之间的数字");
        QTest::newRow("address 256") << "txtObjStationID"
                                     << "256" << QStringLiteral("地址应为0到255之间的数字");
        QTest::newRow("address -1") << "txtObjStationID"
                                    << "-1" << QStringLiteral("地址应为0到255之间的数字");
        QTest::newRow("address hex") << "txtObjStationID"
                                     << "0x10" << QStringLiteral("地址应为0到255之间的数字");
        QTest::newRow("position 300") << "txtSensorReadID"
                                      << "300" << QStringLiteral("位置编号应为0到255之间的数字");
        QTest::newRow("position -0.1") << "txtSensorReadID"
                                       << "-0.1" << QStringLiteral("位置编号应为0到255之间的数字");
        QTest::newRow("position text") << "txtSensorReadID"
                                       << "五" << QStringLiteral("位置编号应为0到255之间的数字");
    }
    void refused()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, prompt);

        WindowFixture f;
        auto& c = f.c();
        c.txtSensorReadID->setText(QStringLiteral("7"));
        f.find<QLineEdit>(box)->setText(text);
        c.txtCommand->setText(QStringLiteral("earlier"));
        c.txtState->setPlainText(QStringLiteral("old"));
        f.state().link.CommandText = QStringLiteral("earlier");
        c.Timer2->setEnabled(true);

        f.click(QStringLiteral("cmdAutoInput"));

        QCOMPARE(f.dialogs().prompts(), QStringList{prompt});
        QCOMPARE(f.dialogs().shown()[0].style, 0);
        QCOMPARE(f.dialogs().shown()[0].title, QString()); // the application's title
        if (box != QStringLiteral("txtSensorReadID"))
            QCOMPARE(c.txtSensorReadID->text(), QStringLiteral("7"));
        else
            QCOMPARE(c.txtSensorReadID->text(), text);
        // The steps before the check have run.
        QCOMPARE(f.state().link.RequestKind, qint16(2));
        QCOMPARE(f.state().link.CommandText, QString());
        QCOMPARE(c.txtState->toPlainText(), QString());
        QVERIFY(!c.Timer2->isEnabled());
        QCOMPARE(c.txtCommand->text(), QStringLiteral("earlier"));
        QVERIFY(!f.module().waitForBytes(1, 200ms));
    }

    void report_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QByteArray>("sn");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("color");
        QTest::addColumn<QString>("positionAfter");
        QTest::newRow("recognised") << "1"
                                    << "1"
                                    << "5" << QByteArray("28FF4A3B0600000A")
                                    << QStringLiteral("01#设备下：\r\n"
                                                      "通道 01 编号05 ->序列号：识别  [成功]\r\n"
                                                      "\"28 FF 4A 3B 06 00 00 0A\"\r\n")
                                    << kvwin::kBlue << "6";
        QTest::newRow("other family") << "1"
                                      << "1"
                                      << "5" << QByteArray("2201020304050607")
                                      << QStringLiteral("01#设备下：\r\n"
                                                        "通道 01 编号05 ->序列号：识别  [失败]\r\n"
                                                        "\"22 01 02 03 04 05 06 07\"\r\n")
                                      << kvwin::kRed << "6";
        QTest::newRow("nothing on the bus") << "3"
                                            << "2"
                                            << "1" << QByteArray("FFFFFFFFFFFFFFFF")
                                            << QStringLiteral("03#设备下：\r\n"
                                                              "通道 02 编号01 ->序列号：识别  [失败]\r\n"
                                                              "\"FF FF FF FF FF FF FF FF\"\r\n")
                                            << kvwin::kRed << "2";
        // The line names the position that was sent, not the stepped-on box.
        QTest::newRow("last position") << "12"
                                       << "10"
                                       << "40" << QByteArray("2800000000000000")
                                       << QStringLiteral("12#设备下：\r\n"
                                                         "通道 10 编号40 ->序列号：识别  [成功]\r\n"
                                                         "\"28 00 00 00 00 00 00 00\"\r\n")
                                       << kvwin::kBlue << "1";
        // Offset 8 falls on the header's line break: all of "250#设备下：" stays black.
        QTest::newRow("wildcard address") << "250"
                                          << "1"
                                          << "2.7" << QByteArray("280A0B0C0D00000E")
                                          << QStringLiteral("250#设备下：\r\n"
                                                            "通道 01 编号02 ->序列号：识别  [成功]\r\n"
                                                            "\"28 0A 0B 0C 0D 00 00 0E\"\r\n")
                                          << kvwin::kBlue << "3.7";
        QTest::newRow("position 0") << "1"
                                    << "1.5"
                                    << "0" << QByteArray("2811223344000055")
                                    << QStringLiteral("01#设备下：\r\n"
                                                      "通道 02 编号00 ->序列号：识别  [成功]\r\n"
                                                      "\"28 11 22 33 44 00 00 55\"\r\n")
                                    << kvwin::kBlue << "1";
    }
    void report()
    {
        QFETCH(QString, address);
        QFETCH(QString, channel);
        QFETCH(QString, position);
        QFETCH(QByteArray, sn);
        QFETCH(QString, text);
        QFETCH(int, color);
        QFETCH(QString, positionAfter);

        WindowFixture f;
        auto& c = f.c();
        const kv::Bytes reply = readInReply(7, hex(sn.constData()));
        f.module().answerAlways(reply, 30ms);
        c.txtObjStationID->setText(address);
        c.txtObjChnid->setText(channel);
        c.txtSensorReadID->setText(position);
        c.txtSn->setText(QStringLiteral("an earlier report\r\n"));

        f.click(QStringLiteral("cmdAutoInput"));
        QCOMPARE(c.txtSensorReadID->text(), positionAfter);
        QTRY_COMPARE_WITH_TIMEOUT(c.txtSn->text(), text, 3000);

        QCOMPARE(c.txtState->toPlainText(),
                 QString::fromLatin1(bytes(reply).toHex(' ').toUpper()).prepend(u' '));
        QCOMPARE(f.lamp(), kvlink::Lamp::Connected);
        QVERIFY(c.txtSn->fontBold());
        checkReportStyle(c.txtSn, color);
        QCOMPARE(f.state().link.RequestKind, qint16(2));
        QVERIFY(f.dialogs().shown().isEmpty());
    }

    // Replies the threshold of 13 keeps away, handed to the handler directly.
    void shortReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("resultAndSerial");
        QTest::addColumn<int>("color");
        // Without its CRC nothing in the reply can be trusted.
        QTest::newRow("11 bytes, no CRC")
            << QByteArray("0122012801020304000005")
            << QStringLiteral(
                   "识别  [失败]\r\n\"28 01 02 03 04 00 00 05\"\r\n应答CRC错误，结果不可采用，请重试\r\n")
            << kvwin::kRed;
        QTest::newRow("13 bytes, bad CRC")
            << QByteArray("01220128010203040000050000")
            << QStringLiteral(
                   "识别  [失败]\r\n\"28 01 02 03 04 00 00 05\"\r\n应答CRC错误，结果不可采用，请重试\r\n")
            << kvwin::kRed;
        QTest::newRow("10 bytes") << QByteArray("01220128010203040000")
                                  << QStringLiteral("识别  [失败]\r\n\"28 01 02 03 04 00 00\"\r\n")
                                  << kvwin::kRed;
        QTest::newRow("4 bytes") << QByteArray("01220128") << QStringLiteral("识别  [失败]\r\n\"28\"\r\n")
                                 << kvwin::kRed;
        QTest::newRow("3 bytes") << QByteArray("012201") << QStringLiteral("识别  [失败]\r\n\"\"\r\n")
                                 << kvwin::kRed;
    }
    void shortReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, resultAndSerial);
        QFETCH(int, color);

        WindowFixture f;
        f.c().txtSensorReadID->setText(QStringLiteral("9"));
        f.frm().readIn().onReadInReply(QByteArray::fromHex(reply));
        // No request was sent yet: the position comes from the box.
        QCOMPARE(f.c().txtSn->text(),
                 QStringLiteral("01#设备下：\r\n通道 01 编号09 ->序列号：") + resultAndSerial);
        checkReportStyle(f.c().txtSn, color);
    }

    // The colour starts at offset 8 whatever the header: a longer address
    // text puts part of the header in the result colour.
    void colourStartsAtOffsetEight()
    {
        WindowFixture f;
        f.c().txtObjStationID->setText(QStringLiteral("1000"));
        f.frm().readIn().onReadInReply(bytes(readInReply(1, hex("2801020304000005"))));
        auto* sn = f.c().txtSn;
        QVERIFY(sn->text().startsWith(QStringLiteral("1000#设备下：\r\n")));
        QCOMPARE(sn->colorAt(7), kvwin::kBlack); // 下
        QCOMPARE(sn->colorAt(8), kvwin::kBlue);  // ：
        QVERIFY(sn->boldAt(8));
    }

    // The window shows only the latest read-in, and its position.
    void secondReadInReplacesTheFirst()
    {
        WindowFixture f;
        auto& c = f.c();
        int served = 0;
        f.module().setScript([&served](const kv::Bytes& request) -> std::optional<FakeModule::Answer> {
            ++served;
            kv::Bytes sn{0x28, request[4], 0, 0, 0, 0, 0, 0x99};
            return FakeModule::Answer{readInReply(request[0], sn)};
        });
        c.txtSensorReadID->setText(QStringLiteral("39"));
        f.click(QStringLiteral("cmdAutoInput"));
        QTRY_VERIFY_WITH_TIMEOUT(c.txtSn->text().contains(QStringLiteral("编号39")), 3000);
        f.click(QStringLiteral("cmdAutoInput"));
        QTRY_COMPARE_WITH_TIMEOUT(c.txtSn->text(),
                                  QStringLiteral("01#设备下：\r\n"
                                                 "通道 01 编号40 ->序列号：识别  [成功]\r\n"
                                                 "\"28 28 00 00 00 00 00 99\"\r\n"),
                                  3000);
        QCOMPARE(served, 2);
        QCOMPARE(c.txtSensorReadID->text(), QStringLiteral("1"));
    }
};

QTEST_MAIN(ReadInTest)
#include "test_readin.moc"
