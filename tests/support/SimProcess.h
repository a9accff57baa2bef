#pragma once
// A kv7200-sim process for tests: started with switches, its device path
// read from its first line, its stdin control lines answered "ok" or "error".
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kvtest
{

class SimProcess
{
  public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator; false when it did not start or print its device.
    bool start(const QStringList& args);
    [[nodiscard]] const QString& device() const { return m_device; }
    // One control line; the simulator's answer ("ok", "error: ...", or empty on time-out).
    QString command(const QString& line);
    [[nodiscard]] bool ok(const QString& line) { return command(line) == QStringLiteral("ok"); }
    void stop();

  private:
    QString readLine();
    QProcess m_sim;
    QString m_device;
};

} // namespace kvtest
