#pragma once
// Running kv7200 and kv7200-sim as processes for the command-line tests.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

namespace clitest
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The simulator, with --verbose so that the requests it received can be counted.
class Sim
{
  public:
    ~Sim() { stop(); }

    // `trace` off: no request log, for runs too long for a pipe nobody drains meanwhile.
    bool start(const QStringList& args, bool trace = true)
    {
        m_proc.start(QStringLiteral(KV_SIM_PATH),
                     (trace ? QStringList{QStringLiteral("--verbose")} : QStringList()) + args);
        if (!m_proc.waitForStarted(5000))
            return false;
        m_path = line();
        return m_path.startsWith('/');
    }

    void stop()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(3000);
        }
    }

    // The next line on stdout, or empty after 5 s.
    QString line()
    {
        const auto end = Clock::now() + 5s;
        while (!m_proc.canReadLine() && Clock::now() < end)
            m_proc.waitForReadyRead(50);
        return QString::fromUtf8(m_proc.readLine()).trimmed();
    }

    // A stdin control line; true when the simulator said "ok".
    bool command(const QString& text)
    {
        m_proc.write(text.toUtf8() + '\n');
        m_proc.waitForBytesWritten(1000);
        return line() == QLatin1String("ok");
    }

    // Requests logged since the last call ("<- " lines of --verbose).
    QStringList requests()
    {
        m_proc.waitForReadyRead(50); // the log line of the last request may still be on its way
        m_log += QString::fromUtf8(m_proc.readAllStandardError());
        QStringList out;
        for (const QString& l : m_log.split('\n')) {
            if (l.startsWith(QLatin1String("<- ")))
                out << l.mid(3).trimmed();
        }
        m_log.clear();
        return out;
    }

    [[nodiscard]] const QString& path() const { return m_path; }

  private:
    QProcess m_proc;
    QString m_path;
    QString m_log;
};

struct Result {
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;

    [[nodiscard]] QString outText() const { return QString::fromUtf8(out); }
    [[nodiscard]] QString errText() const { return QString::fromUtf8(err); }
    [[nodiscard]] QStringList outLines() const { return outText().split('\n', Qt::SkipEmptyParts); }
    [[nodiscard]] QStringList errLines() const { return errText().split('\n', Qt::SkipEmptyParts); }
};

inline void collect(QProcess& p, Result& r)
{
    r.exitCode = p.exitCode();
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.out += p.readAllStandardOutput();
    r.err += p.readAllStandardError();
}

// Runs kv7200 to its end (killed after `timeout`).
inline Result runCli(const QStringList& args, std::chrono::milliseconds timeout = 20s)
{
    QProcess p;
    p.start(QStringLiteral(KV_CLI_PATH), args);
    Result r;
    if (!p.waitForStarted(5000))
        return r;
    if (!p.waitForFinished(static_cast<int>(timeout.count()))) {
        p.kill();
        p.waitForFinished(3000);
        r.crashed = true;
    }
    collect(p, r);
    return r;
}

// A settings directory of the test's own: the tool must not pick up files
// that happen to lie beside the program.
class ConfigDir
{
  public:
    ConfigDir() = default;
    [[nodiscard]] QString path() const { return m_dir.path(); }
    void write(const QString& name, const QByteArray& content) const
    {
        QFile f(QDir(m_dir.path()).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

  private:
    QTemporaryDir m_dir;
};

// The line options for a simulator: its device, a private settings directory.
inline QStringList line(const Sim& sim, const ConfigDir& cfg)
{
    return {QStringLiteral("-p"), sim.path(), QStringLiteral("--config-dir"), cfg.path()};
}

} // namespace clitest
