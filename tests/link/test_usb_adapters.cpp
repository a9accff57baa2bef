// The adapter list's rules without a device: udev's record, the COMn a
// mapping takes, the ports.map line written.
#include "serial/UsbAdapters.h"

#include <QTest>

class UsbAdapterRulesTest : public QObject
{
    Q_OBJECT
  private slots:
    void udevRecord()
    {
        kvlink::UsbAdapter a;
        a.byId = QStringLiteral("/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0");
        kvlink::readUdevRecord(
            QStringLiteral("S:serial/by-id/x\nE:ID_VENDOR_FROM_DATABASE=QinHeng Electronics\n"
                           "E:ID_MODEL=USB_Serial\nE:ID_VENDOR=1a86\nE:ID_SERIAL_SHORT=\n"),
            a);
        QCOMPARE(a.vendor, QStringLiteral("1a86"));
        QCOMPARE(a.model, QStringLiteral("USB Serial"));
        QCOMPARE(a.serial, QString());
        QCOMPARE(a.title(), QStringLiteral("1a86 USB Serial"));
        QCOMPARE(a.details(), QStringLiteral("厂商：1a86，型号：USB Serial"));
        // Only the database's names: they are taken.
        kvlink::UsbAdapter b;
        kvlink::readUdevRecord(
            QStringLiteral("E:ID_VENDOR_FROM_DATABASE=Prolific\r\nE:ID_MODEL_FROM_DATABASE=PL2303\n"), b);
        QCOMPARE(b.vendor, QStringLiteral("Prolific"));
        QCOMPARE(b.model, QStringLiteral("PL2303"));
        // Nothing known: the by-id name is the title.
        kvlink::UsbAdapter c;
        c.byId = QStringLiteral("/x/usb-ABC-if00");
        kvlink::readUdevRecord(QString(), c);
        QCOMPARE(c.title(), QStringLiteral("usb-ABC-if00"));
    }

    void freePort()
    {
        kvlink::PortResolver r;
        // Numbers with a line are never taken; a free one whose default device is missing comes first.
        for (int n = 1; n <= 24; ++n)
            r.map(n, QStringLiteral("/dev/kv-test-%1").arg(n));
        QCOMPARE(kvlink::freePort(r, 25), 25);
        r.map(25, QStringLiteral("/dev/x"));
        QCOMPARE(kvlink::freePort(r, 25), 0);
        kvlink::PortResolver empty;
        // ttyS<n-1> that do not exist here are free at once; the lowest such one.
        int expected = 0;
        for (int n = 1; n <= 25 && !expected; ++n)
            if (!kvlink::PortResolver::deviceExists(QStringLiteral("/dev/ttyS%1").arg(n - 1)))
                expected = n;
        QCOMPARE(kvlink::freePort(empty, 25), expected ? expected : 25);
    }

    void mappedPortByNameOrDevice()
    {
        kvlink::UsbAdapter a;
        a.byId = QStringLiteral("/dev/serial/by-id/usb-FTDI_X_1-if00-port0");
        a.device = QStringLiteral("/dev/null"); // stands for the device it leads to now
        kvlink::PortResolver r;
        r.readMap(QStringLiteral("COM3=/dev/ttyUSB7\nCOM6=/dev/serial/by-id/usb-FTDI_X_1-if00-port0\n"));
        QCOMPARE(kvlink::mappedPort(r, a), 6);
        kvlink::PortResolver byDevice;
        byDevice.readMap(QStringLiteral("COM9=/dev/null\n"));
        QCOMPARE(kvlink::mappedPort(byDevice, a), 9);
        QCOMPARE(kvlink::mappedPort(kvlink::PortResolver(), a), 0);
    }

    void lineAdded_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("no file") << QString()
                                 << QStringLiteral("# FTDI X 1\nCOM5=/dev/serial/by-id/usb-FTDI_X_1\n");
        QTest::newRow("last line ended")
            << QStringLiteral("COM4=/dev/ttyUSB0\n")
            << QStringLiteral("COM4=/dev/ttyUSB0\n# FTDI X 1\nCOM5=/dev/serial/by-id/usb-FTDI_X_1\n");
        QTest::newRow("last line not ended, CR LF")
            << QStringLiteral("# cabinet\r\nCOM4=/dev/ttyUSB0")
            << QStringLiteral(
                   "# cabinet\r\nCOM4=/dev/ttyUSB0\r\n# FTDI X 1\r\nCOM5=/dev/serial/by-id/usb-FTDI_X_1\r\n");
    }
    void lineAdded()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        kvlink::UsbAdapter a;
        a.byId = QStringLiteral("/dev/serial/by-id/usb-FTDI_X_1");
        a.vendor = QStringLiteral("FTDI");
        a.model = QStringLiteral("X#1"); // '#' would start a comment
        const QString text = kvlink::withMapping(before, 5, a);
        QCOMPARE(text, after);
        kvlink::PortResolver r;
        r.readMap(text);
        QCOMPARE(r.device(5), a.byId);
    }
};

QTEST_MAIN(UsbAdapterRulesTest)
#include "test_usb_adapters.moc"
