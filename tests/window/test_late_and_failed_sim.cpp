// The window against the simulator when replies come late, broken or not at
// all, and when the port goes away: no value is ever shown, recorded or
// tabled under another channel, failures leave rows in the recording, and
// values that are no longer live look stale.
#include "test_acq_support.h"

#include "acquisition/ReadingCsv.h"
#include "monitor/MonitorPage.h"
#include "record/RecordPage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <set>

using namespace kvtest;
using namespace acqtest;

namespace
{

QByteArray fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void startRecording(WindowFixture& f, const QString& path)
{
    auto& rec = f.frm().record();
    rec.txtRecordFile->setText(path);
    f.click(QStringLiteral("cmdStartRecord"));
    QVERIFY(rec.recorder().recording());
}

// The first box of each group showing a value that is not its own channel's.
QString misfiled(WindowFixture& f, int groups, int n)
{
    for (int g = 1; g <= groups; ++g)
        for (int k = 0; k < n; ++k) {
            const QString t = f.value(g, k)->text();
            // Empty (stale) or the box's text before any reading, or its own value.
            if (!t.isEmpty() && t != QStringLiteral("0") && t != staticText(g, k + 1))
                return QStringLiteral("group %1 box %2: %3").arg(g).arg(k + 1).arg(t);
        }
    return {};
}

// Looks at the grid every 10 ms and keeps the first box that showed another channel's value.
struct MisfileWatch {
    explicit MisfileWatch(WindowFixture& f)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, &f] {
            if (wrong.isEmpty())
                wrong = misfiled(f, 4, 4);
        });
        timer.start(10);
    }
    void stop() { timer.stop(); }
    QString wrong;
    QTimer timer;
};

struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// kv7200 on the simulator's line, with a settings directory of its own.
CliRun runCli(const QString& device, const QStringList& args)
{
    QTemporaryDir cfg;
    QProcess p;
    p.start(QStringLiteral(KV_CLI_PATH),
            args + QStringList{QStringLiteral("-p"), device, QStringLiteral("--config-dir"), cfg.path()});
    CliRun r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(3000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

class LateAndFailedTest : public QObject
{
    Q_OBJECT
  private slots:
    // Cyclic passes over 4 channels while the module's delay jumps between in
    // time and late (0..900 ms against the pass's 300 ms), on a line with wire
    // time: the grid, the recording and the readings table hold only each
    // channel's own values, and the late replies are named late in the monitor.
    void passesAcrossAChangingDelay()
    {
        WindowFixture f({.modset = QByteArray("1,4,4,1\r\n"),
                         .sim = QStringList{QStringLiteral("--static"), QStringLiteral("--wire-time")}});
        QVERIFY(f.portOpen());
        f.frm().MSComm1().setWireOverride(true);
        const QString path = f.filePath(QStringLiteral("log.csv"));
        startRecording(f, path);
        // The delay moves on every 350 ms, also while a pass waits.
        const int delays[] = {0, 400, 0, 900, 350, 0, 650, 450, 0, 880, 300, 0, 700, 0};
        std::size_t step = 0;
        MisfileWatch watch(f);
        QTimer switcher;
        bool switched = true;
        QObject::connect(&switcher, &QTimer::timeout, [&] {
            switched =
                f.sim().ok(QStringLiteral("delay %1").arg(delays[step++ % std::size(delays)])) && switched;
        });
        switcher.start(350);
        f.c().txtTimerSet[1]->setText(QStringLiteral("100"));
        f.click(QStringLiteral("CmdReadDataCircle"));
        QTest::qWait(7000);
        f.click(QStringLiteral("cmdStopCircle"));
        switcher.stop();
        QVERIFY(f.sim().ok(QStringLiteral("delay 0")));
        QTest::qWait(1500);
        watch.stop();
        QCOMPARE(watch.wrong, QString());
        QVERIFY(switched);
        QVERIFY2(step >= 10, "the delay changed while the passes ran");

        const kv::CsvReadResult csv = readCsv(path);
        QVERIFY(!csv.rows.empty());
        for (const kv::CsvReadingRow& r : csv.rows)
            QCOMPARE(r.raw, staticRegister(r.channel, r.position));
        QVERIFY2(csv.failed > 0, "the late channels left rows saying so");

        // A column per channel that has had a sound reading, named "通道N" in its header.
        auto& rm = f.frm().record().readingsModel();
        for (int c = 0; c < rm.columnCount(); ++c) {
            const QString header = rm.headerData(c, Qt::Horizontal).toString();
            QVERIFY2(header.startsWith(QStringLiteral("通道")), qPrintable(header));
            const int channel = header.mid(2, header.indexOf(QLatin1Char('\n')) - 2).toInt();
            for (int row = kvwin::ReadingsModel::kStatRows; row < rm.rowCount(); ++row) {
                const QString t = rm.index(row, c).data().toString();
                QVERIFY2(t.isEmpty() || t == staticText(channel, row - kvwin::ReadingsModel::kStatRows + 1),
                         qPrintable(header + QLatin1Char(' ') + t));
            }
        }
        QVERIFY(f.frm().monitor().log().text().find("迟到的应答") != std::string::npos);
    }

    // A module later than the lateness assumed of it (1.3 s against 1 s): no
    // wait after channel 1's failure can know it, yet its late reply must not
    // be shown as channel 2's.
    void laterThanAssumedIsNeverShownUnderTheNextChannel()
    {
        WindowFixture f({.modset = QByteArray("1,4,4,1\r\n"),
                         .sim = QStringList{QStringLiteral("--static"), QStringLiteral("--wire-time"),
                                            QStringLiteral("--delay"), QStringLiteral("1300")}});
        QVERIFY(f.portOpen());
        f.frm().MSComm1().setWireOverride(true);
        const QString path = f.filePath(QStringLiteral("log.csv"));
        startRecording(f, path);
        MisfileWatch watch(f);
        f.click(QStringLiteral("cmdOnceDo1"));
        f.click(QStringLiteral("cmdOnceDo1"));
        QTest::qWait(1500);
        watch.stop();
        QCOMPARE(watch.wrong, QString());
        const kv::CsvReadResult csv = readCsv(path);
        for (const kv::CsvReadingRow& r : csv.rows)
            QCOMPARE(r.raw, staticRegister(r.channel, r.position));
        QVERIFY(csv.failed > 0);
    }

    // Two modules on one line whose values name their place, module 2's delay
    // jumping among 0 to 1500 ms: cyclic passes, then the single-channel
    // cycle, with the address switched between them all the while and the
    // channel too. Not one value recorded or shown is another place's.
    void twoModulesOneLateAddressSwitched()
    {
        WindowFixture f({.modset = QByteArray("1,4,4,1\r\n"),
                         .sim = QStringList{QStringLiteral("--encoded"), QStringLiteral("--wire-time"),
                                            QStringLiteral("--address"), QStringLiteral("1"),
                                            QStringLiteral("--address"), QStringLiteral("2")}});
        QVERIFY(f.portOpen());
        f.frm().MSComm1().setWireOverride(true);
        const QString path = f.filePath(QStringLiteral("log.csv"));
        startRecording(f, path);
        const int delays[] = {1400, 0, 300, 1500, 0, 1100, 700, 1300, 0, 900, 1250, 200};
        std::size_t step = 0, flips = 0;
        bool switched = true;
        QTimer delay, address;
        QObject::connect(&delay, &QTimer::timeout, [&] {
            switched =
                f.sim().ok(QStringLiteral("delay %1 2").arg(delays[step++ % std::size(delays)])) && switched;
        });
        // The address (and in the cycle the channel) as an operator switches them.
        QObject::connect(&address, &QTimer::timeout, [&] {
            ++flips;
            f.c().txtStationID->setText(flips % 2 ? QStringLiteral("2") : QStringLiteral("1"));
            f.c().txtChannel->setText(QString::number(1 + (flips / 2) % 4));
        });
        delay.start(450);
        address.start(1300);
        f.c().txtTimerSet[1]->setText(QStringLiteral("100"));
        f.click(QStringLiteral("CmdReadDataCircle"));
        QTest::qWait(6000);
        f.click(QStringLiteral("cmdStopCircle"));
        QTest::qWait(1500);
        f.c().txtTimerSet[0]->setText(QStringLiteral("100"));
        f.click(QStringLiteral("cmdOneM"));
        QTest::qWait(5000);
        f.click(QStringLiteral("cmdStopOnce"));
        delay.stop();
        address.stop();
        QVERIFY(f.sim().ok(QStringLiteral("delay 0 2")));
        QTest::qWait(1600);
        QVERIFY(switched);

        const kv::CsvReadResult csv = readCsv(path);
        QVERIFY(!csv.rows.empty());
        std::set<int> addresses;
        for (const kv::CsvReadingRow& r : csv.rows) {
            QCOMPARE(int(r.raw), 1000 * r.address + 100 * r.channel + r.position);
            addresses.insert(r.address);
        }
        QCOMPARE(addresses, (std::set<int>{1, 2}));
        QVERIFY2(csv.failed > 0, "module 2 was late at times");
    }

    // kv7200 gives up on channel 4 before the module answers (1.3 s late) and
    // the window opens the port right after and reads channel 1 at once: the reply still owed is known to
    // it from kv7200's line state, so it never shows as channel 1's. Once the
    // module answers in time again, channel 1 reads soundly.
    void lateReplyLeftByKv7200IsNeverShown()
    {
        WindowFixture f({.modset = QByteArray("1,1,4,1\r\n"),
                         .sim = QStringList{QStringLiteral("--static"), QStringLiteral("--wire-time"),
                                            QStringLiteral("--delay"), QStringLiteral("1300")}});
        QVERIFY(f.portOpen());
        f.frm().MSComm1().setWireOverride(true);
        f.click(QStringLiteral("cmdCloseComm"));
        QVERIFY(!f.portOpen());
        const CliRun first = runCli(
            f.sim().device(), {QStringLiteral("read"), QStringLiteral("-b"), QStringLiteral("9600"),
                               QStringLiteral("-c"), QStringLiteral("4"), QStringLiteral("-n"),
                               QStringLiteral("4"), QStringLiteral("--timeout"), QStringLiteral("1050")});
        QCOMPARE(first.exitCode, 1);
        QVERIFY2(first.err.contains("no reply within"), first.err.constData());
        f.click(QStringLiteral("cmdOpenComm"));
        QVERIFY(f.portOpen());
        const QString path = f.filePath(QStringLiteral("log.csv"));
        startRecording(f, path);
        MisfileWatch watch(f);
        f.click(QStringLiteral("cmdOnceDo1"));
        QTest::qWait(800); // the late reply has come by now
        QCOMPARE(watch.wrong, QString());
        QVERIFY(f.sim().ok(QStringLiteral("delay 0")));
        QTest::qWait(1500); // what the module still owes has come
        QElapsedTimer t;
        t.start();
        while (groupTexts(f, 1, 4) != staticTexts(1, 4) && t.elapsed() < 10000)
            f.click(QStringLiteral("cmdOnceDo1"));
        watch.stop();
        QCOMPARE(watch.wrong, QString());
        QCOMPARE(groupTexts(f, 1, 4), staticTexts(1, 4));
        const kv::CsvReadResult csv = readCsv(path);
        for (const kv::CsvReadingRow& r : csv.rows)
            QCOMPARE(r.raw, staticRegister(r.channel, r.position));
        QVERIFY(!csv.rows.empty());
    }

    // The reverse: the window gives up on channel 4 and closes the port, and
    // kv7200, started at once, reads channel 1 with a wait long enough for
    // the late reply: it prints channel 1's own values.
    void lateReplyLeftByTheWindowIsNeverTakenByKv7200()
    {
        WindowFixture f({.modset = QByteArray("1,4,4,1\r\n"),
                         .sim = QStringList{QStringLiteral("--static"), QStringLiteral("--wire-time"),
                                            QStringLiteral("--delay"), QStringLiteral("1300")}});
        QVERIFY(f.portOpen());
        f.frm().MSComm1().setWireOverride(true);
        f.c().txtChannel->setText(QStringLiteral("4"));
        f.c().txtDataLength->setText(QStringLiteral("4"));
        f.click(QStringLiteral("comDoOnce"));
        QCOMPARE(groupTexts(f, 4, 4), QStringList(4, QString()));
        f.click(QStringLiteral("cmdCloseComm"));
        QVERIFY(!f.portOpen());
        const CliRun next =
            runCli(f.sim().device(), {QStringLiteral("read"), QStringLiteral("-b"), QStringLiteral("9600"),
                                      QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-n"),
                                      QStringLiteral("4"), QStringLiteral("--timeout"),
                                      QStringLiteral("2000"), QStringLiteral("-f"), QStringLiteral("csv")});
        QVERIFY2(next.exitCode == 0, next.err.constData());
        int rows = 0;
        for (const QByteArray& l : next.out.split('\n')) {
            const QList<QByteArray> fields = l.split(',');
            if (fields.size() != 6 || fields[0] == "time")
                continue;
            ++rows;
            QCOMPARE(QString::fromLatin1(fields[2] + ',' + fields[4]),
                     QStringLiteral("1,") + staticText(1, fields[3].toInt()));
        }
        QCOMPARE(rows, 4);
    }

    // Failed readings are recorded as `kv7200 read -f csv` writes them: one
    // row per position with the reason and no raw word.
    void failedReadingsAreRecorded_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("word");
        QTest::newRow("bad CRC") << QStringLiteral("bad-crc on") << QStringLiteral("CRC错误");
        QTest::newRow("no reply") << QStringLiteral("no-reply on") << QStringLiteral("无应答");
        QTest::newRow("another module") << QStringLiteral("wrong-address on") << QStringLiteral("地址不符");
        QTest::newRow("exception") << QStringLiteral("exception 2") << QStringLiteral("异常");
    }

    void failedReadingsAreRecorded()
    {
        QFETCH(QString, fault);
        QFETCH(QString, word);
        WindowFixture f(
            {.modset = QByteArray("1,2,3,1\r\n"), .sim = QStringList{QStringLiteral("--static")}});
        QVERIFY(f.portOpen());
        const QString path = f.filePath(QStringLiteral("log.csv"));
        startRecording(f, path);
        f.click(QStringLiteral("cmdOnceDo1"));
        QVERIFY(f.sim().ok(fault));
        f.click(QStringLiteral("cmdOnceDo1")); // both channels fail
        f.c().txtChannel->setText(QStringLiteral("2"));
        f.click(QStringLiteral("comDoOnce")); // and the single reading

        const QStringList lines = QString::fromUtf8(fileText(path)).split('\n', Qt::SkipEmptyParts);
        // Header, 2 x 3 sound rows, then 3 x 3 rows of the failure.
        QCOMPARE(lines.size(), 1 + 6 + 9);
        for (int i = 7; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split(',');
            QCOMPARE(fields.size(), 6);
            QCOMPARE(fields[4], word);
            QCOMPARE(fields[5], QString());
        }
        QCOMPARE(lines[15].section(',', 2, 3), QStringLiteral("2,3"));
        const kv::CsvReadResult csv = readCsv(path);
        QCOMPARE(csv.rows.size(), std::size_t(6));
        QCOMPARE(csv.failed, std::size_t(9));
        QVERIFY(f.frm().record().lblRecordStatus->text().contains(QStringLiteral("已写 15 行")));
        // The readings table shows the failed channels' last values as stale.
        auto& rm = f.frm().record().readingsModel();
        QVERIFY(rm.stale({1, 1}) && rm.stale({1, 2}));
    }

    // A failed reading of the single-channel cycle leaves its last values
    // red until a sound reading replaces them.
    void cycleFailureTurnsValuesStale()
    {
        WindowFixture f(
            {.modset = QByteArray("1,1,3,1\r\n"), .sim = QStringList{QStringLiteral("--static")}});
        QVERIFY(f.portOpen());
        f.c().txtChannel->setText(QStringLiteral("1"));
        f.c().txtDataLength->setText(QStringLiteral("3"));
        f.c().txtTimerSet[0]->setText(QStringLiteral("100"));
        f.click(QStringLiteral("cmdOneM"));
        QTRY_COMPARE(groupTexts(f, 1, 3), staticTexts(1, 3));
        QVERIFY(groupColoured(f, 1, 3, kvwin::kBlack));
        QVERIFY(f.sim().ok(QStringLiteral("no-reply on")));
        QTRY_VERIFY(groupColoured(f, 1, 3, kvwin::kRed));
        QCOMPARE(groupTexts(f, 1, 3), staticTexts(1, 3));
        QVERIFY(f.sim().ok(QStringLiteral("no-reply off")));
        QTRY_VERIFY_WITH_TIMEOUT(groupColoured(f, 1, 3, kvwin::kBlack), 5000);
        f.click(QStringLiteral("cmdStopOnce"));
    }

    // The port vanishes during a cycle: every value shown turns stale, the
    // readings table too, and the recorder says it waits for the port.
    void portLostTurnsEverythingStale()
    {
        WindowFixture f(
            {.modset = QByteArray("1,2,3,1\r\n"), .sim = QStringList{QStringLiteral("--static")}});
        QVERIFY(f.portOpen());
        startRecording(f, f.filePath(QStringLiteral("log.csv")));
        f.c().txtTimerSet[1]->setText(QStringLiteral("100"));
        f.click(QStringLiteral("CmdReadDataCircle"));
        QTRY_COMPARE(groupTexts(f, 2, 3), staticTexts(2, 3));
        QTRY_VERIFY(groupColoured(f, 1, 3, kvwin::kBlack) && groupColoured(f, 2, 3, kvwin::kBlack));
        QVERIFY(f.sim().ok(QStringLiteral("unplug")));
        QTRY_VERIFY(!f.portOpen());
        QTest::qWait(400);
        for (int g = 1; g <= 2; ++g) {
            QVERIFY(groupColoured(f, g, 3, kvwin::kRed));
            QVERIFY(f.frm().record().readingsModel().stale({1, g}));
        }
        const QString status = f.frm().record().lblRecordStatus->text();
        QVERIFY2(status.startsWith(QStringLiteral("端口已断开，等待端口重新打开后继续记录")),
                 qPrintable(status));
    }
};

QTEST_MAIN(LateAndFailedTest)
#include "test_late_and_failed_sim.moc"
