// "温度分布" as a screen reader meets it: over a real AT-SPI bus (Xvfb, a
// private D-Bus session, the AT-SPI bus launcher), the tool running against
// the simulator with 10 channels of 160 sensors, and pyatspi moving through
// the picture cell by cell with the Table interface, as Orca does. One window
// for all cases: each step builds on the one before.
#include "AtspiSession.h"
#include "SimProcess.h"

#include <QJsonArray>
#include <QTest>

using namespace kvtest;

namespace
{

const QString kTable = QStringLiteral("温度分布@table");

QStringList strings(const QJsonValue& v)
{
    QStringList out;
    for (const auto& s : v.toArray())
        out << s.toString();
    return out;
}

// What a static module serves: 15.00 + channel + position / 100.
QString served(int channel, int position)
{
    const int raw = 1500 + 100 * channel + position;
    return QStringLiteral("%1.%2 °C").arg(raw / 100).arg(raw % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

class HeatMapAtspiTest : public QObject
{
    Q_OBJECT

    AtspiSession m_session;
    SimProcess m_sim;

    QJsonObject cell(int row, int column)
    {
        return m_session.ask(QStringLiteral("cell %1 %2 %3").arg(kTable).arg(row).arg(column));
    }

    // A cell's name; a slow machine may see the single pass turn stale
    // (after 10 s), which the name then says at its end.
    QString nameOf(int row, int column)
    {
        QString name = cell(row, column).value(QStringLiteral("name")).toString();
        if (name.endsWith(QStringLiteral("（过时）")))
            name.chop(4);
        return name;
    }

    // Reads the cell until `done` holds, up to 10 s; the last answer.
    template <class Done> QJsonObject cellWhen(int row, int column, Done done)
    {
        return m_session.askUntil(QStringLiteral("cell %1 %2 %3").arg(kTable).arg(row).arg(column), done);
    }

    void press(const QString& path) { QVERIFY2(m_session.press(path), qPrintable(m_session.error())); }

  private slots:
    void initTestCase()
    {
        const QString why = m_session.startWithModule(
            m_sim,
            {QStringLiteral("--channels"), QStringLiteral("10"), QStringLiteral("--sensors"),
             QStringLiteral("160"), QStringLiteral("--static"), QStringLiteral("--not-wired"),
             QStringLiteral("4:100")},
            "1,10,160,1\r\n");
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void cleanupTestCase() { m_sim.stop(); }

    // The page is a table of 160 positions by 10 channels; before any reading
    // its cells say so, and they are not showing while another page is in front.
    void aTableOfEverySensor()
    {
        const QJsonObject table = m_session.ask(QStringLiteral("table ") + kTable);
        QVERIFY2(m_session.error().isEmpty(), qPrintable(m_session.error()));
        QCOMPARE(table.value(QStringLiteral("rows")).toInt(), 160);
        QCOMPARE(table.value(QStringLiteral("columns")).toInt(), 10);
        const QJsonObject c = cell(0, 0);
        QCOMPARE(c.value(QStringLiteral("name")).toString(), QStringLiteral("通道1 位置1 无数据"));
        QCOMPARE(c.value(QStringLiteral("role")).toString(), QStringLiteral("table cell"));
        QVERIFY(!strings(c.value(QStringLiteral("states"))).contains(QStringLiteral("showing")));
    }

    // After a pass over the ten channels, moving cell by cell reads channel,
    // position and value; a sensor not wired says so.
    void cellsReadChannelPositionAndValue()
    {
        press(QStringLiteral("4通道操作/单次"));
        press(QStringLiteral("温度分布@page tab"));
        const QJsonObject last = cellWhen(159, 9, [](const QJsonObject& c) {
            return c.value(QStringLiteral("name")).toString() ==
                   QStringLiteral("通道10 位置160 ") + served(10, 160);
        });
        QCOMPARE(last.value(QStringLiteral("name")).toString(),
                 QStringLiteral("通道10 位置160 ") + served(10, 160));
        const QStringList states = strings(last.value(QStringLiteral("states")));
        QVERIFY2(states.contains(QStringLiteral("showing")) && states.contains(QStringLiteral("visible")),
                 qPrintable(states.join(QLatin1Char(','))));
        // Along a row and down a column, as a reader moves.
        for (int column = 0; column < 10; ++column)
            QCOMPARE(nameOf(39, column),
                     QStringLiteral("通道%1 位置40 %2").arg(column + 1).arg(served(column + 1, 40)));
        for (int row = 95; row < 105; ++row) {
            const QString name = nameOf(row, 3);
            QCOMPARE(name, row == 99
                               ? QStringLiteral("通道4 位置100 未接线")
                               : QStringLiteral("通道4 位置%1 %2").arg(row + 1).arg(served(4, row + 1)));
        }
        // The cell sits where it is drawn: on the screen, inside the window.
        const QJsonArray box = last.value(QStringLiteral("extents")).toArray();
        QCOMPARE(box.size(), 4);
        QVERIFY(box[2].toInt() >= 12 && box[3].toInt() >= 12);
    }
};

QTEST_GUILESS_MAIN(HeatMapAtspiTest)
#include "test_heatmap_atspi.moc"
