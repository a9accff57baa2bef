// The recording when the file stops growing (a disk filling up): it stops
// and says the system's reason, never "未知错误" or nothing.
#include "acquisition/ReadingCsv.h"
#include "record/Recorder.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

class RecorderLimitsTest : public QObject
{
    Q_OBJECT

  private slots:
    // The file may grow by a few bytes only: the next reading's rows fit in
    // part. The recording stops with the reason, and what was written before
    // stays whole.
    void aFileThatCannotGrowStopsWithTheReason()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.csv"));
        kvwin::Recorder rec;
        QStringList failures;
        connect(&rec, &kvwin::Recorder::failed, this, [&](const QString& why) { failures << why; });
        QVERIFY(rec.start(path, false));
        kv::ChannelReading r;
        r.time = std::chrono::system_clock::now();
        r.address = 1;
        r.channel = 1;
        r.start = 1;
        r.raw = std::vector<std::uint16_t>(40, 2500);
        rec.add(r);
        QVERIFY(rec.recording());
        const qint64 before = QFileInfo(path).size();

        // As a full disk does: the system takes part of a write, then none.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
        rlimit small = old;
        small.rlim_cur = rlim_t(before + 100);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        rec.add(r);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &old) == 0);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!rec.recording());
        QCOMPARE(failures.size(), 1);
        QVERIFY2(!failures.first().contains(QStringLiteral("未知错误")) &&
                     !failures.first().contains(QStringLiteral("Unknown error")) &&
                     !failures.first().endsWith(QStringLiteral("：")),
                 qPrintable(failures.first()));
        QCOMPARE(rec.error(), failures.first());
        // The rows before are whole; the cut row is one a reader skips.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        const kv::CsvReadResult csv =
            kv::readReadingCsv(std::string_view(text.constData(), std::size_t(text.size())));
        QVERIFY(csv.rows.size() >= 40);
    }
};

QTEST_MAIN(RecorderLimitsTest)
#include "test_recorder_limits.moc"
