#include "SimProcess.h"

#include <QDeadlineTimer>

namespace kvtest
{

SimProcess::~SimProcess()
{
    stop();
}

bool SimProcess::start(const QStringList& args)
{
#ifdef KV_SIM_PATH
    m_sim.start(QStringLiteral(KV_SIM_PATH), args);
#else
    m_sim.start(QStringLiteral("kv7200-sim"), args);
#endif
    if (!m_sim.waitForStarted(5000))
        return false;
    m_device = readLine();
    return !m_device.isEmpty();
}

QString SimProcess::command(const QString& line)
{
    m_sim.write(line.toUtf8() + '\n');
    m_sim.waitForBytesWritten(1000);
    return readLine();
}

void SimProcess::stop()
{
    if (m_sim.state() == QProcess::NotRunning)
        return;
    m_sim.terminate();
    if (!m_sim.waitForFinished(3000)) {
        m_sim.kill();
        m_sim.waitForFinished(3000);
    }
}

QString SimProcess::readLine()
{
    QDeadlineTimer deadline(5000);
    while (!m_sim.canReadLine() && !deadline.hasExpired())
        m_sim.waitForReadyRead(100);
    return QString::fromUtf8(m_sim.readLine()).trimmed();
}

} // namespace kvtest
