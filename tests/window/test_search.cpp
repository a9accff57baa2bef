// "自动搜索": nine bytes on the wire and eight echoed, the refused inputs, and
// the counts per channel in the observation window.
#include "WindowFixture.h"

#include "modbus/Crc.h"
#include "sensors/ReadInCommands.h"
#include "ui/Toolkit.h"

#include <QTest>

using namespace kvtest;
using namespace std::chrono_literals;

namespace
{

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

// The module's answer: address, 06, 0C, one count per channel, CRC.
kv::Bytes searchReply(std::uint8_t address, const kv::Bytes& counts)
{
    kv::Bytes body{address, 0x06, 0x0C};
    body.insert(body.end(), counts.begin(), counts.end());
    return kv::withCrc(body);
}

// Before offset 8 black and bold (the header), from there blue and plain.
void checkReportStyle(kvwin::RichTextBox* box, int colour = kvwin::kBlue)
{
    const QString text = box->text();
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n')
            continue;
        const bool header = i < 8;
        QVERIFY2(box->colorAt(i) == (header ? kvwin::kBlack : colour),
                 qPrintable(QStringLiteral("colour at %1").arg(i)));
        QVERIFY2(box->boldAt(i) == header, qPrintable(QStringLiteral("bold at %1").arg(i)));
    }
}

QString line(int channel, const char* count)
{
    return QStringLiteral("通道%1 发现传感器个数为：%2\r\n").arg(channel).arg(QLatin1String(count));
}

} // namespace

class SearchTest : public QObject
{
    Q_OBJECT
  private slots:
    void requestOnTheWire_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("channels");
        QTest::addColumn<QByteArray>("frame"); // without the trailing 00
        QTest::addColumn<int>("awaited");
        QTest::newRow("three channels") << "1"
                                        << "1"
                                        << "3" << QByteArray("01 06 0C 01 01 03 9A CB") << 8;
        QTest::newRow("no channel") << "1"
                                    << "1"
                                    << "0" << QByteArray("01 06 0C 01 01 00 DA CA") << 5;
        QTest::newRow("leading zero") << "1"
                                      << "01"
                                      << "1" << framed("01060C010101") << 6;
        // Halves go to the even neighbour.
        QTest::newRow("halves") << "2.5"
                                << "1.5"
                                << "2.5" << framed("02060C020102") << 7;
        QTest::newRow("3.5 and 0.6") << "3.5"
                                     << "4.4"
                                     << "0.6" << framed("04060C040101") << 6;
        QTest::newRow("largest") << "255"
                                 << "255"
                                 << "255" << framed("FF060CFF01FF") << 260;
    }
    void requestOnTheWire()
    {
        QFETCH(QString, address);
        QFETCH(QString, first);
        QFETCH(QString, channels);
        QFETCH(QByteArray, frame);
        QFETCH(int, awaited);
        const kv::Bytes echoed = hex(frame.constData());
        kv::Bytes wire = echoed;
        wire.push_back(0x00);

        WindowFixture f;
        auto& c = f.c();
        c.txtSearchAdd->setText(address);
        c.txtSearchChannel->setText(first);
        c.txtSearchNum->setText(channels);
        c.txtShowID->show();
        c.Timer2->setEnabled(true);
        c.Timer7->setEnabled(true);
        f.value(1, 3)->setText(QStringLiteral("21.50"));
        kvwin::setForeColor(f.value(1, 3), kvwin::kBlack);

        f.click(QStringLiteral("cmdAutoSearch"));

        QVERIFY(f.module().waitForBytes(9));
        QTest::qWait(50); // nothing more follows
        QCOMPARE(f.module().received(), wire);
        QCOMPARE(c.txtCommand->text(), QString::fromLatin1(frame) + u' ');
        QCOMPARE(c.txtState->toPlainText(), kvlink::kWaitingText);
        QCOMPARE(f.lamp(), kvlink::Lamp::Connected);
        QCOMPARE(f.state().link.RequestKind, qint16(10));
        QCOMPARE(int(f.state().link.ReplyLength), awaited);
        QCOMPARE(int(f.state().link.ReplyThreshold), awaited);
        QCOMPARE(f.frm().MSComm1().rThreshold(), awaited);
        QVERIFY(c.txtShowID->isHidden());
        QVERIFY(!c.Timer2->isEnabled());
        QVERIFY(!c.Timer7->isEnabled());
        QCOMPARE(kvwin::foreColor(f.value(1, 3)), kvwin::kRed);
        QCOMPARE(f.value(1, 3)->text(), QStringLiteral("21.50"));
        QVERIFY(f.dialogs().shown().isEmpty());
    }

    void refused_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("prompt");
        const QString channelPrompt = kvwin::kChannelPrompt;
        QTest::newRow("first channel 0") << "txtSearchChannel"
                                         << "0" << channelPrompt;
        QTest::newRow("first channel 0.5") << "txtSearchChannel"
                                           << "0.5" << channelPrompt;
        // Its integer part is -1, but it would go out as channel 0.
        QTest::newRow("first channel -0.5") << "txtSearchChannel"
                                            << "-0.5" << channelPrompt;
        QTest::newRow("first channel -2") << "txtSearchChannel"
                                          << "-2" << QStringLiteral("通道号应为0到255之间的数字");
        QTest::newRow("first channel 255.5") << "txtSearchChannel"
                                             << "255.5" << QStringLiteral("通道号应为0到255之间的数字");
        QTest::newRow("first channel text") << "txtSearchChannel"
                                            << "一" << QStringLiteral("通道号应为0到255之间的数字");
        QTest::newRow("address text") << "txtSearchAdd"
                                      << "" << QStringLiteral("地址应为0到255之间的数字");
        QTest::newRow("address 256") << "txtSearchAdd"
                                     << "256" << QStringLiteral("地址应为0到255之间的数字");
        QTest::newRow("address -0.6") << "txtSearchAdd"
                                      << "-0.6" << QStringLiteral("地址应为0到255之间的数字");
        QTest::newRow("channels 256") << "txtSearchNum"
                                      << "256" << QStringLiteral("通道数应为0到255之间的数字");
        QTest::newRow("channels -1") << "txtSearchNum"
                                     << "-1" << QStringLiteral("通道数应为0到255之间的数字");
        QTest::newRow("channels text") << "txtSearchNum"
                                       << "3个" << QStringLiteral("通道数应为0到255之间的数字");
    }
    void refused()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, prompt);

        WindowFixture f;
        auto& c = f.c();
        f.find<QLineEdit>(box)->setText(text);
        c.txtCommand->setText(QStringLiteral("earlier"));
        c.txtState->setPlainText(QStringLiteral("old"));
        c.Timer7->setEnabled(true);

        f.click(QStringLiteral("cmdAutoSearch"));

        QCOMPARE(f.dialogs().prompts(), QStringList{prompt});
        QCOMPARE(f.dialogs().shown()[0].style, 0);
        QCOMPARE(f.dialogs().shown()[0].title, QString());
        QCOMPARE(f.state().link.RequestKind, qint16(10));
        QCOMPARE(f.state().link.CommandText, QString());
        QCOMPARE(c.txtState->toPlainText(), QString());
        QVERIFY(!c.Timer7->isEnabled());
        QCOMPARE(c.txtCommand->text(), QStringLiteral("earlier"));
        QVERIFY(!f.module().waitForBytes(1, 200ms));
    }

    void closedPort()
    {
        WindowFixture f;
        f.click(QStringLiteral("cmdCloseComm"));
        f.click(QStringLiteral("cmdAutoSearch"));
        QCOMPARE(f.lamp(), kvlink::Lamp::NotConnected);
        QCOMPARE(f.c().txtCommand->text(), QStringLiteral("01 06 0C 01 01 01 1B 0A "));
        QCOMPARE(f.c().txtState->toPlainText(), QString());
        QCOMPARE(f.state().link.ReplyLength, qint16(6));
        QVERIFY(f.dialogs().shown().isEmpty());
        QVERIFY(!f.module().waitForBytes(1, 200ms));
    }

    void report_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("channels");
        QTest::addColumn<QByteArray>("counts");
        QTest::addColumn<QString>("text");
        QTest::newRow("12, 0, 40") << "1"
                                   << "1"
                                   << "3" << QByteArray("0C0028")
                                   << QStringLiteral("01#设备下：\r\n") + line(1, "12") + line(2, "00") +
                                          line(3, "40");
        QTest::newRow("first channel 01")
            << "1"
            << "01"
            << "1" << QByteArray("05") << QStringLiteral("01#设备下：\r\n") + line(1, "05");
        QTest::newRow("160 sensors") << "7"
                                     << "9"
                                     << "2" << QByteArray("A0FF")
                                     << QStringLiteral("07#设备下：\r\n") + line(9, "160") + line(10, "255");
        QTest::newRow("wildcard address")
            << "250"
            << "2"
            << "1" << QByteArray("03") << QStringLiteral("250#设备下：\r\n") + line(2, "03");
        QTest::newRow("no channel") << "1"
                                    << "1"
                                    << "0" << QByteArray() << QStringLiteral("01#设备下：\r\n");
    }
    void report()
    {
        QFETCH(QString, address);
        QFETCH(QString, first);
        QFETCH(QString, channels);
        QFETCH(QByteArray, counts);
        QFETCH(QString, text);

        WindowFixture f;
        auto& c = f.c();
        const kv::Bytes reply = searchReply(1, hex(counts.constData()));
        f.module().answerAlways(reply, 50ms);
        c.txtSearchAdd->setText(address);
        c.txtSearchChannel->setText(first);
        c.txtSearchNum->setText(channels);
        c.txtSn->setText(QStringLiteral("an earlier report\r\n"));

        f.click(QStringLiteral("cmdAutoSearch"));
        QTRY_COMPARE_WITH_TIMEOUT(c.txtSn->text(), text, 3000);

        QCOMPARE(c.txtState->toPlainText(),
                 QString::fromLatin1(bytes(reply).toHex(' ').toUpper()).prepend(u' '));
        QCOMPARE(f.lamp(), kvlink::Lamp::Connected);
        checkReportStyle(c.txtSn);
        QCOMPARE(f.state().link.RequestKind, qint16(10));
    }

    // The two boxes are read again when the reply comes; lines go only as far
    // as the counts that arrived.
    void boxesChangedBeforeTheReply_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lines");
        QTest::newRow("more channels than counts") << "txtSearchNum"
                                                   << "4" << line(1, "12") + line(2, "07");
        QTest::newRow("fewer channels") << "txtSearchNum"
                                        << "1" << line(1, "12");
        QTest::newRow("fraction of channels") << "txtSearchNum"
                                              << "1.5" << line(1, "12");
        QTest::newRow("no channel") << "txtSearchNum"
                                    << "0" << QString();
        QTest::newRow("channels not a number") << "txtSearchNum"
                                               << "x" << line(1, "12") + line(2, "07");
        QTest::newRow("other first channel") << "txtSearchChannel"
                                             << "5" << line(5, "12") + line(6, "07");
        QTest::newRow("first channel not a number") << "txtSearchChannel"
                                                    << "" << line(1, "12") + line(2, "07");
    }
    void boxesChangedBeforeTheReply()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, lines);

        WindowFixture f;
        f.module().answerAlways(searchReply(1, {12, 7}), 100ms);
        f.c().txtSearchNum->setText(QStringLiteral("2"));
        f.click(QStringLiteral("cmdAutoSearch"));
        f.find<QLineEdit>(box)->setText(text);
        QTRY_VERIFY_WITH_TIMEOUT(f.c().txtState->toPlainText().startsWith(u' '), 3000);
        QCOMPARE(f.c().txtSn->text(), QStringLiteral("01#设备下：\r\n") + lines);
        checkReportStyle(f.c().txtSn);
    }

    void colourStartsAtOffsetEight()
    {
        WindowFixture f;
        f.c().txtSearchAdd->setText(QStringLiteral("1000"));
        f.frm().readIn().onSearchReply(bytes(searchReply(1, {5})));
        auto* sn = f.c().txtSn;
        QCOMPARE(sn->text(), QStringLiteral("1000#设备下：\r\n") + line(1, "05"));
        QCOMPARE(sn->colorAt(7), kvwin::kBlack); // 下
        QVERIFY(sn->boldAt(7));
        QCOMPARE(sn->colorAt(8), kvwin::kBlue); // ：
        QVERIFY(!sn->boldAt(8));
    }

    // Replies cut short or corrupted, handed to the handler directly: only
    // whole counts, never the CRC, become lines; a reply whose CRC does not
    // match is shown as it came, in red, and said to be unusable.
    void shortReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<int>("colour");
        const QString crcFault = QStringLiteral("应答CRC错误，结果不可采用，请重试\r\n");
        const QString cut = QStringLiteral("应答不完整，结果不可采用，请重试\r\n");
        QTest::newRow("whole") << bytes(kv::withCrc(kv::Bytes{0x01, 0x06, 0x0C, 0x0C, 0x07, 0x28})).toHex()
                               << line(1, "12") + line(2, "07") + line(3, "40") << kvwin::kBlue;
        QTest::newRow("whole, bad CRC")
            << QByteArray("01060C0C0728AABB") << line(1, "12") + line(2, "07") + line(3, "40") + crcFault
            << kvwin::kRed;
        QTest::newRow("one count missing")
            << QByteArray("01060C0C07AABB") << line(1, "12") + line(2, "07") + crcFault << kvwin::kRed;
        QTest::newRow("CRC only") << QByteArray("01060CAABB") << crcFault << kvwin::kRed;
        QTest::newRow("3 bytes") << QByteArray("01060C") << cut << kvwin::kRed;
    }
    void shortReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, lines);
        QFETCH(int, colour);

        WindowFixture f;
        f.c().txtSearchNum->setText(QStringLiteral("3"));
        f.frm().readIn().onSearchReply(QByteArray::fromHex(reply));
        QCOMPARE(f.c().txtSn->text(), QStringLiteral("01#设备下：\r\n") + lines);
        checkReportStyle(f.c().txtSn, colour);
    }
};

QTEST_MAIN(SearchTest)
#include "test_search.moc"
