#include "ui/EventLoop.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace kvwin
{

namespace
{
// Desktops where Qt picks its GTK platform theme, whose native file dialogs
// need GLib's loop to run.
bool gtkThemeLikely()
{
    const QByteArray theme = qgetenv("QT_QPA_PLATFORMTHEME").toLower();
    if (!theme.isEmpty())
        return theme.contains("gtk") || theme.contains("gnome");
    const QByteArray desktops = qgetenv("XDG_CURRENT_DESKTOP").toUpper();
    for (const QByteArray& d : desktops.split(':')) {
        if (d == "GNOME" || d == "X-CINNAMON" || d == "UNITY" || d == "MATE" || d == "XFCE" || d == "LXDE" ||
            d == "BUDGIE" || d == "PANTHEON")
            return true;
    }
    return qgetenv("DESKTOP_SESSION").toLower().contains("gnome");
}
} // namespace

bool chooseEventLoop()
{
    if (qEnvironmentVariableIsSet("QT_NO_GLIB") || gtkThemeLikely())
        return false;
    return qputenv("QT_NO_GLIB", "1");
}

} // namespace kvwin
