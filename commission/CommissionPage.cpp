// The page's frame, its tabs and what every part shares: the boxes read as
// input, and the running state while the page talks to the module. The
// check and report, the comparison and the names are in files of their own.
#include "commission/CommissionPage.h"

#include "acquisition/ReadingCsv.h"
#include "commission/FindingsModel.h"
#include "commission/NamesModel.h"
#include "commission/PageParts.h"
#include "commission/RecordTime.h"
#include "commission/SnDiffModel.h"
#include "common/NumText.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kvwin
{

namespace commission
{

std::optional<long long> wholeIn(const QLineEdit* b, long long lo, long long hi)
{
    const auto v = kv::parseNumber(textOf(b));
    if (!v || *v != std::floor(*v) || *v < double(lo) || *v > double(hi))
        return std::nullopt;
    return static_cast<long long>(*v);
}

QString nowText()
{
    return kvlink::recordNowText();
}

QString timeZoneText()
{
    return kvlink::recordTimeZoneText();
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

} // namespace commission

using namespace commission;

namespace
{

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

} // namespace

// While the page talks to the module: the other pages wait (a click there
// would put its request between this page's request and its reply), the
// cycles are off, and the page's own buttons show what can be done.
CommissionPage::Running::Running(CommissionPage& page) : m_page(page)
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

CommissionPage::Running::~Running()
{
    for (QWidget* w : m_disabled)
        w->setEnabled(true);
    for (QWidget* w : m_page.busyWidgets())
        w->setEnabled(true);
    m_page.cmdCheckStop->setEnabled(false);
    m_page.m_running = false;
}

CommissionPage::CommissionPage(WindowContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_exchange(ctx.link)
{
    setObjectName(QStringLiteral("CommissionPage"));
    m_openedAt = nowText();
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
    txtCheckStuckMinutes = box(fra, QStringLiteral("txtCheckStuckMinutes"), QStringLiteral("30"), 44);
    txtCheckStuckMinutes->setToolTip(QStringLiteral(
        "首末两轮相隔至少这么多分钟时，才判定“数值不变”；粮仓、冷库中正常的传感器可以许多分钟不变"));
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
    txtCustomer = new QLineEdit(fra);
    txtCustomer->setObjectName(QStringLiteral("txtCustomer"));
    txtProject = new QLineEdit(fra);
    txtProject->setObjectName(QStringLiteral("txtProject"));
    // Beside the record's boxes: the first row is full at the window's width.
    labelled(row2, QStringLiteral("不变(分钟)"), txtCheckStuckMinutes);
    labelled(row2, QStringLiteral("客户"), txtCustomer);
    row2->setStretchFactor(txtCustomer, 2);
    labelled(row2, QStringLiteral("项目"), txtProject);
    row2->setStretchFactor(txtProject, 2);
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
    auto* row3 = new QHBoxLayout;
    fv->addLayout(row3);
    cmdFindSensor = button(fra, QStringLiteral("cmdFindSensor"), QStringLiteral("找传感器"));
    cmdFindSensor->setToolTip(
        QStringLiteral("反复读取所选通道，显示升温最快的位置：用手握住或用热毛巾包住电缆上的传感器"));
    row3->addWidget(cmdFindSensor);
    lblFindStatus = new QLabel(fra);
    lblFindStatus->setObjectName(QStringLiteral("lblFindStatus"));
    lblFindStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row3->addWidget(lblFindStatus, 1);
    txtFindName = new QLineEdit(fra);
    txtFindName->setObjectName(QStringLiteral("txtFindName"));
    txtFindName->setPlaceholderText(QStringLiteral("找到的传感器的名称"));
    labelled(row3, QStringLiteral("名称"), txtFindName);
    cmdFindName = button(fra, QStringLiteral("cmdFindName"), QStringLiteral("命名"));
    row3->addWidget(cmdFindName);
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
    cmdFindingAccept = button(findingsPage, QStringLiteral("cmdFindingAccept"), QStringLiteral("接受..."));
    cmdFindingAccept->setToolTip(
        QStringLiteral("写明理由后接受选中的问题（如已知损坏的传感器）；报告中列为“已接受”"));
    fb->addWidget(cmdFindingAccept);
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
    auto* pb = new QHBoxLayout;
    lblPlanStatus =
        new QLabel(QStringLiteral("序列号一列是模块的计划：“读取全部”从模块读取，“全部比对”对照模块，"
                                  "“全部写入”写入有差异的位置"),
                   namesPage);
    lblPlanStatus->setObjectName(QStringLiteral("lblPlanStatus"));
    lblPlanStatus->setWordWrap(true);
    lblPlanStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pb->addWidget(lblPlanStatus, 1);
    cmdPlanRead = button(namesPage, QStringLiteral("cmdPlanRead"), QStringLiteral("读取全部"));
    cmdPlanCompare = button(namesPage, QStringLiteral("cmdPlanCompare"), QStringLiteral("全部比对"));
    cmdPlanWrite = button(namesPage, QStringLiteral("cmdPlanWrite"), QStringLiteral("全部写入"));
    pb->addWidget(cmdPlanRead);
    pb->addWidget(cmdPlanCompare);
    pb->addWidget(cmdPlanWrite);
    nl->addLayout(pb);
    // Many rows at once: a pattern into the chosen rows, two rows swapped, a spreadsheet's cells.
    auto* eb = new QHBoxLayout;
    txtNamesPattern = new QLineEdit(namesPage);
    txtNamesPattern->setObjectName(QStringLiteral("txtNamesPattern"));
    txtNamesPattern->setPlaceholderText(QStringLiteral("如 3号仓 2号缆 {n}米"));
    txtNamesPattern->setToolTip(QStringLiteral(
        "{n}：所选的第一行为1，依次加1；{n=5}从5起；{n=40,-1}从40起递减；{n=0.5,0.5}每行加0.5；"
        "{p}：位置号；{c}：通道号"));
    auto* patternLabel = new QLabel(QStringLiteral("名称模式"), namesPage);
    patternLabel->setBuddy(txtNamesPattern);
    eb->addWidget(patternLabel);
    eb->addWidget(txtNamesPattern, 1);
    cmdNamesFill = button(namesPage, QStringLiteral("cmdNamesFill"), QStringLiteral("填充所选行"));
    cmdNamesFill->setToolTip(QStringLiteral("按名称模式为所选的行（按住Shift或Ctrl多选）填写名称"));
    cmdNamesSwap = button(namesPage, QStringLiteral("cmdNamesSwap"), QStringLiteral("交换两行"));
    cmdNamesSwap->setToolTip(QStringLiteral("两个传感器装反时：交换所选两行的序列号，名称留在原位置；"
                                            "再“全部写入”即改正模块"));
    cmdNamesPaste = button(namesPage, QStringLiteral("cmdNamesPaste"), QStringLiteral("粘贴"));
    cmdNamesPaste->setToolTip(QStringLiteral("从当前单元格起粘贴表格软件（Excel、WPS、LibreOffice）中复制的"
                                             "单元格（Ctrl+V）；从“通道”列起粘贴时每行放到它写明的位置"));
    eb->addWidget(cmdNamesFill);
    eb->addWidget(cmdNamesSwap);
    eb->addWidget(cmdNamesPaste);
    nl->addLayout(eb);
    m_namesModel = new NamesModel(
        m_names,
        [this](int channel, int position, int column, const QString& text) {
            return applyCell(channel, position, column, text);
        },
        this);
    tblNames = table(namesPage, QStringLiteral("tblNames"), QStringLiteral("传感器名称"));
    tblNames->setModel(m_namesModel);
    // A serial number is read whole: its column fits one.
    tblNames->setColumnWidth(NamesModel::Serial, QFontMetrics(QFont(QStringLiteral("DejaVu Sans Mono")))
                                                         .horizontalAdvance(QString(23, QLatin1Char('0'))) +
                                                     16);
    // The name is the long text: it takes the room; a group is a word or two.
    tblNames->horizontalHeader()->setStretchLastSection(false);
    tblNames->horizontalHeader()->setSectionResizeMode(NamesModel::Name, QHeaderView::Stretch);
    tblNames->setColumnWidth(NamesModel::Channel, 60);
    tblNames->setColumnWidth(NamesModel::Position, 60);
    tblNames->setColumnWidth(NamesModel::Group, 180);
    tblNames->setSelectionBehavior(QAbstractItemView::SelectItems);
    tblNames->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tblNames->installEventFilter(this);
    tblNames->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    nl->addWidget(tblNames, 1);
    nl->addWidget(new QLabel(QStringLiteral("双击“序列号”“名称”或“分组”一格即可编辑，改动立即保存；名称显示在"
                                            "数据查询、最新读数、检查结果和报告中"),
                             namesPage));
    tabCommission->addTab(namesPage, QStringLiteral("传感器名称"));

    connect(cmdCheck, &QPushButton::clicked, this, &CommissionPage::cmdCheck_Click);
    connect(cmdCheckStop, &QPushButton::clicked, this, &CommissionPage::cmdCheckStop_Click);
    connect(cmdFindSensor, &QPushButton::clicked, this, &CommissionPage::cmdFindSensor_Click);
    connect(cmdFindName, &QPushButton::clicked, this, &CommissionPage::cmdFindName_Click);
    connect(cmdReport, &QPushButton::clicked, this, &CommissionPage::cmdReport_Click);
    connect(cmdDiffOpen, &QPushButton::clicked, this, &CommissionPage::cmdDiffOpen_Click);
    connect(cmdDiffCompare, &QPushButton::clicked, this, &CommissionPage::cmdDiffCompare_Click);
    connect(cmdDiffWrite, &QPushButton::clicked, this, &CommissionPage::cmdDiffWrite_Click);
    connect(cmdNamesImport, &QPushButton::clicked, this, &CommissionPage::cmdNamesImport_Click);
    connect(cmdNamesExport, &QPushButton::clicked, this, &CommissionPage::cmdNamesExport_Click);
    connect(cmdPlanRead, &QPushButton::clicked, this, &CommissionPage::cmdPlanRead_Click);
    connect(cmdPlanCompare, &QPushButton::clicked, this, &CommissionPage::cmdPlanCompare_Click);
    connect(cmdPlanWrite, &QPushButton::clicked, this, &CommissionPage::cmdPlanWrite_Click);
    connect(cmdNamesFill, &QPushButton::clicked, this, &CommissionPage::cmdNamesFill_Click);
    connect(txtNamesPattern, &QLineEdit::returnPressed, this, &CommissionPage::cmdNamesFill_Click);
    connect(cmdNamesSwap, &QPushButton::clicked, this, &CommissionPage::cmdNamesSwap_Click);
    connect(cmdNamesPaste, &QPushButton::clicked, this, &CommissionPage::cmdNamesPaste_Click);
    connect(tblFindings, &QTableView::clicked, this,
            [this](const QModelIndex& i) { chooseFinding(i, false); });
    connect(tblFindings, &QTableView::activated, this,
            [this](const QModelIndex& i) { chooseFinding(i, false); });
    connect(cmdFindingAccept, &QPushButton::clicked, this, &CommissionPage::cmdFindingAccept_Click);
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
    return {cmdCheck,    cmdReport,      cmdDiffOpen,  cmdDiffCompare, cmdDiffWrite, cmdNamesImport,
            cmdPlanRead, cmdPlanCompare, cmdPlanWrite, cmdFindSensor,  cmdFindName,  txtCheckAddress};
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
    in.limits.minHundredths = *lo;
    in.limits.maxHundredths = *hi;
    const auto minutes = kv::parseNumber(textOf(txtCheckStuckMinutes));
    if (!minutes || *minutes < 0.01 || *minutes > 10080)
        return refuse(QStringLiteral("不变(分钟)"), QStringLiteral("0.01到10080之间的分钟数"));
    in.limits.stuckSpan = std::chrono::milliseconds(std::llround(*minutes * 60'000));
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

} // namespace kvwin
