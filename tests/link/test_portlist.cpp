// What the port list says stands behind a port: the system's description of
// it (Windows: as Device Manager names the adapter) or whether it is there.
#include "serial/PortList.h"

#include <QTest>

class TestPortList : public QObject
{
    Q_OBJECT
  private slots:
    void presenceText_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << false << "USB-SERIAL CH340"
                                 << "wch.cn"
                                 << "设备不存在";
        QTest::newRow("there, nothing said") << true << ""
                                             << ""
                                             << "设备存在";
        QTest::newRow("adapter and maker") << true << "USB-SERIAL CH340"
                                           << "wch.cn"
                                           << "USB-SERIAL CH340 [wch.cn]";
        QTest::newRow("maker in the name") << true << "Prolific USB-to-Serial Comm Port"
                                           << "Prolific"
                                           << "Prolific USB-to-Serial Comm Port";
        QTest::newRow("generic maker") << true << "通讯端口"
                                       << "(标准端口类型)"
                                       << "通讯端口";
        QTest::newRow("blanks") << true << "  FTDI USB Serial Port "
                                << " FTDI "
                                << "FTDI USB Serial Port";
    }
    void presenceText()
    {
        QFETCH(bool, present);
        QFETCH(QString, description);
        QFETCH(QString, manufacturer);
        QFETCH(QString, expected);
        QCOMPARE(kvlink::portPresenceText(present, description, manufacturer), expected);
    }

    // A port the system does not have is said to be missing, on every system.
    void missingPort()
    {
        const kvlink::PortSnapshot system;
#ifdef Q_OS_WIN
        const QString device = QStringLiteral("COM250");
#else
        const QString device = QStringLiteral("/dev/kv7200-no-such-port");
#endif
        QVERIFY(!system.exists(device));
        QCOMPARE(system.describe(device), QStringLiteral("设备不存在"));
        QVERIFY(!system.exists(QString()));
    }

    // Windows' range: COM1..COM256 in the list.
    void listSize()
    {
#ifdef Q_OS_WIN
        QCOMPARE(kvlink::kPortListSize, 256);
#else
        QCOMPARE(kvlink::kPortListSize, 25);
#endif
    }
};

QTEST_GUILESS_MAIN(TestPortList)
#include "test_portlist.moc"
