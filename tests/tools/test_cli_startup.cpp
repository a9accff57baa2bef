// What a kv7200 run loads: libmosquitto and OpenSSL only when it publishes
// to MQTT (through the kv7200-mqtt module), and a plain refusal when that
// module cannot be found. The dynamic loader's own trace says what was loaded.
#include "test_cli_support.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

using namespace clitest;

namespace
{

struct Traced {
    Result result;
    QSet<QString> loaded; // file names of every object the loader mapped
};

Traced runTraced(const QString& program, const QStringList& args, std::chrono::milliseconds timeout = 20s)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    Traced t;
    if (!p.waitForStarted(5000))
        return t;
    if (!p.waitForFinished(static_cast<int>(timeout.count()))) {
        p.kill();
        p.waitForFinished(3000);
        t.result.crashed = true;
    }
    collect(p, t.result);
    // Only objects actually mapped: a file looked for and not found has no link map.
    static const QRegularExpression file(QStringLiteral(R"(\bfile=(\S+) \[\d+\];\s+generating link map)"));
    for (auto it = file.globalMatch(t.result.errText()); it.hasNext();)
        t.loaded.insert(QFileInfo(it.next().captured(1)).fileName());
    return t;
}

bool loadedLike(const QSet<QString>& loaded, const QString& prefix)
{
    for (const QString& name : loaded) {
        if (name.startsWith(prefix))
            return true;
    }
    return false;
}

const QStringList kMqttLibraries{QStringLiteral("libmosquitto"), QStringLiteral("libssl"),
                                 QStringLiteral("libcrypto"), QStringLiteral("kv7200-mqtt")};

} // namespace

class TestCliStartup : public QObject
{
    Q_OBJECT

  private slots:
    void runsWithoutMqttLoadNoMqttLibrary_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("needsSim");
        QTest::newRow("one-shot read") << QStringList{"read", "-c", "1", "-n", "4", "-f", "csv"} << true;
        QTest::newRow("influx output") << QStringList{"read", "-c", "1", "-n", "4", "-f", "influx"} << true;
        QTest::newRow("address query") << QStringList{"address"} << true;
        QTest::newRow("read help") << QStringList{"read", "--help"} << false;
        QTest::newRow("version") << QStringList{"--version"} << false;
    }

    void runsWithoutMqttLoadNoMqttLibrary()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, needsSim);
        Sim sim;
        ConfigDir cfg;
        if (needsSim) {
            QVERIFY(sim.start({}));
            args += line(sim, cfg);
        }
        const Traced t = runTraced(QStringLiteral(KV_CLI_PATH), args);
        QVERIFY2(!t.result.crashed && t.result.exitCode == 0, t.result.err.right(2000).constData());
        // The trace works: Qt itself shows in it.
        QVERIFY2(loadedLike(t.loaded, QStringLiteral("libQt6Core")), t.result.err.left(2000).constData());
        for (const QString& lib : kMqttLibraries)
            QVERIFY2(!loadedLike(t.loaded, lib), qPrintable(lib + " was loaded"));
    }

    void mqttLoadsTheModuleBesideTheProgram()
    {
        Sim sim;
        ConfigDir cfg;
        QVERIFY(sim.start({}));
        // Nobody listens on port 1: the readings wait in the queue, the run ends after its grace time.
        const Traced t = runTraced(
            QStringLiteral(KV_CLI_PATH),
            QStringList{"read", "-c", "1", "-n", "4", "-f", "csv", "--mqtt", "mqtt://127.0.0.1:1/kvtest"} +
                line(sim, cfg),
            30s);
        QVERIFY2(!t.result.crashed, t.result.err.right(2000).constData());
        QCOMPARE(t.result.outLines().size(), 5); // header and four sensors: the reading went on
        QVERIFY2(loadedLike(t.loaded, QStringLiteral("kv7200-mqtt")), t.result.err.right(2000).constData());
        QVERIFY(loadedLike(t.loaded, QStringLiteral("libmosquitto")));
    }

    void mqttWithoutTheModuleIsRefused()
    {
        // A copy of the program where no module lies beside it or in ../lib.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bin")));
        const QString copy = dir.filePath(QStringLiteral("bin/kv7200"));
        QVERIFY(QFile::copy(QStringLiteral(KV_CLI_PATH), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner));

        Sim sim;
        ConfigDir cfg;
        QVERIFY(sim.start({}));
        const Traced t = runTraced(copy, QStringList{"read", "-c", "1", "-n", "4", "-f", "csv", "--mqtt",
                                                     "mqtt://127.0.0.1:1/kvtest"} +
                                             line(sim, cfg));
        QVERIFY(!t.result.crashed);
        QCOMPARE(t.result.exitCode, 2);
        QVERIFY2(t.result.errText().contains(QStringLiteral(": MQTT output is not available: ")),
                 t.result.err.right(2000).constData());
        QVERIFY(sim.requests().isEmpty()); // refused before the first reading
        for (const QString& lib : kMqttLibraries)
            QVERIFY2(!loadedLike(t.loaded, lib), qPrintable(lib + " was loaded"));
    }
};

QTEST_GUILESS_MAIN(TestCliStartup)
#include "test_cli_startup.moc"
