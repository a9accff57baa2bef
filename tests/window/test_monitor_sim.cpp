// The pages "通信监视" and "温度记录" against the module simulator, with its
// faults switched through its stdin: what the traffic log and counters show
// after a known sequence, the saved traffic text, a recording read back
// against the boxes, and the chart's series.
#include "test_acq_support.h"

#include "acquisition/Decode.h"
#include "acquisition/ReadingCsv.h"
#include "monitor/MonitorPage.h"
#include "record/RecordPage.h"
#include "trend/TrendPanel.h"

#include <QCheckBox>
#include <QFile>

using namespace kvtest;
using namespace acqtest;

namespace
{

const QStringList kSimArgs{QStringLiteral("--static"), QStringLiteral("--channels"), QStringLiteral("2"),
                           QStringLiteral("--sensors"), QStringLiteral("4")};

// (direction, verdict) of every judged row, oldest first.
QStringList judgedRows(kvwin::TrafficModel& m)
{
    m.flush(); // the view gets new rows in batches
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) {
        const QString verdict = m.index(r, kvwin::TrafficModel::Verdict).data().toString();
        if (!verdict.isEmpty())
            out << m.index(r, kvwin::TrafficModel::Dir).data().toString() + QLatin1Char(' ') + verdict;
    }
    return out;
}

QString cell(QAbstractItemModel& m, int row, int column)
{
    return m.index(row, column).data().toString();
}

kv::CsvReadResult readCsv(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = f.readAll();
    return kv::readReadingCsv(std::string_view(text.constData(), std::size_t(text.size())));
}

} // namespace

class MonitorSimTest : public QObject
{
    Q_OBJECT
  private slots:
    // Sound, bad CRC, no reply, exception 02, and a reply that comes after the
    // reading stopped waiting: every row and counter says what happened.
    void knownSequenceOfFaults()
    {
        WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"), .sim = kSimArgs});
        QVERIFY(f.portOpen());
        auto& mon = f.frm().monitor();
        f.c().txtChannel->setText(QStringLiteral("1"));
        QCOMPARE(f.c().txtDataLength->text(), QStringLiteral("4"));

        const auto once = [&] { f.click(QStringLiteral("comDoOnce")); };
        once();
        QCOMPARE(groupTexts(f, 1, 4), staticTexts(1, 4));
        QVERIFY(f.sim().ok(QStringLiteral("bad-crc on")));
        once();
        QVERIFY(f.sim().ok(QStringLiteral("bad-crc off")));
        QVERIFY(f.sim().ok(QStringLiteral("no-reply on")));
        once();
        QVERIFY(f.sim().ok(QStringLiteral("no-reply off")));
        QVERIFY(f.sim().ok(QStringLiteral("exception 2")));
        once();
        QVERIFY(f.sim().ok(QStringLiteral("exception 0")));
        // The reading waits 200 ms; the reply comes at 400 ms.
        QVERIFY(f.sim().ok(QStringLiteral("delay 400")));
        once();
        QTest::qWait(500);
        QVERIFY(f.sim().ok(QStringLiteral("delay 0")));

        QStringList rows = judgedRows(mon.trafficModel());
        // The late reply is named late, measured from the oldest request still unanswered.
        QVERIFY2(rows.size() == 6 && rows[5].startsWith(QStringLiteral("接收 多余字节（迟到的应答，请求后 ")),
                 qPrintable(rows.join(QLatin1Char('|'))));
        rows[5] = QStringLiteral("接收 多余字节");
        QCOMPARE(rows, QStringList({QStringLiteral("接收 正常"), QStringLiteral("接收 CRC错误"),
                                    QStringLiteral("发送 无应答"),
                                    QStringLiteral("接收 异常 02 (ILLEGAL DATA ADDRESS)"),
                                    QStringLiteral("发送 无应答"), QStringLiteral("接收 多余字节")}));
        // Every request row names its command and its bytes.
        auto& tm = mon.trafficModel();
        int sent = 0;
        for (int r = 0; r < tm.rowCount(); ++r) {
            if (cell(tm, r, kvwin::TrafficModel::Dir) != QStringLiteral("发送"))
                continue;
            ++sent;
            QCOMPARE(cell(tm, r, kvwin::TrafficModel::Cmd), QStringLiteral("读数"));
            QCOMPARE(cell(tm, r, kvwin::TrafficModel::Hex), QStringLiteral("01 03 01 01 00 04 14 35"));
            QCOMPARE(cell(tm, r, kvwin::TrafficModel::Length), QStringLiteral("8"));
        }
        QCOMPARE(sent, 5);
        // Round trips on the replies judged in time.
        for (int r = 0; r < tm.rowCount(); ++r) {
            const QString v = cell(tm, r, kvwin::TrafficModel::Verdict);
            const bool timed = v == QStringLiteral("正常") || v == QStringLiteral("CRC错误") ||
                               v.startsWith(QStringLiteral("异常"));
            QCOMPARE(!cell(tm, r, kvwin::TrafficModel::RoundTrip).isEmpty(), timed);
        }

        const kv::CounterSet& total = mon.counters().total();
        QCOMPARE(total.requests, 5u);
        QCOMPARE(total.sound, 1u);
        QCOMPARE(total.crc, 1u);
        QCOMPARE(total.noReply, 2u);
        QCOMPARE(total.exception, 1u);
        QCOMPARE(total.strayBytes, 13u); // the late reply: 5 + 2 x 4 bytes
        QVERIFY(total.roundTrip());
        mon.refresh();
        auto& cm = mon.countersModel();
        QCOMPARE(cm.rowCount(), 2); // the total and address 1 channel 1
        QCOMPARE(cm.headerData(1, Qt::Vertical).toString(), QStringLiteral("地址1 通道1"));
        for (int row : {0, 1}) {
            QCOMPARE(cell(cm, row, kvwin::CountersModel::Requests), QStringLiteral("5"));
            QCOMPARE(cell(cm, row, kvwin::CountersModel::NoReply), QStringLiteral("2"));
            QCOMPARE(cell(cm, row, kvwin::CountersModel::Stray), QStringLiteral("13"));
        }
        // The late reply never reached the boxes: they stay empty and red.
        QCOMPARE(groupTexts(f, 1, 4), repeated(QString(), 4));
        QVERIFY(groupColoured(f, 1, 4, kvwin::kRed));

        // Saved as text: one line per row, the verdicts as shown.
        const QString path = f.filePath(QStringLiteral("traffic.txt"));
        f.dialogs().answerFile(path);
        f.click(QStringLiteral("cmdSaveTraffic"));
        const QStringList lines = QString::fromUtf8(f.readFile(QStringLiteral("traffic.txt")))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), tm.rowCount());
        for (int r = 0; r < tm.rowCount(); ++r) {
            const QStringList fields = lines[r].split(QLatin1Char('\t'));
            QCOMPARE(fields.size(), 4);
            QVERIFY(fields[0].endsWith(cell(tm, r, kvwin::TrafficModel::Time)));
            QCOMPARE(fields[1], cell(tm, r, kvwin::TrafficModel::Dir));
            QCOMPARE(fields[2], tm.index(r, kvwin::TrafficModel::Hex).data(Qt::ToolTipRole).toString());
            QCOMPARE(fields[3], cell(tm, r, kvwin::TrafficModel::Verdict));
        }

        // Only failures, then reset.
        mon.chkFailuresOnly->setChecked(true);
        QCOMPARE(tm.rowCount(), 5);
        mon.chkFailuresOnly->setChecked(false);
        f.click(QStringLiteral("cmdResetCounters"));
        QCOMPARE(mon.counters().total().requests, 0u);
        QCOMPARE(cell(cm, 0, kvwin::CountersModel::Requests), QStringLiteral("0"));
    }

    // Bytes after a complete reply in the same run: the reply is sound, the
    // rest stray; the window decodes the reply as it always did.
    void replyFollowedByStrayBytes()
    {
        WindowFixture f;
        QVERIFY(f.portOpen());
        f.module().setScript([](const kv::Bytes& req) -> std::optional<FakeModule::Answer> {
            kv::Bytes reply = readingReply(req[0], req[1], {2512, 0xBAD2});
            reply.insert(reply.end(), {0xEE, 0xEE, 0xEE});
            return FakeModule::Answer{reply};
        });
        f.c().txtStationID->setText(QStringLiteral("1"));
        f.c().txtChannel->setText(QStringLiteral("1"));
        f.c().txtDataLength->setText(QStringLiteral("2"));
        f.click(QStringLiteral("comDoOnce"));
        QTest::qWait(100);
        QCOMPARE(groupTexts(f, 1, 2), QStringList({QStringLiteral("25.12"), QStringLiteral("未接线")}));
        auto& mon = f.frm().monitor();
        QCOMPARE(judgedRows(mon.trafficModel()), QStringList({QStringLiteral("接收 正常，多余字节 3")}));
        QCOMPARE(mon.counters().total().sound, 1u);
        QCOMPARE(mon.counters().total().strayBytes, 3u);
        mon.chkFailuresOnly->setChecked(true);
        QCOMPARE(mon.trafficModel().rowCount(), 1);
        // The reading went to the readings table as well.
        auto& rm = f.frm().record().readingsModel();
        QCOMPARE(cell(rm, kvwin::ReadingsModel::kStatRows, 0), QStringLiteral("25.12"));
        QCOMPARE(cell(rm, kvwin::ReadingsModel::kStatRows + 1, 0), QStringLiteral("未接线"));
    }

    // A pass over two channels is seen frame by frame, per channel.
    void passIsCountedPerChannel()
    {
        WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"), .sim = kSimArgs});
        QVERIFY(f.portOpen());
        auto& mon = f.frm().monitor();
        f.click(QStringLiteral("cmdOnceDo1"));
        QCOMPARE(groupTexts(f, 2, 4), staticTexts(2, 4));
        const auto& by = mon.counters().byChannel();
        QCOMPARE(by.size(), std::size_t(2));
        QCOMPARE(by.at({1, 1}).sound, 1u);
        QCOMPARE(by.at({1, 2}).sound, 1u);
        // Paused: the rows are counted, not kept; the counters go on.
        mon.refresh();
        const int rows = mon.trafficModel().rowCount();
        QVERIFY(rows >= 4);
        mon.chkPauseTraffic->setChecked(true);
        f.click(QStringLiteral("cmdOnceDo1"));
        mon.refresh();
        QCOMPARE(mon.trafficModel().rowCount(), rows);
        QVERIFY(mon.log().unshown() >= 4);
        QCOMPARE(by.at({1, 2}).sound, 2u);
        QVERIFY(mon.lblTrafficCount->text().contains(QStringLiteral("已暂停")));
    }

    // What a recording holds equals what the boxes showed; the chart holds the
    // same values, with gaps where the sensors were not wired.
    void recordingReadsBackAsTheBoxesShowed()
    {
        WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"),
                         .sim = QStringList(kSimArgs)
                                << QStringLiteral("--not-wired") << QStringLiteral("1:3")
                                << QStringLiteral("--not-recognised") << QStringLiteral("2:2")});
        QVERIFY(f.portOpen());
        auto& rec = f.frm().record();
        const QString path = f.filePath(QStringLiteral("log.csv"));
        rec.txtRecordFile->setText(path);
        f.click(QStringLiteral("cmdStartRecord"));
        QVERIFY(rec.recorder().recording());

        QList<QStringList> shown; // per pass: the 8 boxes
        for (int pass = 0; pass < 3; ++pass) {
            if (pass == 2)
                QVERIFY(f.sim().ok(QStringLiteral("raw 1:1=FC18")));
            f.click(QStringLiteral("cmdOnceDo1"));
            shown << groupTexts(f, 1, 4) + groupTexts(f, 2, 4);
            QTest::qWait(20); // readings a little apart in time
        }
        QVERIFY(rec.lblRecordStatus->text().contains(QStringLiteral("已写 24 行")));
        QVERIFY(rec.lblRecordStatus->text().contains(path));

        const kv::CsvReadResult csv = readCsv(path);
        QCOMPARE(csv.skipped, std::size_t(0));
        QCOMPARE(csv.rows.size(), std::size_t(24));
        for (std::size_t i = 0; i < csv.rows.size(); ++i) {
            const auto& row = csv.rows[i];
            const int pass = int(i / 8);
            QCOMPARE(row.address, 1);
            QCOMPARE(row.channel, int(i % 8) / 4 + 1);
            QCOMPARE(row.position, int(i % 4) + 1);
            // The value column is what the box showed; the reader checked it against the raw word.
            QCOMPARE(QString::fromStdString(kv::temperatureText(kv::decodeRaw(row.raw))),
                     shown[pass][int(i % 8)]);
        }
        QCOMPARE(shown[0][2], QStringLiteral("未接线"));
        QCOMPARE(shown[0][5], QStringLiteral("未识别"));

        // The readings table: newest values, stats over the wired sensors.
        auto& rm = rec.readingsModel();
        QCOMPARE(rm.columnCount(), 2);
        QCOMPARE(rm.rowCount(), kvwin::ReadingsModel::kStatRows + 4);
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(cell(rm, kvwin::ReadingsModel::kStatRows + k, 0), shown[2][k]);
            QCOMPARE(cell(rm, kvwin::ReadingsModel::kStatRows + k, 1), shown[2][4 + k]);
        }
        QCOMPARE(cell(rm, 0, 0), QStringLiteral("-10.00")); // min of -10.00, 16.02, 16.04
        QCOMPARE(cell(rm, 1, 0), QStringLiteral("16.04"));
        QCOMPARE(cell(rm, 2, 0), QStringLiteral("7.35"));
        QVERIFY(rm.headerData(0, Qt::Horizontal).toString().startsWith(QStringLiteral("通道1\n")));

        // The chart: the recorded values, and no line at all where nothing was wired.
        auto& trend = rec.trend();
        rec.tabRecord->setCurrentWidget(&trend);
        f.c().SSTab1->setCurrentIndex(5);
        trend.setWindow(kvwin::TrendPanel::All); // readings 20 ms apart: one pixel column each
        trend.selectChannel(1, 1);
        trend.selectSensors({1, 2, 3});
        trend.redraw();
        const auto points = [&](int position) {
            QList<double> v;
            for (QLineSeries* s : trend.seriesOf(position))
                for (const QPointF& p : s->points())
                    v << p.y();
            return v;
        };
        QCOMPARE(points(2), QList<double>({16.02, 16.02, 16.02}));
        QCOMPARE(points(1), QList<double>({16.01, 16.01, -10.0}));
        QVERIFY(trend.seriesOf(3).isEmpty());

        // The same file loaded into the chart gives the same series.
        QVERIFY(trend.loadCsv(path));
        trend.selectChannel(1, 1);
        trend.selectSensors({1, 2, 3});
        trend.redraw();
        QCOMPARE(points(1), QList<double>({16.01, 16.01, -10.0}));
        QVERIFY(trend.seriesOf(3).isEmpty());
    }

    // The port closed and opened again: the rows resume in the same file, under one header.
    void recordingSurvivesThePortClosing()
    {
        WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"), .sim = kSimArgs});
        QVERIFY(f.portOpen());
        auto& rec = f.frm().record();
        const QString path = f.filePath(QStringLiteral("log.csv"));
        rec.txtRecordFile->setText(path);
        f.click(QStringLiteral("cmdStartRecord"));
        f.click(QStringLiteral("cmdOnceDo1"));
        f.click(QStringLiteral("cmdCloseComm"));
        QVERIFY(!f.portOpen());
        f.click(QStringLiteral("cmdOnceDo1")); // nothing is read
        f.click(QStringLiteral("cmdOpenComm"));
        QVERIFY(f.portOpen());
        f.click(QStringLiteral("cmdOnceDo1"));
        QVERIFY(rec.recorder().recording());
        const QByteArray text = f.readFile(QStringLiteral("log.csv"));
        QCOMPARE(text.count("time,address"), 1);
        QCOMPARE(readCsv(path).rows.size(), std::size_t(16));
        f.click(QStringLiteral("cmdStopRecord"));
        QVERIFY(!rec.recorder().recording());

        // The device vanishing is said on the page; the recording goes on waiting.
        f.click(QStringLiteral("cmdStartRecord"));
        QVERIFY(f.sim().ok(QStringLiteral("unplug")));
        QTRY_VERIFY(!f.portOpen());
        QTRY_VERIFY(rec.lblRecordStatus->text().contains(QStringLiteral("端口已断开")));
        QVERIFY(rec.recorder().recording());
    }
};

QTEST_MAIN(MonitorSimTest)
#include "test_monitor_sim.moc"
