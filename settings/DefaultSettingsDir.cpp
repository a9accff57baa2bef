#include "settings/DefaultSettingsDir.h"

#include "settings/SettingsDir.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace kvlink
{

bool directoryWritable(const QString& dir)
{
    const QFileInfo info(dir);
#ifdef Q_OS_WIN
    // Windows' access lists are not what isWritable() reads: try it.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".kv7200-probe-XXXXXX")));
    return info.isDir() && probe.open();
#else
    return info.isDir() && info.isWritable();
#endif
}

QString settingsDir(const QString& given, const QString& programDir, const WritableCheck& writable)
{
    kv::SettingsDirInputs in;
    if (!given.isNull())
        in.given = QDir(given).absolutePath().toStdString();
    in.programDir = programDir.toStdString();
#ifdef Q_OS_WIN
    in.windows = true;
    in.appData = QDir::toNativeSeparators(qEnvironmentVariable("APPDATA")).toStdString();
#endif
    if (!in.given)
        in.programDirWritable = writable(programDir);
    in.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
    in.home = qEnvironmentVariable("HOME").toStdString();
    in.systemProgramDirs = {"/usr/bin", "/bin", "/usr/local/bin", "/usr/games"};
#ifdef KV_INSTALL_BINDIR
    in.systemProgramDirs.emplace_back(KV_INSTALL_BINDIR);
#endif
    return QString::fromStdString(kv::chooseSettingsDir(in).dir);
}

} // namespace kvlink
