// "温度分布" in the window against the module simulator: every sensor a cell
// coloured by its reading, not wired / not recognised / failed / stale told
// apart by mark and pattern, the hover naming the sensor with its serial
// number, value and time, a click opening its trend, the scale's fixed
// range, and 10 x 160 on the page without scrolling sideways.
#include "WindowFixture.h"
#include "heatmap/HeatMapPage.h"
#include "record/RecordPage.h"
#include "trend/TrendPanel.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

using namespace kvtest;

namespace
{

const QStringList kSimArgs{QStringLiteral("--static"), QStringLiteral("--channels"),
                           QStringLiteral("2"),        QStringLiteral("--sensors"),
                           QStringLiteral("4"),        QStringLiteral("--not-wired"),
                           QStringLiteral("1:3"),      QStringLiteral("--not-recognised"),
                           QStringLiteral("2:2")};

// What the pointer resting on a cell shows.
QString hover(kvwin::HeatMapView& view, int column, int position)
{
    const QPoint at = view.cellRect(column, position).center();
    QHelpEvent e(QEvent::ToolTip, at, view.mapToGlobal(at));
    QCoreApplication::sendEvent(&view, &e);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// The colour a cell is filled with (away from its text).
QColor fillOf(kvwin::HeatMapView& view, int column, int position)
{
    const QImage image = view.grab().toImage();
    const QRect r = view.cellRect(column, position);
    return image.pixelColor(r.left() + 2, r.top() + 2);
}

int coloursIn(kvwin::HeatMapView& view, int column, int position)
{
    const QImage image = view.grab().toImage();
    QSet<QRgb> seen;
    const QRect r = view.cellRect(column, position).adjusted(1, 1, -2, -2);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

} // namespace

class HeatMapTest : public QObject
{
    Q_OBJECT
  private slots:
    // A pass fills the picture; each kind of cell looks its own; the hover
    // names the sensor, its serial number from the last list read, its value
    // and time; a click opens its trend.
    void passFillsThePicture()
    {
        WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"), .sim = kSimArgs});
        QVERIFY(f.portOpen());
        f.writeFile(QStringLiteral("names-1.csv"), "channel,position,name\r\n1,1,\"1号仓, 上层\"\r\n");
        f.frm().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.frm()));
        f.c().SSTab1->setCurrentIndex(6);
        kvwin::HeatMapPage& page = f.frm().heatMap();
        kvwin::HeatMapView& view = page.view();
        QCOMPARE(int(view.model().columns().size()), 2);
        QCOMPARE(view.model().positions(), 4);
        QVERIFY(page.lblHeatStatus->text().contains(QStringLiteral("尚无有效读数")));

        f.click(QStringLiteral("cmdOnceDo1"));
        page.refresh();
        const qint64 now = view.now();
        QCOMPARE(view.model().look(0, 1, now), kv::CellLook::Value);
        QCOMPARE(view.model().look(0, 3, now), kv::CellLook::NotWired);
        QCOMPARE(view.model().look(1, 2, now), kv::CellLook::NotRecognised);
        QCOMPARE(view.model().look(1, 4, now), kv::CellLook::Value);
        // 16.01 at the cold end of the automatic scale, 17.04 at the hot one.
        QCOMPARE(fillOf(view, 0, 1), view.colourOf(1601));
        QCOMPARE(fillOf(view, 1, 4), view.colourOf(1704));
        QVERIFY(view.colourOf(1601).blue() > view.colourOf(1601).red());
        QVERIFY(view.colourOf(1704).red() > view.colourOf(1704).blue());
        // Not wired is hatched, not recognised carries a mark: more than a flat colour.
        QVERIFY(coloursIn(view, 0, 3) >= 2);
        QVERIFY(coloursIn(view, 1, 2) >= 2);
        QVERIFY(page.lblHeatStatus->text().contains(QStringLiteral("最低 16.01 °C（通道1 位置1）")));
        QVERIFY(page.lblHeatStatus->text().contains(QStringLiteral("最高 17.04 °C（通道2 位置4）")));

        QString tip = hover(view, 0, 1);
        QVERIFY2(tip.contains(QStringLiteral("通道1 位置1")), qPrintable(tip));
        QVERIFY(tip.contains(QStringLiteral("名称：1号仓, 上层")));
        QVERIFY(tip.contains(QStringLiteral("温度：16.01 °C")));
        QVERIFY(tip.contains(QStringLiteral("时间：") +
                             QTime::currentTime().toString(QStringLiteral("HH:mm")).left(4)));
        QVERIFY(!tip.contains(QStringLiteral("序列号")));
        QVERIFY(hover(view, 0, 3).contains(QStringLiteral("温度：未接线")));

        // The list of channel 1 read: its serial numbers show; channel 2 has none.
        f.c().txtSta->setText(QStringLiteral("1"));
        f.c().txtChnId->setText(QStringLiteral("1"));
        f.c().TXTsensorID->setText(QStringLiteral("4"));
        f.click(QStringLiteral("cmdReadSensorID"));
        QTRY_VERIFY(!f.state().SensorSnList[0].isEmpty());
        tip = hover(view, 0, 1);
        QVERIFY2(tip.contains(QStringLiteral("序列号：") + f.state().SensorSnList[0]), qPrintable(tip));
        QVERIFY(!hover(view, 1, 1).contains(QStringLiteral("序列号")));

        // A click opens the sensor's trend, alone.
        QTest::mouseClick(&view, Qt::LeftButton, {}, view.cellRect(1, 4).center());
        QCOMPARE(f.c().SSTab1->currentIndex(), 5);
        kvwin::TrendPanel& trend = f.frm().record().trend();
        QCOMPARE(f.frm().record().tabRecord->currentWidget(), &trend);
        QCOMPARE(trend.selected(), (std::set<kvwin::SensorKey>{{1, 2, 4}}));
        trend.redraw();
        QCOMPARE(trend.piecesOf(kvwin::SensorKey{1, 2, 4}).size(), 1);
        QCOMPARE(trend.piecesOf(kvwin::SensorKey{1, 2, 4}).front().front().y(), 17.04);
        // The trend names its sensors from the same file.
        f.c().SSTab1->setCurrentIndex(6);
        QTest::mouseClick(&view, Qt::LeftButton, {}, view.cellRect(0, 1).center());
        trend.redraw();
        QCOMPARE(trend.graphOf({1, 1, 1})->name(), QStringLiteral("通道1 位置1 1号仓, 上层"));

        // From the keyboard: the arrows move the mark from the cell clicked, Enter opens its trend.
        f.c().SSTab1->setCurrentIndex(6);
        view.setFocus();
        QTRY_VERIFY(view.hasFocus());
        QCOMPARE(view.current(), std::optional(std::pair(0, 1)));
        QTest::keyClick(&view, Qt::Key_Right);
        QTest::keyClick(&view, Qt::Key_Down);
        QTest::keyClick(&view, Qt::Key_Right); // no channel beyond the last
        QCOMPARE(view.current(), std::optional(std::pair(1, 2)));
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(f.c().SSTab1->currentIndex(), 5);
        QCOMPARE(trend.selected(), (std::set<kvwin::SensorKey>{{1, 2, 2}}));
    }

    // A channel that gives no reply is marked failed; its sound reading
    // clears it; a port that goes away leaves every value stale, as does time.
    void failedAndStaleCells()
    {
        WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"), .sim = kSimArgs});
        QVERIFY(f.portOpen());
        kvwin::HeatMapView& view = f.frm().heatMap().view();
        qint64 clock = 0;
        view.setClock([&] { return clock ? clock : QDateTime::currentMSecsSinceEpoch(); });
        f.click(QStringLiteral("cmdOnceDo1"));
        QCOMPARE(view.model().look(0, 1, view.now()), kv::CellLook::Value);

        QVERIFY(f.sim().ok(QStringLiteral("no-reply on")));
        f.click(QStringLiteral("cmdOnceDo1"));
        for (int c = 0; c < 2; ++c)
            for (int p = 1; p <= 4; ++p)
                QCOMPARE(view.model().look(c, p, view.now()), kv::CellLook::Failed);
        QString tip = hover(view, 1, 4);
        QVERIFY2(tip.contains(QStringLiteral("读取失败：无应答")), qPrintable(tip));
        QVERIFY(tip.contains(QStringLiteral("温度：17.04 °C"))); // the last value, for what it was
        QVERIFY(view.cellName(1, 4).endsWith(QStringLiteral("读取失败")));
        QCOMPARE(fillOf(view, 1, 4), QColor(80, 80, 80));
        f.frm().heatMap().refresh();
        QVERIFY(f.frm().heatMap().lblHeatStatus->text().contains(QStringLiteral("8 个传感器读取失败")));

        QVERIFY(f.sim().ok(QStringLiteral("no-reply off")));
        f.click(QStringLiteral("cmdOnceDo1"));
        QCOMPARE(view.model().look(1, 4, view.now()), kv::CellLook::Value);

        // Time alone: a single pass is stale after 10 s.
        clock = QDateTime::currentMSecsSinceEpoch() + 11'000;
        QCOMPARE(view.model().look(1, 4, view.now()), kv::CellLook::Stale);
        QVERIFY(view.cellName(1, 4).endsWith(QStringLiteral("（过时）")));
        QVERIFY(hover(view, 1, 4).contains(QStringLiteral("过时：此后没有新的读数")));
        clock = 0;

        QVERIFY(f.sim().ok(QStringLiteral("unplug")));
        QTRY_VERIFY(!f.portOpen());
        QCOMPARE(view.model().look(0, 1, view.now()), kv::CellLook::Stale);
        QVERIFY(hover(view, 0, 1).contains(QStringLiteral("过时：端口已断开")));
        // Stale keeps a trace of its colour under a pattern.
        QVERIFY(coloursIn(view, 0, 1) >= 2);
    }

    // The scale: automatic by default, a fixed range when chosen; a range
    // that is no range is refused in words and the picture keeps the last.
    void fixedScale()
    {
        WindowFixture f({.modset = QByteArray("1,2,4,1\r\n"), .sim = kSimArgs});
        QVERIFY(f.portOpen());
        kvwin::HeatMapPage& page = f.frm().heatMap();
        kvwin::HeatMapView& view = page.view();
        f.click(QStringLiteral("cmdOnceDo1"));
        const kv::HeatRange automatic = view.model().range();
        QVERIFY(!page.txtHeatMin->isEnabled());

        page.cboHeatScale->setCurrentIndex(1); // 固定
        QVERIFY(page.txtHeatMin->isEnabled() && page.txtHeatMax->isEnabled());
        QCOMPARE(page.txtHeatMin->value(), automatic.lo);
        QCOMPARE(page.txtHeatMax->value(), automatic.hi);
        page.txtHeatMin->setValue(10);
        page.txtHeatMax->setValue(17);
        QCOMPARE(view.model().range().lo, 10.0);
        QCOMPARE(view.model().range().hi, 17.0);
        // 17.04 is above the range: the hottest colour.
        QCOMPARE(fillOf(view, 1, 4), view.heatPalette()[255]);
        QTRY_VERIFY(
            page.picHeatScale->accessibleDescription().contains(QStringLiteral("10 °C（蓝）至 17 °C（红）")));

        page.txtHeatMax->setValue(5);
        QVERIFY(page.lblHeatNote->text().contains(QStringLiteral("下限必须低于上限")));
        QCOMPARE(view.model().range().hi, 17.0);
        page.txtHeatMax->setValue(30);
        QVERIFY(page.lblHeatNote->text().isEmpty());
        QCOMPARE(view.model().range().hi, 30.0);

        page.cboHeatScale->setCurrentIndex(0);
        QCOMPARE(view.model().range().lo, automatic.lo);
        QVERIFY(!page.txtHeatMin->isEnabled());
    }

    // 10 x 160 on the window's page: every channel across, every cell on the
    // page, no scrolling sideways (nor down); a screen reader finds a table
    // of 160 rows and 10 columns whose cells say channel, position and value.
    void wholeModuleOnThePage()
    {
        WindowFixture f(
            {.modset = QByteArray("1,10,160,1\r\n"),
             .sim = QStringList{QStringLiteral("--static"), QStringLiteral("--channels"),
                                QStringLiteral("10"), QStringLiteral("--sensors"), QStringLiteral("160")}});
        QVERIFY(f.portOpen());
        f.frm().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.frm()));
        f.c().SSTab1->setCurrentIndex(6);
        kvwin::HeatMapPage& page = f.frm().heatMap();
        kvwin::HeatMapView& view = page.view();
        QTest::qWait(20);
        QCOMPARE(int(view.model().columns().size()), 10);
        QCOMPARE(view.model().positions(), 160);
        QVERIFY(!page.scrHeatMap->horizontalScrollBar()->isVisible());
        QVERIFY(!page.scrHeatMap->verticalScrollBar()->isVisible());
        const QRect shown = page.scrHeatMap->viewport()->rect();
        for (int c = 0; c < 10; ++c)
            for (int p = 1; p <= 160; ++p) {
                const QRect r = view.cellRect(c, p);
                QVERIFY(
                    shown.contains(QRect(view.mapTo(page.scrHeatMap->viewport(), r.topLeft()), r.size())));
                QVERIFY(r.height() >= kv::HeatLayout::kMinCellH);
            }

        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(table && table->tableInterface());
        QCOMPARE(table->role(), QAccessible::Table);
        QCOMPARE(table->text(QAccessible::Name), QStringLiteral("温度分布"));
        QCOMPARE(table->tableInterface()->rowCount(), 160);
        QCOMPARE(table->tableInterface()->columnCount(), 10);
        QCOMPARE(table->childCount(), 1600);
        QAccessibleInterface* cell = table->tableInterface()->cellAt(16, 2);
        QVERIFY(cell);
        QCOMPARE(cell->role(), QAccessible::Cell);
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("通道3 位置17 无数据"));
        QCOMPARE(table->indexOfChild(cell), 16 * 10 + 2);
        QCOMPARE(table->child(16 * 10 + 2), cell);
        QCOMPARE(cell->tableCellInterface()->rowIndex(), 16);
        QCOMPARE(cell->tableCellInterface()->columnIndex(), 2);

        f.click(QStringLiteral("cmdOnceDo1"));
        // --static: 1500 + 100 x channel + position.
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("通道3 位置17 18.17 °C"));
        QCOMPARE(table->tableInterface()->cellAt(159, 9)->text(QAccessible::Name),
                 QStringLiteral("通道10 位置160 26.60 °C"));
        const QRect r = cell->rect();
        QCOMPARE(QRect(view.mapFromGlobal(r.topLeft()), r.size()), view.cellRect(2, 17));
        QCOMPARE(table->childAt(r.center().x(), r.center().y()), cell);
        QVERIFY(!cell->state().invisible);
        // On another page the cells are not showing.
        f.c().SSTab1->setCurrentIndex(0);
        QVERIFY(cell->state().invisible);
    }

    // The line under the picture counts what the picture shows: one channel
    // failed after a sound reading, the other sound, and then time alone
    // leaves the sound one stale.
    void statusCountsWhatIsDrawn()
    {
        kvwin::HeatMapPage page;
        kvwin::HeatMapView& view = page.view();
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
        qint64 clock = t0;
        view.setClock([&] { return clock; });
        page.configure(2, 4);
        page.resize(800, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const auto reading = [](qint64 ms, int channel) {
            kv::ChannelReading r;
            r.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
            r.address = 1;
            r.channel = channel;
            r.start = 1;
            r.raw = {1601, 1602, 1603, 1604};
            return r;
        };
        page.addReading(reading(t0 - 2000, 1));
        page.addReading(reading(t0 - 2000, 2));
        kv::ChannelFailure failed;
        failed.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(t0));
        failed.address = 1;
        failed.channel = 1;
        failed.start = 1;
        failed.count = 4;
        failed.status = "no_reply";
        page.addFailure(failed);
        page.addReading(reading(t0, 2));
        page.refresh();
        QString text = page.lblHeatStatus->text();
        QVERIFY2(text.contains(QStringLiteral("4 个传感器读取失败")) &&
                     !text.contains(QStringLiteral("过时")),
                 qPrintable(text));

        // No reading for a while: the picture turns channel 2 stale, and the line says so.
        clock = t0 + 11'000;
        QTRY_COMPARE_WITH_TIMEOUT(view.model().look(1, 1, view.now()), kv::CellLook::Stale, 100);
        QTRY_VERIFY2_WITH_TIMEOUT(page.lblHeatStatus->text().contains(QStringLiteral("4 个读数已过时")),
                                  qPrintable(page.lblHeatStatus->text()), 5000);
        text = page.lblHeatStatus->text();
        QVERIFY2(text.startsWith(QStringLiteral("没有当前有效读数；")) &&
                     text.contains(QStringLiteral("4 个传感器读取失败")),
                 qPrintable(text));
    }
};

QTEST_MAIN(HeatMapTest)
#include "test_heatmap.moc"
