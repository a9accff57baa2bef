// The names file on disk, as the window and the command-line tool load and
// save it: read back what was written, refuse a file that is too large or
// broken with a message naming it, and never leave half a file.
#include "sensors/SensorNamesFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestSensorNamesFile : public QObject
{
    Q_OBJECT

  private slots:
    void savedFileLoadsBack();
    void refusals();
};

void TestSensorNamesFile::savedFileLoadsBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder is made on the first save.
    const QString path =
        dir.filePath(QStringLiteral("sub/") + QString::fromStdString(kv::sensorNamesFileName(1)));
    QVERIFY(path.endsWith(QStringLiteral("sub/names-1.csv")));
    kv::SensorNames names;
    QVERIFY(names.set(3, 12, "3号仓 2号缆 5米"));
    QVERIFY(names.set(1, 1, "入口,东"));
    QCOMPARE(kvlink::saveSensorNamesFile(path, names), QString());
    const kvlink::SensorNamesLoad back = kvlink::loadSensorNamesFile(path);
    QCOMPARE(back.error, QString());
    QVERIFY(!back.missing);
    QVERIFY(back.names == names);

    // Saved again over the old file: the new table, whole, and no temporary files left.
    QVERIFY(names.set(1, 1, ""));
    QCOMPARE(kvlink::saveSensorNamesFile(path, names), QString());
    QVERIFY(kvlink::loadSensorNamesFile(path).names == names);
    QCOMPARE(QDir(dir.filePath(QStringLiteral("sub"))).entryList(QDir::Files), QStringList{"names-1.csv"});
}

void TestSensorNamesFile::refusals()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    const QString missing = dir.filePath(QStringLiteral("none.csv"));
    const kvlink::SensorNamesLoad m = kvlink::loadSensorNamesFile(missing);
    QVERIFY(m.missing);
    QCOMPARE(m.error, QStringLiteral("名称文件%1不存在").arg(missing));

    const QString broken = dir.filePath(QStringLiteral("broken.csv"));
    {
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("channel,position,name\n1,1,a\n1,1,b\n");
    }
    const kvlink::SensorNamesLoad b = kvlink::loadSensorNamesFile(broken);
    QVERIFY(!b.missing);
    QCOMPARE(b.error, QStringLiteral("名称文件%1：第3行：通道1位置1在第2行已出现").arg(broken));
    QVERIFY(b.names.empty());

    // A big file picked by mistake: refused after reading one byte past the limit.
    const QString big = dir.filePath(QStringLiteral("big.csv"));
    {
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("1,1,a\n");
        QVERIFY(f.resize(qint64(kv::SensorNames::kMaxFileBytes) * 8));
    }
    const kvlink::SensorNamesLoad g = kvlink::loadSensorNamesFile(big);
    QCOMPARE(g.error, QStringLiteral("名称文件%1：名称文件太大（超过1 MiB）").arg(big));

    // A FIFO named by mistake would block a reader for ever; a directory is no file either.
    const QString fifo = dir.filePath(QStringLiteral("fifo.csv"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(kvlink::loadSensorNamesFile(fifo).error, QStringLiteral("名称文件%1不是普通文件").arg(fifo));
    QCOMPARE(kvlink::loadSensorNamesFile(dir.path()).error,
             QStringLiteral("名称文件%1不是普通文件").arg(dir.path()));

    // A directory where the file should be cannot be written; nothing else is made.
    const QString taken = dir.filePath(QStringLiteral("taken.csv"));
    QVERIFY(QDir().mkpath(taken));
    kv::SensorNames names;
    QVERIFY(names.set(1, 1, "a"));
    QVERIFY(kvlink::saveSensorNamesFile(taken, names)
                .startsWith(QStringLiteral("无法写入名称文件%1：").arg(taken)));
    QVERIFY(QFileInfo(taken).isDir());
}

QTEST_GUILESS_MAIN(TestSensorNamesFile)
#include "test_sensor_names_file.moc"
