// The page "报警" against the simulator, whose value is driven up and down:
// an alarm raised from the readings is listed with its place, name, group,
// value and rule, the tab counts it, it stays after clearing until it is
// acknowledged (with who and a note), every step is a whole line of the log,
// and a page started again from the log shows what stood. A bad rules file
// is named with its line and nothing else changes.
#include "WindowFixture.h"
#include "acquisition/ReadingCsv.h"
#include "alarmpage/AlarmModels.h"
#include "alarmpage/AlarmPage.h"
#include "heatmap/HeatMapPage.h"
#include "record/ReadingsModel.h"
#include "record/RecordPage.h"
#include "ui/DisplayGrid.h"
#include "ui/GridMembers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kvtest;

namespace
{

const QStringList kSimArgs{QStringLiteral("--static"), QStringLiteral("--channels"), QStringLiteral("2"),
                           QStringLiteral("--sensors"), QStringLiteral("4")};

const QByteArray kRules = "id,scope,target,kind,level,threshold,hysteresis,hold,window,name\n"
                          "hot,sensor,1-2,above,报警,20,1,,,粮温过高\n"
                          "open,all,,not_wired,预警,,,,,\n";

QString cell(kvwin::AlarmPage& page, int row, int column)
{
    return page.tblAlarms->model()->index(row, column).data().toString();
}

// Channel 1 of address 1 now: position 2 above the rules' 20 °C, position 4 not wired.
kv::ChannelReading hotReading()
{
    kv::ChannelReading r;
    r.time = std::chrono::system_clock::now();
    r.address = 1;
    r.channel = 1;
    r.start = 1;
    r.raw = {1601, 3000, 1603, 0xBAD2};
    return r;
}

QStringList logEvents(const QByteArray& log)
{
    QStringList out;
    for (const QByteArray& l : log.split('\n').mid(1))
        if (!l.isEmpty())
            out << QString::fromUtf8(l.split(',').value(1) + ' ' + l.split(',').value(5) + ' ' +
                                     l.split(',').value(7));
    return out;
}

} // namespace

class AlarmPageTest : public QObject
{
    Q_OBJECT
  private slots:
    void raisedListedAcknowledgedAndKept()
    {
        WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"), .sim = kSimArgs});
        QVERIFY(f.portOpen());
        f.writeFile(QStringLiteral("alarms-1.csv"), kRules);
        f.writeFile(QStringLiteral("names-1.csv"), "channel,position,name,group\r\n1,2,北侧 2米,上层\r\n");
        kvwin::AlarmPage& page = f.frm().alarms();
        const int tab = f.c().SSTab1->indexOf(page.parentWidget());
        QVERIFY(tab > 0);
        QCOMPARE(f.c().SSTab1->tabText(tab), QStringLiteral("报警"));

        // 16.02 °C: nothing.
        f.click(QStringLiteral("cmdOnceDo1"));
        QTRY_VERIFY(page.lblAlarmRules->text().contains(QStringLiteral("地址1：2条报警规则")));
        page.evaluate();
        QCOMPARE(page.tblAlarms->model()->rowCount(), 0);

        // 30.00 °C: raised, listed, counted on the tab, said.
        QVERIFY(f.sim().ok(QStringLiteral("raw 1:2=0BB8")));
        f.click(QStringLiteral("cmdOnceDo1"));
        QTRY_COMPARE(page.tblAlarms->model()->rowCount(), 1);
        using C = kvwin::AlarmListModel;
        QCOMPARE(cell(page, 0, C::Place), QStringLiteral("地址1 通道1 位置2"));
        QCOMPARE(cell(page, 0, C::Name), QStringLiteral("北侧 2米"));
        QCOMPARE(cell(page, 0, C::Group), QStringLiteral("上层"));
        QCOMPARE(cell(page, 0, C::Value), QStringLiteral("30.00"));
        QCOMPARE(cell(page, 0, C::Rule), QStringLiteral("hot 粮温过高：高于 20.00 °C"));
        QCOMPARE(cell(page, 0, C::Level), QStringLiteral("报警"));
        QCOMPARE(cell(page, 0, C::State), QStringLiteral("报警中"));
        QCOMPARE(cell(page, 0, C::AckBy), QStringLiteral("未确认"));
        QVERIFY(cell(page, 0, C::RaisedAt).startsWith(QDate::currentDate().toString(Qt::ISODate)));
        QCOMPARE(f.c().SSTab1->tabText(tab), QStringLiteral("报警 (1)"));
        QVERIFY2(
            page.lblAlarmNews->text().startsWith(QStringLiteral("新报警：地址1 通道1 位置2 北侧 2米 30.00")),
            qPrintable(page.lblAlarmNews->text()));
        QVERIFY(page.standsAt(1, 1, 2));

        // Marked elsewhere by more than colour: "最新读数" and "温度分布" (name and hover), and the
        // group's figures in the hover and the group view.
        QVERIFY(f.value(1, 1)->alarmMark());
        QVERIFY(!f.value(1, 0)->alarmMark() && !f.value(1, 2)->alarmMark() && !f.value(2, 1)->alarmMark());
        {
            // Drawn: red over the box, none over its neighbour.
            f.frm().show();
            QVERIFY(QTest::qWaitForWindowExposed(&f.frm()));
            f.c().SSTab1->setCurrentIndex(0);
            const auto reds = [&](kvwin::ValueBox* box) {
                QWidget* frame = f.c().grid->frame(0);
                const QImage img = frame->grab().toImage();
                int n = 0;
                const QRect r = box->geometry();
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x) {
                        const QColor c = img.pixelColor(x, y);
                        n += c.red() > 180 && c.green() < 40 && c.blue() < 40;
                    }
                return n;
            };
            QVERIFY(reds(f.value(1, 1)) > 10);
            const QRect box = f.value(1, 1)->geometry();
            const QColor corner =
                f.c().grid->frame(0)->grab().toImage().pixelColor(box.right() - 3, box.top() + 3);
            QVERIFY2(corner.red() > 180 && corner.green() < 40, qPrintable(corner.name()));
            QCOMPARE(reds(f.value(1, 2)), 0);
        }
        const kvwin::ReadingsModel& readings = f.frm().record().readingsModel();
        QCOMPARE(readings.index(kvwin::ReadingsModel::kStatRows + 1, 0).data().toString(),
                 QStringLiteral("▲ 30.00"));
        QCOMPARE(readings.index(kvwin::ReadingsModel::kStatRows + 2, 0).data().toString(),
                 QStringLiteral("16.03"));
        kvwin::HeatMapView& view = f.frm().heatMap().view();
        QCOMPARE(view.cellName(0, 2), QStringLiteral("通道1 位置2 报警 30.00 °C"));
        QCOMPARE(view.cellName(0, 3), QStringLiteral("通道1 位置3 16.03 °C"));
        const QString tip = view.toolTipText(0, 2);
        QVERIFY2(
            tip.contains(QStringLiteral("分组 上层：1个正常，最低 30.00 °C，最高 30.00 °C，平均 30.00 °C")),
            qPrintable(tip));
        QVERIFY(tip.contains(QStringLiteral("报警：hot 粮温过高：高于 20.00 °C（报警中，未确认）")));
        QVERIFY(!view.toolTipText(0, 3).contains(QStringLiteral("报警")));
        const QTableView* groups =
            f.frm().record().tabRecord->findChild<QTableView*>(QStringLiteral("tblGroups"));
        QVERIFY(groups);
        QCOMPARE(groups->model()->rowCount(), 1);
        QCOMPARE(groups->model()->index(0, 1).data().toString(), QStringLiteral("上层"));
        QCOMPARE(groups->model()->index(0, 6).data().toString(), QStringLiteral("30.00"));

        // 19.50 is within the hysteresis; 18.00 clears it, but it stays listed until acknowledged.
        QVERIFY(f.sim().ok(QStringLiteral("raw 1:2=079E")));
        f.click(QStringLiteral("cmdOnceDo1"));
        QTest::qWait(300);
        page.evaluate();
        QCOMPARE(cell(page, 0, C::State), QStringLiteral("报警中"));
        QVERIFY(f.sim().ok(QStringLiteral("raw 1:2=0708")));
        f.click(QStringLiteral("cmdOnceDo1"));
        QTRY_VERIFY(cell(page, 0, C::State).startsWith(QStringLiteral("已恢复")));
        QCOMPARE(cell(page, 0, C::Value), QStringLiteral("18.00"));
        QVERIFY(!page.standsAt(1, 1, 2));
        QVERIFY(!f.value(1, 1)->alarmMark());
        QCOMPARE(f.c().SSTab1->tabText(tab), QStringLiteral("报警 (1)"));

        // The log so far: whole lines; a page started from it shows what stood.
        QCOMPARE(logEvents(f.readFile(QStringLiteral("alarm-log.csv"))),
                 (QStringList{"raised hot 30.00", "cleared hot 18.00"}));
        {
            kvwin::AlarmPage again(f.dir(), f.dialogs());
            QCOMPARE(again.tblAlarms->model()->rowCount(), 1);
            QVERIFY(cell(again, 0, C::State).startsWith(QStringLiteral("已恢复")));
            QCOMPARE(again.tabText(), QStringLiteral("报警 (1)"));
            QCOMPARE(again.tblAlarmHistory->model()->rowCount(), 2);
        }

        // "确认" without a choice says so; with one, the alarm goes, with who and the note in the log.
        page.cmdAlarmAck->click();
        QCOMPARE(f.dialogs().shown().size(), 1);
        QCOMPARE(page.tblAlarms->model()->rowCount(), 1);
        page.tblAlarms->selectRow(0);
        page.txtAlarmUser->setText(QStringLiteral("张工"));
        page.txtAlarmNote->setText(QStringLiteral("通风, 已复查"));
        page.cmdAlarmAck->click();
        QCOMPARE(page.tblAlarms->model()->rowCount(), 0);
        QCOMPARE(f.c().SSTab1->tabText(tab), QStringLiteral("报警"));
        const QByteArray log = f.readFile(QStringLiteral("alarm-log.csv"));
        QCOMPARE(logEvents(log).size(), 3);
        QVERIFY2(log.split('\n')[3].contains(
                     ",acknowledged,1,1,2,hot,报警,18.00,北侧 2米,上层,粮温过高：高于 20.00 °C,张工,"
                     "\"通风, 已复查\"") ||
                     log.split('\n')[3].contains(
                         "acknowledged,1,1,2,hot,报警,18.00,北侧 2米,上层,粮温过高：高于 20.00 °C,"
                         "张工,\"通风, 已复查\""),
                 log.constData());
        QCOMPARE(page.tblAlarmHistory->model()->index(0, kvwin::AlarmHistoryModel::Event).data().toString(),
                 QStringLiteral("确认"));
        kvwin::AlarmPage third(f.dir(), f.dialogs());
        QCOMPARE(third.tblAlarms->model()->rowCount(), 0);
        QCOMPARE(third.tabText(), QStringLiteral("报警"));
    }

    // After a restart what stood stands on without being raised again, and clears as it would have.
    void standingAlarmsGoOnAfterARestart()
    {
        QTemporaryDir dir;
        QFile rules(QDir(dir.path()).filePath(QStringLiteral("alarms-1.csv")));
        QVERIFY(rules.open(QIODevice::WriteOnly));
        rules.write(kRules);
        rules.close();
        const QByteArray before =
            QByteArray(kv::kAlarmLogHeader) +
            "2027-01-04T09:10:00.000+08:00,raised,1,1,2,hot,报警,30.00,,,粮温过高：高于 20.00 °C,,\n"
            "2027-01-04T09:20:00.000+08:00,raised,1,1,4,open,预警,未接线,,,未接线,,\n"
            "2027-01-04T09:25:00.000+08:00,acknowledged,1,1,4,open,预警,未接线,,,未接线,张工,\n";
        QFile log(QDir(dir.path()).filePath(QStringLiteral("alarm-log.csv")));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write(before);
        log.close();
        RecordingDialogs dialogs;
        kvwin::AlarmPage page(dir.path(), dialogs);
        QCOMPARE(page.tblAlarms->model()->rowCount(), 2);
        QCOMPARE(page.tabText(), QStringLiteral("报警 (1)"));

        kv::ChannelReading r = hotReading();
        page.addReading(r);
        page.evaluate();
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), before);
        log.close();
        QVERIFY(page.lblAlarmNews->text().isEmpty());

        r.raw = {1601, 1800, 1603, 1604};
        page.addReading(r);
        page.evaluate();
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(logEvents(log.readAll()),
                 (QStringList{"raised hot 30.00", "raised open 未接线", "acknowledged open 未接线",
                              "cleared hot 18.00", "cleared open 16.04"}));
        QCOMPARE(page.tblAlarms->model()->rowCount(), 1);
        QCOMPARE(page.tabText(), QStringLiteral("报警 (1)"));
    }

    // "生成日报...": a recording's daily summary as HTML and CSV, by the groups and rules of the settings.
    void dailyReportOfARecording()
    {
        QTemporaryDir dir;
        const auto write = [&](const QString& name, const QByteArray& text) {
            QFile f(QDir(dir.path()).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        write(QStringLiteral("alarms-1.csv"), kRules);
        write(QStringLiteral("names-1.csv"), "channel,position,name,group\n1,1,a,上层\n1,2,b,上层\n");
        const std::string rec =
            std::string(kv::kReadingCsvHeader) +
            kv::readingCsvRows("2027-01-04T10:00:00.000+08:00", 1, 1, 1, {2000, 2500, 0xBAD2}) +
            kv::readingCsvRows("2027-01-05T10:00:00.000+08:00", 1, 1, 1, {2100, 1900, 1800});
        write(QStringLiteral("rec.csv"), QByteArray::fromStdString(rec));
        RecordingDialogs dialogs;
        kv::SensorNames names =
            kv::readSensorNames("channel,position,name,group\n1,1,a,上层\n1,2,b,上层\n").names;
        kvwin::AlarmPage page(dir.path(), dialogs);
        page.setNamesLookup([&](int) { return names; });
        dialogs.answerFile(QDir(dir.path()).filePath("rec.csv"));
        dialogs.answerFile(QDir(dir.path()).filePath("日报"));
        page.cmdDailyReport->click();
        QCOMPARE(dialogs.prompts(),
                 (QStringList{QStringLiteral("日报已保存：%1（2天）")
                                  .arg(QDir::toNativeSeparators(QDir(dir.path()).filePath("日报.html")))}));
        QFile csv(QDir(dir.path()).filePath("日报.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[1],
                 QStringLiteral(
                     "2027-01-04,1,,2,20.00,25.00,22.50,1-2 25.00; 1-1 20.00,0.00,,2,hot 1-2; open 1-3"));
        QCOMPARE(lines[2], QStringLiteral(
                               "2027-01-04,1,上层,2,20.00,25.00,22.50,1-2 25.00; 1-1 20.00,0.00,,1,hot 1-2"));
        QCOMPARE(lines[3], QStringLiteral(
                               "2027-01-05,1,,3,18.00,21.00,19.33,1-1 21.00; 1-2 19.00; 1-3 18.00,0.00,,0,"));
        QFile html(QDir(dir.path()).filePath("日报.html"));
        QVERIFY(html.open(QIODevice::ReadOnly));
        QVERIFY(html.readAll().contains("<h1>温度日报 rec.csv</h1>"));

        // Cancelled: nothing written, nothing said.
        dialogs.clear();
        page.cmdDailyReport->click();
        QVERIFY(dialogs.prompts().isEmpty());
    }

    // "生成日报..." over a folder of day files, or several files chosen together: one summary of them
    // all, the same as of one file holding them, by the same groups and rules.
    void dailyReportOfAFolderOrSeveralFiles()
    {
        QTemporaryDir dir;
        const auto write = [&](const QString& name, const std::string& text) {
            QFile f(QDir(dir.path()).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString(text));
        };
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("rec")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("empty")));
        write(QStringLiteral("alarms-1.csv"), kRules.toStdString());
        const std::string day1 = std::string(kv::kReadingCsvHeader) +
                                 kv::readingCsvRows("2027-01-04T10:00:00.000+08:00", 1, 1, 1, {2000, 2500}) +
                                 kv::readingCsvRows("2027-01-04T23:00:00.000+08:00", 1, 1, 1, {2100, 2600});
        const std::string day2 = std::string(kv::kReadingCsvHeader) +
                                 kv::readingCsvRows("2027-01-05T09:00:00.000+08:00", 1, 1, 1, {3500, 1900});
        // Out of name order on disk; a file that is no recording is left out.
        write(QStringLiteral("rec/2027-01-05.csv"), day2);
        write(QStringLiteral("rec/2027-01-04.csv"), day1);
        write(QStringLiteral("rec/notes.txt"), "not a recording");
        write(QStringLiteral("all.csv"), day1 + day2.substr(std::string(kv::kReadingCsvHeader).size()));

        RecordingDialogs dialogs;
        kvwin::AlarmPage page(dir.path(), dialogs);
        const auto reportOf = [&](const QStringList& chosen, const QString& name) {
            dialogs.clear();
            dialogs.answerFiles(chosen);
            dialogs.answerFile(QDir(dir.path()).filePath(name));
            page.cmdDailyReport->click();
            QFile csv(QDir(dir.path()).filePath(name + ".csv"));
            return csv.open(QIODevice::ReadOnly) ? QString::fromUtf8(csv.readAll()) : QString();
        };
        const QString whole = reportOf({QDir(dir.path()).filePath("all.csv")}, QStringLiteral("whole"));
        QCOMPARE(whole.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).size(), 3);
        QVERIFY(whole.contains(QStringLiteral("2027-01-05,1,,2,19.00,35.00,27.00,")));

        const QString folder = reportOf({QDir(dir.path()).filePath("rec")}, QStringLiteral("folder"));
        QCOMPARE(folder, whole);
        QCOMPARE(dialogs.prompts(),
                 (QStringList{QStringLiteral("日报已保存：%1（2天）")
                                  .arg(QDir::toNativeSeparators(QDir(dir.path()).filePath("folder.html")))}));
        QFile html(QDir(dir.path()).filePath("folder.html"));
        QVERIFY(html.open(QIODevice::ReadOnly));
        QVERIFY(html.readAll().contains("<h1>温度日报 rec</h1>"));

        const QString several = reportOf({QDir(dir.path()).filePath("rec/2027-01-04.csv"),
                                          QDir(dir.path()).filePath("rec/2027-01-05.csv")},
                                         QStringLiteral("several"));
        QCOMPARE(several, whole);

        // Saved as PDF (a name ending in .pdf), the CSV beside it; read back.
        const QString pdfCsv = reportOf({QDir(dir.path()).filePath("rec")}, QStringLiteral("month.pdf"));
        QVERIFY(pdfCsv.isEmpty()); // not month.pdf.csv
        QCOMPARE(dialogs.prompts(),
                 (QStringList{QStringLiteral("日报已保存：%1（2天）")
                                  .arg(QDir::toNativeSeparators(QDir(dir.path()).filePath("month.pdf")))}));
        QFile monthCsv(QDir(dir.path()).filePath("month.csv"));
        QVERIFY(monthCsv.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(monthCsv.readAll()), whole);
        QProcess text;
        text.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), QDir(dir.path()).filePath("month.pdf"), QStringLiteral("-")});
        QVERIFY(text.waitForFinished(10000));
        const QString words = QString::fromUtf8(text.readAllStandardOutput()).simplified();
        for (const QString& expected :
             {QStringLiteral("温度日报 rec"), QStringLiteral("2027-01-04 至 2027-01-05（2天）"),
              QStringLiteral("2027-01-05 1 全部 2 19.00 35.00 27.00"), QStringLiteral("第 1 页，共 1 页")})
            QVERIFY2(words.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + words));

        // A folder without recordings: said, and nothing asked or written.
        QVERIFY(reportOf({QDir(dir.path()).filePath("empty")}, QStringLiteral("none")).isEmpty());
        QCOMPARE(dialogs.prompts(),
                 (QStringList{QStringLiteral("%1中没有温度记录（*.csv）")
                                  .arg(QDir::toNativeSeparators(QDir(dir.path()).filePath("empty")))}));
        QCOMPARE(dialogs.fileDialogs().size(), 1);
    }

    // An edited rules file takes effect with the next readings: a changed threshold judges what
    // stands, a rule taken out clears its alarms.
    void editedRulesTakeEffect()
    {
        QTemporaryDir dir;
        const auto writeRules = [&](const QByteArray& text) {
            QFile f(QDir(dir.path()).filePath(QStringLiteral("alarms-1.csv")));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        };
        writeRules(kRules);
        RecordingDialogs dialogs;
        kvwin::AlarmPage page(dir.path(), dialogs);
        kv::ChannelReading r = hotReading();
        page.addReading(r);
        page.evaluate();
        QCOMPARE(page.tblAlarms->model()->rowCount(), 2);

        writeRules("id,scope,target,kind,level,threshold,hysteresis\nhot,sensor,1-2,above,报警,40,1\n");
        QTest::qWait(1100); // the files are looked at once a second
        page.addReading(r);
        page.evaluate();
        QCOMPARE(page.lblAlarmRules->text(),
                 QStringLiteral("地址1：1条报警规则（%1）")
                     .arg(QDir::toNativeSeparators(QDir(dir.path()).filePath("alarms-1.csv"))));
        QFile log(QDir(dir.path()).filePath(QStringLiteral("alarm-log.csv")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(logEvents(log.readAll()), (QStringList{"raised hot 30.00", "raised open 未接线",
                                                        "cleared open 规则已停用", "cleared hot 30.00"}));
    }

    // Acknowledged while it stands: it stays listed until it clears.
    void acknowledgedWhileStandingStaysUntilCleared()
    {
        WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"), .sim = kSimArgs});
        QVERIFY(f.portOpen());
        f.writeFile(QStringLiteral("alarms-1.csv"), kRules);
        kvwin::AlarmPage& page = f.frm().alarms();
        QVERIFY(f.sim().ok(QStringLiteral("not-wired 1:4")));
        f.click(QStringLiteral("cmdOnceDo1"));
        QTRY_COMPARE(page.tblAlarms->model()->rowCount(), 1);
        QVERIFY(page.lblAlarmNews->text().startsWith(QStringLiteral("新预警：地址1 通道1 位置4 未接线")));
        page.tblAlarms->selectRow(0);
        // Nobody named: refused, nothing acknowledged.
        page.txtAlarmUser->clear();
        page.cmdAlarmAck->click();
        QCOMPARE(f.dialogs().shown().size(), 1);
        QCOMPARE(page.tabText(), QStringLiteral("报警 (1)"));
        page.txtAlarmUser->setText(QStringLiteral("李工"));
        page.cmdAlarmAck->click();
        QCOMPARE(page.tblAlarms->model()->rowCount(), 1);
        QCOMPARE(page.tabText(), QStringLiteral("报警"));
        QCOMPARE(cell(page, 0, kvwin::AlarmListModel::AckBy), QStringLiteral("李工"));
        QVERIFY(f.sim().ok(QStringLiteral("not-wired 1:4 off")));
        f.click(QStringLiteral("cmdOnceDo1"));
        QTRY_COMPARE(page.tblAlarms->model()->rowCount(), 0);
    }

    void badRulesFileIsNamedAndChangesNothingElse()
    {
        WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"), .sim = kSimArgs});
        QVERIFY(f.portOpen());
        f.writeFile(QStringLiteral("alarms-1.csv"),
                    "id,scope,kind,level,threshold\nhot,all,above,报警,20\nx,all,above,严重,3\n");
        kvwin::AlarmPage& page = f.frm().alarms();
        f.click(QStringLiteral("cmdOnceDo1"));
        QTRY_VERIFY(
            page.lblAlarmRules->text().contains(QStringLiteral("未启用：第3行：级别“严重”应为预警或报警")));
        page.evaluate();
        QCOMPARE(page.tblAlarms->model()->rowCount(), 0);
        QVERIFY(f.dialogs().shown().isEmpty());
        QTRY_COMPARE(f.value(1, 0)->text(), QStringLiteral("16.01"));
    }
};

QTEST_MAIN(AlarmPageTest)
#include "test_alarm_page.moc"
