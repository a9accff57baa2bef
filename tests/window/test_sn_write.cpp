// Writing imported serial numbers into positions: "第一个", "下一个", the
// paced run of "自动导入" / "停止导入", the write request on the wire and the
// coloured reply lines.
#include "WindowFixture.h"

#include "commission/WriteLog.h"
#include "modbus/Crc.h"
#include "sensors/SensorCommands.h"
#include "sensors/SnFormat.h"
#include "ui/Toolkit.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTest>

using namespace kvtest;

namespace
{

const QString kCrLf = QStringLiteral("\r\n");
const QString kImportFirst = QStringLiteral("请按正确的格式，先导入正确的传感器序列号");
const QString kRunOver = QStringLiteral("操作结束");
const QString kLast = QStringLiteral("已是最后一个了");

// Entry k: 28 00 k 12 34 00 00 9A (entry 1 is the example frame's number).
QString sn(int k)
{
    return QStringLiteral("28 00 %1 12 34 00 00 9A").arg(k, 2, 16, QLatin1Char('0')).toUpper();
}

QByteArray hexOf(const kv::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))
        .toHex(' ')
        .toUpper();
}

// The frame the tool must send: address 1, channel 1, the position and entry k's bytes.
QByteArray frameFor(int position, const QString& entry)
{
    // Five header bytes, eight from the entry and two of CRC make the 15 bytes the tests wait for.
    // Groups are parsed as hexadecimal numbers, so "a" and "0A" give the same byte. The entry must
    // have eight valid groups, as nothing here checks it.
    kv::Bytes body{0x01, 0x22, 0x0C, 0x01, std::uint8_t(position)};
    for (const QString& g : entry.split(u' '))
        body.push_back(std::uint8_t(g.toUInt(nullptr, 16)));
    return hexOf(kv::withCrc(body));
}

// Entries are numbered from 1 and slot 0 is left alone, so that a position can be used as the
// index directly. The count is stored as given even if the list is shorter: the loop stops at the
// list's end, which lets a test claim 300 entries.
void importEntries(kvwin::FormState& s, int n)
{
    s.ImportedSnCount = qint16(n);
    for (int k = 1; k <= n && k < int(s.ImportedSnList.size()); ++k)
        s.ImportedSnList[std::size_t(k)] = sn(k);
}

// Collects the eight check boxes in order, to compare with an entry split at its blanks. They hold
// the groups as imported, not normalised.
QStringList boxes(kvwin::Controls& c)
{
    QStringList out;
    for (auto* b : c.txtSenseSn)
        out << b->text();
    return out;
}

// Answers each write as a module does: addr 22 0C, the stored number (or
// FF x 8 when refused), the position, CRC.
struct WriteModule {
    bool refuse = false;
    std::chrono::milliseconds delay{0};
    // Taken before the answer's delay is added, so the gaps between the values measure the pace of
    // the sender and not of the module.
    QList<qint64> at; // when each write came in, ms since start
    QElapsedTimer clock;

    // The script keeps a pointer to this object instead of a copy. A test can therefore change
    // refuse or delay after attaching and the next answer follows, but the object has to stay in
    // place for as long as the module may run the script.
    void attach(FakeModule& m)
    {
        clock.start();
        m.setScript([this](const kv::Bytes& req) -> std::optional<FakeModule::Answer> {
            // Only a complete write frame is answered: address, 22 0C, channel, position, eight
            // bytes of the number and the CRC, 15 in all.
            if (req.size() != 15 || req[1] != 0x22 || req[2] != 0x0C)
                return std::nullopt;
            at << clock.elapsed();
            kv::Bytes body{req[0], 0x22, 0x0C};
            // The number starts at byte 5 of the request and at byte 3 of the answer. With the
            // position behind it and the CRC the answer is 14 bytes long, accepted or refused.
            for (int j = 0; j < 8; ++j)
                body.push_back(refuse ? 0xFF : req[std::size_t(5 + j)]);
            body.push_back(req[4]);
            return FakeModule::Answer{kv::withCrc(body), delay};
        });
    }
};

// Reads the position from byte 4 of every 15-byte request, in order of arrival. Repeated writes
// stay in the list, so comparing it also catches a position written twice.
QList<int> writtenPositions(const FakeModule& m)
{
    QList<int> out;
    for (const auto& r : m.requests())
        if (r.size() == 15)
            out << r[4];
    return out;
}

// Which lamp picture is brought to the front, in order.
class LampWatcher : public QObject
{
  public:
    // The pictures are mapped back to their lamp values because the filter is handed only the
    // object. The watcher records changes from its construction on, so a starting picture has to
    // be set before it is built.
    explicit LampWatcher(kvwin::StatusLamp* lamp)
    {
        for (auto l : {kvlink::Lamp::Connected, kvlink::Lamp::Yellow, kvlink::Lamp::NotConnected}) {
            m_images[lamp->image(l)] = l;
            lamp->image(l)->installEventFilter(this);
        }
    }
    QList<kvlink::Lamp> seen;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Qt sends this event to the widget that was raised, so bringing a picture to the front is
        // seen even if another one covers it in the same click. Looking at the lamp afterwards
        // would show the last one only.
        if (e->type() == QEvent::ZOrderChange)
            seen << m_images.value(o);
        // False lets the event go on to the picture, so watching does not change how the lamp
        // behaves.
        return false;
    }

  private:
    QHash<QObject*, kvlink::Lamp> m_images;
};

// The channel is fixed at 01, the form's default, so this fits only tests that leave the channel
// box alone. Position 7 appears as "07", position 101 with all three digits.
QString expectedLine(int position, bool ok)
{
    return QStringLiteral("导入到 01通道 %1#位置 ").arg(position, 2, 10, QLatin1Char('0')) +
           (ok ? QStringLiteral("[成功]") : QStringLiteral("[失败]")) + kCrLf;
}

} // namespace

class SnWriteTest : public QObject
{
    Q_OBJECT
  private slots:
    void request_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("position");

        QTest::newRow("第一个: the example frame")
            << "cmdFirst" << sn(1) << QByteArray("01 22 0C 01 01 28 00 01 12 34 00 00 9A 2E 20") << "1";
        QTest::newRow("下一个 from 01 writes position 2")
            << "cmdWriteNext" << sn(2) << QByteArray("01 22 0C 01 02 28 00 02 12 34 00 00 9A 3A E3") << "2";
        // The wire carries 00 and 0A for "0" and "a", while the check boxes must still show the
        // groups as they were imported. That is why entry and wire are separate columns.
        QTest::newRow("one-digit and lower-case groups are hexadecimal bytes")
            << "cmdFirst"
            << "28 0 a 12 34 00 00 9A" << frameFor(1, "28 00 0A 12 34 00 00 9A") << "1";
    }

    void request()
    {
        QFETCH(QString, button);
        QFETCH(QString, entry);
        QFETCH(QByteArray, wire);
        QFETCH(QString, position);

        WindowFixture f; // the module stays silent
        auto& c = f.c();
        importEntries(f.state(), 3);
        // Has to follow importEntries, which fills the same slot. It also puts the test entry at
        // the position the button is going to pick, 1 or 2.
        f.state().ImportedSnList[std::size_t(position.toInt())] = entry;
        c.Timer2->setEnabled(true);
        c.Timer7->setEnabled(true);
        c.txtState->setPlainText(QStringLiteral("old"));
        // An odd value left by some other command. The write must set it back to 0, which for this
        // control means reading everything in the buffer.
        f.frm().MSComm1().setInputLen(99);

        f.click(button);

        QVERIFY(f.module().waitForBytes(15));
        QCOMPARE(hexOf(f.module().received()), wire);
        QCOMPARE(c.txtCommand->text(), QString::fromLatin1(wire) + QLatin1Char(' '));
        QCOMPARE(c.txtObjSensorid->text(), position);
        QCOMPARE(boxes(c), entry.split(u' '));
        QCOMPARE(f.state().link.RequestKind, qint16(6));
        QCOMPARE(f.state().link.ReplyLength, qint16(14));
        QCOMPARE(f.state().link.ReplyThreshold, qint16(14));
        // The receive event is set to fire one byte below the 14 bytes of a full reply, unlike the
        // list request, where threshold and length are equal.
        QCOMPARE(f.frm().MSComm1().rThreshold(), 13);
        QCOMPARE(f.frm().MSComm1().inputLen(), 0);
        QCOMPARE(c.txtState->toPlainText(), kvlink::kWaitingText);
        QCOMPARE(f.lamp(), kvlink::Lamp::Connected);
        QVERIFY(!c.Timer2->isEnabled());
        QVERIFY(!c.Timer7->isEnabled());
        QVERIFY(f.dialogs().shown().isEmpty());
    }

    // Both rows begin with yellow, so the lamp changes before the state of the port is looked at;
    // only the second picture depends on it.
    void lampTurnsYellowThenShowsThePort_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QList<kvlink::Lamp>>("seen");
        QTest::newRow("port open: yellow, green")
            << true << QList<kvlink::Lamp>{kvlink::Lamp::Yellow, kvlink::Lamp::Connected};
        QTest::newRow("port closed: yellow, red")
            << false << QList<kvlink::Lamp>{kvlink::Lamp::Yellow, kvlink::Lamp::NotConnected};
    }

    void lampTurnsYellowThenShowsThePort()
    {
        QFETCH(bool, open);
        QFETCH(QList<kvlink::Lamp>, seen);
        WindowFixture f;
        importEntries(f.state(), 1);
        if (!open)
            f.click(QStringLiteral("cmdCloseComm"));
        // Puts a known picture in front before the watcher exists. Yellow is then a real change of
        // order and gives an event, and this step itself is not recorded.
        f.c().Picture2->bringToFront(kvlink::Lamp::Connected);
        LampWatcher watcher(f.c().Picture2);
        f.click(QStringLiteral("cmdFirst"));
        QCOMPARE(watcher.seen, seen);
    }

    // The frame is still composed and the request kind still set with the port closed. As the
    // state looks the same as after a real write, the lamp and the module's empty buffer are what
    // tell them apart.
    void closedPortSendsNothing()
    {
        WindowFixture f;
        importEntries(f.state(), 1);
        f.click(QStringLiteral("cmdCloseComm"));
        f.click(QStringLiteral("cmdFirst"));
        QCOMPARE(f.c().txtCommand->text(), QStringLiteral("01 22 0C 01 01 28 00 01 12 34 00 00 9A 2E 20 "));
        QCOMPARE(f.lamp(), kvlink::Lamp::NotConnected);
        QCOMPARE(f.state().link.RequestKind, qint16(6));
        QTest::qWait(100);
        QVERIFY(f.module().received().empty());
    }

    void replyLine_data()
    {
        // Byte 3 of the reply is the first byte of the stored number. An accepted write returns 28
        // there, a refused one FF. The blue style also switches bold off, whereas the red one
        // changes the colour and leaves the weight as it was.
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("color");
        QTest::addColumn<bool>("bold"); // with the window's font bold
        QTest::newRow("byte 3 is 28: blue, plain") << true << kvwin::kBlue << false;
        QTest::newRow("refused: red, bold kept") << false << kvwin::kRed << true;
    }

    void replyLine()
    {
        QFETCH(bool, ok);
        QFETCH(int, color);
        QFETCH(bool, bold);

        WindowFixture f;
        WriteModule m;
        m.refuse = !ok;
        m.delay = std::chrono::milliseconds(100);
        m.attach(f.module());
        auto& c = f.c();
        importEntries(f.state(), 3);
        const QString before = QStringLiteral("earlier text") + kCrLf;
        c.txtSn->setText(before);
        c.txtSn->setFontBold(true);
        c.Picture2->bringToFront(kvlink::Lamp::Yellow);

        f.click(QStringLiteral("cmdFirst"));
        // The boxes are read when the reply arrives.
        c.txtObjChannelID->setText(QStringLiteral("5"));
        c.txtObjSensorid->setText(QStringLiteral("7"));

        const QString line = QStringLiteral("导入到 05通道 07#位置 ") +
                             (ok ? QStringLiteral("[成功]") : QStringLiteral("[失败]")) + kCrLf;
        QTRY_COMPARE_WITH_TIMEOUT(c.txtSn->text(), before + line, 5000);
        const int from = int(before.size());
        for (int at : {from, from + 5, from + int(line.size()) - 3}) {
            QCOMPARE(c.txtSn->colorAt(at), color);
            QCOMPARE(c.txtSn->boldAt(at), bold);
        }
        // The text before the line was rewritten with it and lost any style.
        QCOMPARE(c.txtSn->colorAt(0), kvwin::kBlack);
        QVERIFY(c.txtSn->boldAt(0));
        QCOMPARE(f.lamp(), kvlink::Lamp::Connected);
        QCOMPARE(c.txtState->toPlainText().size(), 14 * 3);
        // The module's write log has the write (sent to channel 1 position 1, the old entry not read
        // first) and its reply, for a record made later.
        const QByteArray log = f.readFile(QStringLiteral("writes-1.csv"));
        const kv::WriteLogRead logged =
            kv::readWriteLog(std::string_view(log.constData(), std::size_t(log.size())));
        QCOMPARE(logged.badLines, 0);
        QCOMPARE(logged.entries.size(), std::size_t(1));
        const kv::ChangeEntry& e = logged.entries[0];
        QCOMPARE(e.channel, 1);
        QCOMPARE(e.position, 1);
        QVERIFY(!e.beforeKnown);
        QVERIFY(e.answered);
        QCOMPARE(e.refused, !ok);
        QCOMPARE(QString::fromStdString(kv::snText(e.after)), sn(1));
    }

    void shortReplyShowsNoLine()
    {
        WindowFixture f;
        importEntries(f.state(), 1);
        // Twelve bytes are one short of the threshold of 13. Byte 3 is 28, so the content alone
        // would pass as a success; it is the length that keeps the line away.
        f.module().answerAlways(kv::Bytes(12, 0x28));
        f.click(QStringLiteral("cmdFirst"));
        QVERIFY(f.module().waitForBytes(15));
        QTest::qWait(300);
        QCOMPARE(f.c().txtSn->text(), QString());
        QCOMPARE(f.c().txtState->toPlainText(), kvlink::kWaitingText);
    }

    // Every refused write stays red among the lines after it, and the newest line is in view.
    void everyFailureKeepsItsColour()
    {
        WindowFixture f;
        WriteModule m;
        m.attach(f.module());
        auto& c = f.c();
        importEntries(f.state(), 3);
        f.click(QStringLiteral("cmdFirst"));
        QTRY_COMPARE_WITH_TIMEOUT(c.txtSn->text(), expectedLine(1, true), 5000);
        QCOMPARE(c.txtSn->colorAt(0), kvwin::kBlue);

        m.refuse = true;
        f.click(QStringLiteral("cmdWriteNext"));
        const QString first = expectedLine(1, true);
        QTRY_COMPARE_WITH_TIMEOUT(c.txtSn->text(), first + expectedLine(2, false), 5000);
        QCOMPARE(c.txtSn->colorAt(0), kvwin::kBlack);
        QCOMPARE(c.txtSn->colorAt(int(first.size())), kvwin::kRed);

        // A write after the failure: the failure stays red, the newest line shows.
        m.refuse = false;
        const QString all = first + expectedLine(2, false) + expectedLine(3, true);
        c.txtSn->resize(300, 40);
        f.click(QStringLiteral("cmdWriteNext"));
        QTRY_COMPARE_WITH_TIMEOUT(c.txtSn->text(), all, 5000);
        QCOMPARE(c.txtSn->colorAt(0), kvwin::kBlack);
        QCOMPARE(c.txtSn->colorAt(int(first.size()) + 3), kvwin::kRed);
        QCOMPARE(c.txtSn->colorAt(int(all.size()) - 4), kvwin::kBlue);
        QVERIFY(c.txtSn->textCursor().atEnd());
    }

    void next_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("sensors");  // SensorsPerChannel
        QTest::addColumn<int>("imported"); // ImportedSnCount
        QTest::addColumn<QString>("boxAfter");
        QTest::addColumn<int>("written"); // position written, 0: none
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("style");

        QTest::newRow("form default 01 writes position 2") << "01" << 40 << 3 << "2" << 2 << "" << 0;
        QTest::newRow("at the last imported entry: wraps to 1") << "3" << 40 << 3 << "1" << 1 << "" << 0;
        QTest::newRow("100 at 160 sensors writes 101") << "100" << 160 << 110 << "101" << 101 << "" << 0;
        // The whole import is reachable one by one, to its last position.
        QTest::newRow("101 of a 160-line import writes 102")
            << "101" << 160 << 160 << "102" << 102 << "" << 0;
        QTest::newRow("159 of a 160-line import writes 160")
            << "159" << 160 << 160 << "160" << 160 << "" << 0;
        QTest::newRow("109 of 110 imported writes the last, 110")
            << "109" << 160 << 110 << "110" << 110 << "" << 0;
        QTest::newRow("past the last imported: the last one")
            << "111" << 160 << 110 << "111" << 0 << kLast << 1;
        QTest::newRow("past the channel: back to 1, nothing written")
            << "40" << 40 << 50 << "1" << 0 << "" << 0;
        QTest::newRow("nothing imported") << "1" << 40 << 0 << "2" << 0 << kImportFirst << 0;
        QTest::newRow("a negative count") << "1" << 40 << -1 << "2" << 0 << kImportFirst << 0;
        // The box is stepped and compared as a decimal number; the entry and
        // the position byte are the new number's integer part.
        QTest::newRow("a fraction steps as a decimal") << "2.5" << 40 << 5 << "3.5" << 3 << "" << 0;
        QTest::newRow("39.5 steps past a channel of 40") << "39.5" << 40 << 50 << "1" << 0 << "" << 0;
        QTest::newRow("4.5 steps past 5 imported: wraps to 1") << "4.5" << 40 << 5 << "1" << 1 << "" << 0;
        QTest::newRow("not a number")
            << "abc" << 40 << 5 << "abc" << 0 << QStringLiteral("传感器序号“abc”") << 0;
        QTest::newRow("0 means no entry")
            << "-1" << 40 << 5 << "0" << 0 << QStringLiteral("传感器序号0没有对应的导入序列号") << 0;
    }

    void next()
    {
        QFETCH(QString, box);
        QFETCH(int, sensors);
        QFETCH(int, imported);
        QFETCH(QString, boxAfter);
        QFETCH(int, written);
        QFETCH(QString, message);
        QFETCH(int, style);

        WindowFixture f;
        auto& c = f.c();
        f.state().SensorsPerChannel = qint16(sensors);
        importEntries(f.state(), std::max(imported, 0));
        f.state().ImportedSnCount = qint16(imported);
        c.txtObjSensorid->setText(box);
        c.Timer2->setEnabled(true);

        f.click(QStringLiteral("cmdWriteNext"));

        QCOMPARE(c.txtObjSensorid->text(), boxAfter);
        QVERIFY(!c.Timer2->isEnabled());
        if (message.isEmpty()) {
            QVERIFY(f.dialogs().shown().isEmpty());
        } else {
            QCOMPARE(f.dialogs().shown().size(), 1);
            QVERIFY2(f.dialogs().shown()[0].prompt.startsWith(message),
                     qPrintable(f.dialogs().shown()[0].prompt));
            QCOMPARE(f.dialogs().shown()[0].style, style);
        }
        if (written > 0) {
            QVERIFY(f.module().waitForBytes(15));
            QCOMPARE(hexOf(f.module().received()), frameFor(written, sn(written)));
            QCOMPARE(boxes(c), sn(written).split(u' '));
        } else {
            QTest::qWait(100);
            QVERIFY(f.module().received().empty());
        }
    }

    // The entries are empty while the count claims five. The button goes by the entry itself: the
    // box is set to 1, the old command text is cleared, and the command ends without a message or
    // a frame.
    void firstWithNothingImported()
    {
        WindowFixture f;
        auto& c = f.c();
        c.txtObjSensorid->setText(QStringLiteral("9"));
        c.txtCommand->setText(QStringLiteral("old"));
        f.state().ImportedSnCount = 5; // not consulted
        f.click(QStringLiteral("cmdFirst"));
        QCOMPARE(c.txtObjSensorid->text(), QStringLiteral("1"));
        QCOMPARE(c.txtCommand->text(), QString());
        QVERIFY(f.dialogs().shown().isEmpty());
        QTest::qWait(100);
        QVERIFY(f.module().received().empty());
    }

    // Boxes that cannot become the request: a message, nothing sent.
    void unusableBoxes_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("message");

        QTest::newRow("address not a number") << "x"
                                              << "01" << sn(1) << QStringLiteral("地址“x”");
        QTest::newRow("channel above a byte") << "1"
                                              << "256" << sn(1) << QStringLiteral("通道号“256”");
        QTest::newRow("a group that is not hexadecimal")
            << "1"
            << "01"
            << "28 G1 01 12 34 00 00 9A" << QStringLiteral("序列号校对窗口第2格“G1”");
        // "100" is valid hexadecimal but more than two digits, so it is refused for its length
        // before it could be cut to a byte. The message counts the groups from 1, which makes this
        // the 8th.
        QTest::newRow("a group of three digits")
            << "1"
            << "01"
            << "28 00 01 12 34 00 00 100" << QStringLiteral("序列号校对窗口第8格“100”");
        QTest::newRow("an entry with seven groups")
            << "1"
            << "01"
            << "28 00 01 12 34 00 00" << QStringLiteral("导入的第1个序列号不足8组");
    }

    void unusableBoxes()
    {
        QFETCH(QString, address);
        QFETCH(QString, channel);
        QFETCH(QString, entry);
        QFETCH(QString, message);

        WindowFixture f;
        auto& c = f.c();
        importEntries(f.state(), 2);
        f.state().ImportedSnList[1] = entry;
        c.txtInputAddid->setText(address);
        c.txtObjChannelID->setText(channel);
        c.txtState->setPlainText(QStringLiteral("old"));
        f.state().link.RequestKind = 3;

        f.click(QStringLiteral("cmdFirst"));

        QCOMPARE(f.dialogs().shown().size(), 1);
        QVERIFY2(f.dialogs().shown()[0].prompt.startsWith(message),
                 qPrintable(f.dialogs().shown()[0].prompt));
        QCOMPARE(f.dialogs().shown()[0].style, 0);
        QVERIFY(f.dialogs().shown()[0].title.isEmpty());
        QCOMPARE(f.state().link.RequestKind, qint16(3));
        QCOMPARE(c.txtState->toPlainText(), QStringLiteral("old"));
        QTest::qWait(100);
        QVERIFY(f.module().received().empty());
    }

    // Calls the write directly, because the buttons set the position box themselves before they
    // write. The refusal comes back as the returned text, so the caller decides whether to show
    // it.
    void positionBoxBeyondAByte()
    {
        WindowFixture f;
        f.c().txtObjSensorid->setText(QStringLiteral("300"));
        const auto refused = f.frm().sensors().WriteSnToPosition();
        QVERIFY(refused);
        QVERIFY2(refused->startsWith(QStringLiteral("传感器序号“300”")), qPrintable(*refused));
        QTest::qWait(100);
        QVERIFY(f.module().received().empty());
    }

    // A run counts up from 0, so the first tick writes position 1. With 3 entries the fourth tick
    // steps to 4, finds it above the import count and ends the run, which leaves the box one past
    // the last write.
    void pacedRun_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<int>("sensors");
        QTest::addColumn<int>("imported");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<QString>("boxAtEnd");

        QTest::newRow("3 lines at 600 ms, 40 sensors") << "600" << 40 << 3 << QList<int>{1, 2, 3} << "4";
        // Ticks one and two write, the third steps to 3, past the channel, and does nothing else.
        // The fourth ends the run and leaves the box at 3. Entries 3 to 5 are not written.
        QTest::newRow("2 sensors per channel, 5 lines") << "300" << 2 << 5 << QList<int>{1, 2} << "3";
        QTest::newRow("one line") << "50" << 40 << 1 << QList<int>{1} << "2";
    }

    // Follows a run on the real timer from the click to the closing message. The checks directly
    // after the click show that starting only resets the boxes and sets the timer; the writes come
    // with the ticks.
    void pacedRun()
    {
        QFETCH(QString, interval);
        QFETCH(int, sensors);
        QFETCH(int, imported);
        QFETCH(QList<int>, positions);
        QFETCH(QString, boxAtEnd);

        WindowFixture f;
        WriteModule m;
        m.attach(f.module());
        auto& c = f.c();
        f.state().SensorsPerChannel = qint16(sensors);
        importEntries(f.state(), imported);
        c.txtSn->setText(QStringLiteral("old"));
        c.txtTimer5->setText(interval);
        c.Timer7->setEnabled(true);

        f.click(QStringLiteral("cmdWriteAllSn"));
        QCOMPARE(c.txtObjSensorid->text(), QStringLiteral("0"));
        QCOMPARE(c.txtSn->text(), QString());
        QCOMPARE(c.Timer5->interval(), interval.toInt());
        QVERIFY(!c.Timer7->isEnabled());
        QVERIFY(f.dialogs().shown().isEmpty());

        const int ms = interval.toInt();
        // The run passes the channel's end with one silent tick, then stops.
        QTRY_COMPARE_WITH_TIMEOUT(c.txtObjSensorid->text(), boxAtEnd, ms * 10 + 5000);
        // True for the row where the channel ends first. There the box reaches its last value one
        // tick before the message, while in the other rows both come with the same tick.
        if (positions.size() < imported)
            QVERIFY(f.dialogs().shown().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(f.dialogs().prompts(), QStringList{kRunOver}, ms * 3 + 5000);
        QCOMPARE(f.dialogs().shown()[0].style, 1);
        QCOMPARE(c.Timer5->interval(), 0);
        QCOMPARE(c.txtObjSensorid->text(), boxAtEnd);

        QCOMPARE(writtenPositions(f.module()), positions);
        QString lines;
        for (int p : positions)
            lines += expectedLine(p, true);
        QTRY_COMPARE_WITH_TIMEOUT(c.txtSn->text(), lines, 5000);
        // A fifth of the interval is allowed for timer and delivery jitter: at 600 ms two writes
        // must be at least 480 ms apart. Only the lower bound is tested, since a busy machine can
        // always be slower.
        for (int i = 1; i < m.at.size(); ++i)
            QVERIFY2(m.at[i] - m.at[i - 1] >= ms * 8 / 10,
                     qPrintable(QStringLiteral("writes %1 ms apart").arg(m.at[i] - m.at[i - 1])));
        // Only the newest line is blue.
        const int lastLine = int(lines.size() - expectedLine(positions.last(), true).size());
        QCOMPARE(c.txtSn->colorAt(lastLine), kvwin::kBlue);
        if (positions.size() > 1)
            QCOMPARE(c.txtSn->colorAt(0), kvwin::kBlack);
        // Longer than one more interval, so a timer that was still running would add a write or a
        // second message.
        QTest::qWait(ms + 100);
        QCOMPARE(writtenPositions(f.module()), positions);
        QCOMPARE(f.dialogs().shown().size(), 1);
    }

    // The accepted range is 0 to 65535. The value -1 in the second column is only this table's
    // mark for a refusal and never an interval.
    void intervalBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("interval"); // -1: refused with a message
        QTest::newRow("whole") << "600" << 600;
        // Halves go to the even neighbour: 600.5 becomes 600 and 601.5 becomes 602. Plain rounding
        // up would give 601 in the first case, so both rows are needed.
        QTest::newRow("half to even, down") << "600.5" << 600;
        QTest::newRow("half to even, up") << "601.5" << 602;
        QTest::newRow("largest") << "65535" << 65535;
        // An interval of 0 is accepted without a message and resets the position box as usual, but
        // a timer with interval 0 does not tick.
        QTest::newRow("zero leaves the run stopped") << "0" << 0;
        QTest::newRow("not a number") << "abc" << -1;
        QTest::newRow("above 65535") << "70000" << -1;
        QTest::newRow("negative") << "-5" << -1;
    }

    void intervalBox()
    {
        QFETCH(QString, text);
        QFETCH(int, interval);
        WindowFixture f;
        auto& c = f.c();
        importEntries(f.state(), 3);
        c.txtTimer5->setText(text);
        c.txtObjSensorid->setText(QStringLiteral("5"));
        f.click(QStringLiteral("cmdWriteAllSn"));
        if (interval < 0) {
            QCOMPARE(f.dialogs().shown().size(), 1);
            QVERIFY2(f.dialogs().shown()[0].prompt.startsWith(QStringLiteral("定时时长“") + text),
                     qPrintable(f.dialogs().shown()[0].prompt));
            // A refused interval leaves the position box at 5, so the text is checked before the
            // run resets anything.
            QCOMPARE(c.txtObjSensorid->text(), QStringLiteral("5"));
            QCOMPARE(c.Timer5->interval(), 0);
        } else {
            QVERIFY(f.dialogs().shown().isEmpty());
            QCOMPARE(c.txtObjSensorid->text(), QStringLiteral("0"));
            QCOMPARE(c.Timer5->interval(), interval);
            QCOMPARE(c.Timer5->isTicking(), interval > 0);
        }
        // The shortest ticking interval here is 600 ms, so the stop comes before the first tick
        // and no position may have been written.
        f.click(QStringLiteral("cmdStopWrite"));
        QTest::qWait(100);
        QVERIFY(f.module().received().empty());
    }

    // The message about the missing import does not hold the run back. The first tick then steps
    // from 0 to 1, above the 0 imported entries, and ends it with the second message.
    void startWithNothingImported()
    {
        WindowFixture f;
        auto& c = f.c();
        c.txtTimer5->setText(QStringLiteral("50"));
        f.click(QStringLiteral("cmdWriteAllSn"));
        QCOMPARE(f.dialogs().prompts(), QStringList{kImportFirst});
        QCOMPARE(f.dialogs().shown()[0].style, 0);
        QCOMPARE(c.Timer5->interval(), 50); // starts regardless
        QTRY_COMPARE_WITH_TIMEOUT(f.dialogs().prompts(), (QStringList{kImportFirst, kRunOver}), 5000);
        QCOMPARE(c.Timer5->interval(), 0);
        QCOMPARE(c.txtObjSensorid->text(), QStringLiteral("1"));
        QVERIFY(f.module().received().empty());
    }

    // Stopping sets the interval to 0 and leaves the rest as it is: the box keeps the position
    // last written, and the closing message belongs to a run that ends by itself.
    void stopEndsTheRun()
    {
        WindowFixture f;
        WriteModule m;
        m.attach(f.module());
        auto& c = f.c();
        importEntries(f.state(), 5);
        c.txtTimer5->setText(QStringLiteral("200"));
        f.click(QStringLiteral("cmdWriteAllSn"));
        // Waits for the first write, so the stop falls into the 200 ms before the second tick.
        QVERIFY(f.module().waitForBytes(15, std::chrono::seconds(5)));
        f.click(QStringLiteral("cmdStopWrite"));
        QCOMPARE(c.Timer5->interval(), 0);
        // Three intervals, enough for further writes to show if the timer were still going.
        QTest::qWait(600);
        QCOMPARE(writtenPositions(f.module()), QList<int>{1});
        QCOMPARE(c.txtObjSensorid->text(), QStringLiteral("1"));
        QVERIFY(f.dialogs().shown().isEmpty());
    }

    // A tick steps the box as a decimal number and compares that.
    void tickStepsAsADecimal_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("boxAfter");
        QTest::addColumn<int>("written"); // 0: none
        QTest::addColumn<bool>("over");
        QTest::newRow("1.5 writes entry 2 to position 2") << "1.5"
                                                          << "2.5" << 2 << false;
        QTest::newRow("2.5 is past 3 imported") << "2.5"
                                                << "3.5" << 0 << true;
        QTest::newRow("40.5 passes the channel silently") << "40.5"
                                                          << "41.5" << 0 << false;
    }
    void tickStepsAsADecimal()
    {
        QFETCH(QString, box);
        QFETCH(QString, boxAfter);
        QFETCH(int, written);
        QFETCH(bool, over);
        WindowFixture f;
        auto& c = f.c();
        importEntries(f.state(), 3);
        c.txtObjSensorid->setText(box);
        c.Timer5->setInterval(60000);

        f.frm().sensors().Timer5_Timer();

        QCOMPARE(c.txtObjSensorid->text(), boxAfter);
        QCOMPARE(f.dialogs().prompts(), over ? QStringList{kRunOver} : QStringList{});
        QCOMPARE(c.Timer5->interval(), over ? 0 : 60000);
        if (written > 0) {
            QVERIFY(f.module().waitForBytes(15));
            QCOMPARE(hexOf(f.module().received()), frameFor(written, sn(written)));
        } else {
            QTest::qWait(100);
            QVERIFY(f.module().received().empty());
        }
        c.Timer5->setInterval(0);
    }

    // A tick that cannot write ends the run with "操作结束" only.
    void tickFailure_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("imported");
        QTest::addColumn<int>("sensors");
        QTest::addColumn<QString>("entry2");
        QTest::addColumn<QString>("address");

        QTest::newRow("an entry with seven groups") << "1" << 3 << 40 << "28 00 02 12 34 00 00"
                                                    << "1";
        QTest::newRow("a group that is not hexadecimal") << "1" << 3 << 40 << "28 00 02 12 34 00 00 XY"
                                                         << "1";
        // 255 + 1 = 256. Imported count and channel size are both 300, so neither limit catches it
        // first and the tick has to fail at the entry or the position itself.
        QTest::newRow("a position beyond the list") << "255" << 300 << 300 << sn(2) << "1";
        QTest::newRow("a position box that is not a number") << "x" << 3 << 40 << sn(2) << "1";
        QTest::newRow("an address box that is not a number") << "1" << 3 << 40 << sn(2) << "x";
    }

    // The next button would name the faulty box or group for the same input. In a paced run the
    // tick drops that detail: it shows the closing message once, sets the interval to 0 and sends
    // nothing.
    void tickFailure()
    {
        QFETCH(QString, box);
        QFETCH(int, imported);
        QFETCH(int, sensors);
        QFETCH(QString, entry2);
        QFETCH(QString, address);

        WindowFixture f;
        auto& c = f.c();
        importEntries(f.state(), imported);
        f.state().SensorsPerChannel = qint16(sensors);
        // The box holds 1 in the rows that use this entry, so the tick steps to 2 and reads slot
        // 2. It is set after importEntries, which would overwrite it.
        f.state().ImportedSnList[2] = entry2;
        c.txtObjSensorid->setText(box);
        c.txtInputAddid->setText(address);
        c.Timer5->setInterval(60000);

        f.frm().sensors().Timer5_Timer();

        QCOMPARE(f.dialogs().prompts(), QStringList{kRunOver});
        QCOMPARE(f.dialogs().shown()[0].style, 1);
        QCOMPARE(c.Timer5->interval(), 0);
        QTest::qWait(100);
        QVERIFY(f.module().received().empty());
    }
};

QTEST_MAIN(SnWriteTest)
#include "test_sn_write.moc"
