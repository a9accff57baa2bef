// "序列号比对": a serial-number file against a channel's table, and
// "写入模块" with its backup and read-back.
#include "commission/CommissionPage.h"

#include "commission/Check.h"
#include "commission/PageParts.h"
#include "commission/SnBackup.h"
#include "commission/SnDiffModel.h"
#include "modbus/Frames.h"
#include "sensors/SnFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kvwin
{

using namespace commission;

// ---- Comparison and writing ---------------------------------------------------

void CommissionPage::cmdDiffOpen_Click()
{
    FileDialogRequest request;
    request.initDir = QDir(m_ctx.configDir).filePath(QStringLiteral("txt"));
    request.filter = QStringLiteral("序列号文件 (*.txt)|*.txt|所有文件（*）|*.*");
    request.title = QStringLiteral("选择要比对的序列号文件");
    request.mustExist = true;
    const auto chosen = m_ctx.dialogs.showOpen(request);
    if (!chosen)
        return;
    QFile f(*chosen);
    // A table is a few kilobytes; a FIFO or a device is never read.
    if (!QFileInfo(*chosen).isFile() || !f.open(QIODevice::ReadOnly)) {
        m_ctx.dialogs.message(QStringLiteral("无法读取%1").arg(QDir::toNativeSeparators(*chosen)), kMsgOk);
        return;
    }
    const kv::SnFile file = kv::parseSnFile(f.read(1 << 20).toStdString());
    if (!file.error.empty()) {
        m_ctx.dialogs.message(QStringLiteral("%1：%2").arg(QDir::toNativeSeparators(*chosen),
                                                           QString::fromStdString(file.error)),
                              kMsgOk);
        return;
    }
    m_diffEntries = file.entries;
    m_diffPath = *chosen;
    m_diff->setDiff({});
    lblDiffFile->setText(QStringLiteral("%1（%2个序列号）")
                             .arg(QDir::toNativeSeparators(m_diffPath))
                             .arg(m_diffEntries.size()));
    lblDiffStatus->setText(QStringLiteral("点击“比对”读取模块中的序列号表"));
}

std::optional<CommissionPage::DiffTarget> CommissionPage::diffTarget()
{
    if (m_diffPath.isEmpty()) {
        m_ctx.dialogs.message(QStringLiteral("请先选择序列号文件"), kMsgOk);
        return std::nullopt;
    }
    const auto address = addressInput();
    const auto channel = wholeIn(txtDiffChannel, 1, 10);
    if (!address || !channel) {
        m_ctx.dialogs.message(QStringLiteral("“地址”应为1到250、“通道”应为1到10之间的整数"), kMsgOk);
        return std::nullopt;
    }
    const int count =
        std::clamp(std::max<int>(int(m_diffEntries.size()), m_ctx.state.SensorsPerChannel), 1, 255);
    return DiffTarget{*address, int(*channel), count};
}

void CommissionPage::cmdDiffCompare_Click()
{
    const auto target = diffTarget();
    if (!target || !readyToTalk())
        return;
    const Running running(*this);
    WindowReply r;
    const auto table = readTable(target->address, target->channel, target->count, r);
    if (!table) {
        lblDiffStatus->setText(
            QStringLiteral("通道%1的序列号表读取失败：%2").arg(target->channel).arg(failureText(r)));
        return;
    }
    const kv::SnDiff diff = kv::diffSnTable(m_diffEntries, *table);
    m_diff->setDiff(diff);
    // The latest comparison of each channel goes into the record.
    std::erase_if(m_comparisons, [&](const kv::PlanComparison& c) { return c.channel == target->channel; });
    m_comparisons.push_back(
        {nowText().toStdString(), target->channel, QDir::toNativeSeparators(m_diffPath).toStdString(), diff});
    tblDiff->resizeColumnsToContents();
    lblDiffStatus->setText(QStringLiteral("通道%1：相同 %2，不同 %3，缺少 %4，多余 %5")
                               .arg(target->channel)
                               .arg(diff.same)
                               .arg(diff.changed)
                               .arg(diff.missing)
                               .arg(diff.extra));
}

void CommissionPage::cmdDiffWrite_Click()
{
    const auto target = diffTarget();
    if (!target || !readyToTalk())
        return;
    const Running running(*this);
    const int address = target->address, ch = target->channel, count = target->count;
    // The table as the module holds it now, for the backup and for what differs.
    WindowReply r;
    const auto before = readTable(address, ch, count, r);
    if (!before) {
        lblDiffStatus->setText(
            QStringLiteral("通道%1的序列号表读取失败（%2），未写入").arg(ch).arg(failureText(r)));
        return;
    }
    const kv::SnDiff diff = kv::diffSnTable(m_diffEntries, *before);
    std::vector<int> positions;
    if (chkDiffChangedOnly->isChecked()) {
        positions = diff.positionsToWrite();
    } else {
        for (int p = 1; p <= int(m_diffEntries.size()); ++p)
            positions.push_back(p);
    }
    if (positions.empty()) {
        m_diff->setDiff(diff);
        lblDiffStatus->setText(QStringLiteral("模块已有文件中的序列号，无需写入"));
        return;
    }
    // Every position that will change, old and new, before anything is sent.
    m_diff->setDiff(diff);
    QStringList lines;
    const auto entryText = [&](int pos) {
        const kv::SerialNumber& sn = (*before)[std::size_t(pos - 1)];
        return kv::isEmptySerial(sn) ? QStringLiteral("（空）") : QString::fromStdString(kv::snText(sn));
    };
    for (int pos : positions)
        lines << QStringLiteral("位置%1：%2 → %3")
                     .arg(pos)
                     .arg(entryText(pos), QString::fromStdString(m_diffEntries[std::size_t(pos - 1)]));
    if (!m_ctx.dialogs.ask(
            QStringLiteral("将写入地址%1通道%2的%3个位置：\n%4\n\n写入前先备份该通道的序列号表，"
                           "写入后回读校验。确定写入吗？")
                .arg(address)
                .arg(ch)
                .arg(positions.size())
                .arg(lines.join(u'\n')),
            QStringLiteral("写入模块"))) {
        lblDiffStatus->setText(QStringLiteral("未写入：已取消"));
        return;
    }
    const kvlink::SnBackup backup = kvlink::backupSnTable(m_ctx.configDir, address, ch, *before);
    if (!backup.ok()) {
        m_ctx.dialogs.message(QStringLiteral("%1，未写入").arg(backup.error), kMsgWarning);
        return;
    }
    const QString backupText = QStringLiteral("备份：%1").arg(QDir::toNativeSeparators(backup.path));

    std::vector<int> written;
    std::vector<int> refused;
    // This visit's change log: one entry per write sent, completed by the read-back.
    const std::size_t firstChange = m_changes.size();
    const QString backupName = QDir(m_ctx.configDir).relativeFilePath(backup.path);
    for (int pos : positions) {
        lblDiffStatus->setText(QStringLiteral("正在写入位置%1（%2/%3）")
                                   .arg(pos)
                                   .arg(written.size() + refused.size() + 1)
                                   .arg(positions.size()));
        const auto sn = kv::snBytes(m_diffEntries[std::size_t(pos - 1)]);
        kv::ChangeEntry change;
        change.at = nowText().toStdString();
        change.channel = ch;
        change.position = pos;
        if (const kv::SerialNumber& old = (*before)[std::size_t(pos - 1)]; !kv::isEmptySerial(old))
            change.before = old;
        change.after = *sn;
        change.backupFile = QDir::toNativeSeparators(backupName).toStdString();
        // Logged before it is sent: a write the log cannot hold is not made.
        if (const QString why = logWrite(
                address, {{}, ch, pos, kv::WriteEvent::Send, change.before, *sn, change.backupFile, {}});
            !why.isEmpty()) {
            m_ctx.dialogs.message(QStringLiteral("%1，位置%2起未写入").arg(why).arg(pos), kMsgWarning);
            lblDiffStatus->setText(QStringLiteral("写入记录无法保存，已停止（已写入%1个位置）。%2")
                                       .arg(written.size())
                                       .arg(backupText));
            return;
        }
        const WindowReply w = m_exchange.transact(
            kv::snWriteFrame(std::uint8_t(address), std::uint8_t(ch), std::uint8_t(pos), *sn),
            kv::kSnWriteReplyLength);
        m_lastWriteAt = std::chrono::system_clock::now();
        if (!w.ok()) {
            // Sent without a reply: it may have been stored; the record says it is unknown.
            change.answered = false;
            m_changes.push_back(change);
            (void)logWrite(address, {{}, ch, pos, kv::WriteEvent::NoReply, {}, {}, {}, {}});
            lblDiffStatus->setText(QStringLiteral("写入位置%1时%2，已停止（已写入%3个位置）。%4")
                                       .arg(pos)
                                       .arg(failureText(w))
                                       .arg(written.size())
                                       .arg(backupText));
            return;
        }
        (w.reply[3] == 0x28 ? written : refused).push_back(pos);
        change.refused = w.reply[3] != 0x28;
        m_changes.push_back(change);
        (void)logWrite(address, {{},
                                 ch,
                                 pos,
                                 change.refused ? kv::WriteEvent::Refused : kv::WriteEvent::Written,
                                 {},
                                 {},
                                 {},
                                 {}});
    }

    // Read back and verified, as `kv7200 sn write --verify` does.
    const auto after = readTable(address, ch, count, r);
    if (!after) {
        lblDiffStatus->setText(QStringLiteral("已写入%1个位置，回读失败（%2），未能校验。%3")
                                   .arg(written.size())
                                   .arg(failureText(r))
                                   .arg(backupText));
        return;
    }
    for (std::size_t i = firstChange; i < m_changes.size(); ++i) {
        m_changes[i].readBack = (*after)[std::size_t(m_changes[i].position - 1)];
        (void)logWrite(
            address,
            {{}, ch, m_changes[i].position, kv::WriteEvent::ReadBack, {}, m_changes[i].readBack, {}, {}});
    }
    QStringList wrong;
    for (int pos : written)
        if (kv::snBytes(m_diffEntries[std::size_t(pos - 1)]) != (*after)[std::size_t(pos - 1)])
            wrong << QString::number(pos);
    m_diff->setDiff(kv::diffSnTable(m_diffEntries, *after));
    QString text = QStringLiteral("已写入%1个位置").arg(written.size());
    if (!refused.empty()) {
        QStringList p;
        for (int pos : refused)
            p << QString::number(pos);
        text +=
            QStringLiteral("，模块拒绝%1个（位置%2）").arg(refused.size()).arg(p.join(QStringLiteral("、")));
    }
    text += wrong.isEmpty()
                ? QStringLiteral("，回读校验一致。")
                : QStringLiteral("，回读校验不一致：位置%1。").arg(wrong.join(QStringLiteral("、")));
    lblDiffStatus->setText(text + backupText);
    if (!wrong.isEmpty() || !refused.empty())
        m_ctx.dialogs.message(text, kMsgWarning);
}

QString CommissionPage::logWrite(int address, kv::WriteLogLine line)
{
    line.at = nowText().toStdString();
    line.tool = std::string("kv7200-tool ") + KV_VERSION;
    return kvlink::appendWriteLog(m_ctx.configDir, address, line);
}

} // namespace kvwin
