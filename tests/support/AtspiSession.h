#pragma once
// A desktop of its own for screen-reader tests: Xvfb, a private D-Bus session
// and the AT-SPI bus launcher, so a program started with environment() puts
// its accessible tree on that bus, and ask() reads it with pyatspi as a
// screen reader would (tests/support/atspi_probe.py): a reader that stays,
// listens to the events and keeps libatspi's cache. Nothing of the user's
// own session is touched; everything is stopped when the session goes.
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace kvtest
{

class SimProcess;

class AtspiSession
{
  public:
    AtspiSession();
    ~AtspiSession();
    AtspiSession(const AtspiSession&) = delete;
    AtspiSession& operator=(const AtspiSession&) = delete;

    // Starts the three; false with error() saying which did not come up.
    bool start();
    [[nodiscard]] const QString& error() const { return m_error; }
    // Why such a test cannot run here (a missing program or module), or empty.
    [[nodiscard]] static QString missing();

    // For a program under test: the display, the session bus, accessibility always on.
    [[nodiscard]] QProcessEnvironment environment() const;

    // Starts the screen reader for the program whose application name is
    // `app` (atspi_probe.py serve) and waits until the program is on the bus.
    // It stays, listening to the program's events, until the session ends.
    bool startReader(const QString& app);
    // One command to the reader: "tree PATH", "find PATH", "press PATH". The
    // JSON it answered, or an empty object with error() set.
    QJsonObject ask(const QString& command);
    // Asks again every 100 ms until `done` holds for the answer, up to 10 s; the last answer.
    QJsonObject askUntil(const QString& command, const std::function<bool(const QJsonObject&)>& done);
    // Presses the button at `path`; false with error() set when it could not.
    bool press(const QString& path);

    // Starts the window on this desktop, then the reader: its settings in a
    // folder of the session's own (comm.set on COM4 at 9600, ModSet.set as
    // given), COM4 the simulator's `device`. The window is ended with the
    // session. KV_TOOL_UNDER_TEST names another build of the window, to see
    // the checks fail on it.
    bool startWindow(const QString& device, const QByteArray& modset);
    // The window's settings folder, for files a test puts there before startWindow.
    [[nodiscard]] QString settingsDir() const { return m_dir.filePath(QStringLiteral("window")); }
    // The whole set-up of a test: the programs it needs are there, the
    // session, `sim` started with `simArgs`, `beforeWindow` (files in
    // settingsDir(); false to stop), the window on the simulator. Empty, or
    // what did not come up.
    [[nodiscard]] QString startWithModule(SimProcess& sim, const QStringList& simArgs,
                                          const QByteArray& modset,
                                          const std::function<bool()>& beforeWindow = {});

  private:
    // Starts a helper in a process group of its own, so that it and what it starts can be ended together.
    QProcess* spawn(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                    bool quiet = true);

    QTemporaryDir m_dir;
    QString m_display;
    QString m_bus;
    QString m_error;
    std::vector<std::unique_ptr<QProcess>> m_helpers;
    QProcess* m_reader = nullptr;
    QProcess m_window;
};

// The object with this name (and role, when given) anywhere below `node`, breadth first; empty when none.
[[nodiscard]] QJsonObject findNode(const QJsonObject& node, const QString& name, const QString& role = {});
// Every object below `node` (itself included) for which `pred` holds, in tree order.
template <class Pred> void collectNodes(const QJsonObject& node, Pred pred, QList<QJsonObject>& out);

} // namespace kvtest

#include <QJsonArray>

template <class Pred> void kvtest::collectNodes(const QJsonObject& node, Pred pred, QList<QJsonObject>& out)
{
    if (pred(node))
        out << node;
    for (const auto& c : node.value(QStringLiteral("children")).toArray())
        collectNodes(c.toObject(), pred, out);
}
