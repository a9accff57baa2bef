// The one wire time every wait, the line guard and the "too early" rule use:
// 10 bits a byte, rounded up, so no wait built on it ends before the bytes
// can have come.
#include "modbus/WireTime.h"

#include <QTest>

class TestWireTime : public QObject
{
    Q_OBJECT

  private slots:
    void table_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("baud");
        QTest::addColumn<qint64>("micros");
        QTest::newRow("one byte at 9600") << qint64(1) << qint64(9600) << qint64(1042);
        QTest::newRow("8 + 85 bytes at 9600") << qint64(93) << qint64(9600) << qint64(96875);
        QTest::newRow("8 + 325 bytes at 9600") << qint64(333) << qint64(9600) << qint64(346875);
        QTest::newRow("8 + 325 bytes at 19200") << qint64(333) << qint64(19200) << qint64(173438);
        // 86.8 µs: rounded up, never down.
        QTest::newRow("one byte at 115200") << qint64(1) << qint64(115200) << qint64(87);
        QTest::newRow("exact needs no rounding") << qint64(3) << qint64(9600) << qint64(3125);
        QTest::newRow("255-entry list at 9600") << qint64(2045) << qint64(9600) << qint64(2130209);
        QTest::newRow("unknown baud counts as 9600") << qint64(1) << qint64(0) << qint64(1042);
        QTest::newRow("negative baud counts as 9600") << qint64(1) << qint64(-5) << qint64(1042);
        QTest::newRow("nothing") << qint64(0) << qint64(4800) << qint64(0);
        QTest::newRow("fewer than nothing") << qint64(-3) << qint64(4800) << qint64(0);
    }
    void table()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, baud);
        QFETCH(qint64, micros);
        QCOMPARE(qint64(kv::wireTime(bytes, baud).count()), micros);
    }
};

QTEST_APPLESS_MAIN(TestWireTime)
#include "test_wire_time.moc"
