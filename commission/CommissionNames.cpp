// "传感器名称": the module's names file, edited on the page, imported and exported.
#include "commission/CommissionPage.h"

#include "commission/NamesModel.h"
#include "commission/PageParts.h"
#include "sensors/SensorNamesFile.h"

#include <QDir>

namespace kvwin
{

using namespace commission;

// ---- Names --------------------------------------------------------------------

QString CommissionPage::namesPath() const
{
    return QDir(m_ctx.configDir).filePath(QString::fromStdString(kv::sensorNamesFileName(m_namesAddress)));
}

void CommissionPage::loadNames(int address)
{
    m_namesAddress = address;
    const kvlink::SensorNamesLoad load = kvlink::loadSensorNamesFile(namesPath());
    m_names = load.missing ? kv::SensorNames() : load.names;
    m_namesError = load.missing ? QString() : load.error;
    m_namesModel->refresh();
    showNamesFile();
    emit namesChanged(m_names);
}

void CommissionPage::showNamesFile(const QString& note)
{
    if (m_namesAddress == 0) {
        lblNamesFile->clear();
        return;
    }
    QString text;
    if (!m_namesError.isEmpty())
        text = QStringLiteral("名称文件有误，未使用，修正或导入后才能编辑：%1").arg(m_namesError);
    else
        text = QStringLiteral("地址%1的名称文件：%2（%3个名称）")
                   .arg(m_namesAddress)
                   .arg(QDir::toNativeSeparators(namesPath()))
                   .arg(m_names.size());
    if (!note.isEmpty())
        text += QStringLiteral("  ") + note;
    lblNamesFile->setText(text);
}

QString CommissionPage::applyName(int channel, int position, const QString& name)
{
    QString why;
    if (!m_namesError.isEmpty())
        why = QStringLiteral("名称文件有误，为免覆盖，请先修正文件或导入正确的名称文件");
    else if (const std::string bad = kv::SensorNames::checkName(name.toStdString()); !bad.empty())
        why = QString::fromStdString(bad);
    else if (!m_names.set(channel, position, name.toStdString()))
        why = QStringLiteral("位置不在1到160之内");
    if (!why.isEmpty()) {
        m_ctx.dialogs.message(QStringLiteral("名称未保存：%1").arg(why), kMsgOk);
        return why;
    }
    saveNames();
    return {};
}

void CommissionPage::saveNames()
{
    const QString error = kvlink::saveSensorNamesFile(namesPath(), m_names);
    if (!error.isEmpty())
        m_ctx.dialogs.message(error, kMsgWarning);
    showNamesFile(error.isEmpty() ? QStringLiteral("已保存") : QString());
    emit namesChanged(m_names);
}

void CommissionPage::cmdNamesImport_Click()
{
    if (m_namesAddress == 0)
        return;
    FileDialogRequest request;
    request.initDir = m_ctx.configDir;
    request.filter = QStringLiteral("CSV文件 (*.csv)|*.csv|所有文件（*）|*.*");
    request.title = QStringLiteral("导入传感器名称");
    request.mustExist = true;
    const auto chosen = m_ctx.dialogs.showOpen(request);
    if (!chosen)
        return;
    const kvlink::SensorNamesLoad load = kvlink::loadSensorNamesFile(*chosen);
    if (!load.error.isEmpty()) {
        m_ctx.dialogs.message(QStringLiteral("名称未导入：%1").arg(load.error), kMsgOk);
        return;
    }
    m_names = load.names;
    m_namesError.clear();
    m_namesModel->refresh();
    saveNames();
}

void CommissionPage::cmdNamesExport_Click()
{
    FileDialogRequest request;
    request.initDir = m_ctx.configDir;
    request.filter = QStringLiteral("CSV文件|*.csv");
    request.title = QStringLiteral("导出传感器名称");
    request.overwritePrompt = true;
    request.requiredSuffix = QStringLiteral(".csv");
    const auto chosen = m_ctx.dialogs.showSave(request);
    if (!chosen)
        return;
    const QString path = withRequiredSuffix(*chosen, request.requiredSuffix);
    if (const QString error = kvlink::saveSensorNamesFile(path, m_names); !error.isEmpty())
        m_ctx.dialogs.message(error, kMsgWarning);
}

} // namespace kvwin
