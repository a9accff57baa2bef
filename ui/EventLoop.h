#pragma once
// Which event loop the window runs on; call before the QApplication is made.

namespace kvwin
{

// Qt's GLib loop writes a wake-up to its event fd for every posted event, and
// every widget posts one when made and one when shown: thousands of system
// calls for the display grid. Qt's own Unix loop wakes once per batch, so it
// is chosen unless GLib's loop is needed (GTK's dialogs run on it) or the
// user has set QT_NO_GLIB either way (set and empty keeps GLib's loop).
// Returns whether it set QT_NO_GLIB; the caller clears it again once the
// application exists, so programs started from the window get their own choice.
bool chooseEventLoop();

} // namespace kvwin
