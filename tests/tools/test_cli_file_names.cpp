// kv7200 and file names that are not UTF-8 (a GBK name from a Windows share):
// each file is read and written under exactly the bytes given, never under
// U+FFFD. The names are made by the shell from octal escapes and the files
// looked at byte for byte, as another program on the machine sees them.
#include "test_cli_support.h"

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

using namespace clitest;

namespace
{

// 序列号 in GBK, as the shell's printf makes it, and as bytes.
const QString kGbk = QStringLiteral("\\320\\362\\301\\320\\272\\305");
const std::string kGbkBytes = "\xd0\xf2\xc1\xd0\xba\xc5";

// Runs `script` under sh in `dir` with $KV the tool, $DEV the simulator's line,
// $CFG the config directory and $G the GBK name.
Result runSh(const QString& dir, const QString& script, const Sim& sim, const ConfigDir& cfg)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("G=$(printf '%1'); KV='%2'; DEV='%3'; CFG='%4'; %5")
                                   .arg(kGbk, QStringLiteral(KV_CLI_PATH), sim.path(), cfg.path(), script)});
    Result r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(3000);
        r.crashed = true;
    }
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

std::set<std::string> entries(const QString& dir)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(QFile::encodeName(dir).constData())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

std::string content(const QString& dir, const std::string& name)
{
    std::ifstream in(QFile::encodeName(dir).toStdString() + '/' + name, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("<none>");
}

} // namespace

class TestCliFileNames : public QObject
{
    Q_OBJECT

  private slots:
    void gbkNamesAreReadAndWrittenAsGiven();
    void cleanup();

  private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCliFileNames::gbkNamesAreReadAndWrittenAsGiven()
{
    Sim sim;
    QVERIFY(sim.start({"--static"}, false));
    ConfigDir cfg;
    m_dir = std::make_unique<QTemporaryDir>();
    const QTemporaryDir& dir = *m_dir;
    const auto run = [&](const QString& script) {
        const Result r = runSh(dir.path(), script, sim, cfg);
        [&] { QVERIFY2(r.exitCode == 0 && !r.crashed, qPrintable(script + ": " + r.errText())); }();
        return r;
    };

    // sn read -o writes the file, sn write reads it.
    run(QStringLiteral("\"$KV\" sn read -p \"$DEV\" --config-dir \"$CFG\" -c 1 -n 3 -o \"$G.txt\""));
    const std::string sn = content(dir.path(), kGbkBytes + ".txt");
    QVERIFY2(sn.rfind("3\r\n\"", 0) == 0 || sn.rfind("3\n\"", 0) == 0, sn.c_str());
    const Result written =
        run(QStringLiteral("\"$KV\" sn write \"$G.txt\" -p \"$DEV\" --config-dir \"$CFG\" -c 2"));
    QVERIFY2(written.outText().contains(QStringLiteral("导入到 02通道 03#位置 [成功]")),
             qPrintable(written.outText()));

    // The plan: written by plan read, read by plan diff.
    run(QStringLiteral("\"$KV\" plan read -p \"$DEV\" --config-dir \"$CFG\" --names \"$G.csv\""));
    QVERIFY(content(dir.path(), kGbkBytes + ".csv").find("channel,position,serial,name") !=
            std::string::npos);
    run(QStringLiteral("\"$KV\" plan diff -p \"$DEV\" --config-dir \"$CFG\" --names \"$G.csv\""));

    // The report.
    run(QStringLiteral(
        "\"$KV\" report -p \"$DEV\" --config-dir \"$CFG\" -c 1 --site a --technician b -o \"$G.html\""));
    QVERIFY(content(dir.path(), kGbkBytes + ".html").find("<html") != std::string::npos);
    // Its PDF too: the module draws it, kv7200 writes it under the name as given.
    run(QStringLiteral(
        "\"$KV\" report -p \"$DEV\" --config-dir \"$CFG\" -c 1 --site a --technician b -o \"$G.pdf\""));
    QVERIFY(content(dir.path(), kGbkBytes + ".pdf").rfind("%PDF-", 0) == 0);

    // A recording summed up: read under its name, the summary written under another.
    run(QStringLiteral("\"$KV\" read -p \"$DEV\" --config-dir \"$CFG\" -c 1 -n 2 -f csv > \"$G-log.csv\" && "
                       "\"$KV\" summary \"$G-log.csv\" --config-dir \"$CFG\" -o \"$G-sum.csv\""));
    QVERIFY(content(dir.path(), kGbkBytes + "-sum.csv").find(',') != std::string::npos);
    run(QStringLiteral("\"$KV\" summary \"$G-log.csv\" --config-dir \"$CFG\" -o \"$G-sum.pdf\""));
    QVERIFY(content(dir.path(), kGbkBytes + "-sum.pdf").rfind("%PDF-", 0) == 0);

    // A settings directory under such a name: its ModSet.set is read (address 9: no module answers).
    run(QStringLiteral("mkdir \"$G\" && printf '9,1,1,1\\r\\n' > \"$G/ModSet.set\""));
    const Result settings = runSh(
        dir.path(), QStringLiteral("\"$KV\" read -p \"$DEV\" --config-dir \"$G\" -c 1 -n 1 --timeout 100"),
        sim, cfg);
    QCOMPARE(settings.exitCode, 1);

    // The alarm rules and the names of a read, each under such a name.
    {
        std::ofstream(QFile::encodeName(dir.path()).toStdString() + '/' + kGbkBytes + "-rules.csv")
            << "id,scope,target,kind,level,threshold,hysteresis,hold,window,name\r\n"
               "open,all,,not_wired,预警,,,,,\r\n";
        std::ofstream(QFile::encodeName(dir.path()).toStdString() + '/' + kGbkBytes + "-names.csv")
            << "channel,position,name,group\n1,1,北1,上层\n";
    }
    run(QStringLiteral("\"$KV\" read -p \"$DEV\" --config-dir \"$CFG\" -c 1 -n 2 --alarms \"$G-rules.csv\" "
                       "--names \"$G-names.csv\""));

    // A message names such a file by its bytes, as \xHH.
    const Result missing = runSh(dir.path(), QStringLiteral("\"$KV\" summary \"$G-none.csv\""), sim, cfg);
    QCOMPARE(missing.exitCode, 2);
    QVERIFY2(missing.err.contains("cannot read \\xD0\\xF2\\xC1\xD0\xBA\\xC5-none.csv: it does not exist"),
             missing.err.constData());

    const std::set<std::string> names = entries(dir.path());
    const std::set<std::string> expected{kGbkBytes,
                                         kGbkBytes + ".txt",
                                         kGbkBytes + ".csv",
                                         kGbkBytes + ".html",
                                         kGbkBytes + ".pdf",
                                         kGbkBytes + "-sum.pdf",
                                         kGbkBytes + "-log.csv",
                                         kGbkBytes + "-sum.csv",
                                         kGbkBytes + "-rules.csv",
                                         kGbkBytes + "-names.csv"};
    for (const std::string& n : names)
        QVERIFY2(n.find("\xef\xbf\xbd") == std::string::npos, n.c_str());
    QVERIFY(names == expected);
}

void TestCliFileNames::cleanup()
{
    // Qt cannot name these files to remove them.
    if (m_dir)
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), m_dir->path()});
    m_dir.reset();
}

QTEST_GUILESS_MAIN(TestCliFileNames)
#include "test_cli_file_names.moc"
