// A dark desktop (KDE's Breeze Dark colours): what the handlers paint black
// or red on "数据查询", the notes, the monitor's failed rows and the readings
// table stay readable (6:1 against what lies behind them, text needs 4.5:1);
// on a light desktop every colour stays exactly as named.
#include "test_acq_support.h"

#include "acquisition/AcquisitionCommands.h"
#include "monitor/MonitorPage.h"
#include "record/ReadingsModel.h"
#include "record/RecordPage.h"
#include "ui/Contrast.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QStyleFactory>

using namespace kvtest;
using namespace acqtest;

namespace
{

QPalette breezeDark()
{
    QPalette p;
    const QColor window(0x31, 0x36, 0x3b), base(0x23, 0x26, 0x29), text(0xef, 0xf0, 0xf1);
    for (auto role : {QPalette::Window, QPalette::Button, QPalette::AlternateBase})
        p.setColor(role, window);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    return p;
}

// The strongest contrast between any pixel of `area` and the colour most of it has: its text against its
// ground.
double textContrast(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb ground = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, kvwin::contrastRatio(QColor(it.key()), QColor(ground)));
    return best;
}

} // namespace

class DarkPaletteTest : public QObject
{
    Q_OBJECT
    QPalette m_before;

  private slots:
    void initTestCase()
    {
        m_before = QApplication::palette();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(breezeDark());
    }
    void cleanupTestCase() { QApplication::setPalette(m_before); }

    void gridValuesAndLabels_data()
    {
        QTest::addColumn<int>("color");
        QTest::newRow("black value") << kvwin::kBlack;
        QTest::newRow("red value") << kvwin::kRed;
    }
    void gridValuesAndLabels()
    {
        QFETCH(int, color);
        WindowFixture f;
        auto* box = f.value(1, 0);
        box->setText(QStringLiteral("23.45"));
        kvwin::setForeColor(box, color);
        QCOMPARE(kvwin::foreColor(box), color); // the handlers' colour, as they set it
        kvwin::GroupFrame* frame = f.c().grid->frame(0);
        const QImage shot = frame->grab().toImage();
        const QRect inside = box->geometry().adjusted(3, 3, -3, -3);
        QVERIFY2(textContrast(shot, inside) >= 4.5, qPrintable(QString::number(textContrast(shot, inside))));
        const QRect label = box->label()->geometry();
        QVERIFY2(textContrast(shot, label) >= 4.5, qPrintable(QString::number(textContrast(shot, label))));
    }

    // A red note of "仪器设置" and the failure note beside a group.
    void notes()
    {
        WindowFixture f;
        const QList<QLabel*> labels = f.frm().findChildren<QLabel*>();
        int red = 0;
        for (QLabel* l : labels) {
            if (!l->text().startsWith(QStringLiteral("地址不允许为00")))
                continue;
            ++red;
            const QPalette p = l->palette();
            QVERIFY(kvwin::contrastRatio(p.color(QPalette::WindowText), p.color(QPalette::Window)) >= 4.5);
        }
        QCOMPARE(red, 1);
    }

    // The monitor's failed rows and the readings table's stale values and summary rows.
    void tables()
    {
        WindowFixture f;
        f.module().setScript(answerReadings());
        f.c().txtChannel->setText(QStringLiteral("1"));
        f.click(QStringLiteral("comDoOnce"));
        QTRY_COMPARE_WITH_TIMEOUT(f.value(1, 0)->text(), staticText(1, 1), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.frm().acquisition().isWaiting(), 3000);
        f.module().setScript(
            [](const kv::Bytes&) -> std::optional<FakeModule::Answer> { return std::nullopt; }); // silent
        f.click(QStringLiteral("comDoOnce"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.frm().acquisition().isWaiting(), 5000);

        const QColor base = QApplication::palette().color(QPalette::Base);
        const QColor text = QApplication::palette().color(QPalette::Text);
        auto& traffic = f.frm().monitor().trafficModel();
        int failed = 0;
        for (int r = 0; r < traffic.rowCount(); ++r) {
            const QVariant fg = traffic.data(traffic.index(r, 0), Qt::ForegroundRole);
            if (!fg.isValid())
                continue;
            ++failed;
            QVERIFY(kvwin::contrastRatio(fg.value<QBrush>().color(), base) >= 4.5);
        }
        QVERIFY(failed > 0);

        auto& readings = f.frm().record().readingsModel();
        QVERIFY(readings.rowCount() > 3 && readings.columnCount() > 0);
        const QVariant stale = readings.data(readings.index(3, 0), Qt::ForegroundRole);
        QVERIFY(stale.isValid()); // the failed reading left its values stale
        QVERIFY(kvwin::contrastRatio(stale.value<QBrush>().color(), base) >= 4.5);
        const QVariant summary = readings.data(readings.index(0, 0), Qt::BackgroundRole);
        QVERIFY(summary.isValid());
        QVERIFY(kvwin::contrastRatio(text, summary.value<QBrush>().color()) >= 4.5);
    }

    // The observation window: its black text and the blue and red reply lines.
    void observationWindow()
    {
        WindowFixture f;
        auto* sn = f.c().txtSn;
        sn->setText(
            QStringLiteral("line one\r\n导入到 01通道 01#位置 [成功]\r\n导入到 01通道 02#位置 [失败]\r\n"));
        sn->select(10, 20);
        sn->setSelColor(kvwin::kBlue);
        sn->select(31, 20);
        sn->setSelColor(kvwin::kRed);
        const QColor base = sn->palette().color(QPalette::Base);
        for (const int at : {0, 12, 33})
            QVERIFY2(kvwin::contrastRatio(kvwin::colorFromBgr(sn->colorAt(at)), base) >= 4.5,
                     qPrintable(QString::number(at)));
    }

    // On a light desktop the named colours are kept as they are.
    void lightKeepsTheNamedColours()
    {
        for (const QColor bg : {QColor(Qt::white), QColor(0xef, 0xef, 0xef)})
            for (const QColor fg : {QColor(Qt::red), QColor(Qt::black), QColor(0, 0, 255)})
                QCOMPARE(kvwin::readableOn(fg, bg), fg);
        // On a dark one a red stays a red.
        const QColor red = kvwin::readableOn(Qt::red, QColor(0x23, 0x26, 0x29));
        QCOMPARE(red.red(), 255);
        QVERIFY(red.green() == red.blue() && red.green() < 200);
    }
};

QTEST_MAIN(DarkPaletteTest)
#include "test_dark_palette.moc"
