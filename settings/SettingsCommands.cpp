#include "settings/SettingsCommands.h"

#include "common/BoundedFile.h"
#include "common/NumText.h"
#include "settings/WholeFile.h"
#include "settings/WindowOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>

namespace kvwin
{

namespace
{
std::optional<std::string> readSmallFile(const QString& path)
{
    // A settings file is one short line: a regular file within 64 KiB, as
    // kv7200 takes it, never a FIFO or a device that could block the start.
    const kv::BoundedRead f = kv::readBoundedFile(QFile::encodeName(path).toStdString(), 64 * 1024);
    if (!f.ok())
        return std::nullopt;
    return f.text;
}

QString num(long long v)
{
    return QString::number(v);
}
} // namespace

std::optional<kv::CommSettings> readCommFile(const QString& dir)
{
    const auto text = readSmallFile(QDir(dir).filePath(kCommFile));
    return text ? kv::parseCommSettings(*text) : std::nullopt;
}

std::optional<kv::ModuleSettings> readModuleFile(const QString& dir)
{
    const auto text = readSmallFile(QDir(dir).filePath(kModuleFile));
    return text ? kv::parseModuleSettings(*text) : std::nullopt;
}

bool writeSettingsFile(const QString& path, const std::string& line)
{
    // The per-user settings directory is made by the first save.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return kvlink::saveWholeFile(path, QByteArrayView(line.data(), qsizetype(line.size())));
}

SettingsCommands::SettingsCommands(WindowContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx)
{
    connect(m_ctx.c.cmdSaveSet, &QPushButton::clicked, this, &SettingsCommands::cmdSaveSet_Click);
    connect(m_ctx.c.chkReplyComplete, &QCheckBox::clicked, this, &SettingsCommands::saveOptions);
    connect(m_ctx.c.cboRs485, &QComboBox::currentIndexChanged, this, &SettingsCommands::saveOptions);
    connect(m_ctx.c.spnRs485Before, &QSpinBox::valueChanged, this, &SettingsCommands::saveOptions);
    connect(m_ctx.c.spnRs485After, &QSpinBox::valueChanged, this, &SettingsCommands::saveOptions);
}

void SettingsCommands::loadAtStartup()
{
    // What saves killed in their last moment left beside the files.
    kvlink::removeSaveLeftovers(m_ctx.configDir);
    kvlink::removeSaveLeftovers(QDir(m_ctx.configDir).filePath(QStringLiteral("txt")));
    auto& s = m_ctx.state;
    auto& c = m_ctx.c;
    s.SensorsPerChannel = 6;

    // A file that cannot be used leaves the window's presets in force and is
    // not touched until the operator saves.
    const kv::CommSettings comm = readCommFile(m_ctx.configDir).value_or(kv::CommSettings{});
    if (const auto text = readSmallFile(QDir(m_ctx.configDir).filePath(kCommFile))) {
        if (const auto rate = kv::unusableStoredRate(*text))
            m_ctx.dialogs.message(
                QStringLiteral("comm.set中保存的波特率“%1”无法使用，本次按预设的COM%2、%3波特启动；"
                               "请在“串口设置”中选择端口和波特率后点击“保存设置”")
                    .arg(QString::fromStdString(*rate))
                    .arg(comm.port)
                    .arg(comm.baud),
                kMsgWarning, QStringLiteral("系统信息"));
    }
    s.CommPortNumber = comm.port;
    s.BaudRate = comm.baud;

    if (const auto text =
            readSmallFile(QDir(m_ctx.configDir).filePath(QString::fromLatin1(kv::kWindowOptionsFile)))) {
        const kv::WindowOptions o = kv::parseWindowOptions(*text);
        // Showing what was read is no choice to save again.
        const QSignalBlocker b1(c.cboRs485), b2(c.spnRs485Before), b3(c.spnRs485After);
        c.chkReplyComplete->setChecked(o.replyCompleteNext);
        c.cboRs485->setCurrentIndex(!o.rs485On ? 0 : o.rs485.rtsHighOnSend ? 1 : 2);
        c.spnRs485Before->setValue(o.rs485.beforeMs);
        c.spnRs485After->setValue(o.rs485.afterMs);
    }

    const kv::ModuleSettings mod = readModuleFile(m_ctx.configDir).value_or(kv::ModuleSettings{});
    s.DeviceAddress = mod.address;
    s.ChannelCount = mod.channels;
    s.SensorsPerChannel = mod.sensors;
    s.ModuleCount = mod.modules;

    const QString address = num(s.DeviceAddress);
    for (QLineEdit* box :
         {c.txtStationID, c.txtObjStationID, c.txtSta, c.txtDoADDress, c.txtInputAddid, c.txtSearchAdd})
        box->setText(address);
    c.txtChnnelNum->setText(num(s.ChannelCount));
    c.txtMaxofSensor->setText(num(s.SensorsPerChannel));
    c.txtDataLength->setText(num(s.SensorsPerChannel));
    c.txtModuleNum->setText(num(s.ModuleCount));
    if (s.ChannelCount == 1) {
        c.txtObjChnid->setText(QStringLiteral("1"));
        c.txtChnId->setText(QStringLiteral("1"));
    }
}

void SettingsCommands::saveOptions()
{
    kv::WindowOptions o;
    o.replyCompleteNext = m_ctx.c.chkReplyComplete->isChecked();
    o.rs485On = m_ctx.c.cboRs485->currentIndex() > 0;
    o.rs485 = {m_ctx.c.cboRs485->currentIndex() != 2, m_ctx.c.spnRs485Before->value(),
               m_ctx.c.spnRs485After->value()};
    const QString path = QDir(m_ctx.configDir).filePath(QString::fromLatin1(kv::kWindowOptionsFile));
    if (!writeSettingsFile(path, kv::windowOptionsText(o)))
        m_ctx.dialogs.message(
            QStringLiteral("选项保存失败：无法写入文件 %1").arg(QDir::toNativeSeparators(path)), kMsgWarning,
            QStringLiteral("系统信息"));
}

void SettingsCommands::cmdSaveSet_Click()
{
    auto& c = m_ctx.c;
    const auto result =
        kv::checkModuleSettings(c.txtDoADDress->text().toStdString(), c.txtChnnelNum->text().toStdString(),
                                c.txtMaxofSensor->text().toStdString(), c.txtModuleNum->text().toStdString());
    for (const kv::ModuleCheck failed : result.failed) {
        switch (failed) {
        case kv::ModuleCheck::ChannelCount:
            m_ctx.dialogs.message(QStringLiteral("模块通道数最大为1，最大为10，请检查后再保存"), kMsgOk);
            break;
        case kv::ModuleCheck::Address:
            m_ctx.dialogs.message(QStringLiteral("设备地址最小值为1，最大为250，请检查后再保存"), kMsgOk);
            break;
        case kv::ModuleCheck::SensorCount:
            m_ctx.dialogs.message(QStringLiteral("一个通道最多接传感器数为160，最少为1，请检查后再保存"),
                                  kMsgOk);
            break;
        case kv::ModuleCheck::ModuleCount:
            m_ctx.dialogs.message(QStringLiteral("模块总数应为-32768至32767之间的数，请检查后再保存"),
                                  kMsgOk);
            break;
        }
    }
    if (!result.values)
        return;
    const QString path = QDir(m_ctx.configDir).filePath(kModuleFile);
    if (!writeSettingsFile(path, kv::moduleSettingsLine(*result.values))) {
        m_ctx.dialogs.message(
            QStringLiteral("设备初始设置保存失败：无法写入文件 %1").arg(QDir::toNativeSeparators(path)),
            kMsgWarning, QStringLiteral("系统信息"));
        return;
    }
    // The grid and the boxes keep what this run started with; say what waits for the next start.
    const kv::ModuleSettings& saved = *result.values;
    const auto& s = m_ctx.state;
    if (saved.address != s.DeviceAddress || saved.channels != s.ChannelCount ||
        saved.sensors != s.SensorsPerChannel || saved.modules != s.ModuleCount)
        m_ctx.c.lblSaveSetNote->setText(
            QStringLiteral("已保存，下次启动软件时生效；本次运行仍为：地址%1，%2个通道，"
                           "每通道%3个传感器，模块总数%4")
                .arg(s.DeviceAddress)
                .arg(s.ChannelCount)
                .arg(s.SensorsPerChannel)
                .arg(s.ModuleCount));
    else
        m_ctx.c.lblSaveSetNote->setText(kSaveSetNoteText);
    m_ctx.dialogs.message(QStringLiteral("设备初始设置保存成功"), kMsgOk, QStringLiteral("系统提示"));
}

} // namespace kvwin
