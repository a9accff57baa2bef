// "保存序列号" and "从文件导入": the serial-number file written from the last
// list read, and its import into ImportedSnList, the observation window and
// the check window.
#include "FifoWatch.h"
#include "WindowFixture.h"

#include "ui/Toolkit.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace kvtest;

namespace
{

const QString kCrLf = QStringLiteral("\r\n");
const QString kFormat = QStringLiteral("输入的文件数据格式有误！请检查");
const QStringList kFormDefaults{"40", "0", "0", "0", "0", "0", "0", "0"};

// A valid serial number, different for each k.
QString sn(int k)
{
    return QStringLiteral("28 11 %1 33 44 00 00 55").arg(k, 2, 16, QLatin1Char('0')).toUpper();
}

QByteArray fileOf(const QString& countLine, const QStringList& lines)
{
    QByteArray text = countLine.toUtf8() + "\r\n";
    for (const QString& l : lines)
        text += '"' + l.toUtf8() + "\"\r\n";
    return text;
}

QStringList sns(int n, int first = 1)
{
    QStringList out;
    for (int k = first; k < first + n; ++k)
        out << sn(k);
    return out;
}

QString numbers(int n)
{
    QString text = QStringLiteral(" ") + kCrLf;
    for (int k = 1; k <= n; ++k)
        text += QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0')) + kCrLf;
    return text;
}

QString listed(const QString& count, const QStringList& lines)
{
    QString text = QStringLiteral("本次共导入") + count + QStringLiteral("个序列号") + kCrLf;
    for (const QString& l : lines)
        text += QLatin1Char('"') + l + QLatin1Char('"') + kCrLf;
    return text;
}

QStringList boxes(kvwin::Controls& c)
{
    QStringList out;
    for (auto* b : c.txtSenseSn)
        out << b->text();
    return out;
}

QString txtPath(WindowFixture& f, const QString& name)
{
    return f.dir() + QStringLiteral("/txt/") + name;
}

// Writes a file into the txt folder and answers the next open dialog with it.
void offerFile(WindowFixture& f, const QString& name, const QByteArray& content)
{
    QDir(f.dir()).mkpath(QStringLiteral("txt"));
    f.writeFile(QStringLiteral("txt/") + name, content);
    f.dialogs().answerFile(txtPath(f, name));
}

} // namespace

class SnFilesTest : public QObject
{
    Q_OBJECT
  private slots:
    void save_data()
    {
        QTest::addColumn<QString>("countBox");
        QTest::addColumn<int>("read");
        QTest::addColumn<QByteArray>("file");

        QTest::newRow("20 read, 20 saved") << "20" << 20 << fileOf("20", sns(20));
        QTest::newRow("a half rounds to even for the lines") << "2.5" << 20 << fileOf("2", sns(2));
        QTest::newRow("count rounded down, lines rounded") << "2.7" << 20 << fileOf("2", sns(3));
        QTest::newRow("3.5 gives four lines") << "3.5" << 20 << fileOf("3", sns(4));
        QTest::newRow("none") << "0" << 20 << fileOf("0", {});
        QTest::newRow("negative count, no lines") << "-1" << 20 << fileOf("-1", {});
        QTest::newRow("raised above the last read: empty quotes")
            << "22" << 20 << fileOf("22", sns(20) + QStringList{"", ""});
        QTest::newRow("a whole channel of 160") << "160" << 160 << fileOf("160", sns(160));
        QTest::newRow("the largest list, 255") << "255" << 255 << fileOf("255", sns(255));
    }

    void save()
    {
        QFETCH(QString, countBox);
        QFETCH(int, read);
        QFETCH(QByteArray, file);

        WindowFixture f;
        auto& c = f.c();
        for (int i = 0; i < read; ++i)
            f.state().SensorSnList[std::size_t(i)] = sn(i + 1);
        c.TXTsensorID->setText(countBox);
        c.Timer2->setEnabled(true);
        c.Timer7->setEnabled(true);
        QVERIFY(!QDir(f.dir() + QStringLiteral("/txt")).exists());
        f.dialogs().answerFile(txtPath(f, QStringLiteral("list")));

        f.click(QStringLiteral("cmdSaveSn"));

        QCOMPARE(f.readFile(QStringLiteral("txt/list.txt")), file);
        QVERIFY(f.dialogs().shown().isEmpty());
        QVERIFY(!c.Timer2->isEnabled());
        QVERIFY(!c.Timer7->isEnabled());
        QCOMPARE(f.dialogs().fileDialogs().size(), 1);
        const auto& asked = f.dialogs().fileDialogs()[0];
        QVERIFY(asked.save);
        QCOMPARE(asked.request.initDir, f.dir() + QStringLiteral("/txt/"));
        QCOMPARE(asked.request.filter, QStringLiteral("txt|*.txt"));
        QVERIFY(asked.request.overwritePrompt);
        QCOMPARE(asked.request.title, QString());
        QVERIFY(QDir(f.dir() + QStringLiteral("/txt")).exists());
        // Only the named file, no temporary left beside it.
        QCOMPARE(QDir(f.dir() + QStringLiteral("/txt")).entryList(QDir::Files), QStringList{"list.txt"});
    }

    void saveName_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "a"
                                      << "a.txt";
        QTest::newRow("ends in .txt") << "a.txt"
                                      << "a.txt";
        QTest::newRow("upper-case .TXT gets .txt") << "a.TXT"
                                                   << "a.TXT.txt";
        QTest::newRow("other ending") << "a.tx"
                                      << "a.tx.txt";
        QTest::newRow("mixed case .Txt") << "b.Txt"
                                         << "b.Txt.txt";
    }

    void saveName()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        WindowFixture f;
        f.c().TXTsensorID->setText(QStringLiteral("0"));
        f.dialogs().answerFile(txtPath(f, chosen));
        f.click(QStringLiteral("cmdSaveSn"));
        QCOMPARE(QDir(f.dir() + QStringLiteral("/txt")).entryList(QDir::Files), QStringList{written});
        QCOMPARE(f.readFile(QStringLiteral("txt/") + written), QByteArray("0\r\n"));
    }

    void saveCancelledWritesNothing()
    {
        WindowFixture f;
        f.state().SensorSnList[0] = sn(1);
        f.c().TXTsensorID->setText(QStringLiteral("1"));
        // A first save, then a cancelled one: the earlier file stays as it was.
        f.dialogs().answerFile(txtPath(f, QStringLiteral("kept.txt")));
        f.click(QStringLiteral("cmdSaveSn"));
        const QByteArray before = f.readFile(QStringLiteral("txt/kept.txt"));
        QCOMPARE(before, fileOf("1", sns(1)));

        f.state().SensorSnList[0] = sn(9);
        f.dialogs().answerFile(std::nullopt);
        f.click(QStringLiteral("cmdSaveSn"));
        // Also after an import has run and was cancelled itself.
        f.dialogs().answerFile(std::nullopt);
        f.click(QStringLiteral("cmdOpenFile"));
        f.dialogs().answerFile(std::nullopt);
        f.click(QStringLiteral("cmdSaveSn"));

        QCOMPARE(QDir(f.dir() + QStringLiteral("/txt")).entryList(QDir::Files), QStringList{"kept.txt"});
        QCOMPARE(f.readFile(QStringLiteral("txt/kept.txt")), before);
        // Nor under the empty name a cancel would have reported.
        QVERIFY(!QFile::exists(QStringLiteral(".txt")));
        QCOMPARE(f.dialogs().prompts(), QStringList{kFormat}); // the cancelled import's only
    }

    void saveKeepsTheTitleTheImportSet()
    {
        WindowFixture f;
        f.dialogs().answerFile(std::nullopt);
        f.click(QStringLiteral("cmdOpenFile"));
        f.dialogs().answerFile(std::nullopt);
        f.click(QStringLiteral("cmdSaveSn"));
        QCOMPARE(f.dialogs().fileDialogs().size(), 2);
        QCOMPARE(f.dialogs().fileDialogs()[1].request.title, QStringLiteral("打开文件"));
        QCOMPARE(f.dialogs().fileDialogs()[1].request.filter, QStringLiteral("txt|*.txt"));
    }

    void saveOfAnUnusableCount_data()
    {
        QTest::addColumn<QString>("countBox");
        QTest::newRow("not a number") << "abc";
        QTest::newRow("empty") << "";
        QTest::newRow("more than the list holds") << "256";
        QTest::newRow("rounds up past the list") << "255.5";
        QTest::newRow("beyond 16 bits") << "-40000";
    }

    void saveOfAnUnusableCount()
    {
        QFETCH(QString, countBox);
        WindowFixture f;
        f.c().TXTsensorID->setText(countBox);
        f.dialogs().answerFile(txtPath(f, QStringLiteral("x.txt")));
        f.click(QStringLiteral("cmdSaveSn"));
        QCOMPARE(f.dialogs().shown().size(), 1);
        QVERIFY2(f.dialogs().shown()[0].prompt.startsWith(QStringLiteral("读取总数“") + countBox +
                                                          QStringLiteral("”")),
                 qPrintable(f.dialogs().shown()[0].prompt));
        QCOMPARE(f.dialogs().shown()[0].style, 0);
        QVERIFY(f.dialogs().fileDialogs().isEmpty());
        QVERIFY(!QFile::exists(txtPath(f, QStringLiteral("x.txt"))));
    }

    void saveThatCannotWriteSaysSo()
    {
        WindowFixture f;
        f.c().TXTsensorID->setText(QStringLiteral("0"));
        // The chosen name is taken by a folder.
        QVERIFY(QDir(f.dir()).mkpath(QStringLiteral("txt/busy.txt")));
        f.dialogs().answerFile(txtPath(f, QStringLiteral("busy.txt")));
        f.click(QStringLiteral("cmdSaveSn"));
        QCOMPARE(f.dialogs().shown().size(), 1);
        QVERIFY2(f.dialogs().shown()[0].prompt.startsWith(QStringLiteral("序列号保存失败")),
                 qPrintable(f.dialogs().shown()[0].prompt));
        QVERIFY(QFileInfo(txtPath(f, QStringLiteral("busy.txt"))).isDir());
        QCOMPARE(QDir(f.dir() + QStringLiteral("/txt")).entryList(QDir::Files), QStringList{});
    }

    // "从文件导入" of a FIFO: refused before anything could block, the window as it was.
    void importOfAFifoIsRefused()
    {
        WindowFixture f;
        auto& c = f.c();
        c.txtSn->setText(QStringLiteral("old"));
        const QString path = txtPath(f, QStringLiteral("pipe.txt"));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        const kvtest::FifoWatch fifo(path);
        QVERIFY(fifo.made());
        f.dialogs().answerFile(path);
        f.click(QStringLiteral("cmdOpenFile"));
        QVERIFY(!fifo.blocked());
        QCOMPARE(f.dialogs().prompts().size(), 1);
        QVERIFY(f.dialogs().prompts().first().contains(QStringLiteral("无法打开文件")));
        QCOMPARE(c.txtSn->text(), QStringLiteral("old"));
    }

    // What the save writes, the import reads back unchanged.
    void savedFileImports_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("form default 20") << 20;
        QTest::newRow("a whole channel of 160") << 160;
        QTest::newRow("the largest list, 255") << 255;
    }

    void savedFileImports()
    {
        QFETCH(int, n);
        WindowFixture f;
        auto& c = f.c();
        for (int i = 0; i < n; ++i)
            f.state().SensorSnList[std::size_t(i)] = sn(i + 1);
        c.TXTsensorID->setText(QString::number(n));
        f.dialogs().answerFile(txtPath(f, QStringLiteral("channel1")));
        f.click(QStringLiteral("cmdSaveSn"));

        c.txtSn->setText(QStringLiteral("old"));
        c.txtSn->setFontBold(true);
        c.Timer2->setEnabled(true);
        c.Timer7->setEnabled(true);
        f.dialogs().answerFile(txtPath(f, QStringLiteral("channel1.txt")));
        f.click(QStringLiteral("cmdOpenFile"));

        QVERIFY(f.dialogs().shown().isEmpty());
        QCOMPARE(c.txtSn->text(), listed(QString::number(n), sns(n)));
        QCOMPARE(c.txtShowID->text(), numbers(n));
        QCOMPARE(f.state().ImportedSnCount, qint16(n));
        QCOMPARE(f.state().ImportedSnList[0], QString());
        for (int k = 1; k <= n; ++k)
            QCOMPARE(f.state().ImportedSnList[std::size_t(k)], sn(k));
        QCOMPARE(boxes(c), sn(1).split(u' '));
        QVERIFY(!c.Timer2->isEnabled());
        QVERIFY(!c.Timer7->isEnabled());
        // Plain and black throughout: the font from the first character, the
        // range from the second.
        const int last = int(c.txtSn->text().size()) - 3;
        for (int at : {0, 1, 12, last}) {
            QVERIFY2(!c.txtSn->boldAt(at), qPrintable(QString::number(at)));
            QCOMPARE(c.txtSn->colorAt(at), kvwin::kBlack);
        }
    }

    // A file a Windows editor saved as UTF-8 starts with a byte-order mark: it imports as without it.
    void importsAFileWithAByteOrderMark()
    {
        WindowFixture f;
        offerFile(f, QStringLiteral("notepad.txt"), "\xEF\xBB\xBF" + fileOf(QStringLiteral("3"), sns(3)));
        f.click(QStringLiteral("cmdOpenFile"));
        QVERIFY(f.dialogs().shown().isEmpty());
        QCOMPARE(f.state().ImportedSnCount, qint16(3));
        QCOMPARE(f.c().txtSn->text(), listed(QStringLiteral("3"), sns(3)));
        QCOMPARE(f.state().ImportedSnList[3], sn(3));
    }

    void openDialogRequest()
    {
        WindowFixture f;
        offerFile(f, QStringLiteral("one.txt"), fileOf("1", sns(1)));
        f.click(QStringLiteral("cmdOpenFile"));
        QCOMPARE(f.dialogs().fileDialogs().size(), 1);
        const auto& asked = f.dialogs().fileDialogs()[0];
        QVERIFY(!asked.save);
        QCOMPARE(asked.request.initDir, f.dir() + QStringLiteral("/txt/"));
        QCOMPARE(asked.request.filter, QStringLiteral("序列号文件 (*.txt)|*.txt|所有文件（*）|*.*"));
        QCOMPARE(asked.request.title, QStringLiteral("打开文件"));
        QVERIFY(asked.request.mustExist);
        QVERIFY(f.dialogs().shown().isEmpty());
    }

    void openCreatesTheTxtFolder()
    {
        WindowFixture f;
        QVERIFY(!QDir(f.dir() + QStringLiteral("/txt")).exists());
        f.dialogs().answerFile(std::nullopt);
        f.click(QStringLiteral("cmdOpenFile"));
        QVERIFY(QDir(f.dir() + QStringLiteral("/txt")).exists());
    }

    void validity_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("quoted");
        QTest::addColumn<bool>("valid");

        QTest::newRow("family 28, address bytes 00 00") << "28 00 00 12 34 00 00 9A" << true << false;
        QTest::newRow("family 28, one address byte set") << "28 00 01 12 34 00 00 9A" << true << true;
        QTest::newRow("first address byte set") << "28 AB 00 12 34 00 00 9A" << true << true;
        QTest::newRow("another family") << "10 AB CD 12 34 00 00 9A" << true << false;
        QTest::newRow("field 5 not 00") << "28 AB CD 12 34 56 00 9A" << true << false;
        QTest::newRow("field 6 not 00") << "28 AB CD 12 34 00 56 9A" << true << false;
        QTest::newRow("one-digit 0 is not 00") << "28 AB CD 12 34 0 00 9A" << true << false;
        QTest::newRow("lower-case groups elsewhere are fine") << "28 ab cd 12 34 00 00 9a" << true << true;
        QTest::newRow("seven groups are judged") << "28 AB CD 12 34 00 00" << true << true;
        QTest::newRow("two blanks shift the fields") << "28  AB CD 12 34 00 00 9A" << true << false;
        QTest::newRow("nine groups") << "28 AB CD 12 34 00 00 9A FF" << true << true;
        QTest::newRow("without quotes") << "28 00 01 12 34 00 00 9A" << false << true;
        QTest::newRow("without quotes, invalid") << "28 00 00 12 34 00 00 9A" << false << false;
    }

    void validity()
    {
        QFETCH(QString, line);
        QFETCH(bool, quoted);
        QFETCH(bool, valid);

        WindowFixture f;
        const QByteArray second = quoted ? '"' + line.toUtf8() + '"' : line.toUtf8();
        offerFile(f, QStringLiteral("v.txt"), "2\r\n\"" + sn(1).toUtf8() + "\"\r\n" + second + "\r\n");
        f.click(QStringLiteral("cmdOpenFile"));

        QVERIFY(f.dialogs().shown().isEmpty());
        QCOMPARE(f.c().txtSn->text(), listed(QStringLiteral("2"), {sn(1)}) + QLatin1Char('"') + line +
                                          QLatin1Char('"') +
                                          (valid ? kCrLf : QStringLiteral(" [无效]") + kCrLf));
        // Stored as read, marked or not.
        QCOMPARE(f.state().ImportedSnList[2], line);
        QCOMPARE(f.state().ImportedSnCount, qint16(2));
        QCOMPARE(f.c().txtShowID->text(), numbers(2));
    }

    void failure_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("heading");   // the count shown; empty: the window stays cleared
        QTest::addColumn<int>("count");         // ImportedSnCount afterwards (7 before)
        QTest::addColumn<int>("numbered");      // lines numbered in txtShowID
        QTest::addColumn<QStringList>("shown"); // lines listed in txtSn
        QTest::addColumn<QStringList>("checkWindow");

        const QStringList seven{"28", "11", "22", "33", "44", "00", "00", "0"};
        QTest::newRow("a line with six groups")
            << "3\r\n\"" + sn(1).toUtf8() + "\"\r\n\"28 11 22 33 44 00\"\r\n\"" + sn(3).toUtf8() + "\"\r\n"
            << "3" << 3 << 2 << sns(1) << kFormDefaults;
        QTest::newRow("an empty line")
            << "3\r\n\"" + sn(1).toUtf8() + "\"\r\n\r\n\"" + sn(3).toUtf8() + "\"\r\n"
            << "3" << 3 << 2 << sns(1) << kFormDefaults;
        QTest::newRow("an empty quoted line, as a raised save writes")
            << fileOf("3", {sn(1), sn(2), ""}) << "3" << 3 << 3 << sns(2) << kFormDefaults;
        QTest::newRow("fewer lines than counted")
            << fileOf("3", sns(2)) << "3" << 3 << 2 << sns(2) << kFormDefaults;
        QTest::newRow("a count above 255")
            << fileOf("256", sns(256)) << "256" << 256 << 255 << sns(255) << kFormDefaults;
        QTest::newRow("entry 1 with seven groups") << fileOf("1", {"28 11 22 33 44 00 00"}) << "1" << 1 << 1
                                                   << QStringList{"28 11 22 33 44 00 00"} << seven;
        QTest::newRow("a first line that is not a number counts 0")
            << QByteArray("abc\r\n\"28 11 22 33 44 00 00 55\"\r\n") << "0" << 0 << 0 << QStringList{}
            << kFormDefaults;
        QTest::newRow("a negative count")
            << fileOf("-2", {}) << "-2" << -2 << 0 << QStringList{} << kFormDefaults;
        QTest::newRow("a count beyond 16 bits")
            << fileOf("40000", sns(1)) << "" << 7 << 0 << QStringList{} << kFormDefaults;
        QTest::newRow("an empty file") << QByteArray() << "" << 7 << 0 << QStringList{} << kFormDefaults;
    }

    void failure()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, heading);
        QFETCH(int, count);
        QFETCH(int, numbered);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, checkWindow);

        WindowFixture f;
        auto& c = f.c();
        f.state().ImportedSnCount = 7;
        c.txtSn->setText(QStringLiteral("old"));
        offerFile(f, QStringLiteral("bad.txt"), file);
        f.click(QStringLiteral("cmdOpenFile"));

        QCOMPARE(f.dialogs().prompts(), QStringList{kFormat});
        QCOMPARE(f.dialogs().shown()[0].style, 0);
        QVERIFY(f.dialogs().shown()[0].title.isEmpty());
        QCOMPARE(f.state().ImportedSnCount, qint16(count));
        QCOMPARE(c.txtSn->text(), heading.isEmpty() ? QString() : listed(heading, shown));
        QCOMPARE(c.txtShowID->text(), numbers(numbered));
        QCOMPARE(boxes(c), checkWindow);
    }

    void lineStoredBeforeItFails()
    {
        WindowFixture f;
        offerFile(f, QStringLiteral("bad.txt"), fileOf("2", {sn(1), "28 11 22"}));
        f.click(QStringLiteral("cmdOpenFile"));
        QCOMPARE(f.dialogs().prompts(), QStringList{kFormat});
        QCOMPARE(f.state().ImportedSnList[1], sn(1));
        QCOMPARE(f.state().ImportedSnList[2], QStringLiteral("28 11 22"));
    }

    void countZeroKeepsTheEarlierEntries()
    {
        WindowFixture f;
        auto& c = f.c();
        offerFile(f, QStringLiteral("two.txt"), fileOf("2", {sn(5), sn(6)}));
        f.click(QStringLiteral("cmdOpenFile"));
        QVERIFY(f.dialogs().shown().isEmpty());
        for (auto* b : c.txtSenseSn)
            b->setText(QStringLiteral("x"));

        offerFile(f, QStringLiteral("zero.txt"), QByteArray("0\r\n"));
        f.click(QStringLiteral("cmdOpenFile"));
        QVERIFY(f.dialogs().shown().isEmpty());
        QCOMPARE(c.txtSn->text(), listed(QStringLiteral("0"), {}));
        QCOMPARE(c.txtShowID->text(), numbers(0));
        QCOMPARE(f.state().ImportedSnCount, qint16(0));
        QCOMPARE(f.state().ImportedSnList[2], sn(6));
        QCOMPARE(boxes(c), sn(5).split(u' '));
    }

    void cancelAndMissingFile_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("message");
        QTest::newRow("cancelled dialog") << true << kFormat;
        QTest::newRow("file that cannot be opened") << false << QStringLiteral("无法打开文件");
    }

    void cancelAndMissingFile()
    {
        QFETCH(bool, cancel);
        QFETCH(QString, message);
        WindowFixture f;
        auto& c = f.c();
        c.txtSn->setText(QStringLiteral("old"));
        c.txtShowID->setText(QStringLiteral("01"));
        f.state().ImportedSnCount = 7;
        if (cancel)
            f.dialogs().answerFile(std::nullopt);
        else
            f.dialogs().answerFile(txtPath(f, QStringLiteral("gone.txt")));
        f.click(QStringLiteral("cmdOpenFile"));

        QCOMPARE(f.dialogs().shown().size(), 1);
        QVERIFY2(f.dialogs().shown()[0].prompt.startsWith(message),
                 qPrintable(f.dialogs().shown()[0].prompt));
        QCOMPARE(f.dialogs().shown()[0].style, 0);
        QCOMPARE(c.txtSn->text(), QStringLiteral("old"));
        QCOMPARE(c.txtShowID->text(), QStringLiteral("01"));
        QCOMPARE(f.state().ImportedSnCount, qint16(7));
        QCOMPARE(boxes(c), kFormDefaults);
    }
};

QTEST_MAIN(SnFilesTest)
#include "test_sn_files.moc"
