#pragma once
// Replacing a file whole or not at all, and leaving nothing behind when the
// writer is killed: the settings files, serial-number files, the traffic text
// and the command-line tool's files all go through here.
//
// The new contents are written to an unnamed file in the target's folder
// (O_TMPFILE), locked, given a name of the form ".NAME.kvsave-XXXXXX" only
// for the moment before it is renamed over the target. A kill in that
// moment leaves such a name, unlocked; the next save of the same file, or the
// window's next start, removes it (a save in progress holds its lock, so only
// leftovers go). On Windows the file is written under that name from the
// start, held open unshared (so no clean-up can remove it) and renamed over the
// target through its own handle.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <string>

namespace kvlink
{

// A file name given as the system's bytes (a command-line argument), kept
// whole: bytes that are no UTF-8 (a GBK name from a Windows share) stay as
// they were through nativeFileName(), where Qt's own decoding would make
// them U+FFFD. Well-formed names come out as Qt decodes them.
[[nodiscard]] QString fileNameFromNative(QByteArrayView bytes);
// The bytes to open `name` under (Linux); on Windows its UTF-8.
[[nodiscard]] QByteArray nativeFileName(const QString& name);
[[nodiscard]] inline std::string nativePath(const QString& name)
{
    return nativeFileName(name).toStdString();
}

// False with `error` (the system's reason) when the file could not be
// replaced; the old one is then untouched. A symbolic link is followed: its
// target is replaced.
[[nodiscard]] bool saveWholeFile(const QString& path, QByteArrayView content, QString* error = nullptr);

// True for a name that saveWholeFile gives its temporary file for `fileName`
// (for any file when `fileName` is empty).
[[nodiscard]] bool isSaveTempName(const QString& name, const QString& fileName = {});

// Removes what killed saves left in `dir`, of any file (the window does it at
// start for its settings folder and txt/). A save in progress is left alone.
void removeSaveLeftovers(const QString& dir);

} // namespace kvlink
