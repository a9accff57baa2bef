// The frame "单通道操作": one reading by "单次", the cycle of "循环" and
// "停止" with its counter, ReadModule's request, lamp and texts, and the
// waits a reading's reply gets.
#include "test_acq_support.h"

#include "acquisition/AcquisitionCommands.h"
#include "modbus/Link.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace kvtest;
using namespace acqtest;
using kvlink::Lamp;

namespace
{

const QString kWaiting = kvlink::kWaitingText;

kvwin::AcquisitionCommands& acq(WindowFixture& f)
{
    return f.frm().acquisition();
}

void setBox(WindowFixture& f, const QString& name, const QString& text)
{
    auto* box = f.find<QLineEdit>(name);
    QVERIFY2(box, qPrintable(name));
    box->setText(text);
}

} // namespace

class AcqSingleTest : public QObject
{
    Q_OBJECT
  private slots:
    void readingWithTheDefaults()
    {
        WindowFixture f;
        f.module().setScript(answerReadings());
        f.c().Timer7->setInterval(1000);
        f.c().Timer7->setEnabled(true);

        f.click(QStringLiteral("comDoOnce"));

        QCOMPARE(f.module().requests(), std::vector<kv::Bytes>{bytesOf("01 03 04 01 00 28 15 24")});
        QCOMPARE(f.c().txtCommand->text(), QStringLiteral("01 03 04 01 00 28 15 24 "));
        QCOMPARE(f.state().link.CommandText, QStringLiteral("01 03 04 01 00 28 15 24 "));
        QCOMPARE(f.state().link.ReplyLength, qint16(85));
        // Armed for the wait only: a reply after it is no answer to this request.
        QCOMPARE(f.frm().MSComm1().rThreshold(), 0);
        QCOMPARE(f.state().link.RequestKind, qint16(1));
        QCOMPARE(f.state().link.CrcLow, quint8(0x15));
        QCOMPARE(f.state().link.CrcHigh, quint8(0x24));
        QCOMPARE(f.state().ReadChannel, quint8(4));
        QVERIFY(!f.c().Timer7->isEnabled());

        // The reply, handled inside the wait: all 40 values in group 4, black.
        QCOMPARE(groupTexts(f, 4, 40), staticTexts(4, 40));
        QVERIFY(groupColoured(f, 4, 40, kvwin::kBlack));
        std::vector<std::uint16_t> regs;
        for (int p = 1; p <= 40; ++p)
            regs.push_back(staticRegister(4, p));
        QCOMPARE(f.c().txtState->toPlainText(), QLatin1Char(' ') + hexOf(readingReply(1, 3, regs)));
        QCOMPARE(f.lamp(), Lamp::Connected);
        QCOMPARE(f.value(1, 0)->text(), QStringLiteral("0")); // other groups untouched
    }

    void silentModuleLeavesTheBoxesStale()
    {
        WindowFixture f;
        f.click(QStringLiteral("comDoOnce"));
        QCOMPARE(f.module().requests().size(), std::size_t(1));
        QCOMPARE(groupTexts(f, 4, 40), repeated(QString(), 40));
        QVERIFY(groupColoured(f, 4, 40, kvwin::kRed));
        QCOMPARE(f.c().txtState->toPlainText(), kWaiting);
        QCOMPARE(f.lamp(), Lamp::Yellow);
        QVERIFY(f.dialogs().shown().isEmpty());
    }

    void portClosed()
    {
        WindowFixture f;
        f.frm().MSComm1().close();
        const Lamp before = f.lamp();
        f.c().txtCommand->setText(QStringLiteral("old"));
        f.c().txtState->setPlainText(QStringLiteral("old"));
        f.click(QStringLiteral("comDoOnce"));
        QVERIFY(f.c().txtCommand->text().isEmpty());
        QVERIFY(f.c().txtState->toPlainText().isEmpty());
        QVERIFY(f.state().link.CommandText.isEmpty());
        QCOMPARE(groupTexts(f, 4, 40), repeated(QString(), 40));
        QVERIFY(groupColoured(f, 4, 40, kvwin::kRed));
        QCOMPARE(f.lamp(), before);
        QVERIFY(f.dialogs().shown().isEmpty());
        QTest::qWait(50);
        QVERIFY(f.module().received().empty());
    }

    // Request channel rounded down; values into the group of txtChannel rounded half-even.
    void channelAndGroup_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("staleGroup"); // 0: none
        QTest::addColumn<int>("valueGroup"); // 0: none
        QTest::newRow("4") << "4" << 4 << 4 << 4;
        QTest::newRow("10") << "10" << 10 << 10 << 10;
        QTest::newRow("2.7: request 2, values to group 3") << "2.7" << 2 << 2 << 3;
        QTest::newRow("1.5: request 1, values to group 2") << "1.5" << 1 << 1 << 2;
        QTest::newRow("2.5: request 2, halves to even") << "2.5" << 2 << 2 << 2;
        QTest::newRow("0: no group") << "0" << 0 << 0 << 0;
        QTest::newRow("11: no group") << "11" << 11 << 0 << 0;
    }
    void channelAndGroup()
    {
        QFETCH(QString, channel);
        QFETCH(int, requested);
        QFETCH(int, staleGroup);
        QFETCH(int, valueGroup);
        WindowFixture f;
        f.module().setScript(answerReadings());
        setBox(f, QStringLiteral("txtChannel"), channel);

        f.click(QStringLiteral("comDoOnce"));

        QCOMPARE(f.module().requests().size(), std::size_t(1));
        QCOMPARE(int(f.module().requests()[0][2]), requested);
        QVERIFY(f.c().txtState->toPlainText().startsWith(QStringLiteral(" 01 03 50 ")));
        for (int g = 1; g <= 10; ++g) {
            if (g == valueGroup) {
                QCOMPARE(groupTexts(f, g, 40), staticTexts(requested, 40));
                QVERIFY(groupColoured(f, g, 40, kvwin::kBlack));
            } else if (g == staleGroup) {
                QCOMPARE(groupTexts(f, g, 40), repeated(QString(), 40));
                QVERIFY(groupColoured(f, g, 40, kvwin::kRed));
            } else {
                QCOMPARE(groupTexts(f, g, 40), repeated(QStringLiteral("0"), 40));
                QVERIFY(groupColoured(f, g, 40, kvwin::kBlack));
            }
        }
    }

    void valuesGoToTheChannelShownWhenTheReplyArrives()
    {
        WindowFixture f;
        f.module().setScript(answerReadings({.delay = 120ms}));
        QTimer::singleShot(40, f.c().txtChannel, [&] { f.c().txtChannel->setText(QStringLiteral("1")); });
        f.click(QStringLiteral("comDoOnce"));
        QCOMPARE(int(f.module().requests()[0][2]), 4);
        QCOMPARE(groupTexts(f, 1, 40), staticTexts(4, 40));
        QCOMPARE(groupTexts(f, 4, 40), repeated(QString(), 40));
    }

    void channelTextThatIsNoNumberWhenTheReplyArrives()
    {
        WindowFixture f;
        f.module().setScript(answerReadings({.delay = 120ms}));
        QTimer::singleShot(40, f.c().txtChannel, [&] { f.c().txtChannel->setText(QStringLiteral("abc")); });
        f.click(QStringLiteral("comDoOnce"));
        // Shown, decoded into no group, no message.
        QVERIFY(f.c().txtState->toPlainText().startsWith(QStringLiteral(" 01 03 50 ")));
        QCOMPARE(groupTexts(f, 4, 40), repeated(QString(), 40));
        QCOMPARE(f.lamp(), Lamp::Connected);
        QVERIFY(f.dialogs().shown().isEmpty());
    }

    void dataLengthZeroTakesTheFiveByteReply()
    {
        WindowFixture f;
        f.module().answerAlways(bytesOf("01 83 02 C0 F1"));
        setBox(f, QStringLiteral("txtDataLength"), QStringLiteral("0"));
        f.click(QStringLiteral("comDoOnce"));
        QCOMPARE(f.module().requests()[0], bytesOf("01 03 04 01 00 00 15 3A"));
        QCOMPARE(f.state().link.ReplyLength, qint16(5));
        QCOMPARE(f.c().txtState->toPlainText(), QStringLiteral(" 01 83 02 C0 F1"));
        QCOMPARE(groupTexts(f, 4, 40), repeated(QString(), 40));
        QVERIFY(groupColoured(f, 4, 40, kvwin::kRed));
        QCOMPARE(f.lamp(), Lamp::Connected);
    }

    // Replies whose CRC or byte count is wrong, or that come from another module
    // or answer another function, are shown but not decoded.
    void corruptedReplyIsNotDecoded_data()
    {
        QTest::addColumn<kv::Bytes>("reply");
        std::vector<std::uint16_t> regs;
        for (int p = 1; p <= 40; ++p)
            regs.push_back(staticRegister(4, p));
        const kv::Bytes sound = readingReply(1, 3, regs);

        kv::Bytes badCrc = sound;
        badCrc.back() ^= 0xFF;
        QTest::newRow("CRC wrong") << badCrc;

        kv::Bytes flipped = sound;
        flipped[20] ^= 0x01; // a bit flipped on the line
        QTest::newRow("data bit flipped") << flipped;

        kv::Bytes body(sound.begin(), sound.end() - 2);
        body[2] = 0x4E; // 39 registers claimed, 40 sent
        QTest::newRow("byte count wrong, CRC right") << kv::withCrc(body);
        // Sound in itself, but no answer to this request.
        QTest::newRow("another module's reply") << readingReply(2, 3, regs);
        QTest::newRow("a reply to function 04") << readingReply(1, 4, regs);
    }
    void corruptedReplyIsNotDecoded()
    {
        QFETCH(kv::Bytes, reply);
        WindowFixture f;
        f.module().answerAlways(reply);
        f.click(QStringLiteral("comDoOnce"));
        QCOMPARE(f.c().txtState->toPlainText(), QLatin1Char(' ') + hexOf(reply));
        QCOMPARE(groupTexts(f, 4, 40), repeated(QString(), 40));
        QVERIFY(groupColoured(f, 4, 40, kvwin::kRed));
        QCOMPARE(f.lamp(), Lamp::Connected);
    }

    // A complete, sound reply followed by more bytes is still the reply.
    void soundReplyFollowedByStrayBytes_data()
    {
        QTest::addColumn<kv::Bytes>("stray");
        QTest::newRow("line noise") << bytesOf("00 FF 13");
        QTest::newRow("an adapter's echo of the request") << bytesOf("01 03 04 01 00 28 15 24");
        QTest::newRow("the head of a late reply") << bytesOf("01 03 50 07");
    }
    void soundReplyFollowedByStrayBytes()
    {
        QFETCH(kv::Bytes, stray);
        WindowFixture f;
        std::vector<std::uint16_t> regs;
        for (int p = 1; p <= 40; ++p)
            regs.push_back(staticRegister(4, p));
        const kv::Bytes sound = readingReply(1, 3, regs);
        kv::Bytes wire = sound;
        wire.insert(wire.end(), stray.begin(), stray.end());
        f.module().answerAlways(wire);
        f.click(QStringLiteral("comDoOnce"));
        QCOMPARE(groupTexts(f, 4, 40), staticTexts(4, 40));
        QVERIFY(groupColoured(f, 4, 40, kvwin::kBlack));
        QVERIFY(f.c().txtState->toPlainText().startsWith(QLatin1Char(' ') + hexOf(sound)));
    }

    void replyStraddlingTheWaitEndIsCompleted()
    {
        WindowFixture f;
        // Starts 170 ms in, 20 bytes every 15 ms: the last bytes come after the 200 ms.
        f.module().setScript(answerReadings({.delay = 170ms, .chunk = 20, .gap = 15ms}));
        QElapsedTimer clock;
        clock.start();
        f.click(QStringLiteral("comDoOnce"));
        QVERIFY(clock.elapsed() >= 200);
        QCOMPARE(groupTexts(f, 4, 40), staticTexts(4, 40));
        QVERIFY(groupColoured(f, 4, 40, kvwin::kBlack));
        QCOMPARE(f.lamp(), Lamp::Connected);
        QVERIFY(acq(f).lastWait() > std::chrono::milliseconds(200));
    }

    void replyThatBreaksOffIsDroppedAndTheNextReadingWorks()
    {
        WindowFixture f;
        int asked = 0;
        const auto full = answerReadings();
        f.module().setScript([&](const kv::Bytes& req) -> std::optional<FakeModule::Answer> {
            auto a = full(req);
            if (++asked == 1)
                a->bytes.resize(40); // breaks off
            return a;
        });
        f.click(QStringLiteral("comDoOnce"));
        QCOMPARE(groupTexts(f, 4, 40), repeated(QString(), 40));
        QCOMPARE(f.c().txtState->toPlainText(), kWaiting);
        QCOMPARE(f.lamp(), Lamp::Yellow);
        QCOMPARE(f.frm().MSComm1().inBufferCount(), 0); // read back and thrown away

        f.click(QStringLiteral("comDoOnce"));
        QCOMPARE(groupTexts(f, 4, 40), staticTexts(4, 40));
        QCOMPARE(f.lamp(), Lamp::Connected);
    }

    void cycleCountsAndDoesNotMarkStale()
    {
        WindowFixture f;
        f.module().setScript(answerReadings());
        f.c().Timer7->setInterval(1000);
        f.c().Timer7->setEnabled(true);
        f.c().txtTimerSet[0]->setText(QStringLiteral("250"));
        QStringList box0;
        connect(f.value(4, 0), &kvwin::ValueBox::textChanged, f.value(4, 0),
                [&](const QString& t) { box0 << t; });

        f.click(QStringLiteral("cmdOneM"));
        QCOMPARE(f.c().lblCounter->text(), QStringLiteral("1"));
        QVERIFY(f.c().Timer2->isEnabled());
        QCOMPARE(f.c().Timer2->interval(), 250);
        QVERIFY(!f.c().Timer7->isEnabled());
        QVERIFY(f.module().requests().empty()); // the first tick comes one interval later

        QTRY_VERIFY_WITH_TIMEOUT(f.module().requests().size() >= 3, 5000);
        f.click(QStringLiteral("cmdStopOnce"));
        QVERIFY(!f.c().Timer2->isEnabled());
        const QString counter = f.c().lblCounter->text();
        const std::size_t sent = f.module().requests().size();
        QCOMPARE(counter, QString::number(sent + 1));
        QTest::qWait(600);
        QCOMPARE(f.module().requests().size(), sent);
        QCOMPARE(f.c().lblCounter->text(), counter); // kept while idle
        QVERIFY(!box0.isEmpty());
        QVERIFY2(!box0.contains(QString()), qPrintable(box0.join(QLatin1Char('|'))));

        f.click(QStringLiteral("cmdOneM")); // restarts the count
        QCOMPARE(f.c().lblCounter->text(), QStringLiteral("1"));
        f.click(QStringLiteral("cmdStopOnce"));
    }

    void tick_data()
    {
        QTest::addColumn<QString>("counter");
        QTest::addColumn<bool>("commReady");
        QTest::addColumn<bool>("portOpen");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("sends");
        QTest::newRow("counts and reads") << "1" << true << true << "2" << true;
        QTest::newRow("65535 still counts") << "65535" << true << true << "65536" << true;
        QTest::newRow("65536 starts again at 1") << "65536" << true << true << "1" << true;
        QTest::newRow("65536 without CommReady shows 0") << "65536" << false << true << "0" << false;
        QTest::newRow("without CommReady the counter stands") << "7" << false << true << "7" << false;
        QTest::newRow("port closed, CommReady set: counts, sends nothing")
            << "3" << true << false << "4" << false;
    }
    void tick()
    {
        QFETCH(QString, counter);
        QFETCH(bool, commReady);
        QFETCH(bool, portOpen);
        QFETCH(QString, after);
        QFETCH(bool, sends);
        WindowFixture f;
        if (!portOpen)
            f.frm().MSComm1().close();
        f.state().CommReady = commReady;
        f.c().lblCounter->setText(counter);
        f.c().txtCommand->setText(QStringLiteral("old"));
        f.c().txtState->setPlainText(QStringLiteral("old"));
        acq(f).Timer2_Timer();
        QCOMPARE(f.c().lblCounter->text(), after);
        QTest::qWait(30);
        QCOMPARE(f.module().requests().size(), std::size_t(sends ? 1 : 0));
        // A reading that starts empties the status texts; no box is marked stale.
        const bool started = commReady;
        QCOMPARE(f.c().txtCommand->text(), sends     ? QStringLiteral("01 03 04 01 00 28 15 24 ")
                                           : started ? QString()
                                                     : QStringLiteral("old"));
        QCOMPARE(f.c().txtState->toPlainText(), sends     ? kWaiting
                                                : started ? QString()
                                                          : QStringLiteral("old"));
        QCOMPARE(f.value(4, 0)->text(), QStringLiteral("0"));
    }

    void readingsAreNotNested()
    {
        WindowFixture f;
        QList<qint64> at;
        QElapsedTimer clock;
        clock.start();
        f.module().setScript([&](const kv::Bytes&) -> std::optional<FakeModule::Answer> {
            at << clock.elapsed();
            return std::nullopt; // silent: every reading waits its full time
        });
        // Inside the first wait: another click, a tick, and a pass click.
        bool insideWait = false;
        QTimer::singleShot(60, f.c().comDoOnce, [&] {
            insideWait = acq(f).isWaiting();
            f.click(QStringLiteral("comDoOnce"));
            acq(f).Timer2_Timer();
            f.click(QStringLiteral("cmdOnceDo1"));
        });
        f.c().lblCounter->setText(QStringLiteral("5"));
        f.click(QStringLiteral("comDoOnce"));
        QVERIFY(insideWait);
        QVERIFY(!acq(f).isWaiting());
        QTest::qWait(50);
        QCOMPARE(at.size(), 1);
        QCOMPARE(f.c().lblCounter->text(), QStringLiteral("5")); // the dropped tick did not count
        QVERIFY(f.c().txtCommand->text().startsWith(QStringLiteral("01 03 04 01"))); // not emptied by a pass

        // A fast cycle: ticks that fall due during a wait are dropped.
        f.c().txtTimerSet[0]->setText(QStringLiteral("40"));
        f.click(QStringLiteral("cmdOneM"));
        QTRY_VERIFY_WITH_TIMEOUT(at.size() >= 4, 5000);
        f.click(QStringLiteral("cmdStopOnce"));
        for (int i = 2; i < at.size(); ++i)
            QVERIFY2(at[i] - at[i - 1] >= 195,
                     qPrintable(QStringLiteral("%1 ms apart").arg(at[i] - at[i - 1])));
    }

    // Row texts that cannot become a byte (rounded down): a message, nothing sent, the cycle stopped.
    void unusableRowText_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("byTick");
        QTest::newRow("address not a number") << "txtStationID"
                                              << "abc"
                                              << "设备地址" << false;
        QTest::newRow("function 256") << "txtFunID"
                                      << "256"
                                      << "功能码" << false;
        QTest::newRow("start -0.5 rounds down to -1") << "txtStartID"
                                                      << "-0.5"
                                                      << "超始地址" << false;
        QTest::newRow("data length empty") << "txtDataLength"
                                           << ""
                                           << "数据长度" << false;
        QTest::newRow("channel 1e2") << "txtChannel"
                                     << "1e2"
                                     << "通道号" << false;
        QTest::newRow("tick: channel x") << "txtChannel"
                                         << "x"
                                         << "通道号" << true;
        QTest::newRow("tick: address 300") << "txtStationID"
                                           << "300"
                                           << "设备地址" << true;
    }
    void unusableRowText()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(bool, byTick);
        WindowFixture f;
        f.c().Timer2->setInterval(60000);
        f.c().Timer2->setEnabled(true);
        setBox(f, box, text);
        if (byTick)
            acq(f).Timer2_Timer();
        else
            f.click(QStringLiteral("comDoOnce"));
        QCOMPARE(f.dialogs().shown().size(), 1);
        QVERIFY2(f.dialogs().shown()[0].prompt.contains(caption), qPrintable(f.dialogs().shown()[0].prompt));
        QVERIFY(f.dialogs().shown()[0].prompt.contains(QStringLiteral("0到255")));
        QCOMPARE(f.dialogs().shown()[0].style, 0);
        QVERIFY(f.dialogs().shown()[0].title.isEmpty()); // the application's title
        QVERIFY(!f.c().Timer2->isEnabled());
        QCOMPARE(f.value(4, 0)->text(), QStringLiteral("0")); // nothing marked
        QCOMPARE(f.c().lblCounter->text(), QStringLiteral("0"));
        QTest::qWait(30);
        QVERIFY(f.module().received().empty());
    }

    void rowTextsRoundDown()
    {
        WindowFixture f;
        setBox(f, QStringLiteral("txtStationID"), QStringLiteral(" 255.9 "));
        setBox(f, QStringLiteral("txtFunID"), QStringLiteral("3.99"));
        setBox(f, QStringLiteral("txtStartID"), QStringLiteral("0.5"));
        setBox(f, QStringLiteral("txtDataLength"), QStringLiteral("2.2"));
        setBox(f, QStringLiteral("txtChannel"), QStringLiteral("1"));
        f.click(QStringLiteral("comDoOnce"));
        QVERIFY(f.dialogs().shown().isEmpty());
        QCOMPARE(f.module().requests().size(), std::size_t(1));
        const kv::Bytes req = f.module().requests()[0];
        QCOMPARE(kv::Bytes(req.begin(), req.begin() + 6), bytesOf("FF 03 01 00 00 02"));
        QCOMPARE(f.state().link.ReplyLength, qint16(9));
    }

    void unusableInterval_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("interval"); // 0: refused
        QTest::newRow("not a number") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("zero would never tick") << "0" << 0;
        QTest::newRow("0.4 rounds to 0") << "0.4" << 0;
        QTest::newRow("negative") << "-100" << 0;
        QTest::newRow("above 65535") << "65536" << 0;
        QTest::newRow("1000.5 halves to even") << "1000.5" << 1000;
        QTest::newRow("65535") << "65535" << 65535;
    }
    void unusableInterval()
    {
        QFETCH(QString, text);
        QFETCH(int, interval);
        WindowFixture f;
        f.c().txtTimerSet[0]->setText(text);
        f.click(QStringLiteral("cmdOneM"));
        if (interval == 0) {
            QCOMPARE(f.dialogs().prompts().size(), 1);
            QVERIFY(f.dialogs().prompts()[0].contains(QStringLiteral("定时时长(ms)")));
            QVERIFY(!f.c().Timer2->isEnabled());
        } else {
            QVERIFY(f.dialogs().shown().isEmpty());
            QVERIFY(f.c().Timer2->isEnabled());
            QCOMPARE(f.c().Timer2->interval(), interval);
            f.click(QStringLiteral("cmdStopOnce"));
            QVERIFY(!f.c().Timer2->isEnabled());
        }
    }
};

QTEST_MAIN(AcqSingleTest)
#include "test_acq_single.moc"
