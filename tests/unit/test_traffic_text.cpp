// The traffic as text lines and the run's summary: a run of bytes carries the
// verdict that judged it, a verdict without bytes stands on its own line, and
// the summary names channels (and addresses only where there are several).
#include "CoreTestUtil.h"

#include "modbus/LineCounters.h"
#include "modbus/TrafficText.h"

#include <QRegularExpression>
#include <QTest>

using namespace kvtest;
using namespace std::chrono;

namespace
{

const QString kTime = QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d{3}");

QStringList traced(const std::function<void(kv::TrafficTrace&)>& events)
{
    QStringList lines;
    {
        kv::TrafficTrace trace([&](const std::string& l) { lines << QString::fromStdString(l); });
        events(trace);
    } // a run still waiting for its verdict is written at the end
    return lines;
}

kv::ExchangeVerdict verdict(kv::Verdict v, std::optional<microseconds> rtt = {}, std::size_t stray = 0)
{
    kv::ExchangeVerdict e;
    e.time = kv::WallClock::now();
    e.verdict = v;
    e.roundTrip = rtt;
    e.strayBytes = stray;
    return e;
}

void expectLines(const QStringList& lines, const QStringList& patterns)
{
    QCOMPARE(lines.size(), patterns.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(QRegularExpression('^' + kTime + "  " + patterns.at(i) + '$').match(lines.at(i)).hasMatch(),
                 qPrintable(lines.at(i) + " / " + patterns.at(i)));
}

} // namespace

class TestTrafficText : public QObject
{
    Q_OBJECT

  private slots:
    void timeOfDay()
    {
        const auto t = kv::WallClock::time_point(seconds(1'700'000'000) + milliseconds(7));
        const QString text = QString::fromStdString(kv::timeOfDayText(t));
        QVERIFY2(QRegularExpression('^' + kTime + '$').match(text).hasMatch(), qPrintable(text));
        QVERIFY(text.endsWith(".007"));
    }

    void replyInPiecesCarriesItsVerdict()
    {
        const kv::Bytes request = bytes("01 03 01 01 00 01 D4 36");
        const kv::Bytes head = bytes("01 03 02");
        const kv::Bytes tail = bytes("06 41 B8 84");
        const QStringList lines = traced([&](kv::TrafficTrace& t) {
            t.frameSent({kv::WallClock::now(), {}, request});
            t.bytesReceived({kv::WallClock::now(), head});
            t.bytesReceived({kv::WallClock::now(), tail});
            t.exchangeJudged(verdict(kv::Verdict::Sound, microseconds(12'345)));
        });
        expectLines(lines,
                    {"发送  01 03 01 01 00 01 D4 36", "接收  01 03 02", "接收  06 41 B8 84  正常 12\\.3 ms"});
    }

    void verdictsWithoutBytes()
    {
        const QStringList lines = traced([&](kv::TrafficTrace& t) {
            t.frameSent({kv::WallClock::now(), {}, bytes("01 03 01 01 00 01 D4 36")});
            t.exchangeJudged(verdict(kv::Verdict::NoReply));
            t.bytesReceived({kv::WallClock::now(), bytes("01 03")});
            t.exchangeJudged(verdict(kv::Verdict::Stray, {}, 2));
            t.exchangeJudged(verdict(kv::Verdict::Stray, {}, 3)); // after a reply: no bytes of its own
            t.bytesReceived({kv::WallClock::now(), bytes("FF")}); // never judged
        });
        expectLines(lines, {"发送  01 03 01 01 00 01 D4 36", "接收  --  无应答", "接收  01 03  多余字节 2",
                            "接收  --  多余字节 3", "接收  FF"});
    }

    void summary()
    {
        kv::LineCounters c;
        const auto sent = [&](int address, int channel) {
            kv::SentFrame f;
            f.request = {kv::Command::Reading, address, channel};
            c.frameSent(f);
        };
        const auto judged = [&](int address, int channel, kv::ExchangeVerdict v) {
            v.request = {kv::Command::Reading, address, channel};
            c.exchangeJudged(v);
        };
        sent(1, 1);
        judged(1, 1, verdict(kv::Verdict::Sound, microseconds(4'200)));
        QCOMPARE(kv::summaryLines(c).size(), std::size_t(1)); // one channel: the total says it all
        QCOMPARE(QString::fromStdString(kv::summaryLines(c).front()),
                 "total: 1 request, 1 sound reply, 0 no reply, 0 CRC errors, 0 exceptions, 0 other faults, 0 "
                 "stray/late bytes; round trip min/median/p95/max 4.2/4.2/4.2/4.2 ms");

        sent(1, 2);
        judged(1, 2, verdict(kv::Verdict::NoReply));
        judged(1, 2, verdict(kv::Verdict::Stray, {}, 13));
        sent(1, 2);
        judged(1, 2, verdict(kv::Verdict::Address, microseconds(3'000)));
        auto lines = kv::summaryLines(c);
        QCOMPARE(lines.size(), std::size_t(3));
        QVERIFY(QString::fromStdString(lines[0]).startsWith(
            "total: 3 requests, 1 sound reply, 1 no reply, 0 CRC errors, 0 exceptions, 1 other fault, 13 "
            "stray/late bytes; round trip min/median/p95/max 3.0/"));
        QVERIFY(
            QString::fromStdString(lines[2]).startsWith("channel 2: 2 requests, 0 sound replies, 1 no reply, "
                                                        "0 CRC errors, 0 exceptions, 1 other fault, 13 "
                                                        "stray/late bytes"));

        // Several modules on the line: each channel with its address; the address query has no channel.
        sent(250, 0);
        judged(250, 0, verdict(kv::Verdict::Sound, microseconds(900)));
        sent(3, 1);
        lines = kv::summaryLines(c);
        QStringList labels;
        for (std::size_t i = 1; i < lines.size(); ++i)
            labels << QString::fromStdString(lines[i]).section(':', 0, 0);
        QCOMPARE(labels, (QStringList{"address 1 channel 1", "address 1 channel 2", "address 3 channel 1",
                                      "address 250"}));
    }
};

QTEST_GUILESS_MAIN(TestTrafficText)
#include "test_traffic_text.moc"
