// Replacing a file whole, on every system the tools run on (also cross-built
// and run under wine): the new contents or the old, never a mix, no temporary
// file left, what a killed save left removed, a save in progress left alone,
// and folder and file names in Chinese.
#include "settings/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#endif

namespace
{

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestWholeFileAny : public QObject
{
    Q_OBJECT
  private slots:
    void replacesWholeUnderChineseNames()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString dir = tmp.filePath(QStringLiteral("现场 设置"));
        QVERIFY(QDir().mkpath(dir));
        const QString file = QDir(dir).filePath(QStringLiteral("三号仓.set"));
        QString error;
        QVERIFY2(kvlink::saveWholeFile(file, "first", &error), qPrintable(error));
        QCOMPARE(contents(file), QByteArray("first"));
        const QByteArray big(300 * 1024, 'x');
        QVERIFY2(kvlink::saveWholeFile(file, big, &error), qPrintable(error));
        QCOMPARE(contents(file), big);
        QVERIFY2(kvlink::saveWholeFile(file, "", &error), qPrintable(error));
        QCOMPARE(contents(file), QByteArray());
        QCOMPARE(entries(dir), QStringList{QStringLiteral("三号仓.set")});
    }

    void removesWhatKilledSavesLeft()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString mine = tmp.filePath(QStringLiteral(".comm.set.kvsave-Ab12Cd"));
        const QString other = tmp.filePath(QStringLiteral(".ModSet.set.kvsave-Xy34Zw"));
        const QString notOurs = tmp.filePath(QStringLiteral(".comm.set.kvsave-too-long-1"));
        write(mine, "half a save");
        write(other, "half another");
        write(notOurs, "a user's file");
        QVERIFY(kvlink::saveWholeFile(tmp.filePath(QStringLiteral("comm.set")), "9600"));
        QVERIFY(!QFile::exists(mine));
        QVERIFY(QFile::exists(other)); // another file's: the next save of that one, or the start
        kvlink::removeSaveLeftovers(tmp.path());
        QVERIFY(!QFile::exists(other));
        QVERIFY(QFile::exists(notOurs));
        QCOMPARE(contents(tmp.filePath(QStringLiteral("comm.set"))), QByteArray("9600"));
    }

    // A save under way in another process holds its file: the clean-up leaves it.
    void leavesASaveInProgress()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString busy = tmp.filePath(QStringLiteral(".comm.set.kvsave-Busy01"));
        QFile held(busy);
        QVERIFY(held.open(QIODevice::WriteOnly)); // on Windows open unshared for deleting: enough
#ifdef Q_OS_UNIX
        QCOMPARE(::flock(held.handle(), LOCK_EX), 0);
#endif
        kvlink::removeSaveLeftovers(tmp.path());
        QVERIFY(QFile::exists(busy));
        QVERIFY(kvlink::saveWholeFile(tmp.filePath(QStringLiteral("comm.set")), "4800"));
        QVERIFY(QFile::exists(busy));
    }

    void failureLeavesNothingAndSaysWhy()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        QString error;
        QVERIFY(!kvlink::saveWholeFile(tmp.filePath(QStringLiteral("missing/comm.set")), "x", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(entries(tmp.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWholeFileAny)
#include "test_wholefile_any.moc"
