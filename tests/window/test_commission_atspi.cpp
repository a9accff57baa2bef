// The plan editor of "现场调试" as a screen reader meets it, over a real
// AT-SPI bus (Xvfb, a private D-Bus session, the AT-SPI bus launcher): the
// pattern box, "填充所选行", "交换两行" and "粘贴" are named, reachable by the
// keyboard (focusable) and showing on the names tab, and the table has the
// plan's five columns.
#include "AtspiSession.h"
#include "SimProcess.h"

#include <QJsonArray>
#include <QTest>

using namespace kvtest;

namespace
{

QStringList strings(const QJsonValue& v)
{
    QStringList out;
    for (const auto& s : v.toArray())
        out << s.toString();
    return out;
}

} // namespace

class CommissionAtspiTest : public QObject
{
    Q_OBJECT

    AtspiSession m_session;
    SimProcess m_sim;

    void press(const QString& path) { QVERIFY2(m_session.press(path), qPrintable(m_session.error())); }

  private slots:
    void initTestCase()
    {
        const QString why = m_session.startWithModule(m_sim,
                                                      {QStringLiteral("--channels"), QStringLiteral("2"),
                                                       QStringLiteral("--sensors"), QStringLiteral("4"),
                                                       QStringLiteral("--static")},
                                                      "1,2,4,1\r\n");
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void cleanupTestCase() { m_sim.stop(); }

    void planEditorIsNamedAndReachable()
    {
        press(QStringLiteral("现场调试@page tab"));
        press(QStringLiteral("传感器名称@page tab"));
        const QStringList controls{QStringLiteral("名称模式@text"), QStringLiteral("填充所选行@push button"),
                                   QStringLiteral("交换两行@push button"),
                                   QStringLiteral("粘贴@push button")};
        for (const QString& path : controls) {
            const QJsonObject node =
                m_session.askUntil(QStringLiteral("find ") + path, [](const QJsonObject& n) {
                    return strings(n.value(QStringLiteral("states"))).contains(QStringLiteral("showing"));
                });
            QVERIFY2(m_session.error().isEmpty(),
                     qPrintable(path + QStringLiteral(": ") + m_session.error()));
            const QStringList states = strings(node.value(QStringLiteral("states")));
            for (const QString& s :
                 {QStringLiteral("showing"), QStringLiteral("enabled"), QStringLiteral("focusable")})
                QVERIFY2(states.contains(s), qPrintable(path + QStringLiteral(": ") + states.join(u',')));
        }
        // The pattern's use is told, not only shown as a placeholder.
        const QJsonObject box = m_session.ask(QStringLiteral("find 名称模式@text"));
        QVERIFY2(box.value(QStringLiteral("description")).toString().contains(QStringLiteral("{n}")),
                 qPrintable(box.value(QStringLiteral("description")).toString()));
        const QJsonObject table = m_session.ask(QStringLiteral("table 传感器名称@table"));
        QVERIFY2(m_session.error().isEmpty(), qPrintable(m_session.error()));
        QCOMPARE(table.value(QStringLiteral("columns")).toInt(), 5);
        QCOMPARE(table.value(QStringLiteral("rows")).toInt(), 8);
    }
};

QTEST_GUILESS_MAIN(CommissionAtspiTest)
#include "test_commission_atspi.moc"
