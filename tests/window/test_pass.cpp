// The frame "4通道操作": one pass over channels 1..ChannelCount by "单次",
// cyclic passes by "循 坏" (Timer7) and "停止", what a pass sends, shows and
// decodes, and how it treats late, short, corrupt or missing replies.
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

WindowOptions channels(int n)
{
    WindowOptions o;
    o.modset = QStringLiteral("1,%1,40,1\r\n").arg(n).toUtf8();
    return o;
}

// The guard's line check: a reading of a few registers from position 1 (the tests read 40).
bool isLineCheck(const kv::Bytes& r)
{
    return r.size() == 8 && (r[1] == 3 || r[1] == 4) && r[3] == 1 && r[4] == 0 && r[5] <= 8;
}

std::vector<int> requestedChannels(WindowFixture& f)
{
    std::vector<int> out;
    for (const kv::Bytes& r : f.module().requests())
        if (!isLineCheck(r))
            out.push_back(r[2]);
    return out;
}

// Records when each request came, and answers readings.
struct TimedScript {
    QElapsedTimer clock;
    QList<qint64> at;
    ReadingScript reading;
    std::function<void(int n)> onRequest; // n from 1

    kvtest::FakeModule::Script script()
    {
        clock.start();
        return [this](const kv::Bytes& req) {
            at << clock.elapsed();
            if (onRequest)
                onRequest(int(at.size()));
            return answerReadings(reading)(req);
        };
    }
};

} // namespace

class PassTest : public QObject
{
    Q_OBJECT
  private slots:
    void passOverFourChannels()
    {
        WindowFixture f(channels(4));
        TimedScript t;
        f.module().setScript(t.script());
        f.c().Timer2->setInterval(60000);
        f.c().Timer2->setEnabled(true);
        f.state().link.RequestKind = 16;

        f.click(QStringLiteral("cmdOnceDo1"));

        QCOMPARE(
            f.module().requests(),
            (std::vector<kv::Bytes>{bytesOf("01 03 01 01 00 28 15 E8"), bytesOf("01 03 02 01 00 28 15 AC"),
                                    bytesOf("01 03 03 01 00 28 14 50"), bytesOf("01 03 04 01 00 28 15 24")}));
        for (int i = 1; i < t.at.size(); ++i)
            QVERIFY2(t.at[i] - t.at[i - 1] >= 295,
                     qPrintable(QStringLiteral("%1 ms").arg(t.at[i] - t.at[i - 1])));
        for (int g = 1; g <= 4; ++g) {
            QCOMPARE(groupTexts(f, g, 40), staticTexts(g, 40));
            QVERIFY(groupColoured(f, g, 40, kvwin::kBlack));
        }
        QCOMPARE(groupTexts(f, 5, 1), QStringList{QStringLiteral("0")});
        QCOMPARE(f.c().txtChannel->text(), QStringLiteral("4"));
        QCOMPARE(f.state().ReadChannel, quint8(4));
        QCOMPARE(f.c().txtCommand->text(), QStringLiteral("01 03 04 01 00 28 15 24 "));
        QVERIFY(f.c().txtState->toPlainText().startsWith(QStringLiteral(" 01 03 50 07 6D ")));
        QCOMPARE(f.lamp(), Lamp::Yellow); // a pass shows no other lamp
        QCOMPARE(f.state().link.RequestKind, qint16(16));
        QCOMPARE(f.state().link.ReplyLength, qint16(85));
        QCOMPARE(f.frm().MSComm1().rThreshold(), 0);
        QVERIFY(!f.c().Timer2->isEnabled());
        QVERIFY(!f.frm().acquisition().isWaiting());
    }

    void channelCountZeroSendsNothing()
    {
        WindowFixture f(channels(0));
        f.c().Timer2->setInterval(60000);
        f.c().Timer2->setEnabled(true);
        f.c().txtCommand->setText(QStringLiteral("old"));
        f.c().txtState->setPlainText(QStringLiteral("old"));
        f.click(QStringLiteral("cmdOnceDo1"));
        QVERIFY(f.c().txtCommand->text().isEmpty());
        QVERIFY(f.c().txtState->toPlainText().isEmpty());
        QVERIFY(!f.c().Timer2->isEnabled());
        QCOMPARE(f.c().txtChannel->text(), QStringLiteral("4"));
        QTest::qWait(30);
        QVERIFY(f.module().received().empty());
    }

    void portClosed()
    {
        WindowFixture f(channels(4));
        f.frm().MSComm1().close();
        const Lamp before = f.lamp();
        f.c().txtCommand->setText(QStringLiteral("old"));
        f.c().txtState->setPlainText(QStringLiteral("old"));
        f.click(QStringLiteral("cmdOnceDo1"));
        QVERIFY(f.c().txtCommand->text().isEmpty());
        QVERIFY(f.c().txtState->toPlainText().isEmpty());
        QCOMPARE(f.lamp(), before);
        QCOMPARE(groupTexts(f, 1, 1), QStringList{QStringLiteral("0")});
        QVERIFY(f.dialogs().shown().isEmpty());
        QTest::qWait(30);
        QVERIFY(f.module().received().empty());
    }

    // What the last channel's reply looks like, and what the pass makes of it.
    void lastChannelReply_data()
    {
        QTest::addColumn<kv::Bytes>("reply"); // empty: silence
        QTest::addColumn<bool>("dumped");
        std::vector<std::uint16_t> regs;
        for (int p = 1; p <= 40; ++p)
            regs.push_back(staticRegister(2, p));
        const kv::Bytes sound = readingReply(1, 3, regs);
        kv::Bytes badCrc = sound;
        badCrc[badCrc.size() - 2] ^= 0x5A;
        kv::Bytes body(sound.begin(), sound.end() - 2);
        body[2] = 0x52;
        QTest::newRow("nothing") << kv::Bytes{} << false;
        QTest::newRow("5-byte exception reply") << bytesOf("01 83 02 C0 F1") << false;
        QTest::newRow("6 bytes") << bytesOf("01 03 02 09 C4 00") << true;
        QTest::newRow("CRC wrong") << badCrc << true;
        QTest::newRow("byte count wrong, CRC right") << kv::withCrc(body) << true;
        QTest::newRow("one register") << readingReply(1, 3, {0x09C4}) << true;
        QTest::newRow("one register from another module") << readingReply(7, 3, {0x09C4}) << true;
    }
    void lastChannelReply()
    {
        QFETCH(kv::Bytes, reply);
        QFETCH(bool, dumped);
        WindowFixture f(channels(2));
        const auto readings = answerReadings();
        f.module().setScript([&](const kv::Bytes& req) -> std::optional<FakeModule::Answer> {
            if (req[2] == 1)
                return readings(req);
            if (reply.empty())
                return std::nullopt;
            return FakeModule::Answer{reply};
        });
        f.click(QStringLiteral("cmdOnceDo1"));
        QCOMPARE(groupTexts(f, 1, 40), staticTexts(1, 40));
        QCOMPARE(f.c().txtState->toPlainText(), dumped ? QLatin1Char(' ') + hexOf(reply) : kWaiting);
        const bool oneRegister = reply.size() == 7 && reply[0] == 1;
        QCOMPARE(f.value(2, 0)->text(), oneRegister ? QStringLiteral("25.00") : QString());
        QCOMPARE(groupTexts(f, 2, 40).mid(1), repeated(QString(), 39));
        for (int k = 1; k < 40; ++k)
            QCOMPARE(kvwin::foreColor(f.value(2, k)), kvwin::kRed);
        QCOMPARE(kvwin::foreColor(f.value(2, 0)), oneRegister ? kvwin::kBlack : kvwin::kRed);
    }

    // A complete, sound reply followed by a few more bytes is decoded; every
    // byte that came is still shown.
    void soundReplyFollowedByStrayBytes_data()
    {
        QTest::addColumn<kv::Bytes>("stray");
        QTest::newRow("line noise") << bytesOf("00 FF 13");
        QTest::newRow("an adapter's echo of the request") << bytesOf("01 03 02 01 00 28 15 AC");
        QTest::newRow("the head of a late reply") << bytesOf("01 03 50 07");
        QTest::newRow("one byte") << bytesOf("00");
    }
    void soundReplyFollowedByStrayBytes()
    {
        QFETCH(kv::Bytes, stray);
        WindowFixture f(channels(2));
        const auto readings = answerReadings();
        kv::Bytes lastWire;
        f.module().setScript([&](const kv::Bytes& req) -> std::optional<FakeModule::Answer> {
            auto answer = readings(req);
            answer->bytes.insert(answer->bytes.end(), stray.begin(), stray.end());
            lastWire = answer->bytes;
            return answer;
        });
        f.click(QStringLiteral("cmdOnceDo1"));
        for (int g = 1; g <= 2; ++g) {
            QCOMPARE(groupTexts(f, g, 40), staticTexts(g, 40));
            QVERIFY(groupColoured(f, g, 40, kvwin::kBlack));
        }
        QCOMPARE(f.c().txtState->toPlainText(), QLatin1Char(' ') + hexOf(lastWire));
    }

    // A click on "单次" of the other frame while a reading waits: its
    // reading is left out (said in txtState), its timer change is not.
    void singleClickDuringAPassStillEndsTheCycle()
    {
        WindowFixture f(channels(2));
        TimedScript t;
        QString stateInside;
        bool cycleInside = true;
        t.onRequest = [&](int n) {
            if (n == 1)
                QTimer::singleShot(0, f.c().comDoOnce, [&] {
                    f.click(QStringLiteral("comDoOnce"));
                    stateInside = f.c().txtState->toPlainText();
                    cycleInside = f.c().Timer7->isEnabled();
                });
        };
        f.module().setScript(t.script());
        f.c().txtTimerSet[1]->setText(QStringLiteral("60000"));
        f.click(QStringLiteral("CmdReadDataCircle"));
        QVERIFY(f.c().Timer7->isEnabled());

        f.click(QStringLiteral("cmdOnceDo1"));

        QVERIFY(!cycleInside);
        QVERIFY(!f.c().Timer7->isEnabled());
        QCOMPARE(stateInside, kvwin::kReadingSkippedText);
        QCOMPARE(requestedChannels(f), (std::vector<int>{1, 2})); // no reading of channel 4 in between
        for (int g = 1; g <= 2; ++g)
            QCOMPARE(groupTexts(f, g, 40), staticTexts(g, 40));
        QVERIFY(f.dialogs().shown().isEmpty());
    }

    void passClickDuringASingleReadingStillEndsTheCycle()
    {
        WindowFixture f(channels(2));
        f.module().setScript([](const kv::Bytes&) { return std::optional<FakeModule::Answer>{}; }); // silent
        QString stateInside;
        bool cycleInside = true;
        f.c().txtTimerSet[0]->setText(QStringLiteral("60000"));
        f.click(QStringLiteral("cmdOneM"));
        QVERIFY(f.c().Timer2->isEnabled());
        QTimer::singleShot(60, f.c().cmdOnceDo1, [&] {
            QVERIFY(f.frm().acquisition().isWaiting());
            f.click(QStringLiteral("cmdOnceDo1"));
            stateInside = f.c().txtState->toPlainText();
            cycleInside = f.c().Timer2->isEnabled();
        });

        f.click(QStringLiteral("comDoOnce"));

        QVERIFY(!cycleInside);
        QVERIFY(!f.c().Timer2->isEnabled());
        QCOMPARE(stateInside, kvwin::kReadingSkippedText);
        QTest::qWait(400);
        QCOMPARE(requestedChannels(f), std::vector<int>{4}); // the single reading only
        QVERIFY(f.dialogs().shown().isEmpty());
    }

    // A reply that comes after its channel's wait names no channel: it must
    // never be shown under the next one. Each row: the delay of each
    // channel's reply (-1 for none); a channel shows its own values when its
    // reply is in time, nothing otherwise.
    void lateRepliesNeverGoToAnotherChannel_data()
    {
        QTest::addColumn<QList<int>>("delays");
        QTest::newRow("every reply 450 ms late") << QList<int>{450, 450, 450, 450};
        QTest::newRow("late, in time, far late, in time") << QList<int>{450, 0, 900, 0};
        QTest::newRow("silent, then in time") << QList<int>{-1, 0, -1, 0};
    }

    void lateRepliesNeverGoToAnotherChannel()
    {
        QFETCH(QList<int>, delays);
        WindowFixture f(channels(4));
        f.module().setScript([&](const kv::Bytes& req) -> std::optional<kvtest::FakeModule::Answer> {
            const int ch = req.size() == 8 ? req[2] : 0;
            if (ch < 1 || ch > 4 || delays[ch - 1] < 0)
                return std::nullopt;
            ReadingScript r;
            r.delay = std::chrono::milliseconds(delays[ch - 1]);
            return answerReadings(r)(req);
        });
        f.click(QStringLiteral("cmdOnceDo1"));
        // A channel after a failed one is asked only once the line check before it was answered.
        const std::vector<int> asked = requestedChannels(f);
        QVERIFY(!asked.empty() && asked.front() == 1 && std::is_sorted(asked.begin(), asked.end()));
        for (int g = 2; g <= 4; ++g)
            if (delays[g - 2] >= 0 && delays[g - 2] < 300 && delays[g - 1] >= 0 && delays[g - 1] < 300)
                QVERIFY(std::count(asked.begin(), asked.end(), g) == 1);
        QTest::qWait(1000); // every late reply has come
        for (int g = 1; g <= 4; ++g) {
            const bool inTime = delays[g - 1] >= 0 && delays[g - 1] < 300;
            QCOMPARE(groupTexts(f, g, 40), inTime ? staticTexts(g, 40) : repeated(QString(), 40));
            QVERIFY(groupColoured(f, g, 40, inTime ? kvwin::kBlack : kvwin::kRed));
        }
    }

    // On a line with wire time, bytes that come before a request could have
    // been answered (still in the middle of sending it) are an earlier
    // reply's: here channel 1's values, sent at once to channel 2's request.
    void bytesBeforeTheRequestCouldBeAnsweredAreNoReply()
    {
        WindowFixture f(channels(2));
        f.frm().MSComm1().setWireOverride(true);
        f.module().setScript([&](const kv::Bytes& req) -> std::optional<kvtest::FakeModule::Answer> {
            if (req.size() != 8)
                return std::nullopt;
            std::vector<std::uint16_t> regs;
            for (int k = 0; k < req[5]; ++k)
                regs.push_back(staticRegister(1, req[3] + k)); // always channel 1's, at once
            return kvtest::FakeModule::Answer{readingReply(req[0], req[1], regs), 0ms, 0, 0ms};
        });
        f.click(QStringLiteral("cmdOnceDo1"));
        // Channel 2 is not asked: the module gave the line check before it no answer either.
        QCOMPARE(requestedChannels(f), (std::vector<int>{1}));
        QCOMPARE(groupTexts(f, 1, 40), repeated(QString(), 40));
        QCOMPARE(groupTexts(f, 2, 40), repeated(QString(), 40));
        // Without wire time (a pseudo-terminal), an instant answer is an answer.
        f.frm().MSComm1().setWireOverride(false);
        QTest::qWait(1200); // the guard after the failures
        f.click(QStringLiteral("cmdOnceDo1"));
        QCOMPARE(groupTexts(f, 1, 40), staticTexts(1, 40));
    }

    void rowIsReadForEveryChannelAndRoundsHalfToEven()
    {
        WindowFixture f(channels(3));
        TimedScript t;
        t.onRequest = [&](int n) {
            if (n == 1)
                f.c().txtDataLength->setText(QStringLiteral("2.5")); // from channel 2 on: 2
        };
        f.module().setScript(t.script());
        f.c().txtStationID->setText(QStringLiteral("1.5"));
        f.c().txtStartID->setText(QStringLiteral("0.5"));
        f.c().txtDataLength->setText(QStringLiteral("3.5"));
        f.click(QStringLiteral("cmdOnceDo1"));
        const auto req = f.module().requests();
        QCOMPARE(req.size(), std::size_t(3));
        QCOMPARE(kv::Bytes(req[0].begin(), req[0].begin() + 6), bytesOf("02 03 01 00 00 04"));
        QCOMPARE(kv::Bytes(req[1].begin(), req[1].begin() + 6), bytesOf("02 03 02 00 00 02"));
        QCOMPARE(kv::Bytes(req[2].begin(), req[2].begin() + 6), bytesOf("02 03 03 00 00 02"));
        QCOMPARE(groupTexts(f, 1, 5), (staticTexts(1, 4, 0) << QString()));
        QCOMPARE(groupTexts(f, 3, 3), (staticTexts(3, 2, 0) << QString()));
    }

    void unusableRowText_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::newRow("address not a number") << "txtStationID"
                                              << "abc"
                                              << "设备地址";
        QTest::newRow("function 255.5 rounds to 256") << "txtFunID"
                                                      << "255.5"
                                                      << "功能码";
        QTest::newRow("start -1") << "txtStartID"
                                  << "-1"
                                  << "超始地址";
        QTest::newRow("data length empty") << "txtDataLength"
                                           << ""
                                           << "数据长度";
    }
    void unusableRowText()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        WindowFixture f(channels(2));
        f.c().txtTimerSet[1]->setText(QStringLiteral("60000"));
        f.click(QStringLiteral("CmdReadDataCircle"));
        QVERIFY(f.c().Timer7->isEnabled());
        f.find<QLineEdit>(box)->setText(text);
        f.frm().acquisition().Timer7_Timer();
        QCOMPARE(f.dialogs().shown().size(), 1);
        QVERIFY2(f.dialogs().shown()[0].prompt.contains(caption), qPrintable(f.dialogs().shown()[0].prompt));
        QCOMPARE(f.dialogs().shown()[0].style, 0);
        QVERIFY(!f.c().Timer7->isEnabled());
        QCOMPARE(f.c().txtChannel->text(), QStringLiteral("4"));
        QCOMPARE(f.value(1, 0)->text(), QStringLiteral("0"));
        QTest::qWait(30);
        QVERIFY(f.module().received().empty());
    }

    void unusableTextMidPassEndsIt()
    {
        WindowFixture f(channels(4));
        TimedScript t;
        t.onRequest = [&](int n) {
            if (n == 2)
                f.c().txtStationID->setText(QStringLiteral("x"));
        };
        f.module().setScript(t.script());
        f.click(QStringLiteral("cmdOnceDo1"));
        QCOMPARE(requestedChannels(f), (std::vector<int>{1, 2}));
        QCOMPARE(f.dialogs().shown().size(), 1);
        QCOMPARE(f.c().txtChannel->text(), QStringLiteral("2"));
        QCOMPARE(groupTexts(f, 2, 40), staticTexts(2, 40));
        QCOMPARE(f.value(3, 0)->text(), QStringLiteral("0")); // channel 3 never started
    }

    void unusableInterval_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not a number") << "abc";
        QTest::newRow("zero") << "0";
        QTest::newRow("above 65535") << "100000";
    }
    void unusableInterval()
    {
        QFETCH(QString, text);
        WindowFixture f(channels(2));
        f.c().Timer2->setInterval(60000);
        f.c().Timer2->setEnabled(true);
        f.c().Timer7->setInterval(60000);
        f.c().Timer7->setEnabled(true);
        f.c().txtTimerSet[1]->setText(text);
        f.click(QStringLiteral("CmdReadDataCircle"));
        QCOMPARE(f.dialogs().prompts().size(), 1);
        QVERIFY(f.dialogs().prompts()[0].contains(QStringLiteral("定时时长(ms)")));
        QVERIFY(!f.c().Timer7->isEnabled());
        QVERIFY(!f.c().Timer2->isEnabled());
    }

    void cyclicPassesStopAndResume()
    {
        WindowFixture f(channels(2));
        TimedScript t;
        f.module().setScript(t.script());
        f.c().Timer2->setInterval(60000);
        f.c().Timer2->setEnabled(true);
        f.c().txtTimerSet[1]->setText(QStringLiteral("800"));

        f.click(QStringLiteral("CmdReadDataCircle"));
        QVERIFY(!f.c().Timer2->isEnabled());
        QVERIFY(f.c().Timer7->isEnabled());
        QCOMPARE(f.c().Timer7->interval(), 800);
        QVERIFY(f.module().requests().empty()); // the first pass comes one interval later

        QTRY_VERIFY_WITH_TIMEOUT(f.module().requests().size() >= 4, 5000);
        QCOMPARE(requestedChannels(f), (std::vector<int>{1, 2, 1, 2}));
        // Passes start an interval apart, not an interval after the last one ended.
        QVERIFY2(t.at[2] - t.at[0] < 1100, qPrintable(QString::number(t.at[2] - t.at[0])));

        // "单次" while cyclic: one extra pass; the ticks go on.
        f.click(QStringLiteral("cmdOnceDo1"));
        QVERIFY(f.c().Timer7->isEnabled());
        QCOMPARE(f.c().Timer7->interval(), 800);

        f.click(QStringLiteral("cmdStopCircle"));
        QCOMPARE(f.c().Timer7->interval(), 0);
        QVERIFY(f.c().Timer7->isEnabled()); // stays set
        const std::size_t sent = f.module().requests().size();
        QCOMPARE(sent % 2, std::size_t(0));
        QTest::qWait(1200);
        QCOMPARE(f.module().requests().size(), sent);

        f.c().txtTimerSet[1]->setText(QStringLiteral("400"));
        QElapsedTimer sinceClick;
        sinceClick.start();
        f.click(QStringLiteral("CmdReadDataCircle"));
        QCOMPARE(f.c().Timer7->interval(), 400);
        QTRY_VERIFY_WITH_TIMEOUT(f.module().requests().size() > sent, 3000);
        QVERIFY(sinceClick.elapsed() >= 400);
        f.click(QStringLiteral("cmdStopCircle"));
    }

    void stopDuringAPassLetsItFinish()
    {
        WindowFixture f(channels(4));
        TimedScript t;
        t.onRequest = [&](int n) {
            if (n == 2)
                QTimer::singleShot(0, f.c().cmdStopCircle, [&] { f.click(QStringLiteral("cmdStopCircle")); });
        };
        f.module().setScript(t.script());
        f.c().txtTimerSet[1]->setText(QStringLiteral("200"));
        f.click(QStringLiteral("CmdReadDataCircle"));
        QTRY_VERIFY_WITH_TIMEOUT(f.module().requests().size() >= 4, 5000);
        QCOMPARE(requestedChannels(f), (std::vector<int>{1, 2, 3, 4}));
        QCOMPARE(f.c().Timer7->interval(), 0);
        QTest::qWait(800);
        QCOMPARE(f.module().requests().size(), std::size_t(4));
        for (int g = 1; g <= 4; ++g)
            QCOMPARE(groupTexts(f, g, 40), staticTexts(g, 40));
    }

    void clicksAndTicksDuringAPassAreDropped()
    {
        WindowFixture f(channels(3));
        TimedScript t;
        t.onRequest = [&](int n) {
            if (n == 1)
                QTimer::singleShot(0, f.c().cmdOnceDo1, [&] {
                    f.click(QStringLiteral("cmdOnceDo1"));
                    f.frm().acquisition().Timer7_Timer();
                    f.click(QStringLiteral("comDoOnce"));
                    f.frm().acquisition().Timer2_Timer();
                });
        };
        f.module().setScript(t.script());
        f.c().lblCounter->setText(QStringLiteral("9"));
        f.click(QStringLiteral("cmdOnceDo1"));
        QCOMPARE(requestedChannels(f), (std::vector<int>{1, 2, 3}));
        QCOMPARE(f.c().lblCounter->text(), QStringLiteral("9"));
        for (int g = 1; g <= 3; ++g)
            QCOMPARE(groupTexts(f, g, 40), staticTexts(g, 40));
    }

    void channelsAboveTenAreReadButShownNowhere()
    {
        WindowFixture f(channels(10));
        f.state().ChannelCount = 12; // only a hand-made settings file gets here
        f.module().setScript(answerReadings());
        f.click(QStringLiteral("cmdOnceDo1"));
        std::vector<int> expected;
        for (int c = 1; c <= 12; ++c)
            expected.push_back(c);
        QCOMPARE(requestedChannels(f), expected);
        QCOMPARE(f.c().txtChannel->text(), QStringLiteral("12"));
        QVERIFY(f.c().txtState->toPlainText().startsWith(QStringLiteral(" 01 03 50 0A 8D "))); // 1500+1200+1
        for (int g = 1; g <= 10; ++g)
            QCOMPARE(groupTexts(f, g, 40), staticTexts(g, 40));
    }

    void portLostDuringAPassEndsIt()
    {
        WindowFixture f(channels(4));
        TimedScript t;
        t.onRequest = [&](int n) {
            if (n == 2)
                QTimer::singleShot(50, &f.module(), [&] { f.module().unplug(); });
        };
        f.module().setScript(t.script());
        f.click(QStringLiteral("cmdOnceDo1"));
        QCOMPARE(requestedChannels(f), (std::vector<int>{1, 2}));
        QVERIFY(!f.frm().MSComm1().portOpen());
        QCOMPARE(f.lamp(), Lamp::NotConnected);
        QCOMPARE(f.value(3, 0)->text(), QStringLiteral("0"));
    }
};

QTEST_MAIN(PassTest)
#include "test_pass.moc"
