// Picking the adapter (Linux): the port list offers the adapters of the
// by-id folder with what udev says of them, refreshed when it drops down;
// picking one maps it to a free COMn in ports.map by its by-id name, and an
// adapter that comes back under another device is found again by that name.
// The by-id folder and udev's database are faked through KV_SERIAL_BY_ID_DIR
// and KV_UDEV_DATA_DIR: links to pseudo-terminals and records named by
// their device numbers.
#include "WindowFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace kvtest;

namespace
{

const QString kName = QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

void writeUdevRecord(const QString& dir, const QString& device, const QByteArray& text)
{
    struct stat st {
    };
    QCOMPARE(::stat(QFile::encodeName(device).constData(), &st), 0);
    QFile f(QStringLiteral("%1/c%2:%3").arg(dir).arg(major(st.st_rdev)).arg(minor(st.st_rdev)));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Drops the list down and up again, as a person opening it.
void openList(WindowFixture& f)
{
    f.c().Combo1->showPopup();
    f.c().Combo1->hidePopup();
}

void pick(WindowFixture& f, int index)
{
    f.c().Combo1->setCurrentIndex(index);
    emit f.c().Combo1->activated(index);
}

} // namespace

class UsbAdaptersTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString byId() const { return m_tmp.filePath(QStringLiteral("by-id")); }
    QString udev() const { return m_tmp.filePath(QStringLiteral("udev")); }

  private slots:
    void init()
    {
        QDir(m_tmp.path()).mkpath(QStringLiteral("by-id"));
        QDir(m_tmp.path()).mkpath(QStringLiteral("udev"));
        qputenv("KV_SERIAL_BY_ID_DIR", byId().toUtf8());
        qputenv("KV_UDEV_DATA_DIR", udev().toUtf8());
    }
    void cleanup()
    {
        QDir(byId()).removeRecursively();
        QDir(udev()).removeRecursively();
    }

    void pickTheAdapterAndFindItAgain()
    {
        FakeModule adapter, replugged;
        const QString link = byId() + u'/' + kName;
        QVERIFY(QFile::link(adapter.path(), link));
        // A link whose adapter was pulled leads nowhere and is not offered.
        QVERIFY(QFile::link(QStringLiteral("/dev/kv-no-such-tty"),
                            byId() + QStringLiteral("/usb-Gone_X_1-if00")));
        writeUdevRecord(udev(), adapter.path(),
                        "S:serial/by-id/" + kName.toUtf8() +
                            "\nE:ID_VENDOR=FTDI\nE:ID_MODEL=FT232R_USB_UART\nE:ID_SERIAL_SHORT=A50285BI\n"
                            "E:ID_VENDOR_FROM_DATABASE=Future Technology Devices International, Ltd\n");

        WindowFixture f;
        auto& c = f.c();
        const QByteArray before = f.readFile(QStringLiteral("ports.map"));
        openList(f);
        QCOMPARE(c.Combo1->count(), 26);
        QCOMPARE(c.Combo1->itemText(25), QStringLiteral("USB：FTDI FT232R USB UART A50285BI"));
        const QString tip = c.Combo1->itemData(25, Qt::ToolTipRole).toString();
        QVERIFY2(tip.contains(link) && tip.contains(adapter.path()) &&
                     tip.contains(QStringLiteral("厂商：FTDI，型号：FT232R USB UART，序列号：A50285BI")),
                 qPrintable(tip));

        pick(f, 25);
        // ports.map keeps its lines and gains one for the adapter's by-id name.
        const QByteArray after = f.readFile(QStringLiteral("ports.map"));
        QVERIFY2(after.startsWith(before), after.constData());
        const QList<QByteArray> added = after.mid(before.size()).trimmed().split('\n');
        QCOMPARE(added.size(), 2);
        QCOMPARE(added[0], QByteArray("# FTDI FT232R USB UART A50285BI"));
        QVERIFY2(added[1].startsWith("COM") && added[1].endsWith("=" + link.toUtf8()), added[1].constData());
        const int n = added[1].mid(3, added[1].indexOf('=') - 3).toInt();
        QVERIFY(n >= 1 && n <= 25 && n != 4);
        QCOMPARE(c.Combo1->listIndex(), n - 1);
        QVERIFY(f.portOpen());
        QCOMPARE(f.frm().MSComm1().deviceName(), link);
        QVERIFY2(c.txtState->toPlainText().contains(QStringLiteral("已对应COM%1").arg(n)),
                 qPrintable(c.txtState->toPlainText()));
        f.click(QStringLiteral("comDoOnce"));
        QVERIFY(adapter.waitForBytes(8));

        // Open again, the entry names its COMn; picking it again maps nothing new.
        openList(f);
        QCOMPARE(c.Combo1->itemText(25), QStringLiteral("COM%1：FTDI FT232R USB UART A50285BI").arg(n));
        pick(f, 25);
        QCOMPARE(f.readFile(QStringLiteral("ports.map")), after);
        QCOMPARE(c.Combo1->listIndex(), n - 1);

        // Pulled and plugged in again, it comes back as another device under the same by-id name.
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(replugged.path(), link));
        adapter.clearReceived();
        f.click(QStringLiteral("cmdOpenComm"));
        QVERIFY(f.portOpen());
        f.click(QStringLiteral("comDoOnce"));
        QVERIFY(replugged.waitForBytes(8));
        QVERIFY(adapter.received().empty());
    }

    // Nothing plugged in: the list is COM1 to COM25 as ever.
    void noAdapterNoEntry()
    {
        WindowFixture f;
        openList(f);
        QCOMPARE(f.c().Combo1->count(), 25);
    }
};

QTEST_MAIN(UsbAdaptersTest)
#include "test_usb_adapters.moc"
