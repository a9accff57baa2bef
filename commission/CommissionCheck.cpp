// "检查" and "生成报告...": the survey over the window's link, the findings,
// and the record made of them.
#include "commission/CommissionPage.h"

#include "acquisition/Decode.h"
#include "acquisition/ReadingCsv.h"
#include "commission/FindSensor.h"
#include "commission/FindingsModel.h"
#include "commission/PageParts.h"
#include "commission/ReportPdf.h"
#include "commission/SnBackup.h"
#include "common/BoundedFile.h"
#include "modbus/Frames.h"
#include "modbus/LineCounters.h"
#include "serial/Wait.h"
#include "settings/WholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QSortFilterProxyModel>

#include <algorithm>

namespace kvwin
{

using namespace commission;

// ---- Check --------------------------------------------------------------------

bool CommissionPage::pause(int ms)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    // A stop or a closed port is looked for every 50 ms.
    kvlink::Wait wait;
    while (!m_exchange.stopped() && m_ctx.port.portOpen()) {
        const auto now = Clock::now();
        if (std::chrono::ceil<std::chrono::milliseconds>(end - now) <= std::chrono::milliseconds(0))
            return true;
        (void)wait.until(std::min(end, now + std::chrono::milliseconds(50)));
    }
    return false;
}

std::optional<std::vector<kv::SerialNumber>> CommissionPage::readTable(int address, int channel, int count,
                                                                       WindowReply& reply)
{
    reply = m_exchange.transact(
        kv::snListFrame(std::uint8_t(address), std::uint8_t(channel), std::uint8_t(count)),
        kv::snListReplyLength(count));
    if (!reply.ok())
        return std::nullopt;
    return kv::snListEntries(reply.reply, count);
}

std::optional<CommissionPage::CheckInput> CommissionPage::runInput()
{
    if (m_running)
        return std::nullopt;
    auto in = checkInput();
    if (!in || !readyToTalk())
        return std::nullopt;
    if (in->address != m_namesAddress)
        loadNames(in->address);
    return in;
}

void CommissionPage::cmdCheck_Click()
{
    const auto in = runInput();
    if (!in)
        return;

    const Running running(*this);
    kv::ReportModel model;
    m_ctx.link.tap().add(&model.counters);
    kv::ModuleSurvey& s = model.survey;
    s.address = in->address;
    s.count = in->count;
    s.rounds = in->rounds;
    s.started = std::chrono::system_clock::now();
    for (int c : in->channels) {
        kv::ChannelSurvey ch;
        ch.channel = c;
        s.channels.push_back(ch);
    }
    QString cut; // why the check did not finish
    const auto stopWith = [&](const WindowReply& r) {
        if (r.end == WindowReply::End::Busy || r.end == WindowReply::End::PortClosed ||
            r.end == WindowReply::End::Stopped) {
            cut = failureText(r);
            return true;
        }
        return false;
    };
    for (int round = 0; round < in->rounds && cut.isEmpty(); ++round) {
        if (round > 0 && !pause(in->intervalMs)) {
            cut = m_ctx.port.portOpen() ? QStringLiteral("已停止") : QStringLiteral("串口已关闭");
            break;
        }
        for (kv::ChannelSurvey& ch : s.channels) {
            lblCheckStatus->setText(QStringLiteral("正在检查：第%1/%2轮，通道%3的读数")
                                        .arg(round + 1)
                                        .arg(in->rounds)
                                        .arg(ch.channel));
            const WindowReply r =
                m_exchange.transact(kv::readingFrame(std::uint8_t(s.address), 3, std::uint8_t(ch.channel), 1,
                                                     std::uint8_t(s.count)),
                                    kv::readingReplyLength(s.count));
            if (stopWith(r))
                break;
            kv::ChannelRound cr;
            const auto now = std::chrono::system_clock::now();
            cr.at = now;
            if (r.ok()) {
                cr.raw = kv::replyRegisters(r.reply, s.count);
                emit readingTaken({now, s.address, ch.channel, 1, cr.raw});
            } else {
                cr.failure = r.failure;
                emit readingFailed({now, s.address, ch.channel, 1, s.count, r.failure});
            }
            ch.rounds.push_back(std::move(cr));
        }
    }
    for (kv::ChannelSurvey& ch : s.channels) {
        if (!cut.isEmpty())
            break;
        lblCheckStatus->setText(QStringLiteral("正在检查：通道%1的序列号表").arg(ch.channel));
        WindowReply r;
        ch.table = readTable(s.address, ch.channel, s.count, r);
        if (stopWith(r))
            break;
        if (!ch.table)
            ch.tableFailure = r.failure;
    }
    s.finished = std::chrono::system_clock::now();
    m_ctx.link.tap().remove(&model.counters);
    if (!cut.isEmpty()) {
        lblCheckStatus->setText(QStringLiteral("检查未完成（%1），结果未更新").arg(cut));
        return;
    }

    model.names = m_names;
    model.findings = kv::checkModule(s, in->limits, m_names);
    kv::applyAcceptances(model.findings, m_accepted);
    model.info.limits = in->limits;
    model.info.intervalMs = in->intervalMs;
    model.info.baud = m_ctx.port.baudRate();
    const QString com = QStringLiteral("COM%1").arg(m_ctx.port.commPort());
    const QString device = m_ctx.port.deviceName();
    model.info.port =
        (device.isEmpty() || device == com ? com : QStringLiteral("%1（%2）").arg(com, device)).toStdString();
    const auto local = [](std::chrono::system_clock::time_point t) {
        return QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
    };
    model.info.checkedAt = (local(s.started).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                            QStringLiteral(" – ") + local(s.finished).toString(QStringLiteral("HH:mm:ss")))
                               .toStdString();
    model.info.tool = std::string("kv7200-tool ") + KV_VERSION;
    model.info.moduleSettings = QStringLiteral("地址%1，%2个通道，每通道%3个传感器（仪器设置）")
                                    .arg(m_ctx.state.DeviceAddress)
                                    .arg(m_ctx.state.ChannelCount)
                                    .arg(m_ctx.state.SensorsPerChannel)
                                    .toStdString();
    m_findings->setFindings(model.findings);
    m_findingsSorted->sort(-1);
    tblFindings->resizeColumnsToContents();
    tabCommission->setCurrentIndex(0);
    m_last = std::move(model);
    showCheckVerdict();
}

void CommissionPage::showCheckVerdict()
{
    if (!m_last)
        return;
    const kv::ModuleSurvey& s = m_last->survey;
    lblCheckStatus->setText(
        QString::fromStdString(kv::checkVerdictText(s.count * int(s.channels.size()), m_last->findings) +
                               ' ' + kv::checkScope(s, m_last->info.limits).text));
}

void CommissionPage::cmdFindingAccept_Click()
{
    const QModelIndex index = tblFindings->currentIndex();
    if (!index.isValid() || !m_last) {
        m_ctx.dialogs.message(QStringLiteral("请先在检查结果中选中要接受的问题"), kMsgOk);
        return;
    }
    const int row = m_findingsSorted->mapToSource(index).row();
    const kv::Finding f = m_findings->finding(row);
    const QString place = f.position > 0 ? QString::fromStdString(kv::placeText(f.channel, f.position))
                                         : QStringLiteral("通道%1").arg(f.channel);
    const auto note = m_ctx.dialogs.askText(
        QStringLiteral("接受%1的“%2”：请写明理由（如已知损坏的传感器、电缆不在粮堆中）；留空则取消接受")
            .arg(place, QString::fromUtf8(kv::findingWord(f.kind).data(),
                                          qsizetype(kv::findingWord(f.kind).size()))),
        QString::fromStdString(f.note), QStringLiteral("接受问题"));
    if (!note)
        return;
    const std::string text = note->simplified().toStdString();
    std::erase_if(m_accepted, [&](const kv::Acceptance& a) {
        return a.channel == f.channel && a.position == f.position && a.kind == f.kind;
    });
    if (!text.empty())
        m_accepted.push_back({f.channel, f.position, f.kind, text});
    m_findings->setAccepted(row, !text.empty(), text);
    m_last->findings = m_findings->findings();
    showCheckVerdict();
}

void CommissionPage::cmdFindSensor_Click()
{
    const auto in = runInput();
    if (!in)
        return;
    const Running running(*this);
    kv::RiseFinder finder;
    m_found.reset();
    int rounds = 0;
    const auto started = std::chrono::steady_clock::now();
    QString cut;
    while (cut.isEmpty()) {
        for (int channel : in->channels) {
            const WindowReply r =
                m_exchange.transact(kv::readingFrame(std::uint8_t(in->address), 3, std::uint8_t(channel), 1,
                                                     std::uint8_t(in->count)),
                                    kv::readingReplyLength(in->count));
            if (r.end == WindowReply::End::Busy || r.end == WindowReply::End::PortClosed ||
                r.end == WindowReply::End::Stopped) {
                cut = failureText(r);
                break;
            }
            if (!r.ok())
                continue; // a lost reading: the next round reads the channel again
            const auto raw = kv::replyRegisters(r.reply, in->count);
            finder.add(channel, raw, std::chrono::steady_clock::now());
            emit readingTaken({std::chrono::system_clock::now(), in->address, channel, 1, raw});
        }
        if (!cut.isEmpty())
            break;
        ++rounds;
        const double perRound =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / rounds;
        const QString pace =
            QStringLiteral("（%1个通道，每轮约%2秒）").arg(in->channels.size()).arg(perRound, 0, 'f', 1);
        if (const auto lead = finder.leader()) {
            m_found = std::make_pair(lead->channel, lead->position);
            const QString name = QString::fromStdString(m_names.name(lead->channel, lead->position));
            lblFindStatus->setText(
                QStringLiteral("升温最快：通道%1位置%2，%3 °C，升高%4 °C%5%6")
                    .arg(lead->channel)
                    .arg(lead->position)
                    .arg(QString::fromStdString(kv::temperatureText(kv::decodeRaw(lead->raw))))
                    .arg(QString::fromStdString(kv::hundredthsText(lead->rise)))
                    .arg(name.isEmpty() ? QString() : QStringLiteral("（%1）").arg(name))
                    .arg(pace));
            if (txtFindName->text().isEmpty())
                txtFindName->setText(name);
        } else {
            lblFindStatus->setText(QStringLiteral("第%1轮：尚无明显升温的传感器%2").arg(rounds).arg(pace));
        }
        // A short breath between rounds: a fast line gains nothing from more than a few a second.
        if (!pause(100)) {
            cut = QStringLiteral("已停止");
            break;
        }
    }
    if (!m_found)
        lblFindStatus->setText(QStringLiteral("找传感器已结束（%1）：没有明显升温的传感器").arg(cut));
}

void CommissionPage::cmdFindName_Click()
{
    if (!m_found) {
        m_ctx.dialogs.message(QStringLiteral("请先“找传感器”，手握电缆上的传感器直到它被找到"), kMsgOk);
        return;
    }
    const QString name = txtFindName->text().trimmed();
    if (applyName(m_found->first, m_found->second, name).isEmpty())
        lblFindStatus->setText(
            QStringLiteral("通道%1位置%2已命名为“%3”").arg(m_found->first).arg(m_found->second).arg(name));
}

void CommissionPage::cmdCheckStop_Click()
{
    m_exchange.stop();
}

void CommissionPage::chooseFinding(const QModelIndex& index, bool trend)
{
    if (!index.isValid())
        return;
    const kv::Finding& f = m_findings->finding(m_findingsSorted->mapToSource(index).row());
    const int position = std::max(1, f.position); // a whole channel: its first sensor
    if (trend)
        emit trendWanted(f.address, f.channel, position);
    else
        emit sensorChosen(f.address, f.channel, position);
}

// ---- Report -------------------------------------------------------------------

void CommissionPage::cmdReport_Click()
{
    if (!m_last) {
        m_ctx.dialogs.message(QStringLiteral("请先点击“检查”：报告记录的是检查的结果"), kMsgOk);
        return;
    }
    const QString site = txtSite->text().trimmed();
    const QString technician = txtTechnician->text().trimmed();
    if (site.isEmpty() || technician.isEmpty()) {
        m_ctx.dialogs.message(QStringLiteral("请填写“现场”和“调试人员”，报告中要写明在哪里、由谁调试"),
                              kMsgOk);
        return;
    }
    // A record must show the module as it is: a check older than the last
    // write is run again, or the record says that it predates the change.
    const auto predates = [this] { return m_lastWriteAt && m_last->survey.finished < *m_lastWriteAt; };
    if (predates() &&
        m_ctx.dialogs.ask(
            QStringLiteral("上次检查早于最后一次写入，报告将不能反映模块现状。先重新检查再生成报告吗？\n"
                           "（取消：照旧生成，报告首页注明检查早于写入）"),
            QStringLiteral("生成报告")))
        cmdCheck_Click();
    if (!m_last)
        return;
    FileDialogRequest request;
    request.initDir = m_ctx.configDir;
    request.filter = QStringLiteral("PDF文件 (*.pdf)|*.pdf|网页文件 (*.html)|*.html");
    request.title = QStringLiteral("生成报告");
    request.overwritePrompt = true;
    const auto chosen = m_ctx.dialogs.showSave(request);
    if (!chosen)
        return;
    QString path = *chosen;
    kv::ReportForm form = kv::reportFormOf(path.toStdString());
    if (form == kv::ReportForm::Unknown) {
        path += QStringLiteral(".pdf");
        form = kv::ReportForm::Pdf;
    }
    kv::ReportModel& r = *m_last;
    r.info.customer = txtCustomer->text().trimmed().toStdString();
    r.info.project = txtProject->text().trimmed().toStdString();
    r.info.timeZone = timeZoneText().toStdString();
    r.comparisons = m_comparisons;
    r.changes = m_changes;
    r.checkPredatesChange = predates();
    r.lastChangeAt = m_changes.empty() ? std::string() : m_changes.back().at;
    r.changesSource.clear();
    // Writes made elsewhere in the window ("传感器操作") are in the module's write log only:
    // when it holds more of this visit than the page made, the record lists the log's.
    const QString logPath = kvlink::writeLogPath(m_ctx.configDir, r.survey.address);
    if (const kv::BoundedRead f = kv::readBoundedFile(logPath.toStdString(), std::size_t(64) << 20); f.ok()) {
        kv::WriteLogRead log = kv::readWriteLog(f.text, m_openedAt.toStdString());
        if (log.entries.size() > m_changes.size()) {
            kv::readBackByCheck(log.entries, r.survey, r.info.checkedAt.substr(0, 19));
            r.changes = std::move(log.entries);
            r.changesSource = "写入记录：" + QDir::toNativeSeparators(logPath).toStdString() +
                              "，列出本次打开软件（" + m_openedAt.toStdString() +
                              "）以来的写入，含“传感器操作”页的写入。";
            r.lastChangeAt = r.changes.back().at;
            r.checkPredatesChange = r.checkPredatesChange || r.info.checkedAt.substr(0, 19) <= r.lastChangeAt;
        }
    }
    r.info.site = site.toStdString();
    r.info.technician = technician.toStdString();
    r.info.date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
    // Names edited since the check are the ones the record hands over.
    r.names = m_names;
    for (kv::Finding& f : r.findings)
        f.name = f.position > 0 ? m_names.name(f.channel, f.position) : std::string();

    QString error;
    if (form == kv::ReportForm::Pdf) {
        error = kvpdf::writeReportPdf(r, path);
    } else {
        const std::string html = kv::reportHtml(r);
        QString why;
        if (!kvlink::saveWholeFile(path, QByteArrayView(html.data(), qsizetype(html.size())), &why))
            error = QStringLiteral("无法写入%1：%2").arg(path, why);
    }
    if (!error.isEmpty()) {
        m_ctx.dialogs.message(QStringLiteral("报告未生成：%1").arg(error), kMsgWarning);
        return;
    }
    lblCheckStatus->setText(QStringLiteral("报告已保存：%1").arg(QDir::toNativeSeparators(path)));
}

} // namespace kvwin
