#include "commission/CommissionPage.h"

#include "acquisition/Decode.h"
#include "acquisition/ReadingCsv.h"
#include "commission/FindingsModel.h"
#include "commission/NamesModel.h"
#include "commission/ReportPdf.h"
#include "commission/SnBackup.h"
#include "commission/SnDiffModel.h"
#include "common/NumText.h"
#include "modbus/Frames.h"
#include "modbus/LineCounters.h"
#include "sensors/SensorNamesFile.h"
#include "sensors/SnFormat.h"
#include "settings/WholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kvwin
{

namespace
{

const QString kPortClosed = QStringLiteral("串口未打开，请先在“仪器设置”中打开端口");

QLineEdit* box(QWidget* parent, const QString& name, const QString& text, int width = 70)
{
    auto* b = new QLineEdit(text, parent);
    b->setObjectName(name);
    b->setFixedWidth(width);
    return b;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

// A caption in front of a box, announcing it.
void addLabelled(QGridLayout* g, int row, int col, const QString& caption, QWidget* w)
{
    auto* l = new QLabel(caption, w->parentWidget());
    l->setBuddy(w);
    g->addWidget(l, row, col, Qt::AlignRight);
    g->addWidget(w, row, col + 1);
}

QTableView* table(QWidget* parent, const QString& name, const QString& accessible)
{
    auto* t = new QTableView(parent);
    t->setObjectName(name);
    t->setAccessibleName(accessible);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

std::string textOf(const QLineEdit* b)
{
    return b->text().toStdString();
}

// A whole number within lo..hi typed in a box.
std::optional<long long> wholeIn(const QLineEdit* b, long long lo, long long hi)
{
    const auto v = kv::parseNumber(textOf(b));
    if (!v || *v != std::floor(*v) || *v < double(lo) || *v > double(hi))
        return std::nullopt;
    return static_cast<long long>(*v);
}

QString failureText(const WindowReply& r)
{
    switch (r.end) {
    case WindowReply::End::Busy:
        return QStringLiteral("线路正在等待迟到的应答过去");
    case WindowReply::End::PortClosed:
        return QStringLiteral("串口已关闭");
    case WindowReply::End::Stopped:
        return QStringLiteral("已停止");
    default:
        return QString::fromStdString(kv::failureWord(r.failure));
    }
}

} // namespace

// While the page talks to the module: the other pages wait (a click there
// would put its request between this page's request and its reply), the
// cycles are off, and the page's own buttons show what can be done.
class CommissionPage::Running
{
  public:
    explicit Running(CommissionPage& page) : m_page(page)
    {
        auto& c = page.m_ctx.c;
        c.Timer2->setEnabled(false);
        c.Timer7->setEnabled(false);
        c.Timer5->setInterval(0);
        page.m_running = true;
        page.m_exchange.clear();
        for (int i = 0; i < c.SSTab1->count(); ++i) {
            QWidget* w = c.SSTab1->widget(i);
            if (!w->isAncestorOf(&page) && w->isEnabled()) {
                w->setEnabled(false);
                m_disabled.push_back(w);
            }
        }
        for (QWidget* w : page.busyWidgets())
            w->setEnabled(false);
        page.cmdCheckStop->setEnabled(true);
    }
    ~Running()
    {
        for (QWidget* w : m_disabled)
            w->setEnabled(true);
        for (QWidget* w : m_page.busyWidgets())
            w->setEnabled(true);
        m_page.cmdCheckStop->setEnabled(false);
        m_page.m_running = false;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

  private:
    CommissionPage& m_page;
    std::vector<QWidget*> m_disabled;
};

CommissionPage::CommissionPage(WindowContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_exchange(ctx.link)
{
    setObjectName(QStringLiteral("CommissionPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* fra = new QGroupBox(QStringLiteral("检查"), this);
    fra->setObjectName(QStringLiteral("fraCheck"));
    auto* fv = new QVBoxLayout(fra);
    auto* row1 = new QHBoxLayout;
    auto* row2 = new QHBoxLayout;
    fv->addLayout(row1);
    fv->addLayout(row2);
    const auto labelled = [](QHBoxLayout* row, const QString& caption, QWidget* w) {
        auto* l = new QLabel(caption, w->parentWidget());
        l->setBuddy(w);
        row->addWidget(l);
        row->addWidget(w);
        row->addSpacing(4);
    };
    txtCheckAddress = box(fra, QStringLiteral("txtCheckAddress"), QStringLiteral("1"), 50);
    txtCheckChannels = box(fra, QStringLiteral("txtCheckChannels"), QStringLiteral("1-4"), 80);
    txtCheckCount = box(fra, QStringLiteral("txtCheckCount"), QStringLiteral("40"), 50);
    txtCheckRounds = box(fra, QStringLiteral("txtCheckRounds"), QStringLiteral("1"), 50);
    txtCheckInterval = box(fra, QStringLiteral("txtCheckInterval"), QStringLiteral("1000"), 60);
    txtCheckMin = box(fra, QStringLiteral("txtCheckMin"), QStringLiteral("-55"), 60);
    txtCheckMax = box(fra, QStringLiteral("txtCheckMax"), QStringLiteral("125"), 60);
    labelled(row1, QStringLiteral("地址"), txtCheckAddress);
    labelled(row1, QStringLiteral("通道"), txtCheckChannels);
    labelled(row1, QStringLiteral("传感器数"), txtCheckCount);
    labelled(row1, QStringLiteral("轮数"), txtCheckRounds);
    labelled(row1, QStringLiteral("间隔(ms)"), txtCheckInterval);
    labelled(row1, QStringLiteral("下限(°C)"), txtCheckMin);
    labelled(row1, QStringLiteral("上限(°C)"), txtCheckMax);
    row1->addStretch(1);
    cmdCheck = button(fra, QStringLiteral("cmdCheck"), QStringLiteral("检查"));
    cmdCheckStop = button(fra, QStringLiteral("cmdCheckStop"), QStringLiteral("停止"));
    cmdCheckStop->setEnabled(false);
    row1->addWidget(cmdCheck);
    row1->addWidget(cmdCheckStop);
    txtSite = new QLineEdit(fra);
    txtSite->setObjectName(QStringLiteral("txtSite"));
    txtTechnician = new QLineEdit(fra);
    txtTechnician->setObjectName(QStringLiteral("txtTechnician"));
    labelled(row2, QStringLiteral("现场"), txtSite);
    row2->setStretchFactor(txtSite, 2);
    labelled(row2, QStringLiteral("调试人员"), txtTechnician);
    row2->setStretchFactor(txtTechnician, 1);
    cmdReport = button(fra, QStringLiteral("cmdReport"), QStringLiteral("生成报告..."));
    row2->addWidget(cmdReport);
    lblCheckStatus = new QLabel(QStringLiteral("尚未检查"), fra);
    lblCheckStatus->setObjectName(QStringLiteral("lblCheckStatus"));
    lblCheckStatus->setWordWrap(true);
    lblCheckStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fv->addWidget(lblCheckStatus);
    layout->addWidget(fra);

    tabCommission = new QTabWidget(this);
    tabCommission->setObjectName(QStringLiteral("tabCommission"));
    layout->addWidget(tabCommission, 1);

    // Findings.
    auto* findingsPage = new QWidget;
    auto* fl = new QVBoxLayout(findingsPage);
    m_findings = new FindingsModel(this);
    m_findingsSorted = new QSortFilterProxyModel(this);
    m_findingsSorted->setSourceModel(m_findings);
    m_findingsSorted->setSortRole(FindingsModel::SortRole);
    tblFindings = table(findingsPage, QStringLiteral("tblFindings"), QStringLiteral("检查结果"));
    tblFindings->setModel(m_findingsSorted);
    tblFindings->setSortingEnabled(true);
    tblFindings->sortByColumn(-1, Qt::AscendingOrder); // the check's own order until a header is clicked
    tblFindings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fl->addWidget(tblFindings, 1);
    auto* fb = new QHBoxLayout;
    fb->addWidget(
        new QLabel(QStringLiteral("点击一行，在“数据查询”中显示该传感器，并在趋势图中选中它"), findingsPage),
        1);
    cmdFindingTrend = button(findingsPage, QStringLiteral("cmdFindingTrend"), QStringLiteral("显示趋势"));
    fb->addWidget(cmdFindingTrend);
    fl->addLayout(fb);
    tabCommission->addTab(findingsPage, QStringLiteral("检查结果"));

    // Comparison.
    auto* diffPage = new QWidget;
    auto* dl = new QVBoxLayout(diffPage);
    auto* dg = new QGridLayout;
    txtDiffChannel = box(diffPage, QStringLiteral("txtDiffChannel"), QStringLiteral("1"));
    addLabelled(dg, 0, 0, QStringLiteral("通道"), txtDiffChannel);
    cmdDiffOpen = button(diffPage, QStringLiteral("cmdDiffOpen"), QStringLiteral("选择文件..."));
    dg->addWidget(cmdDiffOpen, 0, 2);
    lblDiffFile = new QLabel(QStringLiteral("未选择序列号文件"), diffPage);
    lblDiffFile->setObjectName(QStringLiteral("lblDiffFile"));
    dg->addWidget(lblDiffFile, 0, 3);
    dg->setColumnStretch(3, 1);
    cmdDiffCompare = button(diffPage, QStringLiteral("cmdDiffCompare"), QStringLiteral("比对"));
    dg->addWidget(cmdDiffCompare, 0, 4);
    chkDiffChangedOnly = new QCheckBox(QStringLiteral("只写入有差异的位置"), diffPage);
    chkDiffChangedOnly->setObjectName(QStringLiteral("chkDiffChangedOnly"));
    chkDiffChangedOnly->setChecked(true);
    dg->addWidget(chkDiffChangedOnly, 0, 5);
    cmdDiffWrite = button(diffPage, QStringLiteral("cmdDiffWrite"), QStringLiteral("写入模块"));
    dg->addWidget(cmdDiffWrite, 0, 6);
    dl->addLayout(dg);
    lblDiffStatus = new QLabel(
        QStringLiteral("写入前先比对；写入前自动备份模块原有的序列号表，写入后回读校验"), diffPage);
    lblDiffStatus->setObjectName(QStringLiteral("lblDiffStatus"));
    lblDiffStatus->setWordWrap(true);
    lblDiffStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dl->addWidget(lblDiffStatus);
    m_diff = new SnDiffModel(this);
    tblDiff = table(diffPage, QStringLiteral("tblDiff"), QStringLiteral("序列号比对"));
    tblDiff->setModel(m_diff);
    tblDiff->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dl->addWidget(tblDiff, 1);
    tabCommission->addTab(diffPage, QStringLiteral("序列号比对"));

    // Names.
    auto* namesPage = new QWidget;
    auto* nl = new QVBoxLayout(namesPage);
    auto* nb = new QHBoxLayout;
    lblNamesFile = new QLabel(namesPage);
    lblNamesFile->setObjectName(QStringLiteral("lblNamesFile"));
    lblNamesFile->setWordWrap(true);
    lblNamesFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    nb->addWidget(lblNamesFile, 1);
    cmdNamesImport = button(namesPage, QStringLiteral("cmdNamesImport"), QStringLiteral("导入CSV..."));
    cmdNamesExport = button(namesPage, QStringLiteral("cmdNamesExport"), QStringLiteral("导出CSV..."));
    nb->addWidget(cmdNamesImport);
    nb->addWidget(cmdNamesExport);
    nl->addLayout(nb);
    m_namesModel = new NamesModel(
        m_names,
        [this](int channel, int position, const QString& name) { return applyName(channel, position, name); },
        this);
    tblNames = table(namesPage, QStringLiteral("tblNames"), QStringLiteral("传感器名称"));
    tblNames->setModel(m_namesModel);
    tblNames->setSelectionBehavior(QAbstractItemView::SelectItems);
    tblNames->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    nl->addWidget(tblNames, 1);
    nl->addWidget(new QLabel(
        QStringLiteral(
            "双击“名称”一格即可编辑，改动立即保存；名称显示在数据查询、最新读数、检查结果和报告中"),
        namesPage));
    tabCommission->addTab(namesPage, QStringLiteral("传感器名称"));

    connect(cmdCheck, &QPushButton::clicked, this, &CommissionPage::cmdCheck_Click);
    connect(cmdCheckStop, &QPushButton::clicked, this, &CommissionPage::cmdCheckStop_Click);
    connect(cmdReport, &QPushButton::clicked, this, &CommissionPage::cmdReport_Click);
    connect(cmdDiffOpen, &QPushButton::clicked, this, &CommissionPage::cmdDiffOpen_Click);
    connect(cmdDiffCompare, &QPushButton::clicked, this, &CommissionPage::cmdDiffCompare_Click);
    connect(cmdDiffWrite, &QPushButton::clicked, this, &CommissionPage::cmdDiffWrite_Click);
    connect(cmdNamesImport, &QPushButton::clicked, this, &CommissionPage::cmdNamesImport_Click);
    connect(cmdNamesExport, &QPushButton::clicked, this, &CommissionPage::cmdNamesExport_Click);
    connect(tblFindings, &QTableView::clicked, this,
            [this](const QModelIndex& i) { chooseFinding(i, false); });
    connect(tblFindings, &QTableView::activated, this,
            [this](const QModelIndex& i) { chooseFinding(i, false); });
    connect(cmdFindingTrend, &QPushButton::clicked, this,
            [this] { chooseFinding(tblFindings->currentIndex(), true); });
    connect(txtCheckAddress, &QLineEdit::editingFinished, this, [this] {
        if (const auto a = addressInput(); a && *a != m_namesAddress)
            loadNames(*a);
    });
    showNamesFile();
}

CommissionPage::~CommissionPage() = default;

std::vector<QWidget*> CommissionPage::busyWidgets() const
{
    return {cmdCheck, cmdReport, cmdDiffOpen, cmdDiffCompare, cmdDiffWrite, cmdNamesImport, txtCheckAddress};
}

void CommissionPage::loadAtStartup()
{
    const FormState& s = m_ctx.state;
    const int address = s.DeviceAddress >= 1 && s.DeviceAddress <= 250 ? s.DeviceAddress : 1;
    txtCheckAddress->setText(QString::number(address));
    const int channels = std::clamp<int>(s.ChannelCount, 1, 10);
    txtCheckChannels->setText(channels == 1 ? QStringLiteral("1") : QStringLiteral("1-%1").arg(channels));
    txtCheckCount->setText(QString::number(std::clamp<int>(s.SensorsPerChannel, 1, 255)));
    refreshShape();
    loadNames(address);
}

void CommissionPage::showEvent(QShowEvent* event)
{
    // The module settings may have been saved anew on "仪器设置".
    refreshShape();
    QWidget::showEvent(event);
}

void CommissionPage::refreshShape()
{
    m_namesModel->setShape(std::clamp<int>(m_ctx.state.ChannelCount, 0, 10),
                           std::clamp<int>(m_ctx.state.SensorsPerChannel, 0, kv::SensorNames::kMaxPosition));
}

// ---- Input ------------------------------------------------------------------

std::optional<int> CommissionPage::addressInput()
{
    const auto a = wholeIn(txtCheckAddress, 1, 250);
    return a ? std::optional<int>(int(*a)) : std::nullopt;
}

std::optional<CommissionPage::CheckInput> CommissionPage::checkInput()
{
    auto refuse = [this](const QString& what, const QString& range) {
        m_ctx.dialogs.message(QStringLiteral("“%1”的值无法使用，请输入%2后再检查").arg(what, range), kMsgOk);
        return std::nullopt;
    };
    CheckInput in;
    const auto address = addressInput();
    if (!address)
        return refuse(QStringLiteral("地址"), QStringLiteral("1到250之间的整数"));
    in.address = *address;
    const auto channels = kv::parseChannelList(textOf(txtCheckChannels));
    if (!channels)
        return refuse(QStringLiteral("通道"), QStringLiteral("1到10之间的通道号（如 1-4 或 1,3）"));
    in.channels = *channels;
    const auto count = wholeIn(txtCheckCount, 1, 255);
    if (!count)
        return refuse(QStringLiteral("传感器数"), QStringLiteral("1到255之间的整数"));
    in.count = int(*count);
    const auto rounds = wholeIn(txtCheckRounds, 1, 1000);
    if (!rounds)
        return refuse(QStringLiteral("轮数"), QStringLiteral("1到1000之间的整数"));
    in.rounds = int(*rounds);
    const auto interval = wholeIn(txtCheckInterval, 0, 3'600'000);
    if (!interval)
        return refuse(QStringLiteral("间隔(ms)"), QStringLiteral("0到3600000之间的整数"));
    in.intervalMs = int(*interval);
    const auto lo = kv::parseLimit(textOf(txtCheckMin));
    if (!lo)
        return refuse(QStringLiteral("下限(°C)"), QStringLiteral("最多两位小数的温度"));
    const auto hi = kv::parseLimit(textOf(txtCheckMax));
    if (!hi)
        return refuse(QStringLiteral("上限(°C)"), QStringLiteral("最多两位小数的温度"));
    if (*lo >= *hi)
        return refuse(QStringLiteral("下限(°C)"), QStringLiteral("低于上限的温度"));
    in.limits = {*lo, *hi};
    return in;
}

bool CommissionPage::readyToTalk()
{
    if (m_running)
        return false;
    if (m_lineBusy && m_lineBusy()) {
        m_ctx.dialogs.message(QStringLiteral("正在读取温度，请等本次读取结束后再操作"), kMsgOk);
        return false;
    }
    if (!m_ctx.port.portOpen()) {
        m_ctx.dialogs.message(kPortClosed, kMsgOk);
        return false;
    }
    return true;
}

// ---- Check --------------------------------------------------------------------

bool CommissionPage::pause(int ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_exchange.stopped() && m_ctx.port.portOpen()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0))
            return true;
        timer.start(std::min<int>(int(left.count()), 50));
        loop.exec();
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

void CommissionPage::cmdCheck_Click()
{
    if (m_running)
        return;
    const auto in = checkInput();
    if (!in || !readyToTalk())
        return;
    if (in->address != m_namesAddress)
        loadNames(in->address);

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
    m_findings->setFindings(model.findings);
    m_findingsSorted->sort(-1);
    tblFindings->resizeColumnsToContents();
    tabCommission->setCurrentIndex(0);
    lblCheckStatus->setText(
        QString::fromStdString(kv::checkVerdictText(s.count * int(s.channels.size()), model.findings)));
    m_last = std::move(model);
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
    const kvlink::SnBackup backup = kvlink::backupSnTable(m_ctx.configDir, address, ch, *before);
    if (!backup.ok()) {
        m_ctx.dialogs.message(QStringLiteral("%1，未写入").arg(backup.error), kMsgWarning);
        return;
    }
    const QString backupText = QStringLiteral("备份：%1").arg(QDir::toNativeSeparators(backup.path));

    std::vector<int> written;
    std::vector<int> refused;
    for (int pos : positions) {
        lblDiffStatus->setText(QStringLiteral("正在写入位置%1（%2/%3）")
                                   .arg(pos)
                                   .arg(written.size() + refused.size() + 1)
                                   .arg(positions.size()));
        const auto sn = kv::snBytes(m_diffEntries[std::size_t(pos - 1)]);
        const WindowReply w = m_exchange.transact(
            kv::snWriteFrame(std::uint8_t(address), std::uint8_t(ch), std::uint8_t(pos), *sn),
            kv::kSnWriteReplyLength);
        if (!w.ok()) {
            lblDiffStatus->setText(QStringLiteral("写入位置%1时%2，已停止（已写入%3个位置）。%4")
                                       .arg(pos)
                                       .arg(failureText(w))
                                       .arg(written.size())
                                       .arg(backupText));
            return;
        }
        (w.reply[3] == 0x28 ? written : refused).push_back(pos);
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
