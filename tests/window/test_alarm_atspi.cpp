// The page "报警" as a screen reader meets it, over a real AT-SPI bus: a new
// alarm is told (the name change a reader speaks) while another page is in
// front, and the tab says how many wait for "确认".
#include "AtspiSession.h"
#include "SimProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>

using namespace kvtest;

class AlarmAtspiTest : public QObject
{
    Q_OBJECT

    AtspiSession m_session;
    SimProcess m_sim;

  private slots:
    void initTestCase()
    {
        const QString why = m_session.startWithModule(
            m_sim,
            {QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--sensors"),
             QStringLiteral("4"), QStringLiteral("--static")},
            "1,2,4,1\r\n", [&] {
                QFile rules(QDir(m_session.settingsDir()).filePath(QStringLiteral("alarms-1.csv")));
                const QByteArray text =
                    "id,scope,target,kind,level,threshold,name\nhot,sensor,1-2,above,报警,20,粮温过高\n";
                return rules.open(QIODevice::WriteOnly) && rules.write(text) == text.size();
            });
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void cleanupTestCase() { m_sim.stop(); }

    void aNewAlarmIsTold()
    {
        QVERIFY2(m_session.press(QStringLiteral("4通道操作/单次")), qPrintable(m_session.error()));
        QVERIFY(!m_session
                     .askUntil(QStringLiteral("find 报警@page tab"),
                               [](const QJsonObject& o) { return !o.contains(QStringLiteral("error")); })
                     .contains(QStringLiteral("error")));
        (void)m_session.ask(QStringLiteral("heard"));

        QVERIFY(m_sim.ok(QStringLiteral("raw 1:2=0BB8")));
        QVERIFY2(m_session.press(QStringLiteral("4通道操作/单次")), qPrintable(m_session.error()));
        QStringList told;
        const QJsonObject last = m_session.askUntil(QStringLiteral("heard"), [&](const QJsonObject& o) {
            for (const auto& e : o.value(QStringLiteral("events")).toArray())
                told << e.toObject().value(QStringLiteral("name")).toString();
            return std::any_of(told.begin(), told.end(), [](const QString& n) {
                return n.startsWith(
                    QStringLiteral("新报警：地址1 通道1 位置2 30.00，粮温过高：高于 20.00 °C"));
            });
        });
        QVERIFY2(std::any_of(told.begin(), told.end(),
                             [](const QString& n) {
                                 return n.startsWith(QStringLiteral("新报警：地址1 通道1 位置2"));
                             }),
                 qPrintable(told.join(QLatin1Char('|'))));
        const QJsonObject tab =
            m_session.askUntil(QStringLiteral("find 报警 (1)@page tab"),
                               [](const QJsonObject& o) { return !o.contains(QStringLiteral("error")); });
        QVERIFY2(!tab.contains(QStringLiteral("error")),
                 qPrintable(tab.value(QStringLiteral("error")).toString()));
    }

    // The grid's box marked in red says why to a reader, and stops saying it once the alarm clears;
    // so does the place's cell in "最新读数".
    void theBoxInAlarmSaysSo()
    {
        const auto description = [](const QJsonObject& o) {
            return o.value(QStringLiteral("description")).toString();
        };
        const QJsonObject raised =
            m_session.askUntil(QStringLiteral("find 温度组1 2#"),
                               [&](const QJsonObject& o) { return !description(o).isEmpty(); });
        QVERIFY2(
            description(raised).startsWith(QStringLiteral("报警：hot 粮温过高：高于 20.00 °C（报警中，")),
            qPrintable(description(raised)));
        QCOMPARE(description(m_session.ask(QStringLiteral("find 温度组1 1#"))), QString());
        // "最新读数" reads its "▲" as a word and gives the same description.
        const QString readingsCell = QStringLiteral("cell 最新读数@table 4 0");
        const QJsonObject cell =
            m_session.askUntil(readingsCell, [&](const QJsonObject& o) { return !description(o).isEmpty(); });
        QCOMPARE(cell.value(QStringLiteral("name")).toString(), QStringLiteral("报警 30.00"));
        QCOMPARE(description(cell), description(raised));
        QCOMPARE(
            m_session.ask(QStringLiteral("cell 最新读数@table 5 0")).value(QStringLiteral("name")).toString(),
            QStringLiteral("16.03"));

        QVERIFY(m_sim.ok(QStringLiteral("raw 1:2=0640")));
        QVERIFY2(m_session.press(QStringLiteral("4通道操作/单次")), qPrintable(m_session.error()));
        const QJsonObject cleared =
            m_session.askUntil(QStringLiteral("find 温度组1 2#"),
                               [&](const QJsonObject& o) { return description(o).isEmpty(); });
        QCOMPARE(description(cleared), QString());
        const QJsonObject calm =
            m_session.askUntil(readingsCell, [&](const QJsonObject& o) { return description(o).isEmpty(); });
        QCOMPARE(calm.value(QStringLiteral("name")).toString(), QStringLiteral("16.00"));
        QCOMPARE(raised.value(QStringLiteral("name")).toString(), QStringLiteral("温度组1 2#"));
    }
};

QTEST_GUILESS_MAIN(AlarmAtspiTest)
#include "test_alarm_atspi.moc"
