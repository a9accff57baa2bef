// Commissioning from the command line against kv7200-sim with planted
// faults: `check` lists exactly those places (table and JSON, exit status),
// `sn diff` compares a file with the module, `sn write --changed` writes only
// what differs after a backup and verifies it, and `report` hands over an HTML
// page and a PDF that say it all (the PDF read back with poppler's tools).
#include "PlantedFaults.h"
#include "test_cli_support.h"

#include "commission/WriteLog.h"
#include "modbus/Hex.h"
#include "sensors/SnFormat.h"

#include <QDate>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

using namespace clitest;

namespace
{

// "channel:position kind" of each finding the check is expected to list, in its order.
const QStringList kExpected{"1:5 power_on_value",   "2:7 not_wired",        "2:12 bad_serial_crc",
                            "3:9 duplicate_serial", "4:2 duplicate_serial", "4:20 empty_serial"};

// Builds a serial file in memory: the count on the first line, then one quoted entry per line,
// each line ended by CR LF. One entry gives a first line of 1 and a single quoted line. The
// entries are taken as they are, with no check of length or check byte.
QByteArray snFile(const QStringList& entries)
{
    QByteArray text = QByteArray::number(entries.size()) + "\r\n";
    for (const QString& e : entries)
        text += '"' + e.toUtf8() + "\"\r\n";
    return text;
}

// Returns only the standard output. The exit status is not looked at, and a program that is not
// installed gives an empty string, so a caller must look for text that has to be there, not just
// for text that must be absent.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestCliCommission : public QObject
{
    Q_OBJECT

  private slots:
    void checkFindsThePlantedFaults();
    void checkOverRoundsAndSilentModules();
    void noPhantomsOnAHealthyModule();
    void acceptedFindings();
    void planReadDiffWrite();
    void unusableArguments_data();
    void unusableArguments();
    void diffThenWriteWhatChanged();
    void nothingIsWrittenWithoutABackup();
    void reportAsHtmlAndPdf();
    void reportListsTheWriteLog();
    void findSensorByTouch();
    void pdfWithoutItsModule();
};

void TestCliCommission::checkFindsThePlantedFaults()
{
    Sim sim;
    QVERIFY(sim.start(kvtest::kPlantedFaults));
    ConfigDir cfg;
    // The module's names file in the config directory is taken without --names.
    cfg.write("names-1.csv", "channel,position,name\r\n1,5,\"3号仓 2号缆, 5米\"\r\n4,2,东墙\r\n");
    const QStringList common = QStringList{"check", "-c", "1-4", "-n", "40"} + line(sim, cfg);

    const Result table = runCli(common);
    QCOMPARE(table.exitCode, 1);
    QVERIFY2(table.err.isEmpty(), table.err.constData());
    const QStringList lines = table.outLines();
    // A header, the findings, the verdict and what the check's span allowed.
    QCOMPARE(lines.size(), 1 + kExpected.size() + 2);
    QCOMPARE(lines.last(), QStringLiteral("只读了1轮，未检查“数值不变”（需至少30分钟的多轮读数）。"));
    QCOMPARE(lines.first().split(' ', Qt::SkipEmptyParts).mid(0, 4),
             (QStringList{"addr", "ch", "pos", "kind"}));
    QCOMPARE(lines.at(1).simplified(),
             QStringLiteral("1 1 5 上电默认值 85.00 28 A8 63 C7 EE 00 00 30 3号仓 2号缆, 5米"));
    QCOMPARE(lines.at(2).simplified(), QStringLiteral("1 2 7 未接线 未接线 00 00 00 00 00 00 00 00"));
    QCOMPARE(lines.at(3).simplified(),
             QStringLiteral("1 2 12 序列号校验错误 17.12 28 DE AD BE EF 00 00 FF 校验字节应为0A"));
    QCOMPARE(lines.at(5).simplified(),
             QStringLiteral("1 4 2 序列号重复 19.02 28 AA BB CC DD 00 00 90 东墙 也在通道3位置9"));
    QCOMPARE(lines.at(lines.size() - 2),
             QStringLiteral("检查了160个传感器，发现6处需要处理：未接线 1、上电默认值 1、序列号重复 2、"
                            "序列号校验错误 1、序列号为空 1。"));

    const Result json = runCli(common + QStringList{"-f", "json"});
    QCOMPARE(json.exitCode, 1);
    QStringList found;
    for (const QString& l : json.outLines()) {
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(l.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(l));
        QCOMPARE(o.value("address").toInt(), 1);
        found << QStringLiteral("%1:%2 %3")
                     .arg(o.value("channel").toInt())
                     .arg(o.value("position").toInt())
                     .arg(o.value("kind").toString());
        if (o.value("kind").toString() == "power_on_value") {
            QCOMPARE(o.value("value").toDouble(), 85.0);
            QCOMPARE(o.value("name").toString(), QStringLiteral("3号仓 2号缆, 5米"));
            QCOMPARE(o.value("serial").toString(), QStringLiteral("28 A8 63 C7 EE 00 00 30"));
        }
        if (o.value("kind").toString() == "not_wired")
            QCOMPARE(o.value("value").toString(), QStringLiteral("未接线"));
    }
    QCOMPARE(found, kExpected);

    // The faults mended: nothing, exit status 0, and one sentence.
    for (const char* fix : {"raw 1:5=0645", "not-wired 2:7 off", "sn 3:9=28DEADBEEF00000A",
                            "sn 2:12=28010203040000BC", "sn 4:20=2801020305000017"})
        QVERIFY2(sim.command(QString::fromLatin1(fix)), fix);
    const Result clean = runCli(common);
    QCOMPARE(clean.exitCode, 0);
    QCOMPARE(clean.outLines(),
             (QStringList{"检查了160个传感器，未发现需要处理的问题。",
                          QStringLiteral("只读了1轮，未检查“数值不变”（需至少30分钟的多轮读数）。")}));
}

void TestCliCommission::checkOverRoundsAndSilentModules()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--channels", "2", "--sensors", "3"}));
    ConfigDir cfg;
    // The static module's values never change; two rounds 0.7 s apart are no
    // long look, unless the span asked for (0.6 s) is shorter still.
    const QStringList twoRounds{"check", "-c", "1", "-n", "3", "-r", "2", "-i", "700"};
    const Result brief = runCli(twoRounds + line(sim, cfg));
    QCOMPARE(brief.exitCode, 0);
    QCOMPARE(brief.outLines().size(), 2);
    QVERIFY2(brief.outLines().at(1).contains("不足30分钟：未检查“数值不变”"), qPrintable(brief.out));
    const Result stuck =
        runCli(twoRounds + QStringList{"--stuck-minutes", "0.01", "-f", "json"} + line(sim, cfg));
    QCOMPARE(stuck.exitCode, 1);
    QCOMPARE(stuck.outLines().size(), 3);
    for (const QString& l : stuck.outLines())
        QVERIFY2(l.contains("\"kind\":\"stuck\",\"value\":16.0") && l.contains("\"detail\":\"2轮相同（0."),
                 qPrintable(l));
    sim.requests();

    // A module that does not answer: each channel is a no_reply finding, and the check still ends.
    QVERIFY(sim.command("no-reply on"));
    const Result silent =
        runCli(QStringList{"check", "-c", "1,2", "-n", "3", "--timeout", "100"} + line(sim, cfg));
    QCOMPARE(silent.exitCode, 1);
    QCOMPARE(silent.outLines().size(), 1 + 2 + 2);
    for (int i : {1, 2})
        QVERIFY2(silent.outLines().at(i).contains(" 无应答") &&
                     silent.outLines().at(i).endsWith("读数：无应答；序列号表：无应答"),
                 qPrintable(silent.outLines().at(i)));
    QCOMPARE(silent.outLines().at(3), QStringLiteral("检查了6个传感器，发现2处需要处理：无应答 2。"));
    // A reading and a table read per channel, each asked once.
    QCOMPARE(sim.requests().size(), 4);
}

// A fault-free module of 10 × 160 whose values drift slowly: a check of a few
// rounds finds nothing at all, and says that it could not tell stuck sensors.
void TestCliCommission::noPhantomsOnAHealthyModule()
{
    Sim sim;
    QVERIFY(sim.start({"--channels", "10", "--sensors", "160"}, false));
    ConfigDir cfg;
    for (const char* rounds : {"2", "3", "5"}) {
        const Result r = runCli(QStringList{"check", "-c", "1-10", "-n", "160", "-r", rounds, "-i", "200"} +
                                line(sim, cfg));
        QVERIFY2(r.exitCode == 0, qPrintable(r.out.left(2000) + r.errText()));
        QCOMPARE(r.outLines().size(), 2);
        QCOMPARE(r.outLines().at(0), QStringLiteral("检查了1600个传感器，未发现需要处理的问题。"));
        QVERIFY2(r.outLines().at(1).endsWith(QStringLiteral("轮），不足30分钟：未检查“数值不变”。")),
                 qPrintable(r.out));
    }
}

// A finding accepted with a note is listed as accepted and no longer fails the check.
void TestCliCommission::acceptedFindings()
{
    Sim sim;
    QVERIFY(sim.start({"--channels", "1", "--sensors", "4", "--not-wired", "1:3"}));
    ConfigDir cfg;
    const QStringList check{"check", "-c", "1", "-n", "4"};
    const Result open = runCli(check + line(sim, cfg));
    QCOMPARE(open.exitCode, 1);
    const Result accepted =
        runCli(check + QStringList{"--accept", "1:3:not_wired=备用位置，未装传感器"} + line(sim, cfg));
    QCOMPARE(accepted.exitCode, 0);
    QVERIFY2(accepted.out.contains("已接受：备用位置，未装传感器"), qPrintable(accepted.out));
    QVERIFY2(accepted.out.contains("未发现需要处理的问题。另有1处已接受"), qPrintable(accepted.out));
    const Result json =
        runCli(check + QStringList{"--accept", "1:3:not_wired=备用", "-f", "json"} + line(sim, cfg));
    QVERIFY2(json.out.contains("\"accepted\":\"备用\""), qPrintable(json.out));
}

// One plan per module: made from the module into its names file (a GBK file
// from Excel stays GBK, its names kept), compared for all channels in one
// run, written in one run with backups of every channel and a read-back.
void TestCliCommission::planReadDiffWrite()
{
    Sim sim;
    QVERIFY(sim.start({"--channels", "2", "--sensors", "6"}, false));
    ConfigDir cfg;
    cfg.write("ModSet.set", "1,2,6,1\r\n");
    // "通道,位置,名称" / "1,1,入口" as Excel saves it on a Chinese Windows.
    cfg.write("names-1.csv",
              QByteArray("\xCD\xA8\xB5\xC0,\xCE\xBB\xD6\xC3,\xC3\xFB\xB3\xC6\r\n1,1,\xC8\xEB\xBF\xDA\r\n"));
    const QString names = QDir(cfg.path()).filePath("names-1.csv");
    // Nothing planned yet: nothing to compare.
    const Result none = runCli(QStringList{"plan", "diff"} + line(sim, cfg));
    QCOMPARE(none.exitCode, 2);
    QVERIFY2(none.errText().contains("plans no serial numbers"), qPrintable(none.errText()));

    const Result made = runCli(QStringList{"plan", "read"} + line(sim, cfg));
    QCOMPARE(made.exitCode, 0);
    QCOMPARE(made.outLines().mid(0, 2),
             (QStringList{"通道1：6个位置，6个序列号", "通道2：6个位置，6个序列号"}));
    QFile f(names);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray gbk = f.readAll();
    f.close();
    QVERIFY(!gbk.startsWith("\xEF\xBB\xBF"));
    QVERIFY(gbk.startsWith("channel,position,serial,name\r\n1,1,28 "));
    QVERIFY(gbk.contains(",\xC8\xEB\xBF\xDA\r\n")); // 入口, still GBK
    QCOMPARE(gbk.count("\r\n"), 1 + 12);

    const Result same = runCli(QStringList{"plan", "diff"} + line(sim, cfg));
    QCOMPARE(same.exitCode, 0);
    QCOMPARE(same.outLines().filter("相同 6，不同 0").size(), 2);

    // The plan changes channel 2 position 4: seen, then written, backed up and read back.
    const QString planned =
        "28 AA 01 02 04 00 00 " + QString::fromStdString(kv::FormatHex(
                                      kv::oneWireCrc8(kv::Bytes{0x28, 0xAA, 0x01, 0x02, 0x04, 0x00, 0x00})));
    QByteArray edited = gbk;
    const QRegularExpression row("\r\n2,4,28[0-9A-F ]+,");
    const QString text = QString::fromLatin1(gbk);
    const auto m = row.match(text);
    QVERIFY(m.hasMatch());
    edited.replace(m.captured(0).toLatin1(), ("\r\n2,4," + planned + ",").toLatin1());
    cfg.write("names-1.csv", edited);
    const Result differs = runCli(QStringList{"plan", "diff"} + line(sim, cfg));
    QCOMPARE(differs.exitCode, 1);
    QVERIFY2(QString::fromUtf8(differs.out).contains("   4  不同   " + planned), differs.out.constData());

    const Result wrote = runCli(QStringList{"plan", "write", "--changed", "--verify"} + line(sim, cfg));
    QCOMPARE(wrote.exitCode, 0);
    QCOMPARE(wrote.outLines(), (QStringList{"导入到 02通道 04#位置 [成功]", "回读校验一致"}));
    QVERIFY2(wrote.errText().contains("通道2 位置4：") && wrote.errText().contains(" → " + planned),
             qPrintable(wrote.errText()));
    QCOMPARE(QDir(QDir(cfg.path()).filePath("backup")).entryList(QDir::Files).size(), 2);
    QCOMPARE(runCli(QStringList{"plan", "diff"} + line(sim, cfg)).exitCode, 0);
    // The module's write log: the write before it went out, its reply, its read-back.
    QFile logFile(QDir(cfg.path()).filePath("writes-1.csv"));
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QByteArray logText = logFile.readAll();
    const kv::WriteLogRead logged = kv::readWriteLog(logText.toStdString());
    QCOMPARE(logged.badLines, 0);
    QCOMPARE(logged.entries.size(), std::size_t(1));
    QCOMPARE(logged.entries[0].channel, 2);
    QCOMPARE(logged.entries[0].position, 4);
    QCOMPARE(QString::fromStdString(kv::snText(logged.entries[0].after)), planned);
    QVERIFY(logged.entries[0].verified());
    QVERIFY2(QString::fromStdString(logged.entries[0].backupFile)
                 .startsWith(QDir::toNativeSeparators("backup/sn-addr1-ch2-")),
             logged.entries[0].backupFile.c_str());
    QVERIFY2(QString::fromStdString(logged.entries[0].tool).startsWith("kv7200 "),
             logged.entries[0].tool.c_str());
}

// `kv7200 report` lists the writes of the module's write log (sn write and plan write keep it,
// as the window does) over the span it says; without a log it says it cannot tell.
void TestCliCommission::reportListsTheWriteLog()
{
    Sim sim;
    QVERIFY(sim.start({"--channels", "1", "--sensors", "6"}));
    ConfigDir cfg;
    const QString html = QDir(cfg.path()).filePath("r.html");
    const QStringList report =
        QStringList{"report", "-c", "1", "-n", "6", "--site", "3号仓", "--technician", "李工", "-o", html} +
        line(sim, cfg);
    const auto page = [&] {
        QFile f(html);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    QVERIFY(runCli(report).exitCode <= 1);
    const QString logPath = QDir::toNativeSeparators(QDir(cfg.path()).filePath("writes-1.csv"));
    QVERIFY2(page().contains("未找到本模块的写入记录（" + logPath + "）：本记录不能说明是否写入过模块。"),
             qPrintable(page()));
    QVERIFY(!page().contains("未写入模块"));

    // A write without --verify: the record's own check reads it back.
    const QString file = QDir(cfg.path()).filePath("ch1.txt");
    QCOMPARE(runCli(QStringList{"sn", "read", "-c", "1", "-n", "6", "-o", file} + line(sim, cfg)).exitCode,
             0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    const QByteArray old = original.split('\n').at(2).trimmed();
    cfg.write("planned.txt", QByteArray(original).replace(old, "\"28 AA 01 02 03 00 00 11\""));
    QCOMPARE(
        runCli(QStringList{"sn", "write", QDir(cfg.path()).filePath("planned.txt"), "-c", "1", "--changed"} +
               line(sim, cfg))
            .exitCode,
        0);
    QVERIFY(runCli(report).exitCode <= 1);
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    const QString text = page();
    QVERIFY2(text.contains("写入记录：" + logPath + "，列出" + today + " 00:00以来的写入（1个）。"),
             qPrintable(text));
    const QString oldText = QString::fromLatin1(old.mid(1, old.size() - 2)).replace(' ', "&nbsp;");
    QVERIFY2(text.contains(
                 QRegularExpression("<td class=\"num\">1</td><td class=\"num\">2</td><td class=\"mono\">" +
                                    QRegularExpression::escape(oldText) +
                                    "</td><td class=\"mono\">28&nbsp;AA&nbsp;01&nbsp;02&nbsp;03&nbsp;00&nbsp;"
                                    "00&nbsp;11</td><td class=\"ok\">一致</td><td>backup.sn-addr1-ch1-")),
             qPrintable(text));
    // A span after the write lists none, and says it took them from the log.
    QVERIFY(runCli(report + QStringList{"--since", "2999-01-01"}).exitCode <= 1);
    QVERIFY2(page().contains("列出2999-01-01 00:00以来的写入（0个）；更早的1个未列入。"), qPrintable(page()));
    QVERIFY(page().contains("据此记录，其间未写入模块。"));
    QCOMPARE(runCli(report + QStringList{"--since", "yesterday"}).exitCode, 2);
}

void TestCliCommission::unusableArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("min not a temperature")
        << QStringList{"check", "--min", "cold"} << "--min must be a temperature";
    QTest::newRow("min above max") << QStringList{"check", "--min", "50", "--max", "40"}
                                   << "--min must be below --max";
    QTest::newRow("rounds 0") << QStringList{"check", "-r", "0"} << "--rounds must be a whole number 1..1000";
    QTest::newRow("format") << QStringList{"check", "-f", "xml"} << "--format must be table or json";
    QTest::newRow("stuck span 0") << QStringList{"check", "--stuck-minutes", "0"}
                                  << "--stuck-minutes must be";
    QTest::newRow("acceptance without a note")
        << QStringList{"check", "--accept", "1:3:not_wired"} << "--accept must be channel:position:kind=note";
    QTest::newRow("names missing") << QStringList{"check", "--names", "%DIR%/none.csv"} << "none.csv: it ";
    QTest::newRow("names broken") << QStringList{"check", "--names", "%DIR%/broken.csv"}
                                  << "broken.csv: 第3行：通道“11”不是1到10的整数";
    QTest::newRow("report without site")
        << QStringList{"report", "-o", "%DIR%/r.html", "--technician", "李工"} << "give the site with --site";
    QTest::newRow("report without technician")
        << QStringList{"report", "-o", "%DIR%/r.html", "--site", "3号仓"}
        << "give the technician with --technician";
    QTest::newRow("report as text") << QStringList{"report",       "-o", "%DIR%/r.txt", "--site", "a",
                                                   "--technician", "b"}
                                    << "--output must end in .pdf or .html";
    QTest::newRow("report without output") << QStringList{"report", "--site", "a", "--technician", "b"}
                                           << "give the report's file with --output";
    QTest::newRow("diff without channel") << QStringList{"sn", "diff", "%DIR%/t.txt"} << "give the channel";
    QTest::newRow("diff of a directory")
        << QStringList{"sn", "diff", "%DIR%", "-c", "1"} << "not a regular file";
}

void TestCliCommission::unusableArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    ConfigDir cfg;
    cfg.write("broken.csv", "channel,position,name\n1,1,a\n11,1,b\n");
    // The file exists and is well formed, so the row without a channel can only fail for the
    // channel.
    cfg.write("t.txt", snFile({"28 AA 01 02 03 00 00 11"}));
    // QFETCH gives a local copy, so replacing in place changes the arguments of this row alone.
    for (QString& a : args)
        a.replace("%DIR%", cfg.path());
    // A port nobody serves: nothing may be sent before the arguments are found unusable.
    const Result r = runCli(args + QStringList{"-p", "/dev/null/none", "--config-dir", cfg.path()});
    // Status 2 means the command could not do its work; 1 is kept for a run that worked and found
    // something.
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.errText().contains(message), qPrintable(r.errText()));
    QCOMPARE(r.errLines().size(), 1);
}

void TestCliCommission::diffThenWriteWhatChanged()
{
    Sim sim;
    QVERIFY(sim.start({"--channels", "1", "--sensors", "6"}));
    ConfigDir cfg;
    const QString file = QDir(cfg.path()).filePath("ch1.txt");
    QCOMPARE(runCli(QStringList{"sn", "read", "-c", "1", "-n", "6", "-o", file} + line(sim, cfg)).exitCode,
             0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    f.close();
    // The planned table: position 2 gets a new sensor, 5 another; the module also lacks its number at 6.
    QByteArray planned = original;
    const QList<QByteArray> lines = original.split('\n');
    const QByteArray at2 = lines.at(2).trimmed(), at5 = lines.at(5).trimmed();
    // replace() changes every match in the file, so this relies on the serial number standing at
    // one position only.
    planned.replace(at2, "\"28 AA 01 02 03 00 00 11\"");
    planned.replace(at5, "\"28 AA 01 02 04 00 00 12\"");
    cfg.write("planned.txt", planned);
    // Cleared in the module after the file was read: the file still has the number, which makes
    // position 6 missing rather than different.
    QVERIFY(sim.command("sn 1:6=0000000000000000"));
    const QString plannedFile = QDir(cfg.path()).filePath("planned.txt");

    const Result diff = runCli(QStringList{"sn", "diff", plannedFile, "-c", "1"} + line(sim, cfg));
    QCOMPARE(diff.exitCode, 1);
    const QStringList d = diff.outLines();
    QCOMPARE(d.size(), 1 + 3 + 1);
    QVERIFY2(d.at(1).simplified().startsWith("2 不同 28 AA 01 02 03 00 00 11"), qPrintable(d.at(1)));
    QVERIFY2(d.at(2).simplified().startsWith("5 不同 28 AA 01 02 04 00 00 12"), qPrintable(d.at(2)));
    QVERIFY2(d.at(3).simplified().startsWith("6 缺少") && d.at(3).endsWith("--"), qPrintable(d.at(3)));
    // Up to the 40 sensors a channel has by default: 34 empty entries beyond the file are the same.
    QCOMPARE(d.last(), QStringLiteral("相同 37，不同 2，缺少 1，多余 0"));
    // With --all the equal positions are listed too: 6 rows between heading and summary instead of
    // 3.
    QCOMPARE(runCli(QStringList{"sn", "diff", plannedFile, "-c", "1", "-n", "6", "--all"} + line(sim, cfg))
                 .outLines()
                 .size(),
             1 + 6 + 1);
    sim.requests();

    // Only what differs is written, after the backup, and read back.
    const Result w =
        runCli(QStringList{"sn", "write", plannedFile, "-c", "1", "--changed", "--verify"} + line(sim, cfg));
    QCOMPARE(w.exitCode, 0);
    QCOMPARE(w.outLines(), (QStringList{"导入到 01通道 02#位置 [成功]", "导入到 01通道 05#位置 [成功]",
                                        "导入到 01通道 06#位置 [成功]", "verified 3 positions"}));
    const QStringList requests = sim.requests();
    // Five requests in all: one read before the writes, which serves both the comparison and the
    // backup, three writes, and one read to verify. The filter below picks out the writes by their
    // first bytes.
    QCOMPARE(requests.size(), 1 + 3 + 1);
    QCOMPARE(requests.filter(QRegularExpression("^01 22 0C ")).size(), 3);
    // The backup holds the table as it was, in the window's format.
    const QStringList backups = QDir(QDir(cfg.path()).filePath("backup")).entryList(QDir::Files);
    QCOMPARE(backups.size(), 1);
    QVERIFY(backups.first().startsWith("sn-addr1-ch1-"));
    QFile b(QDir(cfg.path()).filePath("backup/" + backups.first()));
    QVERIFY(b.open(QIODevice::ReadOnly));
    const kv::SnFile kept = kv::parseSnFile(b.readAll().toStdString());
    QCOMPARE(QString::fromStdString(kept.error), QString());
    QCOMPARE(kept.entries.size(), std::size_t(40)); // the channel's 40 positions of ModSet.set's default
    // The file read at the start has only 6 entries, so it may be indexed only for the first five
    // positions. Position 6 was cleared before the backup and positions 7 to 40 were empty, hence
    // zeros from index 5 on.
    const kv::SnFile was = kv::parseSnFile(original.toStdString());
    for (std::size_t i = 0; i < kept.entries.size(); ++i)
        QCOMPARE(QString::fromStdString(kept.entries[i]),
                 i < 5 ? QString::fromStdString(was.entries[i]) : QStringLiteral("00 00 00 00 00 00 00 00"));

    // Now the module holds the plan: the same, and --changed writes nothing (and backs nothing up).
    QCOMPARE(runCli(QStringList{"sn", "diff", plannedFile, "-c", "1", "-n", "6"} + line(sim, cfg))
                 .outLines()
                 .last(),
             QStringLiteral("相同 6，不同 0，缺少 0，多余 0"));
    const Result again =
        runCli(QStringList{"sn", "write", plannedFile, "-c", "1", "--changed"} + line(sim, cfg));
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.outLines(), QStringList{"模块已有文件中的序列号，无需写入"});
    QCOMPARE(QDir(QDir(cfg.path()).filePath("backup")).entryList(QDir::Files).size(), 1);
}

void TestCliCommission::nothingIsWrittenWithoutABackup()
{
    Sim sim;
    QVERIFY(sim.start({"--channels", "1", "--sensors", "4"}));
    ConfigDir cfg;
    cfg.write("t.txt", snFile({"28 AA 01 02 03 00 00 11"}));
    cfg.write("backup", "a file where the backup folder should be");
    sim.requests();
    const Result r =
        runCli(QStringList{"sn", "write", QDir(cfg.path()).filePath("t.txt"), "-c", "1"} + line(sim, cfg));
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.errText().contains("无法建立备份文件夹") && r.errText().contains("nothing was written"),
             qPrintable(r.errText()));
    // The table was read; nothing was written.
    QCOMPARE(sim.requests().filter(QRegularExpression("^01 22 0C ")).size(), 0);

    // Nor without its line in the write log: a record made later would not know of it.
    QVERIFY(QFile::remove(QDir(cfg.path()).filePath("backup")));
    QVERIFY(QDir(cfg.path()).mkdir("writes-1.csv"));
    const Result unlogged =
        runCli(QStringList{"sn", "write", QDir(cfg.path()).filePath("t.txt"), "-c", "1"} + line(sim, cfg));
    QCOMPARE(unlogged.exitCode, 2);
    QVERIFY2(unlogged.errText().contains("无法写入写入记录") &&
                 unlogged.errText().contains("nothing more was written (position 1 on)"),
             qPrintable(unlogged.errText()));
    QCOMPARE(sim.requests().filter(QRegularExpression("^01 22 0C ")).size(), 0);
}

void TestCliCommission::reportAsHtmlAndPdf()
{
    Sim sim;
    QVERIFY(sim.start(kvtest::kPlantedFaults));
    ConfigDir cfg;
    cfg.write("names-1.csv", "channel,position,name\r\n1,5,3号仓 2号缆 5米\r\n");
    const QStringList args =
        QStringList{"report",       "-c",   "1-4",        "-n",     "40",        "--site",  "3号仓 东区 <北>",
                    "--technician", "李工", "--customer", "某粮库", "--project", "测温改造"} +
        line(sim, cfg);

    const QString html = QDir(cfg.path()).filePath("record.html");
    const Result h = runCli(args + QStringList{"-o", html});
    QCOMPARE(h.exitCode, 1); // written, with findings
    QCOMPARE(h.outLines(),
             QStringList{"检查了160个传感器，发现6处需要处理：未接线 1、上电默认值 1、序列号重复 2、"
                         "序列号校验错误 1、序列号为空 1。"});
    QFile hf(html);
    QVERIFY(hf.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(hf.readAll());
    QVERIFY(page.contains("3号仓 东区 &lt;北&gt;"));
    QVERIFY(page.contains("<svg"));
    QCOMPARE(page.count("<th class=\"caption\" colspan=\"8\">通道"), 4);

    const QString pdf = QDir(cfg.path()).filePath("record.pdf");
    const Result p = runCli(args + QStringList{"-o", pdf});
    QCOMPARE(p.exitCode, 1);
    QVERIFY2(p.err.isEmpty(), p.err.constData());
    const QString info = run("pdfinfo", {pdf});
    QVERIFY2(info.contains("(A4)"), qPrintable(info));
    const int pages = QRegularExpression(R"(Pages:\s+(\d+))").match(info).captured(1).toInt();
    QVERIFY2(pages >= 3, qPrintable(info));
    // The Chinese font is in the file, not borrowed from the reader's machine.
    const QString fonts = run("pdffonts", {pdf});
    QVERIFY2(
        QRegularExpression(R"(WenQuanYiMicroHei\s+CID TrueType\s+Identity-H\s+yes)").match(fonts).hasMatch(),
        qPrintable(fonts));
    const QString text = run("pdftotext", {"-layout", pdf, "-"}).simplified();
    for (const QString& expected :
         {QStringLiteral("客户 某粮库"), QStringLiteral("项目 测温改造"), QStringLiteral("时区 UTC"),
          QStringLiteral("结论 不合格"), QStringLiteral("调试人员签字"), QStringLiteral("客户签字"),
          QStringLiteral("现场 3号仓 东区 <北>"), QStringLiteral("调试人员 李工"),
          QStringLiteral("模块地址 1"), QStringLiteral("波特率 9600"), QStringLiteral("每通道40个，共160个"),
          QStringLiteral("1 5 3号仓 2号缆 5米 上电默认值 85.00 28 A8 63 C7 EE 00 00 30"),
          QStringLiteral("2 12 序列号校验错误 17.12 28 DE AD BE EF 00 00 FF 校验字节应为0A"),
          QStringLiteral("3 9 序列号重复 18.09 28 AA BB CC DD 00 00 90 也在通道4位置2"),
          QStringLiteral("4 20 序列号为空 19.20 00 00 00 00 00 00 00 00"), QStringLiteral("通道4"),
          QStringLiteral("合计"), QStringLiteral("第 1 页，共 %1 页").arg(pages),
          QStringLiteral("第 %1 页，共 %1 页").arg(pages)})
        QVERIFY2(text.contains(expected), qPrintable(expected));
}

// `kv7200 find`: the channels read again and again; a sensor warmed by a hand
// is printed within a round or two, named from the plan, with the pace; Ctrl+C
// or --seconds ends a search that found nothing, exit status 1.
void TestCliCommission::findSensorByTouch()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--channels", "2", "--sensors", "4"}, false));
    ConfigDir cfg;
    cfg.write("names-1.csv", "channel,position,name\r\n2,3,东墙 3米\r\n");
    const QStringList args = QStringList{"find", "-c", "1-2", "-n", "4"} + line(sim, cfg);

    // Nobody touches anything: --seconds ends it, nothing found.
    const Result none = runCli(args + QStringList{"--seconds", "1"});
    QCOMPARE(none.exitCode, 1);
    QVERIFY2(QRegularExpression("^没有明显升温的传感器（\\d+轮）（2个通道，每轮约\\d+\\.\\d秒）$")
                 .match(none.outLines().value(0))
                 .hasMatch(),
             none.out.constData());
    QVERIFY2(none.errText().contains("warm a sensor"), qPrintable(none.errText()));

    // A hand on channel 2 position 3: 17.03 becomes 18.50.
    QProcess p;
    p.start(QStringLiteral(KV_CLI_PATH), args + QStringList{"--until-found", "--seconds", "20"});
    QVERIFY(p.waitForStarted(5000));
    p.setReadChannel(QProcess::StandardError);
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!p.readAllStandardError().contains("warm a sensor") && std::chrono::steady_clock::now() < end)
        p.waitForReadyRead(50);
    QTest::qWait(300); // a few rounds of the cold values first
    QVERIFY(sim.command("raw 2:3=073A"));
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith("升温最快：通道2位置3（东墙 3米），18.50 °C，升高1.47 °C（2个通道，每轮约"),
             qPrintable(lines[0]));
    QVERIFY2(QRegularExpression("^找到：通道2位置3（东墙 3米）（\\d+轮）（2个通道，每轮约\\d+\\.\\d秒）$")
                 .match(lines[1])
                 .hasMatch(),
             qPrintable(lines[1]));

    // Ctrl+C ends a search: what was found so far is the answer.
    QProcess q;
    q.start(QStringLiteral(KV_CLI_PATH), args);
    QVERIFY(q.waitForStarted(5000));
    q.setReadChannel(QProcess::StandardError);
    const auto started = std::chrono::steady_clock::now() + 5s;
    while (!q.readAllStandardError().contains("Ctrl+C ends") && std::chrono::steady_clock::now() < started)
        q.waitForReadyRead(50);
    QTest::qWait(300);
    QCOMPARE(::kill(static_cast<pid_t>(q.processId()), SIGINT), 0);
    QVERIFY(q.waitForFinished(5000));
    QCOMPARE(q.exitCode(), 1); // 18.50 all along is no rise
    QVERIFY2(QString::fromUtf8(q.readAllStandardOutput()).startsWith("没有明显升温的传感器"),
             "a steady warm value is not a rise");
}

void TestCliCommission::pdfWithoutItsModule()
{
    // kv7200 itself links no Qt Gui (a gateway has no desktop); the PDF module does.
    const QString libs = run("ldd", {KV_CLI_PATH});
    // ldd also lists indirect dependencies, so Gui pulled in by another library fails here too.
    // Asking for Core as well keeps an empty ldd output from passing.
    QVERIFY2(libs.contains("libQt6Core") && !libs.contains("libQt6Gui"), qPrintable(libs));
    QVERIFY(run("ldd", {QFileInfo(KV_CLI_PATH).dir().filePath("kv7200-pdf.so")}).contains("libQt6Gui"));

    // kv7200 alone, as the headless package installs it: the PDF needs the window's package.
    QTemporaryDir bin;
    // Only the program is copied, so kv7200-pdf.so is not beside it as it is in the build
    // directory.
    QVERIFY(QFile::copy(KV_CLI_PATH, bin.filePath("kv7200")));
    QFile::setPermissions(bin.filePath("kv7200"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    sim.requests();
    QProcess p;
    p.start(bin.filePath("kv7200"), QStringList{"report", "-o", QDir(cfg.path()).filePath("r.pdf"), "--site",
                                                "a", "--technician", "b"} +
                                        line(sim, cfg));
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // The reason in the parentheses is not compared; only the sentence around it is fixed.
    QVERIFY2(
        err.startsWith("kv7200 report: the PDF report is not available (") &&
            err.contains("it comes with the window's package kv7200-tool; -o FILE.html writes the report"),
        qPrintable(err));
    // A refused report must not leave an empty or partial file behind.
    QVERIFY(!QFile::exists(QDir(cfg.path()).filePath("r.pdf")));
    QVERIFY(sim.requests().isEmpty()); // nothing asked of the module for a report that cannot be made
}

// The guiless main creates a QCoreApplication, so the tests need no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliCommission)
#include "test_cli_commission.moc"
