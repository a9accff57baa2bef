#pragma once
// The real plant engines from Debian, started for a test on a free loopback
// port with a temporary directory, and stopped with it: the Mosquitto broker
// (with a subscriber from mosquitto-clients) and InfluxDB's influxd; and
// kv7200 running in the background against them.
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

#include <chrono>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace planttest
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A TCP port on 127.0.0.1 that nobody listens on right now.
inline int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

inline bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

inline bool waitForPort(int port, std::chrono::milliseconds timeout = 15s)
{
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (accepts(port))
            return true;
        QTest::qWait(50);
    }
    return false;
}

inline QString program(const QString& name)
{
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
}

// mosquitto on 127.0.0.1:<port>, messages kept on disk across a restart.
class Broker
{
  public:
    // With a user: anonymous clients are refused. With `tls`, a second listener
    // on tlsPort() speaks TLS with a server certificate for 127.0.0.1 signed by caFile().
    bool start(const QString& user = {}, const QString& password = {}, bool tls = false)
    {
        m_port = freePort();
        QString conf = QStringLiteral("listener %1 127.0.0.1\n"
                                      "persistence true\n"
                                      "persistence_location %2/\n"
                                      "log_dest stderr\n")
                           .arg(m_port)
                           .arg(m_dir.path());
        if (tls) {
            if (!makeCertificates())
                return false;
            do
                m_tlsPort = freePort();
            while (m_tlsPort == m_port);
            conf += QStringLiteral("listener %1 127.0.0.1\ncafile %2\ncertfile %3\nkeyfile %4\n")
                        .arg(m_tlsPort)
                        .arg(caFile(), m_dir.filePath("server.crt"), m_dir.filePath("server.key"));
        }
        conf += extraConfig;
        if (::geteuid() == 0)
            conf += "user root\n"; // else it drops to the mosquitto user, who may not write the temp dir
        if (user.isEmpty()) {
            conf += "allow_anonymous true\n";
        } else {
            const QString pw = m_dir.filePath("passwd");
            QProcess p;
            p.start(program("mosquitto_passwd"), {"-b", "-c", pw, user, password});
            if (!p.waitForFinished(10000) || p.exitCode() != 0)
                return false;
            conf += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(pw);
        }
        QFile f(m_dir.filePath("mosquitto.conf"));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(conf.toUtf8());
        f.close();
        return restart();
    }

    bool restart()
    {
        m_proc.setStandardErrorFile(m_dir.filePath("mosquitto.log"), QIODevice::Append);
        m_proc.start(program("mosquitto"), {"-c", m_dir.filePath("mosquitto.conf")});
        return m_proc.waitForStarted(5000) && waitForPort(m_port) &&
               (m_tlsPort == 0 || waitForPort(m_tlsPort));
    }

    // As a service manager stops it: SIGTERM, the broker saves its messages.
    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(10000)) {
            m_proc.kill();
            m_proc.waitForFinished(3000);
        }
    }

    ~Broker() { stop(); }
    [[nodiscard]] int port() const { return m_port; }
    // SIGSTOP / SIGCONT: a broker that holds the connection but takes nothing.
    void pause(bool paused) { ::kill(static_cast<pid_t>(m_proc.processId()), paused ? SIGSTOP : SIGCONT); }
    [[nodiscard]] int tlsPort() const { return m_tlsPort; }
    // The CA that signed the TLS listener's certificate, and one that signed nothing here.
    [[nodiscard]] QString caFile() const { return m_dir.filePath("ca.crt"); }
    [[nodiscard]] QString otherCaFile() const { return m_dir.filePath("other-ca.crt"); }
    [[nodiscard]] QString log() const
    {
        QFile f(m_dir.filePath("mosquitto.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

  private:
    // With openssl: two CAs, and a server certificate for 127.0.0.1 from the first.
    bool makeCertificates()
    {
        const QString d = m_dir.path();
        const QStringList key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        QFile ext(m_dir.filePath("server.ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
        ext.close();
        const QList<QStringList> steps{
            QStringList{"req", "-x509"} + key +
                QStringList{"-keyout", d + "/ca.key", "-out", d + "/ca.crt", "-days", "2", "-subj",
                            "/CN=kvtest CA"},
            QStringList{"req", "-x509"} + key +
                QStringList{"-keyout", d + "/other-ca.key", "-out", d + "/other-ca.crt", "-days", "2",
                            "-subj", "/CN=kvtest CA"},
            QStringList{"req"} + key +
                QStringList{"-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj",
                            "/CN=127.0.0.1"},
            QStringList{"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt", "-CAkey",
                        d + "/ca.key", "-CAcreateserial", "-out", d + "/server.crt", "-days", "2", "-extfile",
                        ext.fileName()},
        };
        for (const QStringList& args : steps) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(program("openssl"), args);
            if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
                qWarning() << "openssl" << args << p.readAll();
                return false;
            }
        }
        return true;
    }

    QTemporaryDir m_dir;
    QProcess m_proc;
    int m_port = 0;
    int m_tlsPort = 0;

  public:
    QString extraConfig; // more lines of mosquitto.conf, set before start()
};

struct Message {
    QString topic;
    QByteArray payload;
    QString properties; // MQTT 5 user properties as key:value (a subscriber started with v5)
};

// mosquitto_sub with a persistent session at QoS 1: what arrives while it is
// away from a restarted broker is kept for it.
class Subscriber
{
  public:
    // `v5`: MQTT 5, and each message's user properties are kept.
    bool start(const Broker& b, const QString& filter, const QString& user = {}, const QString& password = {},
               bool v5 = false)
    {
        static int n = 0;
        m_v5 = v5;
        m_args = QStringList{"-h", "127.0.0.1",
                             "-p", QString::number(b.port()),
                             "-t", filter,
                             "-q", "1",
                             "-v", "-c",
                             "-i", QStringLiteral("kvtest-sub-%1-%2").arg(::getpid()).arg(n++),
                             "-F", v5 ? "%t\t%P\t%p" : "%t %p"};
        if (v5)
            m_args << "-V"
                   << "5"
                   << "-x"
                   << "60"; // a v5 session kept for a minute
        if (!user.isEmpty())
            m_args << "-u" << user << "-P" << password;
        m_proc.start(program("mosquitto_sub"), m_args);
        return m_proc.waitForStarted(5000);
    }
    ~Subscriber()
    {
        m_proc.terminate();
        if (!m_proc.waitForFinished(3000))
            m_proc.kill();
        m_proc.waitForFinished(3000);
    }

    // Everything received so far.
    const QList<Message>& messages()
    {
        m_proc.waitForReadyRead(20);
        m_buf += m_proc.readAllStandardOutput();
        qsizetype nl;
        while ((nl = m_buf.indexOf('\n')) >= 0) {
            const QByteArray line = m_buf.left(nl);
            m_buf.remove(0, nl + 1);
            if (m_v5) {
                const qsizetype t1 = line.indexOf('\t');
                const qsizetype t2 = line.indexOf('\t', t1 + 1);
                m_got.append({QString::fromUtf8(line.left(t1)), line.mid(t2 + 1),
                              QString::fromUtf8(line.mid(t1 + 1, t2 - t1 - 1))});
                continue;
            }
            const qsizetype sp = line.indexOf(' ');
            m_got.append({QString::fromUtf8(line.left(sp)), sp < 0 ? QByteArray() : line.mid(sp + 1), {}});
        }
        return m_got;
    }

    // Waits until `pred(messages())` holds.
    template <class Pred> bool waitFor(Pred pred, std::chrono::milliseconds timeout = 20s)
    {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            if (pred(messages()))
                return true;
            QTest::qWait(20);
        }
        return pred(messages());
    }

    [[nodiscard]] bool running() const { return m_proc.state() == QProcess::Running; }

  private:
    QProcess m_proc;
    QStringList m_args;
    QByteArray m_buf;
    QList<Message> m_got;
    bool m_v5 = false;
};

// influxd (InfluxDB 1.x) with its HTTP API on 127.0.0.1:<port>.
class Influx
{
  public:
    bool start()
    {
        m_port = freePort();
        const QString d = m_dir.path();
        const QString conf = QStringLiteral("reporting-disabled = true\n"
                                            "bind-address = \"127.0.0.1:%1\"\n"
                                            "[meta]\n  dir = \"%2/meta\"\n"
                                            "[data]\n  dir = \"%2/data\"\n  wal-dir = \"%2/wal\"\n"
                                            "  query-log-enabled = false\n"
                                            "[http]\n  enabled = true\n  bind-address = \"127.0.0.1:%3\"\n"
                                            "  log-enabled = false\n"
                                            "[monitor]\n  store-enabled = false\n"
                                            "[continuous_queries]\n  enabled = false\n"
                                            "[subscriber]\n  enabled = false\n")
                                 .arg(freePort())
                                 .arg(d)
                                 .arg(m_port);
        QFile f(m_dir.filePath("influxdb.conf"));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(conf.toUtf8());
        f.close();
        m_proc.setStandardOutputFile(m_dir.filePath("influxd.log"));
        m_proc.setStandardErrorFile(m_dir.filePath("influxd.log"), QIODevice::Append);
        m_proc.start(program("influxd"), {"-config", m_dir.filePath("influxdb.conf")});
        if (!m_proc.waitForStarted(5000) || !waitForPort(m_port, 60s))
            return false;
        // The port opens a moment before the API answers.
        const auto end = Clock::now() + 30s;
        while (Clock::now() < end) {
            if (request("GET", "/ping", {}).status == 204)
                return true;
            QTest::qWait(100);
        }
        return false;
    }
    ~Influx()
    {
        m_proc.terminate();
        if (!m_proc.waitForFinished(10000))
            m_proc.kill();
        m_proc.waitForFinished(3000);
    }

    struct Reply {
        int status = 0;
        QByteArray body;
    };

    Reply request(const QByteArray& verb, const QString& path, const QUrlQuery& query,
                  const QByteArray& body = {})
    {
        QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
        url.setQuery(query);
        QNetworkRequest req(url);
        req.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain; charset=utf-8");
        QNetworkReply* r = m_net.sendCustomRequest(req, verb, body);
        QEventLoop loop;
        QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        Reply out;
        out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = r->readAll();
        r->deleteLater();
        return out;
    }

    [[nodiscard]] QString log() const
    {
        QFile f(m_dir.filePath("influxd.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).right(3000) : QString();
    }

  private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    QNetworkAccessManager m_net;
    int m_port = 0;
};

// prometheus-node-exporter with only its textfile collector, on 127.0.0.1:<port>.
class NodeExporter
{
  public:
    bool start(const QString& textfileDir)
    {
        m_port = freePort();
        m_proc.setStandardOutputFile(QProcess::nullDevice());
        m_proc.setStandardErrorFile(QProcess::nullDevice());
        m_proc.start(program("prometheus-node-exporter"),
                     {"--collector.disable-defaults", "--collector.textfile",
                      "--collector.textfile.directory=" + textfileDir,
                      QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port)});
        return m_proc.waitForStarted(5000) && waitForPort(m_port);
    }
    ~NodeExporter()
    {
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000))
            m_proc.kill();
        m_proc.waitForFinished(3000);
    }
    // The exposition the exporter serves; empty on failure.
    QString scrape()
    {
        QNetworkReply* r =
            m_net.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(m_port))));
        QEventLoop loop;
        QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const QString text =
            r->error() == QNetworkReply::NoError ? QString::fromUtf8(r->readAll()) : QString();
        r->deleteLater();
        return text;
    }

  private:
    QProcess m_proc;
    QNetworkAccessManager m_net;
    int m_port = 0;
};

// What the simulator serves with --static: 15.00 + channel + position / 100.
inline double staticValue(int channel, int position)
{
    return 15.0 + channel + position / 100.0;
}

inline QJsonObject json(const QByteArray& text)
{
    QJsonParseError err{};
    const QJsonObject o = QJsonDocument::fromJson(text, &err).object();
    if (err.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << text;
    return o;
}

inline QList<Message> onTopic(const QList<Message>& all, const QString& topic)
{
    QList<Message> out;
    for (const auto& m : all)
        if (m.topic == topic)
            out.append(m);
    return out;
}

// True once a probe published on `topic` reaches the subscriber: it is listening.
inline bool subscribed(Broker& b, Subscriber& sub, const QString& topic, const QStringList& auth = {})
{
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end) {
        QProcess pub;
        pub.start(program("mosquitto_pub"), QStringList{"-h", "127.0.0.1", "-p", QString::number(b.port()),
                                                        "-t", topic, "-m", "probe"} +
                                                auth);
        pub.waitForFinished(5000);
        if (sub.waitFor([&](const QList<Message>& m) { return !onTopic(m, topic).isEmpty(); }, 500ms))
            return true;
    }
    return false;
}

// A kv7200 run in the background.
class Collector
{
  public:
    void start(const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        m_proc.setProcessEnvironment(env);
        m_proc.start(QStringLiteral(KV_CLI_PATH), args);
        QVERIFY(m_proc.waitForStarted(5000));
    }
    QProcess& process() { return m_proc; }
    // Lines on stdout so far.
    QList<QByteArray> lines()
    {
        m_proc.waitForReadyRead(20);
        m_out += m_proc.readAllStandardOutput();
        QList<QByteArray> l = m_out.split('\n');
        l.removeLast(); // the part after the last newline
        return l;
    }
    // All of stdout so far, as read from the pipe.
    QByteArray out()
    {
        lines();
        return m_out;
    }
    bool waitForLines(int n, std::chrono::milliseconds timeout = 20s)
    {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            if (lines().size() >= n)
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    // Ends the run as a service manager does; the exit status.
    int terminate()
    {
        m_proc.terminate();
        return finish();
    }
    int finish(std::chrono::milliseconds timeout = 30s)
    {
        if (m_proc.state() != QProcess::NotRunning && !m_proc.waitForFinished(int(timeout.count()))) {
            m_proc.kill();
            m_proc.waitForFinished(3000);
            return -1;
        }
        lines();
        m_err += m_proc.readAllStandardError();
        return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
    }
    void kill()
    {
        ::kill(static_cast<pid_t>(m_proc.processId()), SIGKILL);
        m_proc.waitForFinished(5000);
    }
    [[nodiscard]] bool running() const { return m_proc.state() == QProcess::Running; }
    QByteArray err()
    {
        m_err += m_proc.readAllStandardError();
        return m_err;
    }
    ~Collector()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(3000);
        }
    }

  private:
    QProcess m_proc;
    QByteArray m_out;
    QByteArray m_err;
};

} // namespace planttest
