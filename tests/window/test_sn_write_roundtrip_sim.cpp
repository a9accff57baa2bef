// The serial-number round trip end to end against a kv7200-sim process on
// COM4: read channel 1's table, save it, import the file and write it into
// channel 2 with the paced run, then read channel 2 back.
#include "WindowFixture.h"
#include "app/frmMain.h"
#include "ui/Toolkit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <memory>

using namespace kvtest;

namespace
{

// Drives the window by its controls against a running simulator and judges the result from text
// boxes, message colours, the saved file and fresh reads. Each test slot builds its own
// SimulatedModule, which owns the window fixture and turns a channel read into a list of serial
// numbers. That list is the reference for later steps, so a read comes before saving, and
// importing before writing.
const QString kCrLf = QStringLiteral("\r\n");

class SimulatedModule
{
  public:
    // Starts the simulator and a window whose COM4 is the simulator's device.
    bool start(const QStringList& simArgs, const QByteArray& modset)
    {
        m_f = std::make_unique<WindowFixture>(WindowOptions{.modset = modset, .sim = simArgs});
        frm = &m_f->frm();
        return m_f->portOpen();
    }

    // One control line; true when the simulator answered "ok".
    bool command(const QString& line) { return m_f->sim().ok(line); }

    [[nodiscard]] kvwin::Controls& c() { return frm->controls(); }
    [[nodiscard]] QString dir() const { return m_f->dir(); }
    [[nodiscard]] RecordingDialogs& dialogs() { return m_f->dialogs(); }

    // Reads `n` serial numbers of a channel with "读序列号"; empty on no answer.
    QStringList readList(int channel, int n)
    {
        c().txtChnId->setText(QString::number(channel));
        c().TXTsensorID->setText(QString::number(n));
        // Cleared so that the ending awaited below cannot come from an earlier read: two reads of
        // 20 both end in "20" and a line break.
        c().txtShowID->setText(QString());
        c().cmdReadSensorID->click();
        // Two digits, zero padded: n = 5 waits for "05", n = 20 for "20".
        const QString lastNumber = QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')) + kCrLf;
        // The wait runs the event loop, so the window can work on the answer meanwhile. After 5
        // seconds the list comes back empty, which callers catch by checking its size.
        if (!QTest::qWaitFor(
                [&] {
                    return c().txtShowID->text().endsWith(lastNumber) &&
                           c().txtSn->text().endsWith(QStringLiteral("\"") + kCrLf);
                },
                5000))
            return {};
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << frm->state().SensorSnList[std::size_t(i)];
        return out;
    }

    kvwin::frmMain* frm = nullptr;

  private:
    std::unique_ptr<WindowFixture> m_f;
};

} // namespace

class SnRoundTripSimTest : public QObject
{
    Q_OBJECT
  private slots:
    void readSaveImportWrite()
    {
        SimulatedModule m;
        QVERIFY(m.start({QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--sensors"),
                         QStringLiteral("20")},
                        "1,2,20,1\r\n")); // address 1, 2 channels, 20 sensors each
        auto& c = m.c();

        const QStringList channel1 = m.readList(1, 20);
        QCOMPARE(channel1.size(), 20);
        static const QRegularExpression shape(QStringLiteral("^28( [0-9A-F]{2}){4} 00 00 [0-9A-F]{2}$"));
        for (const QString& s : channel1)
            QVERIFY2(shape.match(s).hasMatch(), qPrintable(s));
        QCOMPARE(c.txtSn->text().left(16),
                 QStringLiteral("01#设备,通道01下：") + kCrLf + QStringLiteral("20"));
        QCOMPARE(c.Picture2->front(), kvlink::Lamp::Connected);

        // Save.
        const QString file = m.dir() + QStringLiteral("/txt/channel1.txt");
        m.dialogs().answerFile(m.dir() + QStringLiteral("/txt/channel1"));
        c.cmdSaveSn->click();
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QByteArray expected = "20\r\n";
        for (const QString& s : channel1)
            expected += '"' + s.toLatin1() + "\"\r\n";
        QCOMPARE(saved.readAll(), expected);

        const QStringList channel2Before = m.readList(2, 20);
        QCOMPARE(channel2Before.size(), 20);
        QVERIFY(channel2Before != channel1);

        // Import.
        m.dialogs().answerFile(file);
        c.cmdOpenFile->click();
        QVERIFY(m.dialogs().shown().isEmpty());
        QCOMPARE(m.frm->state().ImportedSnCount, qint16(20));
        QVERIFY(c.txtSn->text().startsWith(QStringLiteral("本次共导入20个序列号") + kCrLf + QLatin1Char('"') +
                                           channel1[0] + QLatin1Char('"') + kCrLf));
        QVERIFY(!c.txtSn->text().contains(QStringLiteral("[无效]")));
        QStringList check;
        for (auto* b : c.txtSenseSn)
            check << b->text();
        QCOMPARE(check.join(u' '), channel1[0]);

        // Write into channel 2 at a short pace.
        c.txtObjChannelID->setText(QStringLiteral("2"));
        c.txtTimer5->setText(QStringLiteral("80"));
        c.cmdWriteAllSn->click();
        QTRY_COMPARE_WITH_TIMEOUT(m.dialogs().prompts(), QStringList{QStringLiteral("操作结束")}, 15000);
        QString lines;
        for (int p = 1; p <= 20; ++p)
            lines += QStringLiteral("导入到 02通道 %1#位置 [成功]").arg(p, 2, 10, QLatin1Char('0')) + kCrLf;
        QTRY_COMPARE_WITH_TIMEOUT(c.txtSn->text(), lines, 5000);
        QCOMPARE(c.txtSn->colorAt(int(lines.size()) - 5), kvwin::kBlue);
        QCOMPARE(c.txtSn->colorAt(0), kvwin::kBlack);

        QCOMPARE(m.readList(2, 20), channel1);
        QCOMPARE(m.readList(1, 20), channel1);
    }

    void refusedWriteIsRed()
    {
        SimulatedModule m;
        QVERIFY(m.start({QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--sensors"),
                         QStringLiteral("5")},
                        "1,2,5,1\r\n"));
        auto& c = m.c();
        const QStringList channel1 = m.readList(1, 5);
        QCOMPARE(channel1.size(), 5);
        m.dialogs().answerFile(m.dir() + QStringLiteral("/txt/five.txt"));
        c.cmdSaveSn->click();
        m.dialogs().answerFile(m.dir() + QStringLiteral("/txt/five.txt"));
        c.cmdOpenFile->click();
        QVERIFY(m.dialogs().shown().isEmpty());

        QVERIFY(m.command(QStringLiteral("write-fail on")));
        c.txtSn->setText(QString());
        c.cmdFirst->click();
        const QString failed = QStringLiteral("导入到 01通道 01#位置 [失败]") + kCrLf;
        QTRY_COMPARE_WITH_TIMEOUT(c.txtSn->text(), failed, 5000);
        QCOMPARE(c.txtSn->colorAt(3), kvwin::kRed);

        QVERIFY(m.command(QStringLiteral("write-fail off")));
        c.cmdWriteNext->click();
        QTRY_COMPARE_WITH_TIMEOUT(c.txtSn->text(),
                                  failed + QStringLiteral("导入到 01通道 02#位置 [成功]") + kCrLf, 5000);
        // The refused write stays red after the next one.
        QCOMPARE(c.txtSn->colorAt(3), kvwin::kRed);
        QCOMPARE(c.txtSn->colorAt(int(failed.size()) + 3), kvwin::kBlue);
    }
};

QTEST_MAIN(SnRoundTripSimTest)
#include "test_sn_write_roundtrip_sim.moc"
