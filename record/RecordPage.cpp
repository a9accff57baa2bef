#include "record/RecordPage.h"

#include "trend/TrendPanel.h"

#include <QAccessible>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>

namespace kvwin
{

RecordPage::RecordPage(Dialogs& dialogs, QWidget* parent) : QWidget(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("RecordPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* fra = new QGroupBox(QStringLiteral("记录到文件"), this);
    fra->setObjectName(QStringLiteral("fraRecord"));
    auto* g = new QGridLayout(fra);
    txtRecordFile = new QLineEdit(fra);
    txtRecordFile->setObjectName(QStringLiteral("txtRecordFile"));
    auto* fileCaption = new QLabel(QStringLiteral("记录文件"), fra);
    fileCaption->setBuddy(txtRecordFile);
    cmdRecordBrowse = new QPushButton(QStringLiteral("选择..."), fra);
    cmdRecordBrowse->setObjectName(QStringLiteral("cmdRecordBrowse"));
    chkRecordDaily = new QCheckBox(QStringLiteral("每天一个新文件"), fra);
    chkRecordDaily->setObjectName(QStringLiteral("chkRecordDaily"));
    cmdStartRecord = new QPushButton(QStringLiteral("开始记录"), fra);
    cmdStartRecord->setObjectName(QStringLiteral("cmdStartRecord"));
    cmdStopRecord = new QPushButton(QStringLiteral("停止记录"), fra);
    cmdStopRecord->setObjectName(QStringLiteral("cmdStopRecord"));
    lblRecordStatus = new QLabel(fra);
    lblRecordStatus->setObjectName(QStringLiteral("lblRecordStatus"));
    lblRecordStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    g->addWidget(fileCaption, 0, 0);
    g->addWidget(txtRecordFile, 0, 1);
    g->addWidget(cmdRecordBrowse, 0, 2);
    g->addWidget(chkRecordDaily, 0, 3);
    g->addWidget(cmdStartRecord, 0, 4);
    g->addWidget(cmdStopRecord, 0, 5);
    g->addWidget(lblRecordStatus, 1, 0, 1, 6);
    g->setColumnStretch(1, 1);
    layout->addWidget(fra);

    tabRecord = new QTabWidget(this);
    tabRecord->setObjectName(QStringLiteral("tabRecord"));
    m_readings = new ReadingsModel(this);
    tblReadings = new QTableView;
    tblReadings->setObjectName(QStringLiteral("tblReadings"));
    tblReadings->setAccessibleName(QStringLiteral("最新读数"));
    tblReadings->setModel(m_readings);
    tblReadings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblReadings->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tblReadings->verticalHeader()->setDefaultSectionSize(tblReadings->fontMetrics().height() + 4);
    tblReadings->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tblReadings->horizontalHeader()->setMinimumSectionSize(60);
    tabRecord->addTab(tblReadings, QStringLiteral("最新读数"));
    // A reader keeps what it read of a cell until told it changed: tell it for the rows in view.
    connect(m_readings, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { tellChangedCells(from, to); });
    m_trend = new TrendPanel(dialogs);
    tabRecord->addTab(m_trend, QStringLiteral("趋势图"));
    layout->addWidget(tabRecord, 1);

    connect(cmdRecordBrowse, &QPushButton::clicked, this, &RecordPage::cmdRecordBrowse_Click);
    connect(cmdStartRecord, &QPushButton::clicked, this, &RecordPage::cmdStartRecord_Click);
    connect(cmdStopRecord, &QPushButton::clicked, this, &RecordPage::cmdStopRecord_Click);
    connect(&m_recorder, &Recorder::changed, this, &RecordPage::showStatus);
    connect(&m_recorder, &Recorder::failed, this, [this](const QString& why) {
        m_dialogs.message(QStringLiteral("记录已停止：%1").arg(why), kMsgWarning);
    });
    showStatus();
}

void RecordPage::addReading(const kv::ChannelReading& reading)
{
    m_portLost = false;
    m_recorder.add(reading);
    m_readings->add(reading);
    m_trend->addReading(reading);
    showStatus();
}

void RecordPage::addFailure(const kv::ChannelFailure& failure)
{
    m_recorder.addFailure(failure);
    m_readings->markFailed({failure.address, failure.channel});
    m_trend->addFailure(failure);
    showStatus();
}

void RecordPage::portLost()
{
    m_portLost = true;
    m_readings->markAllStale();
    showStatus();
}

void RecordPage::showStatus()
{
    cmdStartRecord->setEnabled(!m_recorder.recording());
    cmdStopRecord->setEnabled(m_recorder.recording());
    txtRecordFile->setReadOnly(m_recorder.recording());
    chkRecordDaily->setEnabled(!m_recorder.recording());
    QString text;
    if (m_recorder.recording() && m_portLost) {
        // Nothing is written while the port is gone: say that first.
        text = QStringLiteral("端口已断开，等待端口重新打开后继续记录：%1，已写 %2 行，开始于 %3")
                   .arg(m_recorder.currentFile())
                   .arg(m_recorder.rows())
                   .arg(m_recorder.since().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    } else if (m_recorder.recording()) {
        text = QStringLiteral("正在记录：%1，已写 %2 行，开始于 %3")
                   .arg(m_recorder.currentFile())
                   .arg(m_recorder.rows())
                   .arg(m_recorder.since().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    } else if (!m_recorder.error().isEmpty()) {
        text = QStringLiteral("未在记录（%1）").arg(m_recorder.error());
    } else {
        text = m_recorder.rows() > 0 ? QStringLiteral("记录已停止：%1，共写 %2 行")
                                           .arg(m_recorder.currentFile())
                                           .arg(m_recorder.rows())
                                     : QStringLiteral("未在记录");
    }
    lblRecordStatus->setText(text);
}

void RecordPage::cmdRecordBrowse_Click()
{
    FileDialogRequest request;
    request.filter = QStringLiteral("CSV文件|*.csv");
    request.title = QStringLiteral("选择记录文件");
    // Recording appends to an existing file; nothing is overwritten.
    request.overwritePrompt = false;
    if (const auto chosen = m_dialogs.showSave(request)) {
        QString path = *chosen;
        if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
            path += QStringLiteral(".csv");
        txtRecordFile->setText(path);
    }
}

void RecordPage::cmdStartRecord_Click()
{
    if (m_recorder.recording())
        return;
    if (txtRecordFile->text().trimmed().isEmpty())
        cmdRecordBrowse_Click();
    const QString path = txtRecordFile->text().trimmed();
    if (path.isEmpty())
        return;
    if (!m_recorder.start(path, chkRecordDaily->isChecked()))
        m_dialogs.message(QStringLiteral("无法开始记录：%1").arg(m_recorder.error()), kMsgWarning);
    showStatus();
}

void RecordPage::cmdStopRecord_Click()
{
    m_recorder.stop();
    showStatus();
}

void RecordPage::tellChangedCells(const QModelIndex& from, const QModelIndex& to)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(tblReadings);
    QAccessibleTableInterface* cells = table ? table->tableInterface() : nullptr;
    if (!cells)
        return;
    const int top = tblReadings->rowAt(0);
    const int bottom = tblReadings->rowAt(tblReadings->viewport()->height() - 1);
    const int first = std::max(from.row(), top < 0 ? 0 : top);
    const int last = std::min(to.row(), bottom < 0 ? m_readings->rowCount() - 1 : bottom);
    for (int r = first; r <= last; ++r)
        for (int c = from.column(); c <= to.column(); ++c)
            if (QAccessibleInterface* cell = cells->cellAt(r, c))
                for (const auto kind : {QAccessible::NameChanged, QAccessible::DescriptionChanged}) {
                    QAccessibleEvent ev(cell, kind);
                    QAccessible::updateAccessibility(&ev);
                }
}

} // namespace kvwin
