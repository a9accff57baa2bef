// The window as the operator first sees it: caption, pages, controls with
// their captions and texts, buddies, the lamp, and the display grid.
#include "WindowFixture.h"
#include "ui/GridGeometry.h"
#include "ui/Toolkit.h"
#include "ui/Twips.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QGroupBox>
#include <QTabWidget>
#include <QTest>

using namespace kvtest;

namespace
{
QString accessibleName(QObject* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}
} // namespace

class WindowLayoutTest : public QObject
{
    Q_OBJECT
  private slots:
    void captionSizeAndPages()
    {
        WindowFixture f({.load = false});
        QCOMPARE(f.frm().windowTitle(), QStringLiteral("KV7200-80 温度采集模块工具软件 V15.04.21"));
        QCOMPARE(f.frm().size(), QSize(kvwin::tw(15765), kvwin::tw(11115)));
        auto* tab = f.find<QTabWidget>(QStringLiteral("SSTab1"));
        QVERIFY(tab);
        QCOMPARE(tab->count(), 9);
        const QStringList captions{
            QStringLiteral("数据查询"), QStringLiteral("传感器操作"), QStringLiteral("仪器设置"),
            QStringLiteral("关于软件"), QStringLiteral("通信监视"),   QStringLiteral("温度记录"),
            QStringLiteral("温度分布"), QStringLiteral("现场调试"),   QStringLiteral("报警")};
        for (int i = 0; i < 9; ++i)
            QCOMPARE(tab->tabText(i), captions[i]);
    }

    // Screen readers announce the main window as a window (not a "filler"),
    // named by its caption, with the pages and the status frame inside it.
    void mainWindowHasTheWindowRole()
    {
        WindowFixture f;
        f.frm().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.frm()));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&f.frm());
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Window);
        QCOMPARE(iface->text(QAccessible::Name), kvwin::kWindowCaption);
        for (const char* name : {"SSTab1", "Frame1"}) {
            QWidget* w = f.find<QWidget>(QString::fromLatin1(name));
            QVERIFY(w);
            QVERIFY(w->isVisible());
            QCOMPARE(w->window(), &f.frm());
        }
        // The tab control and the status frame keep their places in the window.
        QCOMPARE(f.c().SSTab1->mapTo(&f.frm(), QPoint(0, 0)), QPoint(0, 0));
        QCOMPARE(f.c().Frame1->mapTo(&f.frm(), QPoint(0, 0)),
                 kvwin::twRect(120, 9120, 15375, 1815).topLeft());
    }

    void framesHaveTheirCaptions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Frame1") << "Frame1"
                                << "命令执行状态";
        QTest::newRow("Frame10") << "Frame10"
                                 << "MODBUS设置";
        QTest::newRow("Frame6") << "Frame6"
                                << "运行状态指示";
        QTest::newRow("Frame11") << "Frame11"
                                 << "单通道操作";
        QTest::newRow("Frame18") << "Frame18"
                                 << "4通道操作";
        QTest::newRow("frmView") << "frmView"
                                 << "状态观察窗";
        QTest::newRow("Frame4") << "Frame4"
                                << "传感器序列号自动搜索";
        QTest::newRow("Frame9") << "Frame9"
                                << "写传感器序列号";
        QTest::newRow("Frame13") << "Frame13"
                                 << "读传感器序列号";
        QTest::newRow("Frame16") << "Frame16"
                                 << "批量导入序列号到设备";
        QTest::newRow("Frame2") << "Frame2"
                                << "序列号校对窗口";
        QTest::newRow("Frame5") << "Frame5"
                                << "串口设置";
        QTest::newRow("Frame12") << "Frame12"
                                 << "设备ID修改操作(子功能号0x0B )";
        QTest::newRow("Frame17") << "Frame17"
                                 << "模块设置";
    }
    void framesHaveTheirCaptions()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        WindowFixture f({.load = false});
        auto* frame = f.find<QGroupBox>(name);
        QVERIFY2(frame, qPrintable(name));
        QCOMPARE(frame->title(), caption);
    }

    void framePlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        QTest::newRow("Frame1") << "Frame1" << QRect(120, 9120, 15375, 1815);
        QTest::newRow("Frame5") << "Frame5" << QRect(120, 600, 15375, 1215);
        QTest::newRow("Frame13") << "Frame13" << QRect(6720, 3360, 8775, 1215);
        QTest::newRow("Frame11") << "Frame11" << QRect(120, 7800, 7695, 1215);
    }
    void framePlaces()
    {
        // Places are given from the tab control's corner, which is the window's.
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        WindowFixture f({.load = false});
        f.frm().show();
        auto* frame = f.find<QWidget>(name);
        QVERIFY(frame);
        f.c().SSTab1->setCurrentWidget(
            frame->window() == &f.frm() && frame != f.c().Frame1
                ? f.c().SSTab1->widget(f.c().SSTab1->indexOf(frame->parentWidget()))
                : f.c().SSTab1->currentWidget());
        const QPoint topLeft = frame->mapTo(&f.frm(), QPoint(0, 0));
        QCOMPARE(topLeft, kvwin::twRect(twips.x(), twips.y(), twips.width(), twips.height()).topLeft());
        QCOMPARE(frame->size(), kvwin::twRect(twips.x(), twips.y(), twips.width(), twips.height()).size());
    }

    void textsAtOpening_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        const QList<QPair<const char*, const char*>> rows{
            {"txtStationID", "2"},     {"txtStartID", "1"},      {"txtFunID", "3"},
            {"txtChannel", "4"},       {"txtDataLength", "2"},   {"txtSearchAdd", "1"},
            {"txtSearchChannel", "1"}, {"txtSearchNum", "1"},    {"txtObjStationID", "1"},
            {"txtObjChnid", "1"},      {"txtSensorReadID", "1"}, {"txtSta", "01"},
            {"txtChnId", "01"},        {"TXTsensorID", "20"},    {"txtInputAddid", "1"},
            {"txtObjChannelID", "01"}, {"txtObjSensorid", "01"}, {"txtTimer5", "600"},
            {"txtCurrentAdd", "0"},    {"txtDoADDress", "1"},    {"txtModuleNum", "1"},
            {"txtChnnelNum", "1"},     {"txtMaxofSensor", "40"}, {"txtCommand", ""}};
        for (const auto& [n, t] : rows)
            QTest::newRow(n) << QString::fromLatin1(n) << QString::fromUtf8(t);
    }
    void textsAtOpening()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        WindowFixture f({.load = false});
        auto* box = f.find<QLineEdit>(name);
        QVERIFY2(box, qPrintable(name));
        QCOMPARE(box->text(), text);
    }

    void buttonsHaveTheirCaptions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        const QList<QPair<const char*, const char*>> rows{
            {"comDoOnce", "单次"},          {"cmdOneM", "循环"},
            {"cmdStopOnce", "停止"},        {"cmdOnceDo1", "单次"},
            {"CmdReadDataCircle", "循 坏"}, {"cmdStopCircle", "停止"},
            {"cmdClearSn", "清空观察窗"},   {"cmdAutoSearch", "自动搜索"},
            {"cmdAutoInput", "手动读入"},   {"cmdReadSensorID", "读序列号"},
            {"cmdSaveSn", "保存序列号"},    {"cmdOpenFile", "从文件导入"},
            {"cmdFirst", "第一个"},         {"cmdWriteNext", "下一个"},
            {"cmdWriteAllSn", "自动导入"},  {"cmdStopWrite", "停止导入"},
            {"cmdOpenComm", "打开端口"},    {"cmdCloseComm", "关闭端口"},
            {"cmdCom", "保存设置"},         {"cmdReadAdd", "读取地址"},
            {"cmdSaveSet", "保存设置"}};
        for (const auto& [n, t] : rows)
            QTest::newRow(n) << QString::fromLatin1(n) << QString::fromUtf8(t);
    }
    void buttonsHaveTheirCaptions()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        WindowFixture f({.load = false});
        auto* b = f.find<QPushButton>(name);
        QVERIFY2(b, qPrintable(name));
        QCOMPARE(b->text(), caption);
    }

    void controlArrays()
    {
        WindowFixture f({.load = false});
        QCOMPARE(qobject_cast<QLineEdit*>(f.member(QStringLiteral("txtTimerSet"), 0))->text(),
                 QStringLiteral("1000"));
        QCOMPARE(qobject_cast<QLineEdit*>(f.member(QStringLiteral("txtTimerSet"), 1))->text(),
                 QStringLiteral("3000"));
        QCOMPARE(qobject_cast<QLineEdit*>(f.member(QStringLiteral("txtSenseSn"), 0))->text(),
                 QStringLiteral("40"));
        for (int j = 1; j < 8; ++j)
            QCOMPARE(qobject_cast<QLineEdit*>(f.member(QStringLiteral("txtSenseSn"), j))->text(),
                     QStringLiteral("0"));
        for (int g = 0; g < 10; ++g) {
            auto* frame = qobject_cast<QGroupBox*>(f.member(QStringLiteral("FrameShow"), g));
            QVERIFY(frame);
            QCOMPARE(frame->title(), QStringLiteral("温度组%1").arg(g + 1));
        }
    }

    void comboLists()
    {
        WindowFixture f({.fakePort = 0, .load = false});
        auto* c1 = f.c().Combo1;
        QCOMPARE(c1->count(), 25);
        QCOMPARE(c1->list(0), QStringLiteral("COM1"));
        QCOMPARE(c1->list(24), QStringLiteral("COM25"));
        QCOMPARE(c1->listIndex(), -1);
        QCOMPARE(c1->shownText(), QStringLiteral("COM4"));
        auto* c2 = f.c().Combo2;
        QCOMPARE(c2->count(), 7);
        QCOMPARE(c2->list(3), QStringLiteral("19200"));
        QCOMPARE(c2->list(4), QStringLiteral("38400"));
        QCOMPARE(c2->list(5), QStringLiteral("57600"));
        QCOMPARE(c2->list(6), QStringLiteral("115200"));
        QCOMPARE(c2->shownText(), QStringLiteral("9600"));
    }

    void labelsAnnounceTheirBoxes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("announced");
        QTest::newRow("txtSta") << "txtSta"
                                << "地址";
        QTest::newRow("txtStationID") << "txtStationID"
                                      << "设备地址";
        QTest::newRow("TXTsensorID") << "TXTsensorID"
                                     << "读取总数";
        QTest::newRow("txtMaxofSensor") << "txtMaxofSensor"
                                        << "每个通道支持传感器数";
        QTest::newRow("txtCommand") << "txtCommand"
                                    << "发送命令:";
    }
    void labelsAnnounceTheirBoxes()
    {
        QFETCH(QString, name);
        QFETCH(QString, announced);
        WindowFixture f({.load = false});
        QCOMPARE(accessibleName(f.find<QWidget>(name)), announced);
    }

    void statusFrameAndLampAtOpening()
    {
        WindowFixture f({.load = false});
        f.frm().show();
        QCOMPARE(f.lamp(), kvlink::Lamp::Connected);
        for (const char* n : {"imgConnected", "ImgYellow", "imgNotConnected"})
            QCOMPARE(f.find<QWidget>(QString::fromLatin1(n))->toolTip(),
                     QStringLiteral("数据采集通讯状态指示"));
        QVERIFY(!f.c().txtShowID->isVisible());
        // The status frame is seen with every page.
        for (int page = 0; page < 6; ++page) {
            f.c().SSTab1->setCurrentIndex(page);
            QVERIFY(f.c().Frame1->isVisible());
            QVERIFY(f.c().txtCommand->isVisible());
        }
    }

    void gridAfterStartUp_data()
    {
        QTest::addColumn<QByteArray>("modset");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("sensors");
        QTest::newRow("1x40") << QByteArray("1,1,40,1\r\n") << 1 << 40;
        QTest::newRow("4x6") << QByteArray("1,4,6,1\r\n") << 4 << 6;
        QTest::newRow("10x160") << QByteArray("1,10,160,1\r\n") << 10 << 160;
        QTest::newRow("3x1") << QByteArray("1,3,1,1\r\n") << 3 << 1;
        QTest::newRow("0x40") << QByteArray("1,0,40,1\r\n") << 0 << 40;
    }
    void gridAfterStartUp()
    {
        QFETCH(QByteArray, modset);
        QFETCH(int, channels);
        QFETCH(int, sensors);
        WindowFixture f({.modset = modset, .fakePort = 0});
        f.frm().show();
        for (int g = 1; g <= 10; ++g) {
            QCOMPARE(f.c().grid->frame(g - 1)->isVisible(), g <= channels);
            // Boxes exist in every group, shown or not.
            QCOMPARE(f.c().grid->boxCount(g), sensors);
        }
        // Each label announces its position; a box is announced by its group and its label.
        auto* box = f.value(1, sensors - 1);
        QCOMPARE(box->objectName(), QStringLiteral("txtValue1"));
        QCOMPARE(kvwin::arrayIndex(box), sensors - 1);
        QCOMPARE(accessibleName(f.value(10, sensors - 1)), QStringLiteral("温度组10 %1#").arg(sensors));
        if (sensors >= 3)
            QCOMPARE(accessibleName(f.value(1, 2)), QStringLiteral("温度组1 3#"));
        QCOMPARE(f.value(1, 0)->text(), QStringLiteral("0"));
        QCOMPARE(f.value(1, sensors - 1)->text(), QStringLiteral("0"));
    }

    // Every label's caption fits its place with the font it is drawn in
    // ("10#" to "160#" lost part of their "#"), at every channel count, the
    // places as laid out.
    void labelsFitTheirPlaces_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("sensors");
        for (int channels : {1, 4, 10})
            for (int sensors : {40, 160})
                QTest::addRow("%dx%d", channels, sensors) << channels << sensors;
        QTest::newRow("3x99") << 3 << 99;
    }
    void labelsFitTheirPlaces()
    {
        QFETCH(int, channels);
        QFETCH(int, sensors);
        WindowFixture f(
            {.modset = QStringLiteral("1,%1,%2,1\r\n").arg(channels).arg(sensors).toLatin1(), .fakePort = 0});
        for (int g = 1; g <= 10; ++g) {
            for (int k = 0; k < sensors; ++k) {
                const kvwin::ValueLabel* l = f.c().grid->valueLabel(g, k);
                const QFontMetrics fm(l->font());
                const QString text = l->text();
                QCOMPARE(text, QStringLiteral("%1#").arg(k + 1));
                const int width = std::max(fm.horizontalAdvance(text), fm.boundingRect(text).right() + 1);
                QVERIFY2(width <= l->size().width(), qPrintable(QStringLiteral("group %1 %2: %3 px in %4")
                                                                    .arg(g)
                                                                    .arg(text)
                                                                    .arg(width)
                                                                    .arg(l->size().width())));
                QVERIFY2(fm.height() <= l->size().height() + 2, qPrintable(text));
                // Readable still: no smaller than 6 px, narrowed to no less than two thirds.
                QVERIFY(l->font().pixelSize() >= 6);
                QVERIFY(l->font().stretch() == 0 || l->font().stretch() >= 66);
            }
        }
        // The places are the layout's: labels 300 twips left of their boxes, 255 wide.
        QCOMPARE(f.c().grid->valueLabel(1, 1)->pos().x(),
                 kvwin::tw(float(kv::kFirstBoxLeft - kv::kLabelOffset)));
        QCOMPARE(f.c().grid->valueLabel(1, 1)->size(), kvwin::twRect(0, 0, 255, 255).size());
    }

    void gridPlacesBoxesInTwips()
    {
        WindowFixture f({.modset = QByteArray("1,1,40,1\r\n"), .fakePort = 0});
        const double a = 6315.0 / 21;
        QCOMPARE(f.c().grid->frame(0)->pos(), QPoint(kvwin::tw(500), kvwin::tw(0)));
        QCOMPARE(f.value(1, 0)->pos(), QPoint(kvwin::tw(420), kvwin::tw(300)));
        QCOMPARE(f.value(1, 1)->pos(), QPoint(kvwin::tw(420), kvwin::tw(2 * a)));
        QCOMPARE(f.value(1, 20)->pos(), QPoint(kvwin::tw(7607.5), kvwin::tw(a)));
        QCOMPARE(f.c().grid->valueLabel(1, 20)->pos(), QPoint(kvwin::tw(7607.5 - 300), kvwin::tw(a)));
        QCOMPARE(f.c().grid->valueLabel(1, 20)->text(), QStringLiteral("21#"));
        QCOMPARE(f.value(1, 20)->size(), f.value(1, 0)->size());
    }
};

QTEST_MAIN(WindowLayoutTest)
#include "test_window_layout.moc"
