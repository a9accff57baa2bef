// Which event loop the window asks Qt for, from the environment it starts in.
#include "ui/EventLoop.h"

#include <QTest>

namespace
{
// Every variable that choice() sets. init() and cleanup() save and restore exactly these, so a
// variable added to the test belongs here too.
const char* const kVars[] = {"QT_NO_GLIB", "QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"};

// Sets a variable; a null value unsets it.
void setVar(const char* name, const QByteArray& value)
{
    // Null and empty differ: QByteArray("") is not null, so it sets the variable to an empty
    // value. The row "user keeps GLib" depends on this.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}
} // namespace

class EventLoopTest : public QObject
{
    Q_OBJECT

    QList<QByteArray> m_saved;

  private slots:
    void init()
    {
        m_saved.clear();
        // Saved in the order of kVars, because cleanup() matches the two lists by index. A null
        // entry records that the variable was not set.
        for (const char* v : kVars)
            m_saved.push_back(qEnvironmentVariableIsSet(v) ? qgetenv(v) : QByteArray());
    }
    void cleanup()
    {
        // Runs after every data row, even a failed one, so what chooseEventLoop() sets does not
        // reach the next row.
        for (int i = 0; i < int(std::size(kVars)); ++i)
            setVar(kVars[i], m_saved[i]);
    }

    void choice_data()
    {
        QTest::addColumn<QByteArray>("noGlib");
        QTest::addColumn<QByteArray>("theme");
        QTest::addColumn<QByteArray>("desktop");
        QTest::addColumn<QByteArray>("session");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QByteArray>("after"); // QT_NO_GLIB afterwards, null when unset
        const QByteArray none;
        QTest::newRow("bare session") << none << none << none << none << true << QByteArray("1");
        QTest::newRow("KDE") << none << none << QByteArray("KDE") << QByteArray("plasma") << true
                             << QByteArray("1");
        QTest::newRow("theme named, not GTK") << none << QByteArray("xdgdesktopportal") << QByteArray("GNOME")
                                              << none << true << QByteArray("1");
        QTest::newRow("GTK theme named") << none << QByteArray("gtk3") << none << none << false << none;
        QTest::newRow("GNOME in a list, any case")
            << none << none << QByteArray("ubuntu:gnome") << none << false << none;
        QTest::newRow("XFCE") << none << none << QByteArray("XFCE") << none << false << none;
        QTest::newRow("GNOME session only")
            << none << none << none << QByteArray("gnome-xorg") << false << none;
        // Being set is what counts, not the value: an empty QT_NO_GLIB is respected and left
        // empty.
        QTest::newRow("user keeps GLib") << QByteArray("") << none << none << none << false << QByteArray("");
        QTest::newRow("user set it") << QByteArray("1") << none << QByteArray("GNOME") << none << false
                                     << QByteArray("1");
    }
    void choice()
    {
        QFETCH(QByteArray, noGlib);
        QFETCH(QByteArray, theme);
        QFETCH(QByteArray, desktop);
        QFETCH(QByteArray, session);
        QFETCH(bool, chosen);
        QFETCH(QByteArray, after);
        setVar("QT_NO_GLIB", noGlib);
        setVar("QT_QPA_PLATFORMTHEME", theme);
        setVar("XDG_CURRENT_DESKTOP", desktop);
        setVar("DESKTOP_SESSION", session);
        QCOMPARE(kvwin::chooseEventLoop(), chosen);
        // Checked apart from the value, because a null and an empty QByteArray compare equal and
        // the next comparison could not tell unset from empty.
        QCOMPARE(qEnvironmentVariableIsSet("QT_NO_GLIB"), !after.isNull());
        if (!after.isNull())
            QCOMPARE(qgetenv("QT_NO_GLIB"), after);
    }
};

// No display is needed: the test reads and sets variables and creates no widgets.
QTEST_GUILESS_MAIN(EventLoopTest)
#include "test_event_loop.moc"
