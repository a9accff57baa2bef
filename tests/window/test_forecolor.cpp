// ForeColor on text boxes and labels whose palettes differ: a colour given
// to one widget must not carry another widget's palette along with it.
#include "ui/Toolkit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

using namespace kvwin;

namespace
{
const QColor kOwnBase(200, 230, 255);
} // namespace

class TestForeColor : public QObject
{
    Q_OBJECT
  private slots:
    // Colours set in turn over widgets that share a palette and one that
    // has a base colour of its own: each shows the colour it was given and
    // keeps its own base.
    void coloursInTurn_data()
    {
        QTest::addColumn<QList<int>>("colours");
        QTest::newRow("red, black") << QList<int>{kRed, kBlack};
        QTest::newRow("red, black, red again") << QList<int>{kRed, kBlack, kRed, kBlack, kRed};
        QTest::newRow("three colours") << QList<int>{kRed, kBlue, kBlack, kBlue};
        QTest::newRow("same colour twice") << QList<int>{kBlue, kBlue};
    }

    void coloursInTurn()
    {
        QFETCH(QList<int>, colours);
        QWidget parent;
        auto* a = new QLineEdit(&parent);
        auto* b = new QLineEdit(&parent);
        auto* own = new QLineEdit(&parent);
        auto* label = new QLabel(&parent);
        QPalette p = own->palette();
        p.setColor(QPalette::Base, kOwnBase);
        own->setPalette(p);
        const QColor inheritedBase = a->palette().color(QPalette::Base);
        QVERIFY(inheritedBase != kOwnBase);

        for (const int bgr : colours) {
            for (QWidget* w : {static_cast<QWidget*>(a), static_cast<QWidget*>(own), static_cast<QWidget*>(b),
                               static_cast<QWidget*>(label)}) {
                setForeColor(w, bgr);
                QCOMPARE(foreColor(w), bgr);
                QCOMPARE(w->palette().color(QPalette::WindowText), colorFromBgr(bgr));
            }
            QCOMPARE(a->palette().color(QPalette::Base), inheritedBase);
            QCOMPARE(b->palette().color(QPalette::Base), inheritedBase);
            QCOMPARE(own->palette().color(QPalette::Base), kOwnBase);
        }
    }

    // A widget that took only its colour still follows the palette of its
    // container in every other role; one with a base of its own keeps it.
    void otherRolesStillInherit()
    {
        QWidget parent;
        auto* plain = new QLineEdit(&parent);
        auto* own = new QLineEdit(&parent);
        QPalette p = own->palette();
        p.setColor(QPalette::Base, kOwnBase);
        own->setPalette(p);
        for (const int bgr : {kRed, kBlack, kRed}) {
            setForeColor(plain, bgr);
            setForeColor(own, bgr);
        }
        QPalette pp = parent.palette();
        const QColor newBase(250, 250, 200);
        pp.setColor(QPalette::Base, newBase);
        parent.setPalette(pp);
        QCOMPARE(plain->palette().color(QPalette::Base), newBase);
        QCOMPARE(own->palette().color(QPalette::Base), kOwnBase);
        QCOMPARE(foreColor(plain), kRed);
        QCOMPARE(foreColor(own), kRed);
    }
};

QTEST_MAIN(TestForeColor)
#include "test_forecolor.moc"
