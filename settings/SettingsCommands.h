#pragma once
// Reading the two settings files at start-up and saving the module settings
// ("保存设置" of the frame "模块设置").
#include "app/WindowContext.h"
#include "settings/SettingsFile.h"

#include <QObject>
#include <optional>

namespace kvwin
{

inline const QString kCommFile = QStringLiteral("comm.set");
inline const QString kModuleFile = QStringLiteral("ModSet.set");

// Beside "保存设置" of "模块设置": what it saves is used from the next start.
inline const QString kSaveSetNoteText =
    QStringLiteral("保存的默认地址、通道数、每通道传感器数和模块总数在下次启动软件时生效");

// The file's settings, or nothing when it is missing, empty or malformed.
[[nodiscard]] std::optional<kv::CommSettings> readCommFile(const QString& dir);
[[nodiscard]] std::optional<kv::ModuleSettings> readModuleFile(const QString& dir);
// Writes the whole line or leaves the old file as it was; false when it cannot.
[[nodiscard]] bool writeSettingsFile(const QString& path, const std::string& line);

class SettingsCommands : public QObject
{
    Q_OBJECT
  public:
    explicit SettingsCommands(WindowContext& ctx, QObject* parent = nullptr);

    // Start-up: SensorsPerChannel 6, the two files into the state (the
    // window's presets for a file that cannot be used), the values into the boxes.
    void loadAtStartup();

    void cmdSaveSet_Click();
    // "应答完整即读下一通道" clicked or "RS-485模式" changed: options.set written at once.
    void saveOptions();

  private:
    WindowContext& m_ctx;
};

} // namespace kvwin
