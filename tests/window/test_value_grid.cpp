// The value grid's boxes and labels are drawn by their group frame: each in
// its colour at its place, only where its group and itself are shown, a
// change repainting only its own rectangle; a value can be copied; and a
// member made under a new index takes over member 0's settings.
#include "WindowFixture.h"
#include "ui/DisplayGrid.h"
#include "ui/Toolkit.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>

using namespace kvtest;
using kvwin::ValueBox;

namespace
{
// Pixels inside a box's field (its frame left out) that look like text of a colour.
struct Ink {
    int red = 0;
    int dark = 0;
};

Ink inkIn(const QImage& image, const QRect& box)
{
    Ink ink;
    const QRect inner = box.adjusted(3, 3, -3, -3);
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                ++ink.red;
            else if (c.red() < 90 && c.green() < 90 && c.blue() < 90)
                ++ink.dark;
        }
    }
    return ink;
}

QImage grabbed(QWidget* w)
{
    QImage image = w->grab().toImage();
    // Pixel places are in the widget's units.
    image.setDevicePixelRatio(1);
    return image.scaled(w->size());
}

// Paint events a widget receives, with their regions.
struct PaintLog : QObject {
    QList<QRegion> regions;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

void showAndSettle(WindowFixture& f)
{
    f.frm().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.frm()));
    QCoreApplication::processEvents();
}
} // namespace

class ValueGridTest : public QObject
{
    Q_OBJECT
  private slots:
    void drawsEachValueInItsColourAtItsPlace()
    {
        WindowFixture f({.modset = QByteArray("1,2,40,1\r\n"), .fakePort = 0});
        showAndSettle(f);
        ValueBox* red = f.value(1, 0);
        ValueBox* black = f.value(1, 21); // second column
        ValueBox* hiddenBox = f.value(1, 5);
        ValueBox* ofHiddenGroup = f.value(3, 10);
        for (ValueBox* b : {red, black, hiddenBox, ofHiddenGroup})
            b->setText(QStringLiteral("88.88"));
        kvwin::setForeColor(red, kvwin::kRed);
        kvwin::setForeColor(black, kvwin::kBlack);
        kvwin::setForeColor(hiddenBox, kvwin::kRed);
        kvwin::setForeColor(ofHiddenGroup, kvwin::kRed);
        hiddenBox->hide();
        QVERIFY(!hiddenBox->isVisible());
        QVERIFY(!ofHiddenGroup->isVisible());
        QVERIFY(red->isVisible());

        const QImage group = grabbed(f.c().grid->frame(0));
        const Ink r = inkIn(group, red->geometry());
        const Ink b = inkIn(group, black->geometry());
        QVERIFY2(r.red > 10, qPrintable(QString::number(r.red)));
        QCOMPARE(r.dark, 0);
        QVERIFY2(b.dark > 10, qPrintable(QString::number(b.dark)));
        QCOMPARE(b.red, 0);
        // The label beside a box is drawn too.
        QVERIFY(inkIn(group, f.c().grid->valueLabel(1, 21)->geometry().adjusted(-3, -3, 3, 3)).dark > 0);
        // A hidden member leaves its place empty: no text, no field.
        const QRect gone = hiddenBox->geometry();
        for (int y = gone.top(); y <= gone.bottom(); ++y)
            for (int x = gone.left(); x <= gone.right(); ++x)
                QCOMPARE(group.pixelColor(x, y), group.pixelColor(gone.topLeft()));

        // A hidden group paints nothing, whatever its boxes hold.
        auto* hiddenGroup = f.c().grid->frame(2);
        QVERIFY(!hiddenGroup->isVisible());
        PaintLog log;
        hiddenGroup->installEventFilter(&log);
        ofHiddenGroup->setText(QStringLiteral("77.77"));
        QCoreApplication::processEvents();
        QVERIFY(log.regions.isEmpty());
        hiddenGroup->removeEventFilter(&log);
        const QImage frame3 = grabbed(f.c().Frame3);
        const QRect place(hiddenGroup->mapTo(f.c().Frame3, ofHiddenGroup->pos()), ofHiddenGroup->size());
        const QRect shownPlace(f.c().grid->frame(0)->mapTo(f.c().Frame3, red->pos()), red->size());
        QVERIFY(!place.intersects(shownPlace));
        QVERIFY(inkIn(frame3, shownPlace).red > 10);
        QCOMPARE(inkIn(frame3, place).red, 0);
    }

    void changeRepaintsOnlyThatBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("colour");
        QTest::addColumn<bool>("repaints");
        QTest::newRow("new text") << QStringLiteral("21.50") << kvwin::kBlack << true;
        QTest::newRow("new colour") << QStringLiteral("0") << kvwin::kRed << true;
        QTest::newRow("both") << QString() << kvwin::kRed << true;
        QTest::newRow("the same again") << QStringLiteral("0") << kvwin::kBlack << false;
    }
    void changeRepaintsOnlyThatBox()
    {
        QFETCH(QString, text);
        QFETCH(int, colour);
        QFETCH(bool, repaints);
        WindowFixture f({.modset = QByteArray("1,1,40,1\r\n"), .fakePort = 0});
        showAndSettle(f);
        auto* group = f.c().grid->frame(0);
        ValueBox* box = f.value(1, 27);
        PaintLog log;
        group->installEventFilter(&log);
        QSignalSpy changed(box, &ValueBox::textChanged);
        box->setText(text);
        kvwin::setForeColor(box, colour);
        QCOMPARE(changed.size(), text == QStringLiteral("0") ? 0 : 1);
        if (!repaints) {
            QTest::qWait(50);
            QVERIFY(log.regions.isEmpty());
            return;
        }
        QTRY_VERIFY(!log.regions.isEmpty());
        QCoreApplication::processEvents();
        for (const QRegion& r : log.regions)
            QCOMPARE(r.boundingRect(), box->geometry());
        QCOMPARE(box->text(), text);
        QCOMPARE(kvwin::foreColor(box), colour);
    }

    void copiesTheValueClickedOn()
    {
        WindowFixture f({.modset = QByteArray("1,1,40,1\r\n"), .fakePort = 0});
        showAndSettle(f);
        f.frm().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.frm()));
        auto* group = f.c().grid->frame(0);
        ValueBox* first = f.value(1, 3);
        ValueBox* second = f.value(1, 30);
        first->setText(QStringLiteral("-12.25"));
        second->setText(QStringLiteral("101.00"));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));

        QTest::mouseClick(group, Qt::LeftButton, {}, first->geometry().center());
        QVERIFY(group->hasFocus());
        QCOMPARE(group->currentBox(), first);
        QTest::keyClick(group, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("-12.25"));

        // The context menu's "复制" copies the box it was opened on.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, second->geometry().center(),
                                    group->mapToGlobal(second->geometry().center()));
        QApplication::sendEvent(group, &menuEvent);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("复制"));
        menu->actions().first()->trigger();
        menu->close();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("101.00"));
        QCOMPARE(group->currentBox(), second);

        // A click beside the boxes picks none, and Tab leaves the group for the rest of the window.
        QTest::mouseClick(group, Qt::LeftButton, {}, QPoint(2, group->height() - 2));
        QCOMPARE(group->currentBox(), second);
        group->setFocus();
        QTest::keyClick(group, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != group);
        QVERIFY(QApplication::focusWidget());
    }

    // The arrows follow the grid: Left and Right go to the neighbouring
    // column (1# -> 21# at 20 a column), Up and Down stay in the column.
    void arrowsFollowTheColumns_data()
    {
        QTest::addColumn<QByteArray>("modset");
        QTest::addColumn<int>("from"); // position index (1# is 0)
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        const QByteArray one40("1,1,40,1\r\n"), four50("1,4,50,1\r\n");
        QTest::newRow("1# Right to 21#") << one40 << 0 << int(Qt::Key_Right) << 20;
        QTest::newRow("21# Left to 1#") << one40 << 20 << int(Qt::Key_Left) << 0;
        QTest::newRow("26# Left to 6#") << one40 << 25 << int(Qt::Key_Left) << 5;
        QTest::newRow("1# Left stays") << one40 << 0 << int(Qt::Key_Left) << 0;
        QTest::newRow("21# Right stays: no third column") << one40 << 20 << int(Qt::Key_Right) << 20;
        QTest::newRow("1# Down to 2#") << one40 << 0 << int(Qt::Key_Down) << 1;
        QTest::newRow("22# Up to 21#") << one40 << 21 << int(Qt::Key_Up) << 20;
        QTest::newRow("20# Down stays at the column's foot") << one40 << 19 << int(Qt::Key_Down) << 19;
        QTest::newRow("21# Up stays at the column's head") << one40 << 20 << int(Qt::Key_Up) << 20;
        QTest::newRow("40# Down stays: the last box") << one40 << 39 << int(Qt::Key_Down) << 39;
        QTest::newRow("4 channels: 16# Right to 36#") << four50 << 15 << int(Qt::Key_Right) << 35;
        QTest::newRow("4 channels: 36# Right to 56# is none") << four50 << 35 << int(Qt::Key_Right) << 35;
        QTest::newRow("4 channels: 46# Left to 26#") << four50 << 45 << int(Qt::Key_Left) << 25;
    }
    void arrowsFollowTheColumns()
    {
        QFETCH(QByteArray, modset);
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        WindowFixture f({.modset = modset, .fakePort = 0});
        showAndSettle(f);
        auto* group = f.c().grid->frame(0);
        group->setCurrentBox(f.value(1, from));
        group->setFocus();
        QTest::keyClick(group, Qt::Key(key));
        QCOMPARE(kvwin::arrayIndex(group->currentBox()), to);
    }

    void newMemberTakesOverMemberZero()
    {
        QWidget window;
        auto* group = new kvwin::GroupFrame(QStringLiteral("温度组1"), &window);
        group->setGeometry(0, 0, 400, 300);
        auto* box0 =
            new ValueBox(group, QStringLiteral("txtValue1"), QStringLiteral("12.50"), QRect(30, 40, 55, 19));
        kvwin::setArrayIndex(box0, 0);
        kvwin::setForeColor(box0, kvwin::kRed);
        QFont big = box0->font();
        big.setPixelSize(17);
        box0->setFont(big);
        auto* label0 = new kvwin::ValueLabel(group, QStringLiteral("1#"), QRect(5, 40, 20, 19));
        label0->setObjectName(QStringLiteral("lblValue1"));
        kvwin::setArrayIndex(label0, 0);

        ValueBox* box = ValueBox::load(*box0, 7);
        kvwin::ValueLabel* label = kvwin::ValueLabel::load(*label0, 7);
        QCOMPARE(box->container(), group);
        QCOMPARE(box->parent(), group);
        QCOMPARE(box->objectName(), QStringLiteral("txtValue1"));
        QCOMPARE(kvwin::arrayIndex(box), 7);
        QCOMPARE(box->size(), QSize(55, 19));
        QCOMPARE(box->pos(), QPoint(0, 0));
        QCOMPARE(box->text(), QStringLiteral("12.50"));
        QCOMPARE(kvwin::foreColor(box), kvwin::kRed);
        QCOMPARE(box->font(), big);
        QVERIFY(box->isHidden());
        QCOMPARE(label->objectName(), QStringLiteral("lblValue1"));
        QCOMPARE(kvwin::arrayIndex(label), 7);
        QCOMPARE(label->text(), QStringLiteral("1#"));
        QCOMPARE(label->size(), QSize(20, 19));
        QVERIFY(label->isHidden());
        // A font given to the frame later still reaches members without one of their own.
        QFont frameFont = group->font();
        frameFont.setPixelSize(11);
        group->setFont(frameFont);
        QCOMPARE(label->font(), frameFont);
        QCOMPARE(box->font(), big);

        // Found by name and index like any member of a control array.
        const auto found = window.findChildren<ValueBox*>(QStringLiteral("txtValue1"));
        QCOMPARE(found.size(), 2);
        QVERIFY(found.contains(box) && found.contains(box0));
        QCOMPARE(group->boxes().size(), std::size_t(2));
        delete box; // a member gone leaves its frame's list
        QCOMPARE(group->boxes().size(), std::size_t(1));
    }

    // A screen reader finds each shown box inside its group, named by its label, with its value.
    void screenReadersReachTheValues()
    {
        WindowFixture f({.modset = QByteArray("1,1,6,1\r\n"), .fakePort = 0});
        showAndSettle(f);
        f.value(1, 2)->setText(QStringLiteral("23.75"));
        f.value(1, 4)->hide();
        QAccessibleInterface* group = QAccessible::queryAccessibleInterface(f.c().grid->frame(0));
        QVERIFY(group);
        QCOMPARE(group->text(QAccessible::Name), QStringLiteral("温度组1"));
        QStringList boxes;
        for (int i = 0; i < group->childCount(); ++i) {
            QAccessibleInterface* child = group->child(i);
            QVERIFY(child);
            QCOMPARE(group->indexOfChild(child), i);
            QCOMPARE(child->parent(), group);
            if (child->role() == QAccessible::EditableText)
                boxes << child->text(QAccessible::Name) + QLatin1Char('=') + child->text(QAccessible::Value);
        }
        // Named with the group: "1#" alone is in every group.
        QCOMPARE(boxes, QStringList({QStringLiteral("温度组1 1#=0"), QStringLiteral("温度组1 2#=0"),
                                     QStringLiteral("温度组1 3#=23.75"), QStringLiteral("温度组1 4#=0"),
                                     QStringLiteral("温度组1 6#=0")}));
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(f.value(1, 2));
        QVERIFY(box->state().readOnly);
        // Its text through the text interface, as a read-only line edit's; its label names it.
        QAccessibleTextInterface* text = box->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 5);
        QCOMPARE(text->text(0, -1), QStringLiteral("23.75"));
        QCOMPARE(text->text(3, 5), QStringLiteral("75"));
        const QRect first = text->characterRect(0), last = text->characterRect(4);
        QVERIFY(box->rect().contains(first) && box->rect().contains(last));
        QVERIFY(first.left() < last.left());
        QCOMPARE(text->offsetAtPoint(last.center()), 4);
        const auto labelled = box->relations(QAccessible::Label);
        QCOMPARE(labelled.size(), 1);
        QCOMPARE(labelled.first().first->text(QAccessible::Name), QStringLiteral("3#"));
        QCOMPARE(box->rect().size(), f.value(1, 2)->size());
        QCOMPARE(box->rect().topLeft(), f.c().grid->frame(0)->mapToGlobal(f.value(1, 2)->pos()));
    }

    // In the window, members are found by the control names under the window.
    void membersAreFoundByName()
    {
        WindowFixture f({.modset = QByteArray("1,3,6,1\r\n"), .fakePort = 0});
        for (int g = 1; g <= 10; ++g) {
            const auto boxes = f.frm().findChildren<ValueBox*>(QStringLiteral("txtValue%1").arg(g));
            QCOMPARE(boxes.size(), 6);
            for (ValueBox* b : boxes)
                QCOMPARE(f.value(g, kvwin::arrayIndex(b)), b);
            const auto labels = f.frm().findChildren<kvwin::ValueLabel*>(QStringLiteral("lblValue%1").arg(g));
            QCOMPARE(labels.size(), 6);
            for (auto* l : labels)
                QCOMPARE(f.c().grid->valueLabel(g, kvwin::arrayIndex(l)), l);
        }
    }
};

QTEST_MAIN(ValueGridTest)
#include "test_value_grid.moc"
