#include "settings/DefaultSettingsDir.h"

#include "settings/SettingsDir.h"

#include <QDir>
#include <QFileInfo>

namespace kvlink
{

bool directoryWritable(const QString& dir)
{
    const QFileInfo info(dir);
    return info.isDir() && info.isWritable();
}

QString settingsDir(const QString& given, const QString& programDir, const WritableCheck& writable)
{
    kv::SettingsDirInputs in;
    if (!given.isNull())
        in.given = QDir(given).absolutePath().toStdString();
    in.programDir = programDir.toStdString();
#ifdef Q_OS_WIN
    in.windows = true;
#else
    if (!in.given)
        in.programDirWritable = writable(programDir);
#endif
    in.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
    in.home = qEnvironmentVariable("HOME").toStdString();
    in.systemProgramDirs = {"/usr/bin", "/bin", "/usr/local/bin", "/usr/games"};
#ifdef KV_INSTALL_BINDIR
    in.systemProgramDirs.emplace_back(KV_INSTALL_BINDIR);
#endif
    return QString::fromStdString(kv::chooseSettingsDir(in).dir);
}

} // namespace kvlink
