// "COMn" to device names: the ports.map table and the default beside it.
#include "serial/PortResolver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using kvlink::PortResolver;

namespace
{

QString defaultDevice(int n)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(n);
#else
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
#endif
}

const char* const kPortsMap = "# the bench's adapters\n"
                              "COM4=/dev/ttyUSB0\n"
                              "com7 = /dev/ttyACM1   # trailing comment\n"
                              "\n"
                              "   \t\n"
                              "  COM12=/dev/serial/by-id/usb-FTDI_FT232R-if00-port0\n"
                              "this line maps nothing\n"
                              "=/dev/nameless\n"
                              "COM0=/dev/zero-is-no-port\n"
                              "COMX=/dev/not-a-number\n"
                              "COM9=\n"
                              "COM20=/dev/ttyUSB5\n"
                              "COM20=/dev/ttyUSB6\n";

} // namespace

class TestPortResolver : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile f(m_dir.filePath(QStringLiteral("ports.map")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kPortsMap);
    }

    void deviceFor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        QTest::newRow("mapped COM4") << "COM4"
                                     << "/dev/ttyUSB0";
        QTest::newRow("lower case") << "com4"
                                    << "/dev/ttyUSB0";
        QTest::newRow("number only") << "4"
                                     << "/dev/ttyUSB0";
        QTest::newRow("blanks in map line") << "COM7"
                                            << "/dev/ttyACM1";
        QTest::newRow("indented line") << "COM12"
                                       << "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0";
        QTest::newRow("later line wins") << "COM20"
                                         << "/dev/ttyUSB6";
        QTest::newRow("unmapped COM1") << "COM1" << defaultDevice(1);
        QTest::newRow("unmapped COM25") << "COM25" << defaultDevice(25);
        QTest::newRow("empty mapping ignored") << "COM9" << defaultDevice(9);
        QTest::newRow("device path as given") << "/dev/x"
                                              << "/dev/x";
        QTest::newRow("COM0 names nothing") << "COM0" << QString();
        QTest::newRow("0 names nothing") << "0" << QString();
        QTest::newRow("blank after COM") << "COM 4"
                                         << "/dev/ttyUSB0";
        QTest::newRow("tabs, mixed case") << "\tCoM\t4 "
                                          << "/dev/ttyUSB0";
        QTest::newRow("six digits: a path") << "COM123456"
                                            << "COM123456";
        QTest::newRow("twenty digits: a path") << "COM33333333333333333333"
                                               << "COM33333333333333333333";
        QTest::newRow("two numbers: a path") << "4 4"
                                             << "4 4";
        QTest::newRow("COM twice: a path") << "COMCOM4"
                                           << "COMCOM4";
        const QString wide = QString::fromUtf8("COM\uff14");
        QTest::newRow("full-width digit: a path") << wide << wide;
    }

    void deviceFor()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const PortResolver resolver(m_dir.path());
        QCOMPARE(resolver.deviceFor(name), expected);
    }

    void onlyUsableLinesAreMapped()
    {
        const PortResolver resolver(m_dir.path());
        QCOMPARE(resolver.mapped().keys(), (QList<int>{4, 7, 12, 20}));
    }

    void device_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1") << 1 << defaultDevice(1);
        QTest::newRow("4 mapped") << 4 << "/dev/ttyUSB0";
        QTest::newRow("0") << 0 << QString();
        QTest::newRow("negative") << -3 << QString();
    }

    void device()
    {
        QFETCH(int, n);
        QFETCH(QString, expected);
        const PortResolver resolver(m_dir.path());
        QCOMPARE(resolver.device(n), expected);
    }

    void withoutTableEveryPortIsDefault()
    {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        const PortResolver resolver(empty.path());
        QVERIFY(resolver.mapped().isEmpty());
        QCOMPARE(resolver.deviceFor(QStringLiteral("COM4")), defaultDevice(4));
        QCOMPARE(PortResolver().deviceFor(QStringLiteral("COM4")), defaultDevice(4));
    }

    // Saved by a Windows editor: the byte-order mark before the first line is no part of it.
    void byteOrderMarkIsSkipped()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("ports.map")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\xEF\xBB\xBF"
                "COM4=/dev/ttyUSB0\r\nCOM5=/dev/ttyUSB1\r\n");
        f.close();
        const PortResolver resolver(dir.path());
        QCOMPARE(resolver.mapped().keys(), (QList<int>{4, 5}));
        QCOMPARE(resolver.device(4), QStringLiteral("/dev/ttyUSB0"));
    }

    void mapInCode()
    {
        PortResolver resolver;
        resolver.map(3, QStringLiteral("/dev/pts/9"));
        resolver.map(0, QStringLiteral("/dev/ignored"));
        resolver.map(5, QString());
        QCOMPARE(resolver.device(3), QStringLiteral("/dev/pts/9"));
        QCOMPARE(resolver.mapped().size(), 1);
    }

  private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestPortResolver)
#include "test_portresolver.moc"
