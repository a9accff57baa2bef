// Replacing a file whole: what a killed save left is removed by the next save
// of the same file, a save in progress is left alone, nothing else is touched,
// and the file keeps its permissions and stays behind a link.
#include "settings/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QStringList names(const QString& dir)
{
    QStringList n = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    n.sort();
    return n;
}

} // namespace

class TestWholeFile : public QObject
{
    Q_OBJECT
  private slots:
    void tempNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ours");
        QTest::newRow("ours") << ".ch1.txt.kvsave-a1B2c3" << true;
        QTest::newRow("another file's") << ".ch2.txt.kvsave-a1B2c3" << false;
        QTest::newRow("too short") << ".ch1.txt.kvsave-a1B2c" << false;
        QTest::newRow("too long") << ".ch1.txt.kvsave-a1B2c3d" << false;
        QTest::newRow("not letters") << ".ch1.txt.kvsave-a1B2c-" << false;
        QTest::newRow("Qt's own temporary name") << "ch1.txt.a1B2c3" << false;
        QTest::newRow("the file itself") << "ch1.txt" << false;
    }
    void tempNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, ours);
        QCOMPARE(kvlink::isSaveTempName(name, QStringLiteral("ch1.txt")), ours);
    }

    void nextSaveRemovesWhatAKilledOneLeft()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ch1.txt"));
        write(path, "old");
        // Left by saves killed between naming their file and putting it in place (no one holds them).
        write(dir.filePath(QStringLiteral(".ch1.txt.kvsave-Stale1")), "half");
        write(dir.filePath(QStringLiteral(".ch1.txt.kvsave-Stale2")), "half");
        // Not ours to remove: another file's leftover, a user's file, Qt's temporary name.
        for (const char* other : {".ch2.txt.kvsave-Stale3", "ch1.txt.bak", "ch1.txt.a1B2c3"})
            write(dir.filePath(QString::fromLatin1(other)), "keep");
        // A save of the same file in progress elsewhere holds its file locked.
        const QString busy = dir.filePath(QStringLiteral(".ch1.txt.kvsave-Busy99"));
        write(busy, "in progress");
        const int fd = ::open(QFile::encodeName(busy).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX), 0);

        QString error;
        QVERIFY2(kvlink::saveWholeFile(path, "new contents\r\n", &error), qPrintable(error));
        ::close(fd);
        QCOMPARE(readAll(path), QByteArray("new contents\r\n"));
        QCOMPARE(names(dir.path()),
                 (QStringList{QStringLiteral(".ch1.txt.kvsave-Busy99"),
                              QStringLiteral(".ch2.txt.kvsave-Stale3"), QStringLiteral("ch1.txt"),
                              QStringLiteral("ch1.txt.a1B2c3"), QStringLiteral("ch1.txt.bak")}));
        // Once its owner is gone, it is a leftover like any.
        QVERIFY(kvlink::saveWholeFile(path, "again"));
        QVERIFY(!QFile::exists(busy));
        QCOMPARE(readAll(path), QByteArray("again"));
    }

    void keepsPermissionsAndLinks()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("real.set"));
        const QString link = dir.filePath(QStringLiteral("comm.set"));
        write(target, "4,9600\r\n");
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QFile::link(target, link));
        QVERIFY(kvlink::saveWholeFile(link, "12,19200\r\n"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(target), QByteArray("12,19200\r\n"));
        struct stat st {
        };
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // A new file gets the usual permissions.
        const QString fresh = dir.filePath(QStringLiteral("new.txt"));
        QVERIFY(kvlink::saveWholeFile(fresh, ""));
        QCOMPARE(readAll(fresh), QByteArray());
        QCOMPARE(names(dir.path()), (QStringList{QStringLiteral("comm.set"), QStringLiteral("new.txt"),
                                                 QStringLiteral("real.set")}));
    }

    void failureLeavesTheOldFileAndSaysWhy()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY(!kvlink::saveWholeFile(dir.filePath(QStringLiteral("no/such/folder/ch1.txt")), "x", &error));
        QVERIFY(!error.isEmpty());
        // A folder in the file's place cannot be replaced by a file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.txt")));
        error.clear();
        QVERIFY(!kvlink::saveWholeFile(dir.filePath(QStringLiteral("taken.txt")), "x", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("taken.txt"))).isDir());
        QCOMPARE(names(dir.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestWholeFile)
#include "test_wholefile.moc"
