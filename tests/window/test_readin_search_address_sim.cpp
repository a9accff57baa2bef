// Read-in, search and address query end to end: the window on COM4 mapped
// to a kv7200-sim process.
#include "WindowFixture.h"
#include "app/frmMain.h"
#include "sim/Module.h"
#include "ui/Toolkit.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <memory>

using namespace kvtest;

namespace
{

// The simulator behind COM4 and a window started against it.
class SimWindow
{
  public:
    bool start(const QStringList& simArgs)
    {
        // address 1, 2 channels, 12 sensors
        m_f = std::make_unique<WindowFixture>(
            WindowOptions{.modset = QByteArray("1,2,12,1\r\n"), .sim = simArgs});
        frm = &m_f->frm();
        return m_f->portOpen();
    }

    // A control line to the simulator; true when it answered "ok".
    bool command(const QString& text) { return m_f->sim().ok(text); }

    kvwin::Controls& c() { return frm->controls(); }
    void click(QPushButton* b) { b->click(); }
    RecordingDialogs& dialogs() { return m_f->dialogs(); }
    kvwin::FormState& state() { return m_f->state(); }

    // Points into the fixture, which owns the window, so it is valid only as long as m_f is.
    kvwin::frmMain* frm = nullptr;

  private:
    std::unique_ptr<WindowFixture> m_f;
};

// The serial text of the report's third line, checked to be a sound sensor number.
QString reportedSerial(const QString& report)
{
    // A complete report is two text lines and the quoted number, each ended by \r\n, so the split
    // gives four parts with the last one empty. Other text, such as "no report", gives an empty
    // result, which callers treat as failure.
    const QStringList lines = report.split(QStringLiteral("\r\n"));
    if (lines.size() != 4)
        return {};
    // Anchored at both ends, and upper-case hex only: exactly eight two-digit groups in quotes.
    // That guarantees eight bytes below, so bytes[7] exists.
    static const QRegularExpression quoted(QStringLiteral("^\"([0-9A-F]{2}(?: [0-9A-F]{2}){7})\"$"));
    const auto m = quoted.match(lines[2]);
    if (!m.hasMatch())
        return {};
    std::vector<std::uint8_t> bytes;
    for (const QString& group : m.captured(1).split(u' '))
        bytes.push_back(std::uint8_t(group.toUInt(nullptr, 16)));
    // Every sensor number ends with the one-wire CRC-8 of the first seven bytes.
    if (kv::sim::oneWireCrc8(bytes.data(), 7) != bytes[7])
        return {};
    return m.captured(1);
}

} // namespace

class ReadInSearchAddressSimTest : public QObject
{
    Q_OBJECT
  private slots:
    void readInFollowsThePosition()
    {
        SimWindow w;
        QVERIFY(w.start({QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--sensors"),
                         QStringLiteral("12")}));
        auto& c = w.c();
        c.txtObjChnid->setText(QStringLiteral("2"));

        // Reads one sensor in at `position` and returns its number.
        auto readIn = [&](const QString& position, const QString& result) -> QString {
            c.txtSensorReadID->setText(position);
            // Emptied first, so that the result marker of an earlier read-in cannot satisfy the
            // wait below before the new reply has come.
            c.txtSn->setText(QString());
            w.click(c.cmdAutoInput);
            if (!QTest::qWaitFor([&] { return c.txtSn->text().contains(result); }, 3000))
                return QStringLiteral("no report");
            return c.txtSn->text();
        };

        const QString five = readIn(QStringLiteral("5"), QStringLiteral("[成功]"));
        QVERIFY2(five.startsWith(QStringLiteral("01#设备下：\r\n通道 02 编号05 ->序列号：识别  [成功]\r\n")),
                 qPrintable(five));
        const QString sn5 = reportedSerial(five);
        QVERIFY2(sn5.startsWith(QStringLiteral("28 ")), qPrintable(five));
        // A successful read-in moves the position on by one, from 5 to 6, ready for the next
        // sensor.
        QCOMPARE(c.txtSensorReadID->text(), QStringLiteral("6"));
        // The first line and its \r\n take positions 0 to 8 of the text, so index 9 falls in the
        // second line, the one with the result.
        QCOMPARE(c.txtSn->colorAt(9), kvwin::kBlue);
        // The state box shows three characters a byte, a space and two hex digits, so this is a
        // reply of 13 bytes.
        QCOMPARE(c.txtState->toPlainText().size(), 13 * 3);

        const QString sn6 = reportedSerial(readIn(QStringLiteral("6"), QStringLiteral("[成功]")));
        QVERIFY(!sn6.isEmpty());
        QVERIFY(sn6 != sn5);
        // Twelve sensors on the string: position 17 reaches the fifth again.
        QCOMPARE(reportedSerial(readIn(QStringLiteral("17"), QStringLiteral("[成功]"))), sn5);
        // After 17 the position goes back to 1 instead of on to 18.
        QCOMPARE(c.txtSensorReadID->text(), QStringLiteral("1"));

        // From here the simulator reports a failed read-in. The report keeps its layout, but
        // carries the failure marker, a number starting with 22 and red text.
        QVERIFY(w.command(QStringLiteral("readin-unrecognised on")));
        const QString foreign = readIn(QStringLiteral("3"), QStringLiteral("[失败]"));
        QVERIFY2(foreign.contains(QStringLiteral("编号03 ->序列号：识别  [失败]")), qPrintable(foreign));
        QVERIFY(foreign.contains(QStringLiteral("\r\n\"22 ")));
        QCOMPARE(c.txtSn->colorAt(9), kvwin::kRed);
        // Neither the successes nor the failure may raise a dialog; the result appears only in the
        // report box.
        QVERIFY(w.dialogs().shown().isEmpty());
    }

    void searchCountsPerChannel()
    {
        SimWindow w;
        QVERIFY(w.start({QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--sensors"),
                         QStringLiteral("12"), QStringLiteral("--search-time"), QStringLiteral("200")}));
        auto& c = w.c();
        c.txtSearchChannel->setText(QStringLiteral("1"));
        c.txtSearchNum->setText(QStringLiteral("3"));
        w.click(c.cmdAutoSearch);
        // Checked straight after the click, before any waiting: the search has been sent and the
        // click has returned without its answer.
        QCOMPARE(c.txtState->toPlainText(), kvlink::kWaitingText);
        // Channel 3 is not fitted: nothing found there.
        QTRY_COMPARE_WITH_TIMEOUT(c.txtSn->text(),
                                  QStringLiteral("01#设备下：\r\n"
                                                 "通道1 发现传感器个数为：12\r\n"
                                                 "通道2 发现传感器个数为：12\r\n"
                                                 "通道3 发现传感器个数为：00\r\n"),
                                  5000);
        // The last three bytes shown are the counts for channels 1 to 3: 0C is 12, and 00 is the
        // channel that is not fitted. Two CRC bytes follow, which makes the eight counted below.
        QVERIFY(c.txtState->toPlainText().startsWith(QStringLiteral(" 01 06 0C 0C 0C 00 ")));
        QCOMPARE(c.txtState->toPlainText().size(), 8 * 3);
        QCOMPARE(c.txtSn->colorAt(9), kvwin::kBlue);
        // Only the heading line is bold; the count lines under it are plain blue.
        QVERIFY(!c.txtSn->boldAt(9));
        QVERIFY(c.txtSn->boldAt(0));
        QCOMPARE(w.frm->controls().Picture2->front(), kvlink::Lamp::Connected);
    }

    void badCrcRepliesFail();

    void addressQueryFindsTheModule()
    {
        SimWindow w;
        // The simulator answers at address 7 while the window's settings still say 1, so nothing
        // works until the query has found the module.
        QVERIFY(w.start({QStringLiteral("--address"), QStringLiteral("7"), QStringLiteral("--channels"),
                         QStringLiteral("2"), QStringLiteral("--sensors"), QStringLiteral("12"),
                         QStringLiteral("--static")}));
        auto& c = w.c();
        // Module 1 is not on the line: a read-in at the stored address gets no answer.
        w.click(c.cmdAutoInput);
        // Time enough for a reply to arrive if one were coming; the waiting text must still be
        // there afterwards.
        QTest::qWait(300);
        QCOMPARE(c.txtState->toPlainText(), kvlink::kWaitingText);

        w.click(c.cmdReadAdd);
        QTRY_COMPARE_WITH_TIMEOUT(c.txtCurrentAdd->text(), QStringLiteral("7"), 3000);
        // The address found is copied into the boxes that later commands take their target from,
        // which is why the reading and the read-in below need no address typed in.
        for (QLineEdit* box : {c.txtStationID, c.txtObjStationID, c.txtSta})
            QCOMPARE(box->text(), QStringLiteral("7"));
        QCOMPARE(c.txtSearchAdd->text(), QStringLiteral("1"));

        // A reading of channel 1 now reaches module 7 (fixed temperatures: 15.00 + 1.00 × channel +
        // position).
        c.txtChannel->setText(QStringLiteral("1"));
        w.click(c.comDoOnce);
        QTRY_COMPARE_WITH_TIMEOUT(w.frm->controls().grid->valueBox(1, 0)->text(), QStringLiteral("16.01"),
                                  3000);
        // Box indexes start at 0 and positions at 1, the position adding hundredths: index 11 is
        // position 12, so 15.00 + 1.00 + 0.12 = 16.12.
        QCOMPARE(w.frm->controls().grid->valueBox(1, 11)->text(), QStringLiteral("16.12"));

        c.txtSensorReadID->setText(QStringLiteral("1"));
        w.click(c.cmdAutoInput);
        QTRY_VERIFY_WITH_TIMEOUT(c.txtSn->text().startsWith(
                                     QStringLiteral("07#设备下：\r\n通道 01 编号01 ->序列号：识别  [成功]")),
                                 3000);
        // The heading now names device 07, and the number must still pass the format and CRC
        // check.
        QVERIFY(!reportedSerial(c.txtSn->text()).isEmpty());
    }
};

// With the simulator's CRC corrupted, the list read, the read-in and the
// search show their replies as failed, the dump stays in txtState as it
// came, and nothing from them is kept: the save refuses the table.
void ReadInSearchAddressSimTest::badCrcRepliesFail()
{
    SimWindow w;
    QVERIFY(w.start({QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--sensors"),
                     QStringLiteral("12"), QStringLiteral("--search-time"), QStringLiteral("50")}));
    auto& c = w.c();
    QVERIFY(w.command(QStringLiteral("bad-crc on")));
    for (auto& e : w.state().SensorSnList)
        e = QStringLiteral("kept");

    c.txtSta->setText(QStringLiteral("1"));
    c.txtChnId->setText(QStringLiteral("1"));
    c.TXTsensorID->setText(QStringLiteral("3"));
    w.click(c.cmdReadSensorID);
    QTRY_VERIFY_WITH_TIMEOUT(c.txtSn->text().contains(QStringLiteral("读取失败：应答CRC错误")), 3000);
    QCOMPARE(c.txtSn->text().count(u'"'), 6); // the three numbers as they came
    QCOMPARE(c.txtState->toPlainText().size(), (3 * 8 + 5) * 3);
    const int firstListed = int(c.txtSn->text().indexOf(u'"'));
    QCOMPARE(c.txtSn->colorAt(firstListed + 1), kvwin::kRed);
    QCOMPARE(w.state().SensorSnList[0], QStringLiteral("kept"));
    w.dialogs().answerFile(QStringLiteral("/tmp/never-written.txt"));
    w.click(c.cmdSaveSn);
    QCOMPARE(w.dialogs().shown().size(), 1);
    QVERIFY(w.dialogs().shown().first().prompt.contains(QStringLiteral("请重新读取后再保存")));
    QVERIFY(w.dialogs().fileDialogs().isEmpty());

    c.txtSensorReadID->setText(QStringLiteral("2"));
    c.txtSn->setText(QString());
    w.click(c.cmdAutoInput);
    QTRY_VERIFY_WITH_TIMEOUT(c.txtSn->text().contains(QStringLiteral("应答CRC错误")), 3000);
    QVERIFY2(c.txtSn->text().contains(QStringLiteral("编号02 ->序列号：识别  [失败]")),
             qPrintable(c.txtSn->text()));
    QCOMPARE(c.txtSn->colorAt(9), kvwin::kRed);
    QCOMPARE(c.txtState->toPlainText().size(), 13 * 3);

    c.txtSearchChannel->setText(QStringLiteral("1"));
    c.txtSearchNum->setText(QStringLiteral("2"));
    c.txtSn->setText(QString());
    w.click(c.cmdAutoSearch);
    QTRY_VERIFY_WITH_TIMEOUT(c.txtSn->text().contains(QStringLiteral("应答CRC错误")), 5000);
    QVERIFY(c.txtSn->text().contains(QStringLiteral("通道1 发现传感器个数为：12")));
    QCOMPARE(c.txtSn->colorAt(9), kvwin::kRed);

    // Sound again: the list is taken and can be saved.
    QVERIFY(w.command(QStringLiteral("bad-crc off")));
    w.click(c.cmdReadSensorID);
    QTRY_VERIFY_WITH_TIMEOUT(w.state().SensorSnList[0].startsWith(QStringLiteral("28 ")), 3000);
    QVERIFY(!c.txtSn->text().contains(QStringLiteral("读取失败")));
}

QTEST_MAIN(ReadInSearchAddressSimTest)
#include "test_readin_search_address_sim.moc"
