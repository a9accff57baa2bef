#include "AtspiSession.h"

#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <signal.h>
#include <unistd.h>

namespace kvtest
{

namespace
{

const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

QString python()
{
    // Debian's interpreter: pyatspi is a Debian package, not in another Python's path.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

QString probeScript()
{
#ifdef KV_ATSPI_PROBE
    return QStringLiteral(KV_ATSPI_PROBE);
#else
    return QStringLiteral("atspi_probe.py");
#endif
}

// The first line a helper prints (a display number, a bus address).
QString firstLine(QProcess& p, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!p.canReadLine() && !deadline.hasExpired() && p.state() == QProcess::Running)
        p.waitForReadyRead(50);
    return QString::fromUtf8(p.readLine()).trimmed();
}

} // namespace

AtspiSession::AtspiSession() = default;

AtspiSession::~AtspiSession()
{
    if (m_window.state() != QProcess::NotRunning) {
        m_window.kill();
        m_window.waitForFinished(3000);
    }
    // Newest first: the launcher (and the bus it started) before the session bus, then the display.
    for (auto it = m_helpers.rbegin(); it != m_helpers.rend(); ++it) {
        QProcess& p = **it;
        if (p.state() == QProcess::NotRunning)
            continue;
        const pid_t group = pid_t(p.processId());
        ::kill(-group, SIGTERM);
        if (!p.waitForFinished(3000)) {
            ::kill(-group, SIGKILL);
            p.waitForFinished(3000);
        }
        // What the helper started lives on in its group after it: the a11y bus, the registry.
        ::kill(-group, SIGKILL);
    }
}

QString AtspiSession::missing()
{
    for (const char* tool : {"Xvfb", "dbus-daemon", "dbus-send"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
    if (!QFile::exists(kLauncher))
        return QStringLiteral("at-spi2-core is not installed");
    QProcess p;
    p.start(python(), {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return QStringLiteral("python3-pyatspi is not installed");
    return {};
}

QProcess* AtspiSession::spawn(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                              bool quiet)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    if (quiet)
        p->setStandardErrorFile(QProcess::nullDevice());
    else
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->setChildProcessModifier([] { ::setsid(); });
    p->start(program, args);
    p->waitForStarted(5000);
    QProcess* raw = p.get();
    m_helpers.push_back(std::move(p));
    return raw;
}

bool AtspiSession::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());

    // The display: Xvfb picks a free number and writes it to descriptor 1.
    QProcess* x = spawn(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")},
                        env);
    const QString number = firstLine(*x, 15000);
    if (number.isEmpty()) {
        m_error = QStringLiteral("Xvfb did not start");
        return false;
    }
    m_display = QLatin1Char(':') + number;
    env.insert(QStringLiteral("DISPLAY"), m_display);

    QProcess* bus = spawn(
        QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")}, env);
    m_bus = firstLine(*bus, 10000);
    if (m_bus.isEmpty()) {
        m_error = QStringLiteral("the D-Bus session did not start");
        return false;
    }
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus);

    spawn(kLauncher, {QStringLiteral("--launch-immediately")}, env);
    // Ready when it owns its name on the session bus.
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        QProcess ask;
        ask.setProcessEnvironment(env);
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                   QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                   QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                   QStringLiteral("string:org.a11y.Bus")});
        if (ask.waitForFinished(3000) && ask.readAllStandardOutput().contains("boolean true"))
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("the AT-SPI bus launcher did not come up");
    return false;
}

QProcessEnvironment AtspiSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return env;
}

bool AtspiSession::startReader(const QString& app)
{
    m_reader = spawn(python(), {probeScript(), app, QStringLiteral("serve")}, environment(), false);
    ask(QStringLiteral("wait"));
    return m_error.isEmpty();
}

QJsonObject AtspiSession::ask(const QString& command)
{
    m_error.clear();
    if (!m_reader || m_reader->state() != QProcess::Running) {
        m_error = QStringLiteral("the reader is not running");
        return {};
    }
    m_reader->write(command.toUtf8() + '\n');
    const QString line = firstLine(*m_reader, 60000);
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &parseError);
    if (!doc.isObject()) {
        m_error = QStringLiteral("%1: no answer (%2)").arg(command, parseError.errorString());
        return {};
    }
    if (doc.object().contains(QStringLiteral("error"))) {
        m_error =
            QStringLiteral("%1: %2").arg(command, doc.object().value(QStringLiteral("error")).toString());
        return {};
    }
    return doc.object();
}

QJsonObject AtspiSession::askUntil(const QString& command,
                                   const std::function<bool(const QJsonObject&)>& done)
{
    QDeadlineTimer deadline(10000);
    QJsonObject answer;
    do {
        answer = ask(command);
        if (!answer.isEmpty() && done(answer))
            return answer;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    if (answer.isEmpty())
        qWarning("%s", qPrintable(m_error));
    return answer;
}

bool AtspiSession::press(const QString& path)
{
    ask(QStringLiteral("press ") + path);
    return m_error.isEmpty();
}

bool AtspiSession::startWindow(const QString& device, const QByteArray& modset)
{
    const QDir dir(m_dir.filePath(QStringLiteral("window")));
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    };
    if (!dir.mkpath(QStringLiteral(".")) || !write(QStringLiteral("comm.set"), "4,9600\r\n") ||
        !write(QStringLiteral("ModSet.set"), modset) ||
        !write(QStringLiteral("ports.map"), QStringLiteral("COM4=%1\n").arg(device).toUtf8())) {
        m_error = QStringLiteral("cannot write the settings in %1").arg(dir.path());
        return false;
    }
    m_window.setProcessEnvironment(environment());
    m_window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_window.start(qEnvironmentVariable("KV_TOOL_UNDER_TEST", QStringLiteral(KV_TOOL_PATH)),
                   {QStringLiteral("--config-dir"), dir.path()});
    if (!m_window.waitForStarted(5000)) {
        m_error = QStringLiteral("the window did not start: %1").arg(m_window.errorString());
        return false;
    }
    return startReader(QStringLiteral("kv7200-tool"));
}

QString AtspiSession::startWithModule(SimProcess& sim, const QStringList& simArgs, const QByteArray& modset,
                                      const std::function<bool()>& beforeWindow)
{
    // scripts/bootstrap.sh installs them: missing here is a broken set-up, not a reason to pass.
    if (const QString why = missing(); !why.isEmpty())
        return why;
    if (!start())
        return m_error;
    if (!sim.start(simArgs))
        return QStringLiteral("the simulator did not start");
    if (beforeWindow && !(QDir().mkpath(settingsDir()) && beforeWindow()))
        return QStringLiteral("the settings before the window could not be written");
    return startWindow(sim.device(), modset) ? QString() : m_error;
}

QJsonObject findNode(const QJsonObject& node, const QString& name, const QString& role)
{
    QList<QJsonObject> queue{node};
    while (!queue.isEmpty()) {
        const QJsonObject n = queue.takeFirst();
        if (n.value(QStringLiteral("name")).toString() == name &&
            (role.isEmpty() || n.value(QStringLiteral("role")).toString() == role))
            return n;
        for (const auto& c : n.value(QStringLiteral("children")).toArray())
            queue << c.toObject();
    }
    return {};
}

} // namespace kvtest
