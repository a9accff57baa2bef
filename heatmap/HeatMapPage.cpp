#include "heatmap/HeatMapPage.h"

#include "acquisition/Decode.h"
#include "trend/AxisTicks.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <climits>

namespace kvwin
{

// ---- scale ------------------------------------------------------------------

HeatScale::HeatScale(const HeatMapView& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("picHeatScale"));
    setAccessibleName(QStringLiteral("色标"));
    setFixedWidth(110);
    rangeChanged();
}

void HeatScale::rangeChanged()
{
    const kv::HeatRange r = m_view.model().range();
    const kv::ValueTicks t = kv::valueTicks(r.lo, r.hi, 6);
    setAccessibleDescription(
        QStringLiteral("%1 °C（蓝）至 %2 °C（红）%3；斜线：未接线，问号：未识别，叉：读取失败，"
                       "点状：过时，白色：无数据")
            .arg(QString::fromStdString(kv::tickText(r.lo, t.decimals)),
                 QString::fromStdString(kv::tickText(r.hi, t.decimals)),
                 m_view.model().fixedRange() ? QStringLiteral("，固定范围") : QStringLiteral("，自动范围")));
    update();
}

void HeatScale::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFontMetrics fm(font());
    const kv::HeatRange r = m_view.model().range();
    const int keyRows = 5;
    const int keyH = keyRows * (fm.height() + 6) + 8;
    // Room above the bar for the title and half the top tick's label.
    const int top = fm.height() * 3 / 2 + 8;
    const QRect bar(6, top, 18, std::max(40, height() - keyH - top - 12));

    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(0, 2, width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               m_view.model().fixedRange() ? QStringLiteral("°C（固定）") : QStringLiteral("°C（自动）"));
    // Hot at the top.
    for (int y = 0; y < bar.height(); ++y) {
        const int i = 255 - int(std::lround(255.0 * y / std::max(1, bar.height() - 1)));
        p.fillRect(QRect(bar.left(), bar.top() + y, bar.width(), 1), m_view.heatPalette()[std::size_t(i)]);
    }
    p.drawRect(bar.adjusted(0, 0, -1, -1));
    const kv::ValueTicks t = kv::valueTicks(r.lo, r.hi, std::max(2, bar.height() / (fm.height() * 2)));
    for (double v : t.values) {
        const int y = bar.bottom() - int(std::lround((v - r.lo) / (r.hi - r.lo) * (bar.height() - 1)));
        p.drawLine(bar.right() + 1, y, bar.right() + 5, y);
        p.drawText(QRect(bar.right() + 8, y - fm.height() / 2, width() - bar.right() - 8, fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(kv::tickText(v, t.decimals)));
    }

    // What the patterns and marks mean.
    struct Key {
        kv::CellLook look;
        QString text;
    };
    const Key keys[] = {{kv::CellLook::NotWired, QStringLiteral("未接线")},
                        {kv::CellLook::NotRecognised, QStringLiteral("未识别")},
                        {kv::CellLook::Failed, QStringLiteral("读取失败")},
                        {kv::CellLook::Stale, QStringLiteral("过时")},
                        {kv::CellLook::Empty, QStringLiteral("无数据")}};
    int y = height() - keyH + 8;
    for (const Key& k : keys) {
        const QRect cell(6, y, 22, fm.height() + 2);
        p.fillRect(cell.adjusted(-1, -1, 0, 0), QColor(160, 160, 160));
        HeatMapView::paintCell(p, cell, k.look, m_view.heatPalette()[200], QString());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(34, y, width() - 34, fm.height() + 2), Qt::AlignLeft | Qt::AlignVCenter, k.text);
        y += fm.height() + 6;
    }
}

// ---- page -------------------------------------------------------------------

HeatMapPage::HeatMapPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HeatMapPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout;
    cboHeatScale = new QComboBox(this);
    cboHeatScale->setObjectName(QStringLiteral("cboHeatScale"));
    cboHeatScale->addItems({QStringLiteral("自动"), QStringLiteral("固定")});
    auto* scaleCaption = new QLabel(QStringLiteral("色标范围"), this);
    scaleCaption->setBuddy(cboHeatScale);
    const auto spin = [this](const char* name) {
        auto* s = new QDoubleSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(-300, 400);
        s->setDecimals(1);
        s->setSingleStep(0.5);
        s->setSuffix(QStringLiteral(" °C"));
        s->setEnabled(false);
        return s;
    };
    txtHeatMin = spin("txtHeatMin");
    txtHeatMax = spin("txtHeatMax");
    txtHeatMin->setValue(15);
    txtHeatMax->setValue(35);
    auto* minCaption = new QLabel(QStringLiteral("下限"), this);
    minCaption->setBuddy(txtHeatMin);
    auto* maxCaption = new QLabel(QStringLiteral("上限"), this);
    maxCaption->setBuddy(txtHeatMax);
    lblHeatNote = new QLabel(this);
    lblHeatNote->setObjectName(QStringLiteral("lblHeatNote"));
    lblHeatNote->setStyleSheet(QStringLiteral("color: red"));
    cmdHeatClear = new QPushButton(QStringLiteral("清空"), this);
    cmdHeatClear->setObjectName(QStringLiteral("cmdHeatClear"));
    cmdHeatClear->setToolTip(QStringLiteral("清除所有读数，按仪器设置的通道数和传感器数重新显示"));
    top->addWidget(scaleCaption);
    top->addWidget(cboHeatScale);
    top->addWidget(minCaption);
    top->addWidget(txtHeatMin);
    top->addWidget(maxCaption);
    top->addWidget(txtHeatMax);
    top->addWidget(lblHeatNote, 1);
    top->addWidget(cmdHeatClear);
    layout->addLayout(top);

    auto* middle = new QHBoxLayout;
    scrHeatMap = new QScrollArea(this);
    scrHeatMap->setObjectName(QStringLiteral("scrHeatMap"));
    scrHeatMap->setWidgetResizable(true);
    scrHeatMap->setFrameShape(QFrame::NoFrame);
    // Every channel across, always: only an impossibly tall picture scrolls, and only down.
    scrHeatMap->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    picHeatMap = new HeatMapView;
    scrHeatMap->setWidget(picHeatMap);
    picHeatScale = new HeatScale(*picHeatMap, this);
    middle->addWidget(scrHeatMap, 1);
    middle->addWidget(picHeatScale);
    layout->addLayout(middle, 1);

    lblHeatStatus = new QLabel(this);
    lblHeatStatus->setObjectName(QStringLiteral("lblHeatStatus"));
    lblHeatStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblHeatStatus);

    // Labels and scale once per turn of the event loop, however many readings a pass brings.
    m_refreshSoon.setSingleShot(true);
    m_refreshSoon.setInterval(0);
    connect(&m_refreshSoon, &QTimer::timeout, this, &HeatMapPage::refresh);

    connect(cboHeatScale, &QComboBox::currentIndexChanged, this, &HeatMapPage::cboHeatScale_Click);
    connect(txtHeatMin, &QDoubleSpinBox::valueChanged, this, &HeatMapPage::applyFixedRange);
    connect(txtHeatMax, &QDoubleSpinBox::valueChanged, this, &HeatMapPage::applyFixedRange);
    connect(cmdHeatClear, &QPushButton::clicked, this, &HeatMapPage::cmdHeatClear_Click);
    connect(picHeatMap, &HeatMapView::cellActivated, this, &HeatMapPage::trendRequested);
    // The line counts the cells as the picture draws them, also when time alone makes them stale.
    connect(picHeatMap, &HeatMapView::looksChanged, this, &HeatMapPage::refresh);
    refresh();
}

void HeatMapPage::changed(int column)
{
    picHeatMap->modelChanged(column);
    if (!m_refreshSoon.isActive())
        m_refreshSoon.start();
}

void HeatMapPage::addReading(const kv::ChannelReading& reading)
{
    if (picHeatMap->model().add(reading))
        changed(picHeatMap->model().columnOf(reading.address, reading.channel));
}

void HeatMapPage::addFailure(const kv::ChannelFailure& failure)
{
    if (picHeatMap->model().fail(failure))
        changed(picHeatMap->model().columnOf(failure.address, failure.channel));
}

void HeatMapPage::portLost()
{
    picHeatMap->model().portLost();
    changed();
}

void HeatMapPage::configure(int channels, int positions)
{
    m_channels = channels;
    m_positions = positions;
    picHeatMap->model().configure(channels, positions);
    changed();
}

void HeatMapPage::setSerialNumbers(int address, int channel, const QStringList& serials)
{
    picHeatMap->setSerialNumbers(address, channel, serials);
}

void HeatMapPage::setNameLookup(std::function<QString(int, int, int)> lookup)
{
    picHeatMap->setNameLookup(std::move(lookup));
}

void HeatMapPage::cboHeatScale_Click()
{
    const bool fixed = cboHeatScale->currentIndex() == 1;
    txtHeatMin->setEnabled(fixed);
    txtHeatMax->setEnabled(fixed);
    if (fixed) {
        // A fixed range starts from what the automatic one shows.
        const kv::HeatRange r = picHeatMap->model().range();
        const QSignalBlocker b1(txtHeatMin), b2(txtHeatMax);
        txtHeatMin->setValue(r.lo);
        txtHeatMax->setValue(r.hi);
        applyFixedRange();
    } else {
        lblHeatNote->clear();
        picHeatMap->model().setFixedRange(std::nullopt);
        changed();
    }
}

void HeatMapPage::applyFixedRange()
{
    if (cboHeatScale->currentIndex() != 1)
        return;
    const double lo = txtHeatMin->value(), hi = txtHeatMax->value();
    if (!(lo < hi)) {
        // The picture keeps the range it had.
        lblHeatNote->setText(QStringLiteral("下限必须低于上限，色标仍按原范围显示"));
        return;
    }
    lblHeatNote->clear();
    picHeatMap->model().setFixedRange(kv::HeatRange{lo, hi});
    changed();
}

void HeatMapPage::cmdHeatClear_Click()
{
    picHeatMap->model().clear();
    picHeatMap->model().configure(m_channels, m_positions);
    changed();
}

void HeatMapPage::refresh()
{
    m_refreshSoon.stop();
    picHeatScale->rangeChanged();
    const kv::HeatMap& m = picHeatMap->model();
    const qint64 now = picHeatMap->now();
    int lo = INT_MAX, hi = INT_MIN;
    std::pair<int, int> loAt{-1, 0}, hiAt{-1, 0};
    std::int64_t newest = 0;
    int failed = 0, stale = 0;
    bool anyRead = false;
    for (int c = 0; c < int(m.columns().size()); ++c)
        for (int p = 1; p <= m.positions(); ++p) {
            const kv::HeatCell* cell = m.cell(c, p);
            const kv::CellLook look = m.look(c, p, now);
            failed += look == kv::CellLook::Failed;
            stale += look == kv::CellLook::Stale;
            anyRead = anyRead || cell->read;
            if (look != kv::CellLook::Value)
                continue;
            newest = std::max(newest, cell->timeMs);
            const int v = kv::sensorValue(cell->raw).hundredths;
            if (v < lo) {
                lo = v;
                loAt = {c, p};
            }
            if (v > hi) {
                hi = v;
                hiAt = {c, p};
            }
        }
    QStringList parts;
    const auto place = [this](std::pair<int, int> at) {
        return QStringLiteral("%1 位置%2").arg(picHeatMap->columnTitle(at.first)).arg(at.second);
    };
    if (loAt.first >= 0) {
        parts << QStringLiteral("最低 %1 °C（%2）")
                     .arg(QString::fromStdString(kv::hundredthsText(lo)), place(loAt))
              << QStringLiteral("最高 %1 °C（%2）")
                     .arg(QString::fromStdString(kv::hundredthsText(hi)), place(hiAt))
              << QStringLiteral("最新读数 %1")
                     .arg(QDateTime::fromMSecsSinceEpoch(newest).toString(QStringLiteral("HH:mm:ss")));
    } else if (anyRead) {
        // Values were read, but none is live now: not "none yet".
        parts << QStringLiteral("没有当前有效读数");
    } else {
        parts << QStringLiteral("尚无有效读数：在“数据查询”页读取后，这里显示每个传感器的温度");
    }
    if (failed)
        parts << QStringLiteral("%1 个传感器读取失败").arg(failed);
    if (stale)
        parts << QStringLiteral("%1 个读数已过时").arg(stale);
    lblHeatStatus->setText(parts.join(QStringLiteral("；")));
}

} // namespace kvwin
