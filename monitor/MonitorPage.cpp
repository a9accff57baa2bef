#include "monitor/MonitorPage.h"

#include "settings/WholeFile.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace kvwin
{

namespace
{

// Hands the style only as much of a long hex text as the cell can show: it
// lays out every character it is given before eliding, and that layout was
// most of what a repaint of the traffic cost.
class HexDelegate final : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const int advance = option->fontMetrics.horizontalAdvance(QLatin1Char('0'));
        const qsizetype fit = advance > 0 ? option->rect.width() / advance + 2 : option->text.size();
        if (option->text.size() > fit)
            option->text.truncate(fit); // still wider than the cell: the style elides it as before
    }
};

// Row numbers: the width they need changes with the number of digits, so it
// is measured then, not over 200 rows each time rows come or go.
class RowNumberHeader final : public QHeaderView
{
  public:
    explicit RowNumberHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}
    QSize sizeHint() const override
    {
        const int digits = int(QString::number(count()).size());
        if (digits != m_digits || !m_hint.isValid()) {
            m_hint = QHeaderView::sizeHint();
            m_digits = digits;
        }
        return m_hint;
    }

  private:
    mutable QSize m_hint;
    mutable int m_digits = 0;
};

QTableView* makeTable(QWidget* parent, const QString& name, QAbstractItemModel* model, bool manyRows = false)
{
    auto* t = new QTableView(parent);
    if (manyRows)
        t->setVerticalHeader(new RowNumberHeader(t));
    t->setObjectName(name);
    t->setModel(model);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setWordWrap(false);
    // Fixed row heights: the view never measures 100,000 rows.
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 4);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

} // namespace

MonitorPage::MonitorPage(Dialogs& dialogs, QWidget* parent) : QWidget(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("MonitorPage"));
    m_observers.add(&m_log);
    m_observers.add(&m_counters);
    m_trafficModel = new TrafficModel(m_log, this);
    m_countersModel = new CountersModel(m_counters, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* fraTraffic = new QGroupBox(QStringLiteral("通信记录"), this);
    fraTraffic->setObjectName(QStringLiteral("fraTraffic"));
    auto* tl = new QVBoxLayout(fraTraffic);
    auto* bar = new QHBoxLayout;
    chkPauseTraffic = new QCheckBox(QStringLiteral("暂停"), fraTraffic);
    chkPauseTraffic->setObjectName(QStringLiteral("chkPauseTraffic"));
    chkFailuresOnly = new QCheckBox(QStringLiteral("只显示错误"), fraTraffic);
    chkFailuresOnly->setObjectName(QStringLiteral("chkFailuresOnly"));
    cmdClearTraffic = new QPushButton(QStringLiteral("清空"), fraTraffic);
    cmdClearTraffic->setObjectName(QStringLiteral("cmdClearTraffic"));
    cmdSaveTraffic = new QPushButton(QStringLiteral("保存为文本..."), fraTraffic);
    cmdSaveTraffic->setObjectName(QStringLiteral("cmdSaveTraffic"));
    lblTrafficCount = new QLabel(fraTraffic);
    lblTrafficCount->setObjectName(QStringLiteral("lblTrafficCount"));
    bar->addWidget(chkPauseTraffic);
    bar->addWidget(chkFailuresOnly);
    bar->addWidget(cmdClearTraffic);
    bar->addWidget(cmdSaveTraffic);
    bar->addSpacing(12);
    bar->addWidget(lblTrafficCount, 1);
    tl->addLayout(bar);
    tblTraffic = makeTable(fraTraffic, QStringLiteral("tblTraffic"), m_trafficModel, true);
    tblTraffic->setItemDelegateForColumn(TrafficModel::Hex, new HexDelegate(tblTraffic));
    tblTraffic->setAccessibleName(QStringLiteral("通信记录"));
    tblTraffic->setColumnWidth(TrafficModel::Time, 95);
    tblTraffic->setColumnWidth(TrafficModel::Dir, 40);
    tblTraffic->setColumnWidth(TrafficModel::Cmd, 70);
    tblTraffic->setColumnWidth(TrafficModel::Length, 45);
    tblTraffic->setColumnWidth(TrafficModel::RoundTrip, 70);
    tblTraffic->setColumnWidth(TrafficModel::Verdict, 230);
    tl->addWidget(tblTraffic);
    layout->addWidget(fraTraffic, 3);

    auto* fraCounters = new QGroupBox(QStringLiteral("通信统计"), this);
    fraCounters->setObjectName(QStringLiteral("fraCounters"));
    auto* cl = new QVBoxLayout(fraCounters);
    auto* counterBar = new QHBoxLayout;
    counterBar->addWidget(
        new QLabel(QStringLiteral(
                       "最小 / 中位数 / 95% / 最大：往返时间（从发出请求到应答的最后一个字节），单位毫秒"),
                   fraCounters),
        1);
    cmdResetCounters = new QPushButton(QStringLiteral("计数清零"), fraCounters);
    cmdResetCounters->setObjectName(QStringLiteral("cmdResetCounters"));
    counterBar->addWidget(cmdResetCounters);
    cl->addLayout(counterBar);
    tblCounters = makeTable(fraCounters, QStringLiteral("tblCounters"), m_countersModel);
    tblCounters->setAccessibleName(QStringLiteral("通信统计"));
    // Every column shares the width; the last one stretched besides took the
    // table a pixel past the page, and "最大" needed scrolling sideways.
    tblCounters->horizontalHeader()->setStretchLastSection(false);
    tblCounters->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tblCounters->horizontalHeader()->setMinimumSectionSize(40);
    cl->addWidget(tblCounters, 1);
    layout->addWidget(fraCounters, 2);

    connect(chkPauseTraffic, &QCheckBox::toggled, this, [this](bool on) {
        m_log.setPaused(on);
        refresh();
    });
    connect(chkFailuresOnly, &QCheckBox::toggled, this, [this](bool on) {
        m_trafficModel->setFailuresOnly(on);
        tblTraffic->scrollToBottom();
        refresh();
    });
    connect(cmdClearTraffic, &QPushButton::clicked, this, [this] {
        m_log.clear();
        refresh();
    });
    connect(cmdSaveTraffic, &QPushButton::clicked, this, &MonitorPage::cmdSaveTraffic_Click);
    connect(cmdResetCounters, &QPushButton::clicked, this, &MonitorPage::cmdResetCounters_Click);
    connect(tblTraffic->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int v) { m_follow = v >= tblTraffic->verticalScrollBar()->maximum(); });
    // New rows come in batches (at most five a second): following them at
    // once makes the insert and the scroll one repaint, not two.
    connect(m_trafficModel, &TrafficModel::rowsAppended, this, [this] {
        if (m_follow && tblTraffic->isVisible())
            tblTraffic->scrollToBottom();
    });

    m_refresh.setInterval(500);
    connect(&m_refresh, &QTimer::timeout, this, &MonitorPage::refresh);
    refresh();
}

MonitorPage::~MonitorPage()
{
    // The model listens to the log, which goes before the page's children do.
    delete m_trafficModel;
}

void MonitorPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    if (m_follow)
        tblTraffic->scrollToBottom();
    m_refresh.start();
}

void MonitorPage::hideEvent(QHideEvent* event)
{
    m_refresh.stop();
    QWidget::hideEvent(event);
}

void MonitorPage::refresh()
{
    m_trafficModel->flush();
    m_countersModel->refresh();
    QString text = QStringLiteral("共 %1 帧").arg(m_log.size());
    if (m_trafficModel->failuresOnly())
        text += QStringLiteral("，其中错误 %1 帧").arg(m_log.failureCount());
    if (m_log.dropped() > 0)
        text += QStringLiteral("，最早的 %1 帧已移出").arg(m_log.dropped());
    if (m_log.paused())
        text += QStringLiteral("，已暂停（%1 帧未显示）").arg(m_log.unshown());
    lblTrafficCount->setText(text);
}

void MonitorPage::cmdSaveTraffic_Click()
{
    FileDialogRequest request;
    request.filter = QStringLiteral("文本文件|*.txt");
    request.title = QStringLiteral("保存通信记录");
    request.overwritePrompt = true;
    const auto chosen = m_dialogs.showSave(request);
    if (!chosen)
        return;
    QString path = *chosen;
    if (!path.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
        path += QStringLiteral(".txt");
    const std::string text = m_log.text(m_trafficModel->failuresOnly());
    // Written beside the target and renamed over it: whole or not at all.
    QString error;
    if (!kvlink::saveWholeFile(path, QByteArrayView(text.data(), qsizetype(text.size())), &error))
        m_dialogs.message(QStringLiteral("通信记录未能保存到“%1”：%2").arg(path, error), kMsgWarning);
}

void MonitorPage::cmdResetCounters_Click()
{
    m_counters.reset();
    refresh();
}

} // namespace kvwin
