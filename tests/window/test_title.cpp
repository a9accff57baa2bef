// What the window system shows as titles: exactly the window's caption, and
// a box's own title, with nothing appended. Qt can add the application's
// display name on the way to the window system, where windowTitle() does not
// show it, so the program runs on the xcb platform and the titles are read
// back from the X server. Skipped without a display (CTest runs it a second
// time under xvfb-run when that is installed).
#include "app/frmMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace
{

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(5000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The _NET_WM_NAME of every window of the process, as the X server holds it.
QStringList titlesOf(qint64 pid)
{
    QStringList titles;
    const QString tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    static const QRegularExpression idRe(QStringLiteral("^\\s*(0x[0-9a-fA-F]+)\\s"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression pidRe(QStringLiteral("_NET_WM_PID\\(CARDINAL\\) = (\\d+)"));
    static const QRegularExpression nameRe(QStringLiteral("_NET_WM_NAME\\(UTF8_STRING\\) = \"(.*)\"$"),
                                           QRegularExpression::MultilineOption);
    for (auto it = idRe.globalMatch(tree); it.hasNext();) {
        const QString id = it.next().captured(1);
        const QString props =
            run(QStringLiteral("xprop"),
                {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_PID"), QStringLiteral("_NET_WM_NAME")});
        const auto p = pidRe.match(props);
        const auto n = nameRe.match(props);
        if (p.hasMatch() && n.hasMatch() && p.captured(1).toLongLong() == pid)
            titles << n.captured(1);
    }
    return titles;
}

class Tool
{
  public:
    explicit Tool(const QString& dir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(KV_TOOL_PATH), {QStringLiteral("--config-dir"), dir});
        m_process.waitForStarted(5000);
    }
    ~Tool()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // Waits until the tool shows a window; its titles, or none after 15 s.
    QStringList titles()
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000 && m_process.state() == QProcess::Running) {
            const QStringList t = titlesOf(m_process.processId());
            if (!t.isEmpty())
                return t;
            QTest::qWait(200);
        }
        return {};
    }

  private:
    QProcess m_process;
};

void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class TitleTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X display");
        for (const char* tool : {"xwininfo", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("xwininfo and xprop (x11-utils) are needed");
    }

    void mainWindowShowsExactlyItsCaption()
    {
        QTemporaryDir dir;
        // Port 30 is not in the list: no port is opened and no box comes first.
        writeFile(dir.filePath(QStringLiteral("comm.set")), "30,9600\r\n");
        writeFile(dir.filePath(QStringLiteral("ModSet.set")), "1,1,40,1\r\n");
        Tool tool(dir.path());
        QCOMPARE(tool.titles(), QStringList{kvwin::kWindowCaption});
    }

    void boxShowsExactlyItsOwnTitle()
    {
        QTemporaryDir dir;
        // The stored port names a missing device: the box "系统信息" comes up at start.
        writeFile(dir.filePath(QStringLiteral("comm.set")), "4,9600\r\n");
        writeFile(dir.filePath(QStringLiteral("ports.map")),
                  QStringLiteral("COM4=%1\n").arg(dir.filePath(QStringLiteral("no-such-device"))).toUtf8());
        Tool tool(dir.path());
        QCOMPARE(tool.titles(), QStringList{QStringLiteral("系统信息")});
    }
};

QTEST_GUILESS_MAIN(TitleTest)
#include "test_title.moc"
