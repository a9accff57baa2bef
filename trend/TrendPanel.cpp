#include "trend/TrendPanel.h"

#include "acquisition/ReadingCsv.h"

#include <QDateTime>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

namespace kvwin
{

namespace
{

QColor sensorColor(int i)
{
    return QColor::fromHsv((i * 47) % 360, 220, 200);
}

qint64 msOf(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

constexpr qint64 kWindowMs[] = {10LL * 60 * 1000, 60LL * 60 * 1000, 8LL * 60 * 60 * 1000, 0};

} // namespace

// ---- view -------------------------------------------------------------------

TrendChartView::TrendChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent)
{
    setRubberBand(QChartView::HorizontalRubberBand);
    setFocusPolicy(Qt::StrongFocus);
}

void TrendChartView::wheelEvent(QWheelEvent* event)
{
    const double t = chart()->mapToValue(event->position()).x();
    emit zoomAbout(t, event->angleDelta().y() > 0 ? 0.8 : 1.25);
    event->accept();
}

void TrendChartView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        m_panFrom = event->position().x();
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void TrendChartView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_panFrom) {
        emit panBy(*m_panFrom - event->position().x());
        m_panFrom = event->position().x();
        event->accept();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

void TrendChartView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        m_panFrom.reset();
        event->accept(); // no zoom-out on the right button: it pans
        return;
    }
    QChartView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit boxZoomed();
}

void TrendChartView::keyPressEvent(QKeyEvent* event)
{
    const double step = chart()->plotArea().width() / 10;
    switch (event->key()) {
    case Qt::Key_Left:
        emit panBy(-step);
        break;
    case Qt::Key_Right:
        emit panBy(step);
        break;
    case Qt::Key_Plus:
        emit zoomAbout(chart()->mapToValue(chart()->plotArea().center()).x(), 0.8);
        break;
    case Qt::Key_Minus:
        emit zoomAbout(chart()->mapToValue(chart()->plotArea().center()).x(), 1.25);
        break;
    default:
        QChartView::keyPressEvent(event);
    }
}

// ---- panel ------------------------------------------------------------------

TrendPanel::TrendPanel(Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_dialogs(dialogs), m_live(kLiveLimits)
{
    setObjectName(QStringLiteral("TrendPanel"));
    auto* layout = new QHBoxLayout(this);

    auto* side = new QVBoxLayout;
    auto* g = new QGridLayout;
    cboTrendChannel = new QComboBox(this);
    cboTrendChannel->setObjectName(QStringLiteral("cboTrendChannel"));
    auto* chCaption = new QLabel(QStringLiteral("通道"), this);
    chCaption->setBuddy(cboTrendChannel);
    cboTrendWindow = new QComboBox(this);
    cboTrendWindow->setObjectName(QStringLiteral("cboTrendWindow"));
    cboTrendWindow->addItems({QStringLiteral("最近10分钟"), QStringLiteral("最近1小时"),
                              QStringLiteral("最近8小时"), QStringLiteral("全部")});
    cboTrendWindow->setCurrentIndex(LastHour);
    auto* winCaption = new QLabel(QStringLiteral("时间范围"), this);
    winCaption->setBuddy(cboTrendWindow);
    g->addWidget(chCaption, 0, 0);
    g->addWidget(cboTrendChannel, 0, 1);
    g->addWidget(winCaption, 1, 0);
    g->addWidget(cboTrendWindow, 1, 1);
    side->addLayout(g);

    auto* sensorsCaption = new QLabel(QStringLiteral("传感器"), this);
    lstTrendSensors = new QListWidget(this);
    lstTrendSensors->setObjectName(QStringLiteral("lstTrendSensors"));
    lstTrendSensors->setUniformItemSizes(true);
    sensorsCaption->setBuddy(lstTrendSensors);
    side->addWidget(sensorsCaption);
    side->addWidget(lstTrendSensors, 1);
    auto* pick = new QHBoxLayout;
    cmdTrendAll = new QPushButton(QStringLiteral("全选"), this);
    cmdTrendAll->setObjectName(QStringLiteral("cmdTrendAll"));
    cmdTrendNone = new QPushButton(QStringLiteral("全不选"), this);
    cmdTrendNone->setObjectName(QStringLiteral("cmdTrendNone"));
    pick->addWidget(cmdTrendAll);
    pick->addWidget(cmdTrendNone);
    side->addLayout(pick);
    const auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    cmdTrendReset = button("cmdTrendReset", QStringLiteral("复位缩放"));
    cmdTrendLoad = button("cmdTrendLoad", QStringLiteral("打开CSV..."));
    cmdTrendLive = button("cmdTrendLive", QStringLiteral("实时数据"));
    cmdTrendExport = button("cmdTrendExport", QStringLiteral("导出PNG..."));
    for (auto* b : {cmdTrendReset, cmdTrendLoad, cmdTrendLive, cmdTrendExport})
        side->addWidget(b);
    auto* sideBox = new QWidget(this);
    sideBox->setLayout(side);
    sideBox->setFixedWidth(170);
    layout->addWidget(sideBox);

    auto* main = new QVBoxLayout;
    lblTrendSource = new QLabel(QStringLiteral("实时数据"), this);
    lblTrendSource->setObjectName(QStringLiteral("lblTrendSource"));
    main->addWidget(lblTrendSource);

    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    // A category axis with our own local-time ticks: QDateTimeAxis of Qt 6.4
    // leaves its labels out with millisecond times.
    m_axisX = new QCategoryAxis(m_chart);
    m_axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_axisX->setTitleText(QStringLiteral("时间"));
    m_axisY = new QValueAxis(m_chart);
    m_axisY->setTitleText(QStringLiteral("温度 (°C)"));
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    chtTrend = new TrendChartView(m_chart, this);
    chtTrend->setObjectName(QStringLiteral("chtTrend"));
    chtTrend->setAccessibleName(QStringLiteral("趋势图"));
    chtTrend->setRenderHint(QPainter::Antialiasing, false);
    main->addWidget(chtTrend, 1);

    tblTrendStats = new QTableWidget(0, 4, this);
    tblTrendStats->setObjectName(QStringLiteral("tblTrendStats"));
    tblTrendStats->setHorizontalHeaderLabels(
        {QStringLiteral("传感器"), QStringLiteral("最小"), QStringLiteral("最大"), QStringLiteral("平均")});
    tblTrendStats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblTrendStats->verticalHeader()->hide();
    tblTrendStats->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tblTrendStats->setMaximumHeight(110);
    main->addWidget(tblTrendStats);
    layout->addLayout(main, 1);

    m_redrawSoon.setSingleShot(true);
    m_redrawSoon.setInterval(100);
    connect(&m_redrawSoon, &QTimer::timeout, this, &TrendPanel::redraw);
    m_liveRedraw.setSingleShot(true);
    m_liveRedraw.setInterval(1000);
    connect(&m_liveRedraw, &QTimer::timeout, this, [this] {
        if (isVisible())
            redraw();
    });
    connect(cboTrendChannel, &QComboBox::currentIndexChanged, this, [this] {
        fillSensors();
        resetZoom();
    });
    connect(cboTrendWindow, &QComboBox::currentIndexChanged, this, &TrendPanel::resetZoom);
    connect(lstTrendSensors, &QListWidget::itemChanged, this, &TrendPanel::scheduleRedraw);
    connect(cmdTrendAll, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < lstTrendSensors->count(); ++i)
            lstTrendSensors->item(i)->setCheckState(Qt::Checked);
    });
    connect(cmdTrendNone, &QPushButton::clicked, this, [this] { selectSensors({}); });
    connect(cmdTrendReset, &QPushButton::clicked, this, &TrendPanel::resetZoom);
    connect(cmdTrendLoad, &QPushButton::clicked, this, &TrendPanel::cmdTrendLoad_Click);
    connect(cmdTrendLive, &QPushButton::clicked, this, &TrendPanel::showLive);
    connect(cmdTrendExport, &QPushButton::clicked, this, &TrendPanel::cmdTrendExport_Click);
    connect(chtTrend, &TrendChartView::boxZoomed, this, [this] {
        // Take the box's time range and reduce afresh for it.
        const auto t0 = qint64(m_axisX->min()), t1 = qint64(m_axisX->max());
        if (t0 == m_t0 && t1 == m_t1)
            return; // a click, not a box
        m_userRange = std::pair(t0, t1);
        redraw();
    });
    connect(chtTrend, &TrendChartView::zoomAbout, this, [this](double t, double factor) {
        const double span = double(m_t1 - m_t0) * factor;
        const double left = t - (t - double(m_t0)) * factor;
        m_userRange = std::pair(qint64(left), qint64(left + std::max(span, 1000.0)));
        redraw();
    });
    connect(chtTrend, &TrendChartView::panBy, this, [this](double pixels) {
        const double width = std::max(1.0, m_chart->plotArea().width());
        const auto shift = qint64(pixels * double(m_t1 - m_t0) / width);
        m_userRange = std::pair(m_t0 + shift, m_t1 + shift);
        redraw();
    });
}

void TrendPanel::addFailure(const kv::ChannelFailure& failure)
{
    if (failure.count <= 0)
        return;
    kv::ChannelReading gap;
    gap.time = failure.time;
    gap.address = failure.address;
    gap.channel = failure.channel;
    gap.start = failure.start;
    gap.raw.assign(std::size_t(failure.count), kv::kGap);
    addReading(gap);
}

void TrendPanel::addReading(const kv::ChannelReading& reading)
{
    m_live.add(reading);
    if (m_showFile)
        return;
    if (cboTrendChannel->findData(QVariant::fromValue(QPoint(reading.address, reading.channel))) < 0)
        fillChannels();
    else if (currentKey() == kv::TrendStore::Key{reading.address, reading.channel} &&
             lstTrendSensors->count() < int(m_live.channel(*currentKey())->values.size()))
        fillSensors();
    // Only the channel shown, and not for every reading of a fast cycle.
    if (currentKey() == kv::TrendStore::Key{reading.address, reading.channel} && isVisible() &&
        !m_liveRedraw.isActive())
        m_liveRedraw.start();
}

void TrendPanel::scheduleRedraw()
{
    if (isVisible() && !m_redrawSoon.isActive())
        m_redrawSoon.start();
}

void TrendPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    scheduleRedraw();
}

std::optional<kv::TrendStore::Key> TrendPanel::currentKey() const
{
    const QVariant v = cboTrendChannel->currentData();
    if (!v.isValid())
        return std::nullopt;
    const QPoint p = v.toPoint();
    return kv::TrendStore::Key{p.x(), p.y()};
}

void TrendPanel::fillChannels()
{
    const auto keep = currentKey();
    const QSignalBlocker block(cboTrendChannel);
    cboTrendChannel->clear();
    const auto& channels = shownStore().channels();
    const bool many = !channels.empty() && channels.begin()->first.first != channels.rbegin()->first.first;
    for (const auto& [key, ch] : channels) {
        const QString name = many ? QStringLiteral("地址%1 通道%2").arg(key.first).arg(key.second)
                                  : QStringLiteral("通道%1").arg(key.second);
        cboTrendChannel->addItem(name, QVariant::fromValue(QPoint(key.first, key.second)));
    }
    int index = keep ? cboTrendChannel->findData(QVariant::fromValue(QPoint(keep->first, keep->second))) : -1;
    cboTrendChannel->setCurrentIndex(index >= 0 ? index : 0);
    fillSensors();
}

void TrendPanel::fillSensors()
{
    const QList<int> checked = checkedPositions();
    const bool first = lstTrendSensors->count() == 0;
    const QSignalBlocker block(lstTrendSensors);
    lstTrendSensors->clear();
    const auto key = currentKey();
    const kv::ChannelTrend* ch = key ? shownStore().channel(*key) : nullptr;
    if (ch) {
        int i = 0;
        for (const auto& [position, values] : ch->values) {
            auto* item = new QListWidgetItem(QStringLiteral("位置 %1").arg(position), lstTrendSensors);
            item->setData(Qt::UserRole, position);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            // At first the first eight are shown; later the operator's choice stays.
            const bool on = first ? i < 8 : checked.contains(position);
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            item->setForeground(sensorColor(position));
            ++i;
        }
    }
    scheduleRedraw();
}

QList<int> TrendPanel::checkedPositions() const
{
    QList<int> out;
    for (int i = 0; i < lstTrendSensors->count(); ++i)
        if (lstTrendSensors->item(i)->checkState() == Qt::Checked)
            out << lstTrendSensors->item(i)->data(Qt::UserRole).toInt();
    return out;
}

void TrendPanel::selectSensors(const QList<int>& positions)
{
    {
        const QSignalBlocker block(lstTrendSensors);
        for (int i = 0; i < lstTrendSensors->count(); ++i) {
            auto* item = lstTrendSensors->item(i);
            item->setCheckState(positions.contains(item->data(Qt::UserRole).toInt()) ? Qt::Checked
                                                                                     : Qt::Unchecked);
        }
    }
    scheduleRedraw();
}

void TrendPanel::selectChannel(int address, int channel)
{
    const int i = cboTrendChannel->findData(QVariant::fromValue(QPoint(address, channel)));
    if (i >= 0)
        cboTrendChannel->setCurrentIndex(i);
}

void TrendPanel::resetZoom()
{
    m_userRange.reset();
    redraw();
}

QLineSeries* TrendPanel::pooled(std::size_t i)
{
    while (m_pool.size() <= i) {
        auto* s = new QLineSeries(m_chart);
        m_chart->addSeries(s);
        s->attachAxis(m_axisX);
        s->attachAxis(m_axisY);
        m_pool.push_back(s);
    }
    return m_pool[i];
}

QList<QLineSeries*> TrendPanel::seriesOf(int position) const
{
    const auto it = m_drawn.find(position);
    return it == m_drawn.end() ? QList<QLineSeries*>() : it->second;
}

void TrendPanel::redraw()
{
    m_redrawSoon.stop();
    m_liveRedraw.stop();
    m_drawn.clear();
    m_pointsDrawn = 0;
    const auto key = currentKey();
    const kv::ChannelTrend* ch = key ? shownStore().channel(*key) : nullptr;

    // The time range: the operator's zoom, else the chosen window up to now
    // (live) or up to the file's last reading.
    qint64 t1 = m_showFile || !ch || ch->times.empty() ? 0 : QDateTime::currentMSecsSinceEpoch();
    if (ch && !ch->times.empty())
        t1 = std::max(t1, qint64(ch->times.back()));
    const qint64 window = kWindowMs[std::clamp(cboTrendWindow->currentIndex(), 0, 3)];
    qint64 t0 =
        window > 0 ? t1 - window : (ch && !ch->times.empty() ? qint64(ch->times.front()) : t1 - 60'000);
    if (m_userRange) {
        t0 = m_userRange->first;
        t1 = m_userRange->second;
    }
    if (t1 <= t0)
        t1 = t0 + 1000;
    m_t0 = t0;
    m_t1 = t1;

    const int columns = std::max(
        100, int(m_chart->plotArea().width() > 10 ? m_chart->plotArea().width() : chtTrend->width() - 80));
    std::size_t used = 0;
    double ymin = std::numeric_limits<double>::max(), ymax = std::numeric_limits<double>::lowest();
    const QList<int> positions = checkedPositions();
    tblTrendStats->setRowCount(0);
    if (ch) {
        // The rhythm of the readings kept whole; the buckets before them have no gaps by step.
        const std::int64_t maxStep =
            kv::gapStep(std::span<const std::int64_t>(ch->times).subspan(ch->coarse));
        int row = 0;
        for (int position : positions) {
            const auto it = ch->values.find(position);
            if (it == ch->values.end())
                continue;
            const auto pieces = kv::reduceSeries(ch->times, it->second, t0, t1, columns, maxStep, ch->coarse);
            QList<QLineSeries*>& drawn = m_drawn[position];
            for (const auto& piece : pieces) {
                QList<QPointF> pts;
                pts.reserve(qsizetype(piece.size()));
                for (const kv::TrendPoint& p : piece) {
                    pts.append(QPointF(p.t, p.v));
                    ymin = std::min(ymin, p.v);
                    ymax = std::max(ymax, p.v);
                }
                m_pointsDrawn += piece.size();
                QLineSeries* s = pooled(used++);
                s->setColor(sensorColor(position));
                s->replace(pts);
                drawn << s;
            }
            const kv::SeriesStats st = kv::seriesStats(ch->times, it->second, t0, t1);
            tblTrendStats->insertRow(row);
            auto* name = new QTableWidgetItem(QStringLiteral("位置 %1").arg(position));
            name->setForeground(sensorColor(position));
            tblTrendStats->setItem(row, 0, name);
            const auto cell = [&](int col, double v) {
                tblTrendStats->setItem(
                    row, col, new QTableWidgetItem(st.count ? QString::number(v, 'f', 2) : QString()));
            };
            cell(1, st.min);
            cell(2, st.max);
            cell(3, st.mean);
            ++row;
        }
    }
    // Pieces no longer needed are emptied, not removed: adding series is what costs.
    for (std::size_t i = used; i < m_pool.size(); ++i)
        if (m_pool[i]->count() > 0)
            m_pool[i]->clear();

    labelTimeAxis(t0, t1);
    if (ymin > ymax) {
        ymin = 0;
        ymax = 1;
    }
    const double pad = std::max(0.1, (ymax - ymin) * 0.05);
    m_axisY->setRange(ymin - pad, ymax + pad);
}

void TrendPanel::labelTimeAxis(qint64 t0, qint64 t1)
{
    // About six ticks on whole local seconds, minutes or hours.
    static constexpr qint64 kSteps[] = {1000,      2000,      5000,       10'000,     15'000,     30'000,
                                        60'000,    120'000,   300'000,    600'000,    900'000,    1'800'000,
                                        3'600'000, 7'200'000, 10'800'000, 21'600'000, 43'200'000, 86'400'000};
    const qint64 span = t1 - t0;
    qint64 step = kSteps[std::size(kSteps) - 1];
    for (qint64 s : kSteps)
        if (span / s <= 6) {
            step = s;
            break;
        }
    const QString format = span > 86'400'000 ? QStringLiteral("MM-dd HH:mm")
                           : step < 60'000   ? QStringLiteral("HH:mm:ss")
                                             : QStringLiteral("HH:mm");
    for (const QString& label : m_axisX->categoriesLabels())
        m_axisX->remove(label);
    const qint64 offset = qint64(QDateTime::fromMSecsSinceEpoch(t0).offsetFromUtc()) * 1000;
    qint64 tick = ((t0 + offset + step - 1) / step) * step - offset;
    m_axisX->setStartValue(double(t0));
    for (; tick <= t1 && span / step < 1000; tick += step)
        m_axisX->append(QDateTime::fromMSecsSinceEpoch(tick).toString(format), double(tick));
    m_axisX->setRange(double(t0), double(t1));
}

bool TrendPanel::loadCsv(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        m_dialogs.message(QStringLiteral("无法打开“%1”：%2").arg(path, f.errorString()), kMsgWarning);
        return false;
    }
    const QByteArray text = f.readAll();
    const kv::CsvReadResult result =
        kv::readReadingCsv(std::string_view(text.constData(), std::size_t(text.size())));
    if (result.rows.empty()) {
        m_dialogs.message(QStringLiteral("“%1”中没有可读的温度记录").arg(path), kMsgWarning);
        return false;
    }
    m_file.clear();
    for (const kv::CsvReadingRow& r : result.rows)
        m_file.add(msOf(r.when), r.address, r.channel, r.position, r.raw);
    m_showFile = true;
    lblTrendSource->setText(
        QStringLiteral("文件：%1（%2 行%3）")
            .arg(path)
            .arg(result.rows.size())
            .arg(result.skipped ? QStringLiteral("，跳过 %1 行").arg(result.skipped) : QString()));
    lstTrendSensors->clear();
    cboTrendWindow->setCurrentIndex(All);
    fillChannels();
    resetZoom();
    return true;
}

void TrendPanel::showLive()
{
    m_showFile = false;
    m_file.clear();
    lblTrendSource->setText(QStringLiteral("实时数据"));
    lstTrendSensors->clear();
    fillChannels();
    resetZoom();
}

void TrendPanel::cmdTrendLoad_Click()
{
    FileDialogRequest request;
    request.filter = QStringLiteral("CSV文件|*.csv");
    request.title = QStringLiteral("打开温度记录");
    request.mustExist = true;
    if (const auto chosen = m_dialogs.showOpen(request))
        loadCsv(*chosen);
}

bool TrendPanel::exportPng(const QString& path)
{
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly) && chtTrend->grab().save(&file, "PNG") && file.commit();
    if (!ok)
        file.cancelWriting();
    return ok;
}

void TrendPanel::cmdTrendExport_Click()
{
    FileDialogRequest request;
    request.filter = QStringLiteral("PNG图片|*.png");
    request.title = QStringLiteral("导出趋势图");
    request.overwritePrompt = true;
    const auto chosen = m_dialogs.showSave(request);
    if (!chosen)
        return;
    QString path = *chosen;
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    if (!exportPng(path))
        m_dialogs.message(QStringLiteral("趋势图未能导出到“%1”").arg(path), kMsgWarning);
}

} // namespace kvwin
