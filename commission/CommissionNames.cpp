// "传感器名称": the module's names file, edited on the page, imported and exported.
#include "commission/CommissionPage.h"

#include "commission/Check.h"
#include "commission/NamesModel.h"
#include "commission/PageParts.h"
#include "commission/SnBackup.h"
#include "modbus/Frames.h"
#include "sensors/SensorNamesFile.h"
#include "sensors/SnFormat.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>

#include <algorithm>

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

QString CommissionPage::applyCell(int channel, int position, int column, const QString& text)
{
    if (column == NamesModel::Name)
        return applyName(channel, position, text);
    QString why;
    if (!m_namesError.isEmpty()) {
        why = QStringLiteral("名称文件有误，为免覆盖，请先修正文件或导入正确的名称文件");
    } else if (column == NamesModel::Group) {
        if (const std::string bad = kv::SensorNames::checkName(text.toStdString()); !bad.empty())
            why = QString::fromStdString(bad);
        else if (!m_names.setGroup(channel, position, text.toStdString()))
            why = QStringLiteral("位置不在1到160之内");
    } else if (column == NamesModel::Serial) {
        std::optional<kv::SerialNumber> sn;
        if (!text.trimmed().isEmpty()) {
            sn = kv::parseSerialCell(text.toStdString());
            if (!sn)
                why = QStringLiteral("序列号应为8个十六进制字节，如 28 FF 4A 1B 02 00 00 7C");
        }
        if (why.isEmpty() && !m_names.setSerial(channel, position, sn))
            why = QStringLiteral("位置不在1到160之内");
    } else {
        why = QStringLiteral("这一列不能编辑");
    }
    if (!why.isEmpty()) {
        m_ctx.dialogs.message(QStringLiteral("未保存：%1").arg(why), kMsgOk);
        return why;
    }
    saveNames();
    return {};
}

std::vector<kv::PlanPlace> CommissionPage::chosenPlaces() const
{
    std::vector<int> rows;
    for (const QModelIndex& i : tblNames->selectionModel()->selectedIndexes())
        rows.push_back(i.row());
    if (rows.empty() && tblNames->currentIndex().isValid())
        rows.push_back(tblNames->currentIndex().row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<kv::PlanPlace> out;
    const kv::PlanShape shape = m_namesModel->shape();
    for (int r : rows)
        if (r >= 0 && r < shape.rows())
            out.push_back(shape.place(r));
    return out;
}

bool CommissionPage::namesEditable()
{
    if (m_namesAddress == 0)
        return false;
    if (!m_namesError.isEmpty()) {
        m_ctx.dialogs.message(QStringLiteral("名称文件有误，为免覆盖，请先修正文件或导入正确的名称文件"),
                              kMsgOk);
        return false;
    }
    return true;
}

void CommissionPage::keepPlanEdit(const kv::PlanEdit& edit, const QString& title)
{
    if (!edit.ok()) {
        m_ctx.dialogs.message(QString::fromStdString(edit.error), kMsgOk);
        return;
    }
    // No undo: what a hand typed is not replaced unasked.
    if (edit.replaced > 0 &&
        !m_ctx.dialogs.ask(QStringLiteral("将替换%1处已有的内容，确定吗？").arg(edit.replaced), title))
        return;
    m_names = edit.names;
    m_namesModel->refresh();
    saveNames();
    lblPlanStatus->setText(QString::fromStdString(edit.what));
}

void CommissionPage::cmdNamesFill_Click()
{
    if (!namesEditable())
        return;
    keepPlanEdit(kv::fillNames(m_names, chosenPlaces(), textOf(txtNamesPattern)), QStringLiteral("填充名称"));
}

void CommissionPage::cmdNamesSwap_Click()
{
    if (!namesEditable())
        return;
    const std::vector<kv::PlanPlace> places = chosenPlaces();
    if (places.size() != 2) {
        m_ctx.dialogs.message(
            QStringLiteral("请选择要交换的两行（按住Ctrl点击第二行），已选%1行").arg(places.size()), kMsgOk);
        return;
    }
    const kv::PlanEdit edit = kv::swapPlaces(m_names, places[0], places[1]);
    if (!edit.ok()) {
        m_ctx.dialogs.message(QString::fromStdString(edit.error), kMsgOk);
        return;
    }
    // A swap is what was asked for: nothing else is replaced.
    m_names = edit.names;
    m_namesModel->refresh();
    saveNames();
    lblPlanStatus->setText(QString::fromStdString(edit.what));
}

void CommissionPage::cmdNamesPaste_Click()
{
    if (!namesEditable())
        return;
    const QModelIndex at = tblNames->currentIndex();
    if (!at.isValid()) {
        m_ctx.dialogs.message(QStringLiteral("请先点击要粘贴到的单元格"), kMsgOk);
        return;
    }
    const QString text = QGuiApplication::clipboard()->text();
    const QByteArray utf8 = text.toUtf8();
    keepPlanEdit(kv::pasteIntoPlan(m_names, m_namesModel->shape(), at.row(), kv::PlanColumn(at.column()),
                                   std::string_view(utf8.constData(), std::size_t(utf8.size()))),
                 QStringLiteral("粘贴"));
}

bool CommissionPage::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+V in the table (not in a cell being edited, which pastes into its own text).
    if (watched == tblNames && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
        cmdNamesPaste_Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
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
    // Hand edits are in the table only: replacing them is asked first.
    if (const std::size_t changed = m_names.placesChangedBy(load.names);
        changed > 0 &&
        !m_ctx.dialogs.ask(
            QStringLiteral("导入将替换或删除当前%1个位置的名称/序列号（含手工编辑的），确定吗？")
                .arg(changed),
            QStringLiteral("导入传感器名称")))
        return;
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

// ---- The plan -------------------------------------------------------------------

namespace
{

QString serialOrEmpty(const kv::SerialNumber& sn)
{
    return kv::isEmptySerial(sn) ? QStringLiteral("（空）") : QString::fromStdString(kv::snText(sn));
}

} // namespace

void CommissionPage::cmdPlanRead_Click()
{
    const auto address = addressInput();
    if (!address) {
        m_ctx.dialogs.message(QStringLiteral("“地址”应为1到250之间的整数"), kMsgOk);
        return;
    }
    if (!m_namesError.isEmpty()) {
        m_ctx.dialogs.message(QStringLiteral("名称文件有误，为免覆盖，请先修正文件或导入正确的名称文件"),
                              kMsgOk);
        return;
    }
    if (m_names.hasSerials() &&
        !m_ctx.dialogs.ask(
            QStringLiteral("计划中已有序列号，读取全部将以模块中的序列号替换它们（名称保留）。继续吗？"),
            QStringLiteral("读取全部")))
        return;
    if (!readyToTalk())
        return;
    if (*address != m_namesAddress)
        loadNames(*address);
    const int channels = std::clamp<int>(m_ctx.state.ChannelCount, 1, 10);
    const int count = std::clamp<int>(m_ctx.state.SensorsPerChannel, 1, kv::SensorNames::kMaxPosition);
    std::vector<std::vector<kv::SerialNumber>> tables;
    {
        const Running running(*this);
        for (int c = 1; c <= channels; ++c) {
            lblPlanStatus->setText(QStringLiteral("正在读取通道%1的序列号表").arg(c));
            WindowReply r;
            const auto table = readTable(*address, c, count, r);
            if (!table) {
                lblPlanStatus->setText(
                    QStringLiteral("通道%1的序列号表读取失败（%2），计划未改变").arg(c).arg(failureText(r)));
                return;
            }
            tables.push_back(*table);
        }
    }
    // Only when every channel was read: a plan half from the module is no plan.
    int held = 0;
    for (int c = 1; c <= channels; ++c)
        for (int p = 1; p <= kv::SensorNames::kMaxPosition; ++p) {
            std::optional<kv::SerialNumber> sn;
            if (p <= count && !kv::isEmptySerial(tables[std::size_t(c - 1)][std::size_t(p - 1)]))
                sn = tables[std::size_t(c - 1)][std::size_t(p - 1)];
            held += sn ? 1 : 0;
            (void)m_names.setSerial(c, p, sn);
        }
    m_namesModel->refresh();
    saveNames();
    lblPlanStatus->setText(
        QStringLiteral("已从模块读取%1个通道，共%2个序列号，存入计划").arg(channels).arg(held));
}

std::optional<std::vector<CommissionPage::PlanChannel>> CommissionPage::comparePlan(int address)
{
    const int count = std::clamp<int>(m_ctx.state.SensorsPerChannel, 1, kv::SensorNames::kMaxPosition);
    std::vector<PlanChannel> out;
    for (int c = 1; c <= kv::SensorNames::kMaxChannel; ++c) {
        if (m_names.serials(c, kv::SensorNames::kMaxPosition) ==
            std::vector<std::optional<kv::SerialNumber>>(kv::SensorNames::kMaxPosition))
            continue;
        int last = count;
        for (int p = 1; p <= kv::SensorNames::kMaxPosition; ++p)
            if (m_names.serial(c, p))
                last = std::max(last, p);
        lblPlanStatus->setText(QStringLiteral("正在读取通道%1的序列号表").arg(c));
        WindowReply r;
        const auto table = readTable(address, c, last, r);
        if (!table) {
            lblPlanStatus->setText(QStringLiteral("通道%1的序列号表读取失败：%2").arg(c).arg(failureText(r)));
            return std::nullopt;
        }
        PlanChannel ch{c, *table, kv::diffPlanTable(m_names.serials(c, last), *table)};
        std::erase_if(m_comparisons, [&](const kv::PlanComparison& p) { return p.channel == c; });
        m_comparisons.push_back(
            {nowText().toStdString(), c, QDir::toNativeSeparators(namesPath()).toStdString(), ch.diff});
        out.push_back(std::move(ch));
    }
    return out;
}

std::optional<int> CommissionPage::planAddress()
{
    const auto address = addressInput();
    if (!address || !m_names.hasSerials()) {
        m_ctx.dialogs.message(QStringLiteral("计划中没有序列号：请先“读取全部”或导入带序列号一列的名称文件"),
                              kMsgOk);
        return std::nullopt;
    }
    if (!readyToTalk())
        return std::nullopt;
    return address;
}

void CommissionPage::cmdPlanCompare_Click()
{
    const auto address = planAddress();
    if (!address)
        return;
    const Running running(*this);
    const auto channels = comparePlan(*address);
    if (!channels)
        return;
    QStringList parts;
    for (const PlanChannel& ch : *channels)
        parts << QStringLiteral("通道%1：相同 %2，不同 %3，缺少 %4，多余 %5")
                     .arg(ch.channel)
                     .arg(ch.diff.same)
                     .arg(ch.diff.changed)
                     .arg(ch.diff.missing)
                     .arg(ch.diff.extra);
    lblPlanStatus->setText(parts.join(QStringLiteral("；")));
}

void CommissionPage::cmdPlanWrite_Click()
{
    const auto address = planAddress();
    if (!address)
        return;
    const Running running(*this);
    const auto channels = comparePlan(*address);
    if (!channels)
        return;
    QStringList lines;
    for (const PlanChannel& ch : *channels)
        for (int pos : ch.diff.positionsToWrite())
            lines << QStringLiteral("通道%1 位置%2：%3 → %4")
                         .arg(ch.channel)
                         .arg(pos)
                         .arg(serialOrEmpty(ch.table[std::size_t(pos - 1)]),
                              QString::fromStdString(kv::snText(*m_names.serial(ch.channel, pos))));
    if (lines.isEmpty()) {
        lblPlanStatus->setText(QStringLiteral("模块已有计划中的序列号，无需写入"));
        return;
    }
    if (!m_ctx.dialogs.ask(
            QStringLiteral("将写入地址%1的%2个位置：\n%3\n\n写入前先备份每个通道的序列号表，写入后回读校验。"
                           "确定写入吗？")
                .arg(*address)
                .arg(lines.size())
                .arg(lines.join(u'\n')),
            QStringLiteral("全部写入"))) {
        lblPlanStatus->setText(QStringLiteral("未写入：已取消"));
        return;
    }
    // Every channel's table saved before the first write.
    std::vector<QString> backups;
    for (const PlanChannel& ch : *channels) {
        const kvlink::SnBackup backup =
            kvlink::backupSnTable(m_ctx.configDir, *address, ch.channel, ch.table);
        if (!backup.ok()) {
            m_ctx.dialogs.message(QStringLiteral("%1，未写入").arg(backup.error), kMsgWarning);
            return;
        }
        backups.push_back(QDir::toNativeSeparators(QDir(m_ctx.configDir).relativeFilePath(backup.path)));
    }
    const std::size_t firstChange = m_changes.size();
    int written = 0, refused = 0;
    for (std::size_t i = 0; i < channels->size(); ++i) {
        const PlanChannel& ch = (*channels)[i];
        for (int pos : ch.diff.positionsToWrite()) {
            lblPlanStatus->setText(QStringLiteral("正在写入通道%1位置%2").arg(ch.channel).arg(pos));
            const kv::SerialNumber sn = *m_names.serial(ch.channel, pos);
            kv::ChangeEntry change;
            change.at = nowText().toStdString();
            change.channel = ch.channel;
            change.position = pos;
            if (!kv::isEmptySerial(ch.table[std::size_t(pos - 1)]))
                change.before = ch.table[std::size_t(pos - 1)];
            change.after = sn;
            change.backupFile = backups[i].toStdString();
            // Logged before it is sent: a write the log cannot hold is not made.
            if (const QString why = logWrite(
                    *address,
                    {{}, ch.channel, pos, kv::WriteEvent::Send, change.before, sn, change.backupFile, {}});
                !why.isEmpty()) {
                m_ctx.dialogs.message(QStringLiteral("%1，未再写入").arg(why), kMsgWarning);
                lblPlanStatus->setText(
                    QStringLiteral("写入记录无法保存，已停止（已写入%1个位置）").arg(written));
                return;
            }
            const WindowReply w = m_exchange.transact(
                kv::snWriteFrame(std::uint8_t(*address), std::uint8_t(ch.channel), std::uint8_t(pos), sn),
                kv::kSnWriteReplyLength);
            m_lastWriteAt = std::chrono::system_clock::now();
            if (!w.ok()) {
                // Sent without a reply: it may have been stored; the record says it is unknown.
                change.answered = false;
                m_changes.push_back(change);
                (void)logWrite(*address, {{}, ch.channel, pos, kv::WriteEvent::NoReply, {}, {}, {}, {}});
                lblPlanStatus->setText(QStringLiteral("写入通道%1位置%2时%3，已停止（已写入%4个位置）")
                                           .arg(ch.channel)
                                           .arg(pos)
                                           .arg(failureText(w))
                                           .arg(written));
                return;
            }
            change.refused = w.reply[3] != 0x28;
            m_changes.push_back(change);
            (void)logWrite(*address, {{},
                                      ch.channel,
                                      pos,
                                      change.refused ? kv::WriteEvent::Refused : kv::WriteEvent::Written,
                                      {},
                                      {},
                                      {},
                                      {}});
            (change.refused ? refused : written) += 1;
        }
    }
    // Read back, channel by channel, into the log.
    QStringList wrong;
    for (const PlanChannel& ch : *channels) {
        WindowReply r;
        const auto after = readTable(*address, ch.channel, int(ch.table.size()), r);
        for (std::size_t k = firstChange; k < m_changes.size(); ++k) {
            kv::ChangeEntry& c = m_changes[k];
            if (c.channel != ch.channel)
                continue;
            if (after) {
                c.readBack = (*after)[std::size_t(c.position - 1)];
                (void)logWrite(*address,
                               {{}, c.channel, c.position, kv::WriteEvent::ReadBack, {}, c.readBack, {}, {}});
            }
            if (!c.verified() && !c.refused)
                wrong << QStringLiteral("通道%1位置%2").arg(c.channel).arg(c.position);
        }
    }
    QString text = QStringLiteral("已写入%1个位置").arg(written);
    if (refused > 0)
        text += QStringLiteral("，模块拒绝%1个").arg(refused);
    text += wrong.isEmpty() ? QStringLiteral("，回读校验一致。")
                            : QStringLiteral("，回读校验不一致：%1。").arg(wrong.join(QStringLiteral("、")));
    lblPlanStatus->setText(text +
                           QStringLiteral("备份：%1")
                               .arg(QStringList(backups.begin(), backups.end()).join(QStringLiteral("、"))));
    if (!wrong.isEmpty() || refused > 0)
        m_ctx.dialogs.message(text, kMsgWarning);
}

} // namespace kvwin
