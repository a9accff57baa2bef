#include "alarmpage/AlarmPage.h"

#include "alarm/DailySummary.h"
#include "alarmpage/AlarmModels.h"
#include "commission/ReportPdf.h"
#include "common/BoundedFile.h"
#include "settings/WholeFile.h"
#include "ui/Dialogs.h"

#include "acquisition/Decode.h"

#include <QAccessible>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSplitter>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

namespace kvwin
{

// What "生成日报..." shares with its worker thread: the worker reads the
// recordings and fills the result; the page reads it once the thread is done.
struct AlarmPage::SummaryJob {
    QStringList recordings;
    QString report;
    QString csv;
    bool pdf = false;
    std::string title;
    std::atomic<bool> cancel{false};
    std::atomic<int> filesStarted{0};
    // Filled by the worker.
    QString error;
    std::vector<kv::SummaryRow> rows;
    std::string page;
    std::string csvText;
};

namespace
{

// The log is read back whole at start up to this; a longer one only its newest part.
constexpr std::size_t kLogReadLimit = std::size_t(64) << 20;

std::string isoOf(const QDateTime& t)
{
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

std::string isoOf(std::chrono::system_clock::time_point t)
{
    return isoOf(QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count()));
}

QTableView* table(QAbstractItemModel* model, const QString& objectName, const QString& accessibleName,
                  QWidget* parent)
{
    auto* t = new QTableView(parent);
    t->setObjectName(objectName);
    t->setAccessibleName(accessibleName);
    t->setModel(model);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 4);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

} // namespace

AlarmPage::AlarmPage(QString configDir, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_dir(std::move(configDir)), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("AlarmPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    lblAlarmRules = new QLabel(this);
    lblAlarmRules->setObjectName(QStringLiteral("lblAlarmRules"));
    lblAlarmRules->setWordWrap(true);
    lblAlarmRules->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblAlarmRules);

    // The newest raise in words: a screen reader is told when it changes.
    lblAlarmNews = new QLabel(this);
    lblAlarmNews->setObjectName(QStringLiteral("lblAlarmNews"));
    lblAlarmNews->setWordWrap(true);
    QFont bold = lblAlarmNews->font();
    bold.setBold(true);
    lblAlarmNews->setFont(bold);
    layout->addWidget(lblAlarmNews);

    auto* split = new QSplitter(Qt::Vertical, this);
    auto* fraNow = new QGroupBox(QStringLiteral("当前报警"), split);
    fraNow->setObjectName(QStringLiteral("fraAlarms"));
    auto* g = new QGridLayout(fraNow);
    m_list = new AlarmListModel(this);
    m_list->setBook(&m_book);
    tblAlarms = table(m_list, QStringLiteral("tblAlarms"), QStringLiteral("当前报警"), fraNow);
    tblAlarms->setSelectionMode(QAbstractItemView::ExtendedSelection);
    txtAlarmUser = new QLineEdit(fraNow);
    txtAlarmUser->setObjectName(QStringLiteral("txtAlarmUser"));
    txtAlarmUser->setText(qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME")));
    auto* userCaption = new QLabel(QStringLiteral("确认人"), fraNow);
    userCaption->setBuddy(txtAlarmUser);
    txtAlarmNote = new QLineEdit(fraNow);
    txtAlarmNote->setObjectName(QStringLiteral("txtAlarmNote"));
    txtAlarmNote->setPlaceholderText(QStringLiteral("可选：处理措施等"));
    auto* noteCaption = new QLabel(QStringLiteral("备注"), fraNow);
    noteCaption->setBuddy(txtAlarmNote);
    cmdAlarmAck = new QPushButton(QStringLiteral("确认"), fraNow);
    cmdAlarmAck->setObjectName(QStringLiteral("cmdAlarmAck"));
    g->addWidget(tblAlarms, 0, 0, 1, 7);
    g->addWidget(userCaption, 1, 0);
    g->addWidget(txtAlarmUser, 1, 1);
    g->addWidget(noteCaption, 1, 2);
    g->addWidget(txtAlarmNote, 1, 3);
    g->addWidget(cmdAlarmAck, 1, 4);
    cmdDailyReport = new QPushButton(QStringLiteral("生成日报..."), fraNow);
    cmdDailyReport->setObjectName(QStringLiteral("cmdDailyReport"));
    g->addWidget(cmdDailyReport, 1, 5);
    cmdDailyReportCancel = new QPushButton(QStringLiteral("取消"), fraNow);
    cmdDailyReportCancel->setObjectName(QStringLiteral("cmdDailyReportCancel"));
    cmdDailyReportCancel->setAccessibleName(QStringLiteral("取消生成日报"));
    cmdDailyReportCancel->hide();
    g->addWidget(cmdDailyReportCancel, 1, 6);
    lblDailyReport = new QLabel(fraNow);
    lblDailyReport->setObjectName(QStringLiteral("lblDailyReport"));
    lblDailyReport->setAccessibleName(QStringLiteral("日报进度"));
    g->addWidget(lblDailyReport, 2, 0, 1, 7);
    g->setColumnStretch(3, 1);

    auto* fraHistory = new QGroupBox(QStringLiteral("报警记录"), split);
    fraHistory->setObjectName(QStringLiteral("fraAlarmHistory"));
    auto* h = new QVBoxLayout(fraHistory);
    m_history = new AlarmHistoryModel(this);
    tblAlarmHistory =
        table(m_history, QStringLiteral("tblAlarmHistory"), QStringLiteral("报警记录"), fraHistory);
    h->addWidget(tblAlarmHistory);
    split->addWidget(fraNow);
    split->addWidget(fraHistory);
    layout->addWidget(split, 1);

    m_groups = new GroupModel(this);
    tblGroups = table(m_groups, QStringLiteral("tblGroups"), QStringLiteral("分组统计"), this);
    tblGroups->hide();
    connect(cmdAlarmAck, &QPushButton::clicked, this, [this] { cmdAlarmAck_Click(); });
    connect(cmdDailyReport, &QPushButton::clicked, this, [this] { cmdDailyReport_Click(); });
    connect(cmdDailyReportCancel, &QPushButton::clicked, this, [this] { cmdDailyReportCancel_Click(); });
    m_summaryProgress.setInterval(100);
    connect(&m_summaryProgress, &QTimer::timeout, this, [this] { showDailyReportProgress(); });
    m_soon.setSingleShot(true);
    m_soon.setInterval(0);
    connect(&m_soon, &QTimer::timeout, this, [this] { evaluate(); });

    loadLog();
    showRules();
}

AlarmPage::~AlarmPage()
{
    // Closed while a summary runs: it stops at its next piece and nothing is written.
    if (m_summaryThread) {
        m_summaryJob->cancel = true;
        m_summaryThread->wait();
    }
}

void AlarmPage::setNamesLookup(std::function<kv::SensorNames(int address)> lookup)
{
    m_names = std::move(lookup);
}

QString AlarmPage::tabText() const
{
    const int n = m_book.unacknowledged();
    return n == 0 ? QStringLiteral("报警") : QStringLiteral("报警 (%1)").arg(n);
}

void AlarmPage::loadLog()
{
    const QString path = QDir(m_dir).filePath(QString::fromLatin1(kv::kAlarmLogFileName));
    QFile f(path);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        m_logError =
            QStringLiteral("无法读取报警记录%1：%2").arg(QDir::toNativeSeparators(path), f.errorString());
        return;
    }
    // The newest part of a very long log: it ends with what stands now.
    if (f.size() > qint64(kLogReadLimit))
        f.seek(f.size() - qint64(kLogReadLimit));
    QByteArray data = f.read(qint64(kLogReadLimit));
    if (f.pos() > qint64(kLogReadLimit)) // started within a line
        data.remove(0, data.indexOf('\n') + 1);
    const kv::AlarmLogRead read =
        kv::readAlarmLog(std::string_view(data.constData(), std::size_t(data.size())));
    for (const kv::AlarmLogEntry& e : read.entries) {
        m_book.apply(e);
        m_history->add(e);
    }
    m_list->changed();
}

AlarmPage::Module& AlarmPage::module(int address)
{
    auto it = m_modules.find(address);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The files are looked at again at most once a second: an edited rules or names file
    // takes effect with the next readings, no restart needed.
    if (it != m_modules.end() && now - it->second.checkedAt < 1000)
        return it->second;
    const QString file = QDir(m_dir).filePath(QString::fromStdString(kv::alarmRulesFileName(address)));
    const QFileInfo info(file);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    kv::SensorNames names = m_names ? m_names(address) : kv::SensorNames();
    if (it != m_modules.end()) {
        Module& m = it->second;
        m.checkedAt = now;
        if (m.rulesModified == modified && m.rulesSize == size && m.names == names)
            return m;
    }
    Module& m = it != m_modules.end() ? it->second : m_modules[address];
    m.checkedAt = now;
    m.rulesModified = modified;
    m.rulesSize = size;
    m.names = std::move(names);
    const kv::BoundedRead f = kv::readBoundedFile(file.toStdString(), kv::kMaxAlarmRulesBytes);
    const QString shown = QDir::toNativeSeparators(file);
    std::vector<kv::AlarmRule> rules;
    if (f.fail == kv::BoundedRead::Fail::Missing) {
        m_rulesNote[address] = QStringLiteral("地址%1：没有报警规则（%2）").arg(address).arg(shown);
    } else if (!f.ok()) {
        m_rulesNote[address] = QStringLiteral("地址%1：报警规则%2无法读取：%3")
                                   .arg(address)
                                   .arg(shown, QString::fromStdString(f.error));
    } else {
        const kv::AlarmRulesRead read = kv::readAlarmRules(f.text);
        // A bad file is refused whole, naming the line; the readings go on as before.
        if (!read.error.empty())
            m_rulesNote[address] = QStringLiteral("地址%1：报警规则%2未启用：%3")
                                       .arg(address)
                                       .arg(shown, QString::fromStdString(read.error));
        else {
            rules = read.rules;
            m_rulesNote[address] =
                QStringLiteral("地址%1：%2条报警规则（%3）").arg(address).arg(rules.size()).arg(shown);
        }
    }
    m.engine = kv::AlarmEngine(std::move(rules), m.names);
    // What stood (before a restart, or before the file changed) stands on and clears when its
    // reading does, without a new raise; one whose rule is gone or no longer covers the place
    // is cleared, so it does not stand for ever.
    std::vector<kv::AlarmLogEntry> gone;
    for (const kv::AlarmBook::Item& i : m_book.items()) {
        if (i.raised.address != address || i.cleared)
            continue;
        const auto& r = m.engine.rules();
        const auto rule =
            std::find_if(r.begin(), r.end(), [&](const kv::AlarmRule& x) { return x.id == i.raised.rule; });
        const QDateTime at = QDateTime::fromString(QString::fromStdString(i.raised.time), Qt::ISODateWithMs);
        if (rule == r.end() ||
            !m.engine.restore(
                std::size_t(rule - r.begin()), i.raised.channel, i.raised.position,
                std::chrono::system_clock::time_point(std::chrono::milliseconds(at.toMSecsSinceEpoch())))) {
            kv::AlarmLogEntry e = i.raised;
            e.event = kv::AlarmLogEntry::Event::Cleared;
            e.time = isoOf(QDateTime::currentDateTime());
            e.value = "规则已停用";
            gone.push_back(std::move(e));
        }
    }
    for (const kv::AlarmLogEntry& e : gone)
        record(e);
    if (!gone.empty()) {
        m_list->changed();
        emit alarmsChanged();
    }
    showRules();
    return m;
}

void AlarmPage::showRules()
{
    QStringList lines;
    for (const auto& [address, note] : m_rulesNote)
        lines << note;
    if (lines.isEmpty())
        lines << QStringLiteral("报警规则：设置文件夹中的alarms-<地址>.csv，收到该模块的读数时读取");
    if (!m_logError.isEmpty())
        lines << m_logError;
    lblAlarmRules->setText(lines.join(u'\n'));
}

QString AlarmPage::groupText(const kv::GroupStat& g)
{
    const auto t = [](int h) { return QString::fromStdString(kv::hundredthsText(h)); };
    if (g.count == 0)
        return QStringLiteral("%1：%2个传感器，无有效读数")
            .arg(QString::fromStdString(g.group))
            .arg(g.members);
    return QStringLiteral("%1：%2个正常，最低 %3 °C，最高 %4 °C，平均 %5 °C")
        .arg(QString::fromStdString(g.group))
        .arg(g.count)
        .arg(t(g.min), t(g.max), t(int(std::lround(g.mean))));
}

std::vector<kv::GroupStat> AlarmPage::groupStats(int address) const
{
    const auto it = m_modules.find(address);
    return it == m_modules.end() ? std::vector<kv::GroupStat>() : it->second.engine.groupStats();
}

namespace
{
// "报警：hot 粮温过高：高于 20.00 °C（报警中，未确认）"
QString itemLine(const kv::AlarmBook::Item& i)
{
    const kv::AlarmLogEntry& r = i.raised;
    return QStringLiteral("%1：%2 %3（%4，%5）")
        .arg(QString::fromStdString(r.level), QString::fromStdString(r.rule), QString::fromStdString(r.text),
             i.cleared ? QStringLiteral("已恢复") : QStringLiteral("报警中"),
             i.acknowledged ? QStringLiteral("已确认") : QStringLiteral("未确认"));
}
} // namespace

QStringList AlarmPage::placeLines(int address, int channel, int position) const
{
    QStringList out;
    if (const auto it = m_modules.find(address); it != m_modules.end()) {
        const int g = kv::ModuleRound::inTable(channel, position)
                          ? it->second.engine.groups().of(kv::ModuleRound::slot(channel, position))
                          : -1;
        const auto& stats = it->second.engine.groupStats();
        if (g >= 0 && std::size_t(g) < stats.size())
            out << QStringLiteral("分组 ") + groupText(stats[std::size_t(g)]);
    }
    for (const kv::AlarmBook::Item& i : m_book.items())
        if (i.raised.address == address && i.raised.channel == channel && i.raised.position == position)
            out << itemLine(i);
    return out;
}

QString AlarmPage::standingText(int address, int channel, int position) const
{
    QStringList out;
    for (const kv::AlarmBook::Item& i : m_book.items())
        if (!i.cleared && i.raised.address == address && i.raised.channel == channel &&
            i.raised.position == position)
            out << itemLine(i);
    return out.join(QStringLiteral("；"));
}

void AlarmPage::addReading(const kv::ChannelReading& r)
{
    // Also without rules: the groups' figures come from the same pass.
    Module& m = module(r.address);
    if (!m.pending)
        m.latest.time = r.time;
    m.latest.addReading(r.channel, r.start, r.raw);
    for (std::size_t k = 0; k < r.raw.size(); ++k)
        if (kv::ModuleRound::inTable(r.channel, r.start + int(k)))
            m.fresh[kv::ModuleRound::slot(r.channel, r.start + int(k))] = true;
    m.pending = true;
    m_soon.start();
}

void AlarmPage::addFailure(const kv::ChannelFailure& f)
{
    Module& m = module(f.address);
    if (!m.pending)
        m.latest.time = f.time;
    m.latest.addFailure(f.channel, f.start, f.count);
    for (int k = 0; k < f.count; ++k)
        if (kv::ModuleRound::inTable(f.channel, f.start + k))
            m.fresh[kv::ModuleRound::slot(f.channel, f.start + k)] = true;
    m.pending = true;
    m_soon.start();
}

void AlarmPage::evaluate()
{
    m_soon.stop();
    QString news;
    bool any = false;     // the list changed
    bool figures = false; // a group's figures did
    for (auto& [address, m] : m_modules) {
        if (!m.pending)
            continue;
        m.pending = false;
        const std::vector<kv::AlarmChange> changes = m.engine.evaluate(m.latest, m.fresh);
        std::fill(m.fresh.begin(), m.fresh.end(), false);
        if (!m.engine.groupStats().empty()) {
            m_groups->setGroups(address, m.engine.groupStats());
            figures = true;
        }
        for (const kv::AlarmChange& c : changes) {
            const kv::AlarmRule& rule = m.engine.rules()[c.rule];
            kv::AlarmLogEntry e;
            e.time = isoOf(c.time);
            e.event = c.kind == kv::AlarmChange::Kind::Raised ? kv::AlarmLogEntry::Event::Raised
                                                              : kv::AlarmLogEntry::Event::Cleared;
            e.address = address;
            e.channel = c.channel;
            e.position = c.position;
            e.rule = rule.id;
            e.level = kv::alarmLevelText(rule.level);
            e.value = c.value;
            e.name = m.names.name(c.channel, c.position);
            e.group = m.names.group(c.channel, c.position);
            e.text = rule.name.empty() ? kv::alarmRuleText(rule) : rule.name + "：" + kv::alarmRuleText(rule);
            // A failure says itself in the value: "未接线", not "未接线，未接线".
            const std::string said = e.text == e.value ? std::string() : "，" + e.text;
            record(e);
            any = true;
            if (e.event == kv::AlarmLogEntry::Event::Raised)
                news =
                    QStringLiteral("新%1：%2 %3%4%5（%6）")
                        .arg(QString::fromStdString(e.level), alarmPlaceText(address, c.channel, c.position),
                             QString::fromStdString(e.name.empty() ? std::string() : e.name + " "),
                             QString::fromStdString(e.value), QString::fromStdString(said),
                             alarmTimeText(e.time));
        }
    }
    if (figures)
        emit figuresChanged();
    if (!any)
        return;
    m_list->changed();
    if (!news.isEmpty()) {
        lblAlarmNews->setText(news);
        // A screen reader says it without the operator going to the page.
        QAccessibleEvent named(lblAlarmNews, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
        QAccessibleEvent alert(lblAlarmNews, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
    emit alarmsChanged();
}

void AlarmPage::record(const kv::AlarmLogEntry& e)
{
    m_book.apply(e);
    m_history->add(e);
    const QString path = QDir(m_dir).filePath(QString::fromLatin1(kv::kAlarmLogFileName));
    QFile f(path);
    const bool fresh = !f.exists() || f.size() == 0;
    // One write per line: a crash leaves whole lines, as the recorder does.
    QByteArray line;
    if (fresh)
        line = QByteArray("\xEF\xBB\xBF") + kv::kAlarmLogHeader;
    line += QByteArray::fromStdString(kv::alarmLogLine(e));
    if (!QDir().mkpath(m_dir) || !f.open(QIODevice::WriteOnly | QIODevice::Append) ||
        f.write(line) != line.size() || !f.flush()) {
        const QString why =
            QStringLiteral("无法写入报警记录%1：%2").arg(QDir::toNativeSeparators(path), f.errorString());
        if (why != m_logError) {
            m_logError = why;
            showRules();
        }
    }
}

void AlarmPage::cmdAlarmAck_Click()
{
    std::set<int> rows;
    for (const QModelIndex& i : tblAlarms->selectionModel()->selectedIndexes())
        rows.insert(i.row());
    std::vector<kv::AlarmLogEntry> acks;
    for (int row : rows) {
        const kv::AlarmBook::Item* item = m_list->item(row);
        if (!item || item->acknowledged)
            continue;
        kv::AlarmLogEntry e = item->raised;
        e.event = kv::AlarmLogEntry::Event::Acknowledged;
        e.time = isoOf(QDateTime::currentDateTime());
        e.value = item->value;
        e.user = txtAlarmUser->text().trimmed().toStdString();
        e.note = txtAlarmNote->text().trimmed().toStdString();
        acks.push_back(std::move(e));
    }
    if (acks.empty()) {
        m_dialogs.message(QStringLiteral("请先在“当前报警”中选择未确认的报警"), kMsgOk);
        return;
    }
    if (txtAlarmUser->text().trimmed().isEmpty()) {
        m_dialogs.message(QStringLiteral("请填写确认人"), kMsgWarning);
        txtAlarmUser->setFocus();
        return;
    }
    for (const kv::AlarmLogEntry& e : acks)
        record(e);
    txtAlarmNote->clear();
    m_list->changed();
    emit alarmsChanged();
}

void AlarmPage::cmdDailyReport_Click()
{
    if (m_summaryJob)
        return; // one at a time
    FileDialogRequest open;
    open.initDir = m_dir;
    open.filter = QStringLiteral("温度记录 (*.csv)|*.csv");
    open.title = QStringLiteral("选择温度记录（可多选）");
    open.mustExist = true;
    const auto chosen = m_dialogs.showOpenMany(open);
    if (!chosen || chosen->isEmpty())
        return;
    // A folder gives its recordings in name order, as kv7200 summary takes it.
    QStringList recordings;
    for (const QString& p : *chosen) {
        if (QFileInfo(p).isDir()) {
            const QDir folder(p);
            for (const QString& f : folder.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name))
                recordings << folder.filePath(f);
        } else {
            recordings << p;
        }
    }
    if (recordings.isEmpty()) {
        m_dialogs.message(
            QStringLiteral("%1中没有温度记录（*.csv）").arg(QDir::toNativeSeparators(chosen->front())),
            kMsgWarning);
        return;
    }
    FileDialogRequest save;
    save.initDir = QFileInfo(recordings.front()).absolutePath();
    save.filter = QStringLiteral("网页 (*.html)|*.html|PDF (*.pdf)|*.pdf");
    save.title = QStringLiteral("保存日报");
    save.overwritePrompt = true;
    save.requiredSuffix = QStringLiteral(".html");
    const auto target = m_dialogs.showSave(save);
    if (!target)
        return;
    // A name ending in .pdf is the PDF; any other is the HTML. The CSV goes beside it.
    const bool pdf = kv::reportFormOf(target->toStdString()) == kv::ReportForm::Pdf;
    const QString report = pdf ? *target : withRequiredSuffix(*target, save.requiredSuffix);
    const QString csv =
        QFileInfo(report).dir().filePath(QFileInfo(report).completeBaseName() + QStringLiteral(".csv"));

    // The groups and rules of every module the settings directory has files for.
    std::map<int, kv::SensorNames> names;
    std::map<int, std::vector<kv::AlarmRule>> rules;
    const QDir dir(m_dir);
    static const QRegularExpression numbered(QStringLiteral("^(names|alarms)-([0-9]{1,3})\\.csv$"));
    for (const QString& f :
         dir.entryList({QStringLiteral("names-*.csv"), QStringLiteral("alarms-*.csv")}, QDir::Files)) {
        const auto m = numbered.match(f);
        if (!m.hasMatch())
            continue;
        const int address = m.captured(2).toInt();
        if (m.captured(1) == QLatin1String("names")) {
            if (m_names)
                names[address] = m_names(address);
            continue;
        }
        const kv::BoundedRead r = kv::readBoundedFile(dir.filePath(f).toStdString(), kv::kMaxAlarmRulesBytes);
        const kv::AlarmRulesRead read = r.ok() ? kv::readAlarmRules(r.text) : kv::AlarmRulesRead{};
        if (read.error.empty())
            rules[address] = read.rules;
    }
    auto job = std::make_shared<SummaryJob>();
    job->recordings = recordings;
    job->report = report;
    job->csv = csv;
    job->pdf = pdf;
    // Named by what was chosen: the file, the folder, or the first file and how many.
    const QString what =
        chosen->size() == 1
            ? QFileInfo(chosen->front()).fileName()
            : QStringLiteral("%1 等%2个记录").arg(QFileInfo(chosen->front()).fileName()).arg(chosen->size());
    job->title = "温度日报 " + what.toStdString();
    // The worker gets its own copies and the job; it never reaches the page.
    m_summaryThread = QThread::create([job, names = std::move(names), rules = std::move(rules)]() mutable {
        kv::DailySummary summary(std::move(names), std::move(rules));
        for (const QString& recording : job->recordings) {
            if (job->cancel)
                return;
            job->filesStarted.fetch_add(1);
            QFile in(recording);
            if (!QFileInfo(recording).isFile() || !in.open(QIODevice::ReadOnly)) {
                job->error = QStringLiteral("无法读取%1：%2")
                                 .arg(QDir::toNativeSeparators(recording),
                                      QFileInfo(recording).isFile() ? in.errorString()
                                                                    : QStringLiteral("不是普通文件"));
                return;
            }
            // Piece by piece: a recording of a month need not fit in memory.
            while (!in.atEnd() && !job->cancel) {
                const QByteArray piece = in.read(qint64(1) << 20);
                if (piece.isEmpty())
                    break;
                summary.feed(std::string_view(piece.constData(), std::size_t(piece.size())));
            }
            summary.endFile();
        }
        if (job->cancel)
            return;
        job->rows = summary.rows();
        job->page = kv::DailySummary::html(job->rows, job->title);
        job->csvText = kv::DailySummary::csv(job->rows);
    });
    // The page's child: a page closed mid-run deletes it after its wait.
    m_summaryThread->setParent(this);
    m_summaryJob = job;
    connect(m_summaryThread, &QThread::finished, this, [this] { finishDailyReport(); });
    cmdDailyReport->setEnabled(false);
    cmdDailyReportCancel->show();
    cmdDailyReportCancel->setEnabled(true);
    showDailyReportProgress();
    m_summaryProgress.start();
    m_summaryThread->start();
}

void AlarmPage::cmdDailyReportCancel_Click()
{
    if (!m_summaryJob)
        return;
    m_summaryJob->cancel = true;
    cmdDailyReportCancel->setEnabled(false);
    lblDailyReport->setText(QStringLiteral("正在停止生成日报…"));
}

void AlarmPage::showDailyReportProgress()
{
    if (!m_summaryJob || m_summaryJob->cancel)
        return;
    const int total = int(m_summaryJob->recordings.size());
    const int k = std::clamp(m_summaryJob->filesStarted.load(), 1, total);
    lblDailyReport->setText(QStringLiteral("正在生成日报：第 %1/%2 个文件…").arg(k).arg(total));
}

void AlarmPage::finishDailyReport()
{
    m_summaryProgress.stop();
    const std::shared_ptr<SummaryJob> job = std::move(m_summaryJob);
    m_summaryThread->deleteLater();
    m_summaryThread = nullptr;
    cmdDailyReportCancel->hide();
    cmdDailyReport->setEnabled(true);
    const auto done = qScopeGuard([this] { emit dailyReportFinished(); });
    if (!job)
        return;
    // Cancelled while the last rows were still on their way: nothing written all the same.
    if (job->cancel) {
        lblDailyReport->setText(QStringLiteral("日报已取消，未写入文件"));
        return;
    }
    if (!job->error.isEmpty()) {
        lblDailyReport->setText(job->error);
        m_dialogs.message(job->error, kMsgWarning);
        return;
    }
    // Each file whole or not at all; the PDF is laid out here, on the Gui thread.
    QString error;
    if (job->pdf) {
        kvpdf::HtmlPdfPage layout;
        layout.title = QString::fromStdString(job->title);
        layout.creator = QStringLiteral("kv7200-tool");
        layout.header = QStringLiteral("KV7200 ") + layout.title;
        layout.landscape = true;
        error = kvpdf::writeHtmlPdf(job->report, layout,
                                    [&](QTextDocument&, qreal) { return QString::fromStdString(job->page); });
    } else if (!kvlink::saveWholeFile(job->report,
                                      QByteArrayView(job->page.data(), qsizetype(job->page.size())))) {
        error = QStringLiteral("无法写入日报%1").arg(QDir::toNativeSeparators(job->report));
    }
    if (error.isEmpty() &&
        !kvlink::saveWholeFile(job->csv, QByteArrayView(job->csvText.data(), qsizetype(job->csvText.size()))))
        error = QStringLiteral("无法写入日报%1").arg(QDir::toNativeSeparators(job->csv));
    if (!error.isEmpty()) {
        lblDailyReport->setText(error);
        m_dialogs.message(error, kMsgWarning);
        return;
    }
    std::set<std::string> days;
    for (const kv::SummaryRow& r : job->rows)
        days.insert(r.date);
    const QString saved =
        QStringLiteral("日报已保存：%1（%2天）").arg(QDir::toNativeSeparators(job->report)).arg(days.size());
    lblDailyReport->setText(saved);
    m_dialogs.message(saved, kMsgOk);
}

} // namespace kvwin
