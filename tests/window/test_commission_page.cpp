// The page "现场调试" against the simulator with planted faults: "检查" lists
// exactly the planted places with their kinds, a click leads to the sensor in
// the grid and the trend, the report is written and read back, a file is
// compared with the module and written (only what differs) after a backup and
// verified, and names are edited, saved and shown where people look.
// With KV_SCREENSHOT_DIR set, the page after the check is saved as a PNG.
#include "PlantedFaults.h"
#include "WindowFixture.h"

#include "commission/CommissionPage.h"
#include "commission/FindingsModel.h"
#include "commission/NamesModel.h"
#include "commission/SnDiffModel.h"
#include "monitor/MonitorPage.h"
#include "monitor/TrafficModel.h"
#include "record/ReadingsModel.h"
#include "record/RecordPage.h"
#include "sensors/SensorNamesFile.h"
#include "sensors/SnFormat.h"
#include "trend/TrendPanel.h"
#include "ui/DisplayGrid.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTimer>
#include <QToolTip>

using namespace kvtest;

namespace
{

// "channel:position kind" of each row, as the table shows them.
QStringList rows(QAbstractItemModel& m)
{
    // Cells are read with data()'s default display role and in the model's own row order. Callers
    // pass the table view's model, so after a sort the list follows the sorted order.
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << QStringLiteral("%1:%2 %3")
                   .arg(m.index(r, kvwin::FindingsModel::Channel).data().toString(),
                        m.index(r, kvwin::FindingsModel::Position).data().toString(),
                        m.index(r, kvwin::FindingsModel::Kind).data().toString());
    return out;
}

// Frames the window sent for one command, as the traffic monitor lists them.
int sent(kvtest::WindowFixture& f, const QString& command)
{
    kvwin::TrafficModel& m = f.frm().monitor().trafficModel();
    // The count below is taken from the model's rows, so flush() has to come before the loop.
    m.flush();
    int n = 0;
    // A comparison adds 1 or 0, so a row counts when its direction is "发送" and its command text
    // matches; replies are left out. Rows of earlier commands count too, so a test of a single
    // step takes the difference of two counts.
    for (int r = 0; r < m.rowCount(); ++r)
        n += m.index(r, kvwin::TrafficModel::Dir).data().toString() == QStringLiteral("发送") &&
             m.index(r, kvwin::TrafficModel::Cmd).data().toString() == command;
    return n;
}

// Needs the external program pdftotext; the last "-" sends its text to standard output.
// simplified() turns line breaks and column padding into single spaces, so a table row can be
// searched as one phrase. If the program cannot start, the result is empty and the caller's
// contains() checks fail.
QString pdfText(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

// Does nothing while the variable is unset or empty, so an ordinary run leaves no pictures behind.
// The outcome of save() has no effect on the test.
void saveScreenshot(QWidget* w, const QString& name)
{
    const QByteArray dir = qgetenv("KV_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
}

QByteArray snFile(const QStringList& entries)
{
    QByteArray text = QByteArray::number(entries.size()) + "\r\n";
    for (const QString& e : entries)
        text += '"' + e.toUtf8() + "\"\r\n";
    return text;
}

} // namespace

class CommissionPageTest : public QObject
{
    Q_OBJECT
  private slots:
    void checkFindsThePlantedFaults();
    void reportFromTheWindow();
    void unusableInputSendsNothing();
    void stopEndsTheCheck();
    void channelsAsTypedInChinese();
    void compareThenWriteWhatDiffers();
    void recordOfTheVisit();
    void planOfTheWholeModule();
    void findSensorByTouch();
    void namesEditedSavedAndShown();
    void importAsksBeforeReplacing();
};

void CommissionPageTest::checkFindsThePlantedFaults()
{
    WindowFixture f({.modset = QByteArray("1,4,40,1\r\n"), .load = false, .sim = kPlantedFaults});
    f.writeFile(QStringLiteral("names-1.csv"), "channel,position,name\r\n1,5,3号仓 2号缆 5米\r\n");
    f.frm().Form_Load();
    QVERIFY(f.portOpen());
    auto& page = f.frm().commission();
    // The boxes start from the module settings.
    QCOMPARE(page.txtCheckAddress->text(), QStringLiteral("1"));
    QCOMPARE(page.txtCheckChannels->text(), QStringLiteral("1-4"));
    QCOMPARE(page.txtCheckCount->text(), QStringLiteral("40"));

    f.c().SSTab1->setCurrentWidget(page.parentWidget());
    f.click(QStringLiteral("cmdCheck"));
    QCOMPARE(rows(*page.tblFindings->model()),
             (QStringList{"1:5 上电默认值", "2:7 未接线", "2:12 序列号校验错误", "3:9 序列号重复",
                          "4:2 序列号重复", "4:20 序列号为空"}));
    // The verdict, and what one round could not tell.
    QCOMPARE(page.lblCheckStatus->text(),
             QStringLiteral("检查了160个传感器，发现6处需要处理：未接线 1、上电默认值 1、"
                            "序列号重复 2、序列号校验错误 1、序列号为空 1。"
                            " 只读了1轮，未检查“数值不变”（需至少30分钟的多轮读数）。"));
    auto* m = page.tblFindings->model();
    QCOMPARE(m->index(0, kvwin::FindingsModel::Name).data().toString(), QStringLiteral("3号仓 2号缆 5米"));
    QCOMPARE(m->index(0, kvwin::FindingsModel::Value).data().toString(), QStringLiteral("85.00"));
    QCOMPARE(m->index(3, kvwin::FindingsModel::Detail).data().toString(), QStringLiteral("也在通道4位置2"));
    // Every reading and table went through the line the monitor watches.
    QCOMPARE(sent(f, QStringLiteral("读数")), 4);
    QCOMPARE(sent(f, QStringLiteral("读序列号")), 4);
    // The other pages are usable again.
    for (int i = 0; i < f.c().SSTab1->count(); ++i)
        QVERIFY(f.c().SSTab1->widget(i)->isEnabled());
    saveScreenshot(&f.frm(), QStringLiteral("commission-check.png"));

    // Sorted by position, numbers sort as numbers (12 after 9, not after 1).
    page.tblFindings->sortByColumn(kvwin::FindingsModel::Position, Qt::AscendingOrder);
    QStringList positions;
    for (int r = 0; r < m->rowCount(); ++r)
        positions << m->index(r, kvwin::FindingsModel::Position).data().toString();
    QCOMPARE(positions, (QStringList{"2", "5", "7", "9", "12", "20"}));

    // A click leads to the sensor: "数据查询" with its box marked, and its trend ready.
    const int row = positions.indexOf("12");
    page.tblFindings->scrollTo(m->index(row, 0));
    QTest::mouseClick(page.tblFindings->viewport(), Qt::LeftButton, {},
                      page.tblFindings->visualRect(m->index(row, kvwin::FindingsModel::Kind)).center());
    QCOMPARE(f.c().SSTab1->currentIndex(), 0);
    QCOMPARE(f.c().grid->frame(1)->currentBox(), f.value(2, 11));
    // ... showing the value the check read there, not an empty or stale box.
    QCOMPARE(f.value(2, 11)->text(), QStringLiteral("17.12"));
    auto& trend = f.frm().record().trend();
    QCOMPARE(trend.cboTrendChannel->currentText().contains(QStringLiteral("通道2")), true);
    QStringList ticked;
    for (int i = 0; i < trend.lstTrendSensors->count(); ++i)
        if (trend.lstTrendSensors->item(i)->checkState() == Qt::Checked)
            ticked << trend.lstTrendSensors->item(i)->text();
    QCOMPARE(ticked.size(), 1);
    QVERIFY2(ticked.first().contains("12"), qPrintable(ticked.first()));
    // "显示趋势" opens the chart itself.
    f.c().SSTab1->setCurrentWidget(page.parentWidget());
    page.cmdFindingTrend->click();
    QCOMPARE(f.c().SSTab1->currentWidget(), f.frm().record().parentWidget());
    QCOMPARE(f.frm().record().tabRecord->currentWidget(), &trend);
}

// Walks through both refusals before a report is saved: no check yet, then no site and technician.
// Both have to come before a file is asked for, which is why fileDialogs() must still be empty
// each time.
void CommissionPageTest::reportFromTheWindow()
{
    WindowFixture f({.modset = QByteArray("1,4,40,1\r\n"), .sim = kPlantedFaults});
    QVERIFY(f.portOpen());
    auto& page = f.frm().commission();
    // Before a check there is nothing to report.
    page.cmdReport->click();
    QCOMPARE(f.dialogs().prompts(), QStringList{"请先点击“检查”：报告记录的是检查的结果"});
    QVERIFY(f.dialogs().fileDialogs().isEmpty());
    // Cleared so that the next comparison, which expects a list of exactly one prompt, sees
    // neither this message nor hides one raised by the check.
    f.dialogs().clear();

    page.cmdCheck->click();
    QCOMPARE(page.findingsModel().rowCount(), 6);
    // Site and technician are part of the record.
    page.cmdReport->click();
    QCOMPARE(f.dialogs().prompts(), QStringList{"请填写“现场”和“调试人员”，报告中要写明在哪里、由谁调试"});
    QVERIFY(f.dialogs().fileDialogs().isEmpty());

    page.txtSite->setText(QStringLiteral("3号仓 东区"));
    page.txtTechnician->setText(QStringLiteral("李工"));
    // A name without a suffix becomes a PDF.
    f.dialogs().answerFile(f.filePath(QStringLiteral("record")));
    // The file name was handed over before the click because the click runs the whole save, dialog
    // included.
    page.cmdReport->click();
    const QString pdf = f.filePath(QStringLiteral("record.pdf"));
    QVERIFY(QFile::exists(pdf));
    QCOMPARE(page.lblCheckStatus->text(),
             QStringLiteral("报告已保存：%1").arg(QDir::toNativeSeparators(pdf)));
    // The long expected phrase is one table row of the PDF with its spacing collapsed: channel 3,
    // position 9, kind, temperature, serial number and detail.
    const QString text = pdfText(pdf);
    for (const QString& expected :
         {QStringLiteral("现场 3号仓 东区"), QStringLiteral("调试人员 李工"), QStringLiteral("上电默认值"),
          QStringLiteral("3 9 序列号重复 18.09 28 AA BB CC DD 00 00 90 也在通道4位置2"),
          QStringLiteral("第 1 页，共")})
        QVERIFY2(text.contains(expected), qPrintable(expected));

    // The suffix ".html" selects the other format. No new check is run, so both reports come from
    // the same result.
    f.dialogs().answerFile(f.filePath(QStringLiteral("record.html")));
    page.cmdReport->click();
    const QString html = QString::fromUtf8(f.readFile(QStringLiteral("record.html")));
    QVERIFY(html.contains(QStringLiteral("<svg")));
    QVERIFY(html.contains(QStringLiteral("李工")));
}

void CommissionPageTest::unusableInputSendsNothing()
{
    WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"),
                     .sim = QStringList{"--static", "--channels", "2", "--sensors", "4"}});
    QVERIFY(f.portOpen());
    auto& page = f.frm().commission();
    // One bad entry: the box to spoil, the text to put in it and the whole message expected, which
    // names the field and its permitted values.
    struct Case {
        QLineEdit* box;
        QString text;
        QString message;
    };
    // The values sit at the edges of what is allowed: 0 is below the first channel, 251 is one
    // above the highest address and 2.5 is not a whole number. The lower limit 200 is a valid
    // number, refused for its relation to the upper limit.
    const QList<Case> cases{
        {page.txtCheckChannels, QStringLiteral("0-3"),
         QStringLiteral("“通道”的值无法使用，请输入1到10之间的通道号（如 1-4 或 1,3）后再检查")},
        {page.txtCheckAddress, QStringLiteral("251"),
         QStringLiteral("“地址”的值无法使用，请输入1到250之间的整数后再检查")},
        {page.txtCheckCount, QStringLiteral("2.5"),
         QStringLiteral("“传感器数”的值无法使用，请输入1到255之间的整数后再检查")},
        {page.txtCheckMin, QStringLiteral("200"),
         QStringLiteral("“下限(°C)”的值无法使用，请输入低于上限的温度后再检查")},
    };
    for (const Case& c : cases) {
        // The old text is put back after each case, so that one box at a time is wrong. Otherwise
        // the message could come from an earlier case.
        const QString was = c.box->text();
        c.box->setText(c.text);
        f.dialogs().clear();
        page.cmdCheck->click();
        QCOMPARE(f.dialogs().prompts(), QStringList{c.message});
        c.box->setText(was);
    }
    // Counted over the fixture's whole life, so this also shows that starting the window sends no
    // reading by itself.
    QCOMPARE(sent(f, QStringLiteral("读数")), 0);

    // With the port closed: said, nothing sent.
    f.click(QStringLiteral("cmdCloseComm"));
    // Cleared after the port is closed, so the one prompt compared below belongs to the check. The
    // boxes hold their valid texts again, which leaves the closed port as the reason for the
    // refusal.
    f.dialogs().clear();
    page.cmdCheck->click();
    QCOMPARE(f.dialogs().prompts(), QStringList{"串口未打开，请先在“仪器设置”中打开端口"});
    QCOMPARE(page.findingsModel().rowCount(), 0);
}

void CommissionPageTest::stopEndsTheCheck()
{
    WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"),
                     .sim = QStringList{"--static", "--channels", "2", "--sensors", "4"}});
    QVERIFY(f.portOpen());
    auto& page = f.frm().commission();
    page.txtCheckRounds->setText(QStringLiteral("50"));
    page.txtCheckInterval->setText(QStringLiteral("100"));
    // Set up before the check starts, because click() on cmdCheck does not return until the check
    // ends. The stop can arrive only because the check lets Qt handle events while it waits.
    QTimer::singleShot(250, page.cmdCheckStop, &QPushButton::click);
    QElapsedTimer t;
    t.start();
    page.cmdCheck->click();
    QVERIFY2(t.elapsed() < 2000, "stopped well before its 50 rounds");
    QCOMPARE(page.lblCheckStatus->text(), QStringLiteral("检查未完成（已停止），结果未更新"));
    // No check had finished before, so an empty result shows that the rounds done up to the stop
    // are not kept as a result.
    QVERIFY(!page.lastCheck().has_value());
    QVERIFY(page.cmdCheck->isEnabled());
    QVERIFY(!page.cmdCheckStop->isEnabled());
    // A check after a stop runs whole.
    page.txtCheckRounds->setText(QStringLiteral("1"));
    // Pressing the same button again shows that the earlier stop request does not carry over into
    // the next check.
    page.cmdCheck->click();
    QVERIFY(page.lastCheck().has_value());
}

// The channel box reads lists by the rules kv7200 -c has: full-width digits and commas
// as an input method gives them, in the order typed.
void CommissionPageTest::channelsAsTypedInChinese()
{
    WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"),
                     .sim = QStringList{"--static", "--channels", "2", "--sensors", "4"}});
    QVERIFY(f.portOpen());
    auto& page = f.frm().commission();
    page.txtCheckChannels->setText(QStringLiteral("２，１"));
    f.dialogs().clear();
    page.cmdCheck->click();
    QCOMPARE(f.dialogs().prompts(), QStringList{});
    QVERIFY(page.lastCheck().has_value());
    QCOMPARE(page.lastCheck()->survey.channels.size(), std::size_t(2));
    QCOMPARE(page.lastCheck()->survey.channels[0].channel, 2);
    QCOMPARE(page.lastCheck()->survey.channels[1].channel, 1);
    QCOMPARE(sent(f, QStringLiteral("读数")), 2);

    // A trailing comma is refused as before, nothing sent.
    page.txtCheckChannels->setText(QStringLiteral("1，"));
    f.dialogs().clear();
    page.cmdCheck->click();
    QCOMPARE(
        f.dialogs().prompts(),
        QStringList{QStringLiteral("“通道”的值无法使用，请输入1到10之间的通道号（如 1-4 或 1,3）后再检查")});
    QCOMPARE(sent(f, QStringLiteral("读数")), 2);
}

void CommissionPageTest::compareThenWriteWhatDiffers()
{
    WindowFixture f({.modset = QByteArray("1,1,6,1\r\n"),
                     .sim = QStringList{"--static", "--channels", "1", "--sensors", "6"}});
    QVERIFY(f.portOpen());
    auto& page = f.frm().commission();
    auto& diff = page.diffModel();
    // First a file of numbers the module has not: every position differs.
    const QStringList others{"28 AA 01 02 03 00 00 11", "28 AA 01 02 04 00 00 12", "28 AA 01 02 05 00 00 13",
                             "28 AA 01 02 06 00 00 14", "28 AA 01 02 07 00 00 15", "28 AA 01 02 08 00 00 16"};
    f.writeFile(QStringLiteral("txt/other.txt"), snFile(others));
    QDir(f.dir()).mkpath(QStringLiteral("txt"));
    f.writeFile(QStringLiteral("txt/other.txt"), snFile(others));
    f.dialogs().answerFile(f.filePath(QStringLiteral("txt/other.txt")));
    page.cmdDiffOpen->click();
    page.cmdDiffCompare->click();
    QCOMPARE(diff.diff().changed, 6);
    QStringList module;
    for (const auto& r : diff.diff().rows)
        module << QString::fromStdString(kv::snText(*r.module));

    // The plan: positions 2 and 5 get new sensors.
    QStringList plan = module;
    plan[1] = others[1];
    plan[4] = others[4];
    f.writeFile(QStringLiteral("txt/plan.txt"), snFile(plan));
    f.dialogs().answerFile(f.filePath(QStringLiteral("txt/plan.txt")));
    page.cmdDiffOpen->click();
    page.cmdDiffCompare->click();
    QCOMPARE(page.lblDiffStatus->text(), QStringLiteral("通道1：相同 4，不同 2，缺少 0，多余 0"));
    QCOMPARE(diff.index(1, kvwin::SnDiffModel::State).data().toString(), QStringLiteral("不同"));
    f.c().SSTab1->setCurrentWidget(page.parentWidget());
    page.tabCommission->setCurrentIndex(1);
    saveScreenshot(&f.frm(), QStringLiteral("commission-compare.png"));
    const int writesBefore = sent(f, QStringLiteral("写序列号"));

    // "写入模块" first lists every position it will change, old → new, and
    // writes nothing unless told to.
    f.dialogs().clear();
    page.cmdDiffWrite->click();
    QCOMPARE(f.dialogs().shown().size(), 1);
    const QString asked = f.dialogs().shown().first().prompt;
    QCOMPARE(f.dialogs().shown().first().style, kvtest::kAskStyle);
    QVERIFY2(asked.startsWith(QStringLiteral("将写入地址1通道1的2个位置：\n位置2：") + module[1] + " → " +
                              plan[1] + QStringLiteral("\n位置5：") + module[4] + " → " + plan[4] + "\n"),
             qPrintable(asked));
    QCOMPARE(sent(f, QStringLiteral("写序列号")), writesBefore);
    QCOMPARE(page.lblDiffStatus->text(), QStringLiteral("未写入：已取消"));
    QVERIFY(!QDir(f.filePath(QStringLiteral("backup"))).exists());
    QVERIFY(page.changes().empty());

    f.dialogs().answerAsk(true);
    page.cmdDiffWrite->click();
    QCOMPARE(sent(f, QStringLiteral("写序列号")) - writesBefore, 2);
    QVERIFY2(page.lblDiffStatus->text().startsWith(QStringLiteral("已写入2个位置，回读校验一致。备份：")),
             qPrintable(page.lblDiffStatus->text()));
    QCOMPARE(diff.diff().changed, 0);
    QCOMPARE(diff.diff().same, 6);
    // The backup holds the table as it was.
    const QStringList backups = QDir(f.filePath(QStringLiteral("backup"))).entryList(QDir::Files);
    QCOMPARE(backups.size(), 1);
    const kv::SnFile kept =
        kv::parseSnFile(f.readFile(QStringLiteral("backup/") + backups.first()).toStdString());
    QStringList keptList;
    for (const auto& e : kept.entries)
        keptList << QString::fromStdString(e);
    QCOMPARE(keptList, module);
    // The visit's change log: each write, old → new, read back, and its backup.
    QCOMPARE(page.changes().size(), std::size_t(2));
    const kv::ChangeEntry& c = page.changes()[1];
    QCOMPARE(c.position, 5);
    QCOMPARE(QString::fromStdString(kv::snText(*c.before)), module[4]);
    QCOMPARE(QString::fromStdString(kv::snText(c.after)), plan[4]);
    QVERIFY(c.verified());
    QCOMPARE(QString::fromStdString(c.backupFile),
             QDir::toNativeSeparators(QStringLiteral("backup/") + backups.first()));

    // Nothing left to write: nothing written, no backup.
    page.cmdDiffWrite->click();
    QCOMPARE(page.lblDiffStatus->text(), QStringLiteral("模块已有文件中的序列号，无需写入"));
    QCOMPARE(QDir(f.filePath(QStringLiteral("backup"))).entryList(QDir::Files).size(), 1);

    // A module that refuses writes: said, and the table left as it is.
    QVERIFY(f.sim().ok(QStringLiteral("write-fail on")));
    f.dialogs().answerFile(f.filePath(QStringLiteral("txt/other.txt")));
    page.cmdDiffOpen->click();
    f.dialogs().clear();
    f.dialogs().answerAsk(true);
    page.cmdDiffWrite->click();
    // Only what differs is tried: 2 and 5 hold the file's numbers already.
    QCOMPARE(f.dialogs().prompts().value(1),
             QStringLiteral("已写入0个位置，模块拒绝4个（位置1、3、4、6），回读校验一致。"));
    QCOMPARE(QDir(f.filePath(QStringLiteral("backup"))).entryList(QDir::Files).size(), 2);

    // A backup that cannot be written: nothing is written.
    QVERIFY(f.sim().ok(QStringLiteral("write-fail off")));
    QDir(f.filePath(QStringLiteral("backup"))).removeRecursively();
    f.writeFile(QStringLiteral("backup"), "not a folder");
    const int writes = sent(f, QStringLiteral("写序列号"));
    f.dialogs().clear();
    f.dialogs().answerAsk(true);
    page.cmdDiffWrite->click();
    QVERIFY2(f.dialogs().prompts().value(1).contains(QStringLiteral("无法建立备份文件夹")) &&
                 f.dialogs().prompts().value(1).endsWith(QStringLiteral("，未写入")),
             qPrintable(f.dialogs().prompts().value(1)));
    QCOMPARE(sent(f, QStringLiteral("写序列号")), writes);
}

// Check, accept a finding, compare, write, report: the record carries the
// changes and the comparison, and a check older than the write is either run
// again or said to predate it on the first page.
void CommissionPageTest::recordOfTheVisit()
{
    WindowFixture f(
        {.modset = QByteArray("1,1,6,1\r\n"),
         .sim = QStringList{"--static", "--channels", "1", "--sensors", "6", "--not-wired", "1:3"}});
    QVERIFY(f.portOpen());
    auto& page = f.frm().commission();
    page.txtCheckChannels->setText(QStringLiteral("1"));
    page.txtCheckCount->setText(QStringLiteral("6"));
    // A span of no use is refused before anything is sent.
    page.txtCheckStuckMinutes->setText(QStringLiteral("0"));
    page.cmdCheck->click();
    QVERIFY2(f.dialogs().prompts().value(0).contains(QStringLiteral("不变(分钟)")),
             qPrintable(f.dialogs().prompts().value(0)));
    QVERIFY(!page.lastCheck());
    page.txtCheckStuckMinutes->setText(QStringLiteral("30"));
    // Two rounds of a module whose values never change: not stuck over so short a look.
    page.txtCheckRounds->setText(QStringLiteral("2"));
    page.txtCheckInterval->setText(QStringLiteral("100"));
    f.dialogs().clear();
    page.cmdCheck->click();
    QCOMPARE(rows(*page.tblFindings->model()), QStringList{"1:3 未接线"});
    QVERIFY2(page.lblCheckStatus->text().contains(QStringLiteral("，不足30分钟：未检查“数值不变”。")),
             qPrintable(page.lblCheckStatus->text()));

    // Accepted with a note: listed as accepted, no longer open.
    page.tblFindings->setCurrentIndex(page.tblFindings->model()->index(0, 0));
    f.dialogs().answerText(QStringLiteral("备用"));
    page.cmdFindingAccept->click();
    QCOMPARE(f.dialogs().shown().last().style, kvtest::kAskTextStyle);
    QCOMPARE(page.tblFindings->model()->index(0, kvwin::FindingsModel::State).data().toString(),
             QStringLiteral("已接受：备用"));
    QVERIFY2(page.lblCheckStatus->text().startsWith(
                 QStringLiteral("检查了6个传感器，未发现需要处理的问题。另有1处已接受")),
             qPrintable(page.lblCheckStatus->text()));

    // Compare with a plan that changes position 2, and write it.
    page.cmdDiffCompare->click(); // no file yet: refused
    QDir(f.dir()).mkpath(QStringLiteral("txt"));
    QStringList plan;
    for (const auto& sn : page.lastCheck()->survey.channels[0].table.value())
        plan << QString::fromStdString(kv::snText(sn));
    const QString old = plan[1];
    kv::SerialNumber fresh{0x28, 0xAA, 0x01, 0x02, 0x04, 0x00, 0x00, 0x00};
    fresh[7] = kv::oneWireCrc8(kv::ByteView(fresh.data(), 7));
    plan[1] = QString::fromStdString(kv::snText(fresh));
    f.writeFile(QStringLiteral("txt/plan.txt"), snFile(plan));
    f.dialogs().answerFile(f.filePath(QStringLiteral("txt/plan.txt")));
    page.cmdDiffOpen->click();
    page.cmdDiffCompare->click();
    f.dialogs().answerAsk(true);
    page.cmdDiffWrite->click();
    QCOMPARE(page.changes().size(), std::size_t(1));

    page.txtCustomer->setText(QStringLiteral("某粮库"));
    page.txtProject->setText(QStringLiteral("测温改造"));
    page.txtSite->setText(QStringLiteral("3号仓"));
    page.txtTechnician->setText(QStringLiteral("李工"));
    // The check predates the write: declined, the record says so on its first page.
    f.dialogs().clear();
    f.dialogs().answerAsk(false);
    f.dialogs().answerFile(f.filePath(QStringLiteral("before.pdf")));
    const int readings = sent(f, QStringLiteral("读数"));
    page.cmdReport->click();
    QCOMPARE(f.dialogs().shown().value(0).style, kvtest::kAskStyle);
    QCOMPARE(sent(f, QStringLiteral("读数")), readings);
    QProcess first;
    first.start(QStringLiteral("pdftotext"),
                {QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-layout"),
                 f.filePath(QStringLiteral("before.pdf")), QStringLiteral("-")});
    first.waitForFinished(10000);
    const QString page1 = QString::fromUtf8(first.readAllStandardOutput()).simplified();
    QVERIFY2(page1.contains(QStringLiteral("注意：本报告的检查")) &&
                 page1.contains(QStringLiteral("结论 不合格")),
             qPrintable(page1));

    // Accepted: the check runs again first, and the record is of the module as it is now.
    f.dialogs().answerAsk(true);
    f.dialogs().answerFile(f.filePath(QStringLiteral("after.pdf")));
    page.cmdReport->click();
    QVERIFY(sent(f, QStringLiteral("读数")) > readings);
    const QString text = pdfText(f.filePath(QStringLiteral("after.pdf")));
    for (const QString& expected :
         {QStringLiteral("客户 某粮库"), QStringLiteral("项目 测温改造"), QStringLiteral("时区 UTC"),
          QStringLiteral("本次写入1个位置，回读一致1个"),
          QStringLiteral("1 2 ") + old + ' ' + plan[1] + QStringLiteral(" 一致 backup"),
          QStringLiteral("通道1 与 "), QStringLiteral("接受理由：备用 已接受"),
          QStringLiteral("调试人员签字"), QStringLiteral("客户签字")})
        QVERIFY2(text.contains(expected), qPrintable(expected + " --- " + text.left(2500)));
    QVERIFY(text.contains(QStringLiteral("结论 合格 检查了")));
    QVERIFY(!text.contains(QStringLiteral("注意：本报告的检查")));
}

// The plan on the names tab: read from every channel, compared with the whole
// module, written where it differs (asked first, every channel backed up, read back).
void CommissionPageTest::planOfTheWholeModule()
{
    WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"),
                     .sim = QStringList{"--static", "--channels", "2", "--sensors", "4"}});
    QVERIFY(f.portOpen());
    auto& page = f.frm().commission();
    page.cmdPlanCompare->click();
    QCOMPARE(f.dialogs().prompts().value(0),
             QStringLiteral("计划中没有序列号：请先“读取全部”或导入带序列号一列的名称文件"));
    page.cmdPlanRead->click();
    QVERIFY2(page.names().hasSerials(), qPrintable(page.lblPlanStatus->text()));
    QCOMPARE(page.lblPlanStatus->text(), QStringLiteral("已从模块读取2个通道，共8个序列号，存入计划"));
    QCOMPARE(page.namesModel().index(5, kvwin::NamesModel::Serial).data().toString(),
             QString::fromStdString(kv::snText(*page.names().serial(2, 2))));
    const QByteArray file = f.readFile(QStringLiteral("names-1.csv"));
    QVERIFY2(file.contains("channel,position,serial,name\r\n1,1,28 "), file.constData());

    // The plan names another sensor for channel 2 position 3.
    kv::SerialNumber fresh{0x28, 0xAA, 0x01, 0x02, 0x04, 0x00, 0x00, 0x00};
    fresh[7] = kv::oneWireCrc8(kv::ByteView(fresh.data(), 7));
    const std::string old = kv::snText(*page.names().serial(2, 3));
    f.writeFile(QStringLiteral("names-1.csv"),
                QByteArray(file).replace(QByteArray::fromStdString("2,3," + old),
                                         "2,3," + QByteArray::fromStdString(kv::snText(fresh))));
    page.loadAtStartup();
    page.cmdPlanCompare->click();
    QCOMPARE(page.lblPlanStatus->text(),
             QStringLiteral("通道1：相同 4，不同 0，缺少 0，多余 0；通道2：相同 3，不同 1，缺少 0，多余 0"));

    f.dialogs().clear();
    f.dialogs().answerAsk(true);
    page.cmdPlanWrite->click();
    QCOMPARE(f.dialogs().shown().value(0).prompt,
             QStringLiteral("将写入地址1的1个位置：\n通道2 位置3：%1 → "
                            "%2\n\n写入前先备份每个通道的序列号表，写入后回读校验。确定写入吗？")
                 .arg(QString::fromStdString(old), QString::fromStdString(kv::snText(fresh))));
    QVERIFY2(page.lblPlanStatus->text().startsWith(QStringLiteral("已写入1个位置，回读校验一致。备份：")),
             qPrintable(page.lblPlanStatus->text()));
    QCOMPARE(QDir(f.filePath(QStringLiteral("backup"))).entryList(QDir::Files).size(), 2);
    QCOMPARE(page.changes().size(), std::size_t(1));
    QVERIFY(page.changes()[0].verified());
    page.cmdPlanCompare->click();
    QVERIFY2(page.lblPlanStatus->text().endsWith(QStringLiteral("通道2：相同 4，不同 0，缺少 0，多余 0")),
             qPrintable(page.lblPlanStatus->text()));
    f.c().SSTab1->setCurrentWidget(page.parentWidget());
    page.tabCommission->setCurrentIndex(2);
    saveScreenshot(&f.frm(), QStringLiteral("commission-plan.png"));
}

// "找传感器": the channels read over and over; a sensor warmed by a hand is
// shown within a reading or two, with how fast the page samples, and named there.
void CommissionPageTest::findSensorByTouch()
{
    WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"),
                     .sim = QStringList{"--static", "--channels", "2", "--sensors", "4"}});
    QVERIFY(f.portOpen());
    auto& page = f.frm().commission();
    // Nobody touches anything: nothing is found.
    QTimer::singleShot(400, page.cmdCheckStop, &QPushButton::click);
    page.cmdFindSensor->click();
    QVERIFY2(page.lblFindStatus->text().contains(QStringLiteral("没有明显升温的传感器")),
             qPrintable(page.lblFindStatus->text()));
    QVERIFY(!page.foundSensor());
    page.cmdFindName->click();
    QCOMPARE(f.dialogs().prompts().value(0),
             QStringLiteral("请先“找传感器”，手握电缆上的传感器直到它被找到"));

    // A hand on channel 2 position 3: 17.03 becomes 18.50.
    QString seen;
    QTimer::singleShot(300, this, [&] { QVERIFY(f.sim().ok(QStringLiteral("raw 2:3=073A"))); });
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (page.foundSensor()) {
            seen = page.lblFindStatus->text();
            page.cmdCheckStop->click();
        }
    });
    poll.start(20);
    QTimer::singleShot(8000, page.cmdCheckStop, &QPushButton::click); // never longer than this
    page.cmdFindSensor->click();
    poll.stop();
    QCOMPARE(page.foundSensor(), std::optional(std::make_pair(2, 3)));
    QVERIFY2(seen.startsWith(QStringLiteral("升温最快：通道2位置3，18.50 °C，升高")) &&
                 seen.contains(QStringLiteral("（2个通道，每轮约")),
             qPrintable(seen));
    page.txtFindName->setText(QStringLiteral("东墙 3米"));
    page.cmdFindName->click();
    QCOMPARE(QString::fromStdString(page.names().name(2, 3)), QStringLiteral("东墙 3米"));
    QVERIFY(f.readFile(QStringLiteral("names-1.csv")).contains("2,3,东墙 3米"));
}

void CommissionPageTest::namesEditedSavedAndShown()
{
    WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"),
                     .sim = QStringList{"--static", "--channels", "2", "--sensors", "4"}});
    QVERIFY(f.portOpen());
    auto& page = f.frm().commission();
    auto& names = page.namesModel();
    // 2 channels of 4 sensors give 8 rows: every place has a row, even though no name exists yet.
    QCOMPARE(names.rowCount(), 8);

    // Edited in place: kept, saved, and on the grid and the readings table.
    QVERIFY(names.setData(names.indexOf(2, 3), QStringLiteral(" 3号仓, 2号缆 ")));
    // Read from the disk and not from the model, which proves the save. The outer spaces are
    // trimmed, while the comma inside the name survives the comma-separated format.
    const kvlink::SensorNamesLoad saved =
        kvlink::loadSensorNamesFile(f.filePath(QStringLiteral("names-1.csv")));
    QCOMPARE(saved.error, QString());
    QCOMPARE(QString::fromStdString(saved.names.name(2, 3)), QStringLiteral("3号仓, 2号缆"));

    kvwin::GroupFrame* frame = f.c().grid->frame(1);
    f.c().SSTab1->setCurrentIndex(0);
    f.frm().show();
    // The tooltip event is made by hand and sent to the frame, which answers for the boxes inside
    // it, so the position is the box centre in the frame's coordinates. The window is shown first
    // so that mapToGlobal() has a real place to refer to.
    QHelpEvent help(QEvent::ToolTip, f.value(2, 2)->geometry().center(),
                    frame->mapToGlobal(f.value(2, 2)->geometry().center()));
    QApplication::sendEvent(frame, &help);
    QCOMPARE(QToolTip::text(), QStringLiteral("通道2 位置3：3号仓, 2号缆"));
    QToolTip::hideText();

    f.c().txtChannel->setText(QStringLiteral("2"));
    f.c().txtDataLength->setText(QStringLiteral("4"));
    f.click(QStringLiteral("comDoOnce"));
    auto& readings = f.frm().record().readingsModel();
    // The table starts with kStatRows rows of statistics, so position 3 is at kStatRows + 2. The
    // row before it, position 2, has no name and must give no tooltip.
    QCOMPARE(readings.index(kvwin::ReadingsModel::kStatRows + 2, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("通道2 位置3：3号仓, 2号缆"));
    QVERIFY(readings.index(kvwin::ReadingsModel::kStatRows + 1, 0).data(Qt::ToolTipRole).isNull());

    // A name that cannot be kept: said, nothing saved.
    const QByteArray before = f.readFile(QStringLiteral("names-1.csv"));
    QVERIFY(!names.setData(names.indexOf(1, 1), QStringLiteral("a\nb")));
    // Earlier prompts were not cleared, so the last one is examined.
    QCOMPARE(f.dialogs().prompts().last(), QStringLiteral("名称未保存：名称含有控制字符（如换行）"));
    QCOMPARE(f.readFile(QStringLiteral("names-1.csv")), before);

    // Another module's names follow the address; a broken file is shown, never overwritten.
    f.writeFile(QStringLiteral("names-2.csv"), "1,1,a\n1,1,b\n");
    page.txtCheckAddress->setText(QStringLiteral("2"));
    // setText() does not emit editingFinished(), so the test emits it as leaving the box would.
    // names-2.csv was written beforehand because the names are loaded in response.
    emit page.txtCheckAddress->editingFinished();
    QVERIFY2(page.lblNamesFile->text().contains(QStringLiteral("第2行：通道1位置1在第1行已出现")),
             qPrintable(page.lblNamesFile->text()));
    // The name "x" is acceptable in itself; it is refused because the file behind the table could
    // not be read. The next check shows that the file keeps its bytes.
    QVERIFY(!names.setData(names.indexOf(1, 2), QStringLiteral("x")));
    QCOMPARE(f.readFile(QStringLiteral("names-2.csv")), QByteArray("1,1,a\n1,1,b\n"));
    // Importing a sound file mends it.
    f.writeFile(QStringLiteral("good.csv"), "channel,position,name\n1,2,入口\n");
    f.dialogs().answerFile(f.filePath(QStringLiteral("good.csv")));
    page.cmdNamesImport->click();
    // The import was saved under the current address: names-2.csv now loads and holds the name.
    // The check after it looks for the same name in the table.
    QCOMPARE(QString::fromStdString(
                 kvlink::loadSensorNamesFile(f.filePath(QStringLiteral("names-2.csv"))).names.name(1, 2)),
             QStringLiteral("入口"));
    QCOMPARE(names.indexOf(1, 2).data().toString(), QStringLiteral("入口"));
    f.c().SSTab1->setCurrentWidget(page.parentWidget());
    page.tabCommission->setCurrentIndex(2);
    saveScreenshot(&f.frm(), QStringLiteral("commission-names.png"));
}

// "导入CSV..." over a table that holds something the file changes or drops
// asks first; 取消 keeps the table and its file; an empty table just imports.
void CommissionPageTest::importAsksBeforeReplacing()
{
    WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"),
                     .sim = QStringList{"--static", "--channels", "2", "--sensors", "4"}});
    auto& page = f.frm().commission();
    auto& names = page.namesModel();
    QVERIFY(names.setData(names.indexOf(1, 1), QStringLiteral("入口")));
    QVERIFY(names.setData(names.indexOf(1, 2), QStringLiteral("东墙")));
    QVERIFY(names.setData(names.indexOf(2, 1), QStringLiteral("北")));
    const QByteArray before = f.readFile(QStringLiteral("names-1.csv"));
    // 1:1 the same, 1:2 renamed, 2:1 dropped, 2:2 new: two places change.
    f.writeFile(QStringLiteral("plan.csv"), "channel,position,name\n1,1,入口\n1,2,西墙\n2,2,南\n");
    const auto asks = [&] {
        QStringList out;
        for (const Shown& s : f.dialogs().shown())
            if (s.style == kAskStyle)
                out << s.prompt;
        return out;
    };
    const QString question =
        QStringLiteral("导入将替换或删除当前2个位置的名称/序列号（含手工编辑的），确定吗？");

    f.dialogs().answerFile(f.filePath(QStringLiteral("plan.csv")));
    f.dialogs().answerAsk(false);
    page.cmdNamesImport->click();
    QCOMPARE(asks(), QStringList{question});
    QCOMPARE(f.readFile(QStringLiteral("names-1.csv")), before);
    QCOMPARE(QString::fromStdString(page.names().name(1, 2)), QStringLiteral("东墙"));
    QCOMPARE(names.indexOf(2, 1).data().toString(), QStringLiteral("北"));

    f.dialogs().answerFile(f.filePath(QStringLiteral("plan.csv")));
    f.dialogs().answerAsk(true);
    page.cmdNamesImport->click();
    QCOMPARE(asks(), (QStringList{question, question}));
    QCOMPARE(names.indexOf(1, 2).data().toString(), QStringLiteral("西墙"));
    QVERIFY(names.indexOf(2, 1).data().toString().isEmpty());
    const kvlink::SensorNamesLoad saved =
        kvlink::loadSensorNamesFile(f.filePath(QStringLiteral("names-1.csv")));
    QCOMPARE(QString::fromStdString(saved.names.name(2, 2)), QStringLiteral("南"));

    // The same file again changes nothing held: no question.
    f.dialogs().answerFile(f.filePath(QStringLiteral("plan.csv")));
    page.cmdNamesImport->click();
    QCOMPARE(asks().size(), 2);
    // A module without names: imported at once.
    page.txtCheckAddress->setText(QStringLiteral("2"));
    emit page.txtCheckAddress->editingFinished();
    QVERIFY(page.names().empty());
    f.dialogs().answerFile(f.filePath(QStringLiteral("plan.csv")));
    page.cmdNamesImport->click();
    QCOMPARE(asks().size(), 2);
    QCOMPARE(QString::fromStdString(
                 kvlink::loadSensorNamesFile(f.filePath(QStringLiteral("names-2.csv"))).names.name(1, 2)),
             QStringLiteral("西墙"));
}

// Creates the QApplication the window needs. The .moc file is included below because a class with
// Q_OBJECT is declared in this source file.
QTEST_MAIN(CommissionPageTest)
#include "test_commission_page.moc"
