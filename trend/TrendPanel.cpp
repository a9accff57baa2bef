#include "trend/TrendPanel.h"

#include "ui/ChannelTitle.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace kvwin
{

namespace
{

constexpr qint64 kWindowMs[] = {10LL * 60 * 1000, 60LL * 60 * 1000, 8LL * 60 * 60 * 1000, 0};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kLegendMax = 12; // more lines than this are named by the list and the table, not in the plot

} // namespace

QIcon TrendPanel::lookIcon(const SeriesLook& look)
{
    const quint64 key = (quint64(look.colour.rgba()) << 8) | quint64(look.style);
    if (const auto it = m_lookIcons.constFind(key); it != m_lookIcons.cend())
        return *it;
    QPixmap pm(28, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(look.colour, 2, look.style));
    p.drawLine(1, 6, 27, 6);
    p.end();
    return *m_lookIcons.insert(key, QIcon(pm));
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

    auto* sensorsCaption = new QLabel(QStringLiteral("传感器（可跨通道选择）"), this);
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
    chkTrendFollow = new QCheckBox(QStringLiteral("跟随文件增长"), this);
    chkTrendFollow->setObjectName(QStringLiteral("chkTrendFollow"));
    chkTrendFollow->setToolTip(QStringLiteral("每秒读入文件新增的行，用于观看另一个窗口正在记录的文件"));
    chkTrendFollow->setEnabled(false);
    cmdTrendLive = button("cmdTrendLive", QStringLiteral("实时数据"));
    cmdTrendExport = button("cmdTrendExport", QStringLiteral("导出PNG/PDF..."));
    side->addWidget(cmdTrendReset);
    side->addWidget(cmdTrendLoad);
    side->addWidget(chkTrendFollow);
    side->addWidget(cmdTrendLive);
    side->addWidget(cmdTrendExport);
    auto* sideBox = new QWidget(this);
    sideBox->setLayout(side);
    sideBox->setFixedWidth(170);
    layout->addWidget(sideBox);

    auto* main = new QVBoxLayout;
    lblTrendSource = new QLabel(QStringLiteral("实时数据"), this);
    lblTrendSource->setObjectName(QStringLiteral("lblTrendSource"));
    lblTrendSource->setTextInteractionFlags(Qt::TextSelectableByMouse);
    main->addWidget(lblTrendSource);

    chtTrend = new TrendPlot(this);
    chtTrend->setObjectName(QStringLiteral("chtTrend"));
    chtTrend->setAccessibleName(QStringLiteral("趋势图"));
    main->addWidget(chtTrend, 1);

    tblTrendStats = new QTableWidget(0, 4, this);
    tblTrendStats->setObjectName(QStringLiteral("tblTrendStats"));
    tblTrendStats->setHorizontalHeaderLabels(
        {QStringLiteral("传感器"), QStringLiteral("最小"), QStringLiteral("最大"), QStringLiteral("平均")});
    tblTrendStats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblTrendStats->verticalHeader()->hide();
    tblTrendStats->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tblTrendStats->setIconSize(QSize(28, 12));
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
    m_follow.setInterval(1000);
    connect(&m_follow, &QTimer::timeout, this, &TrendPanel::pollFile);
    connect(chkTrendFollow, &QCheckBox::toggled, this, [this](bool on) {
        if (on && m_showFile) {
            m_follow.start();
            pollFile();
        } else {
            m_follow.stop();
        }
        showSource();
    });
    connect(cboTrendChannel, &QComboBox::currentIndexChanged, this, [this] { fillSensors(); });
    connect(cboTrendWindow, &QComboBox::currentIndexChanged, this, &TrendPanel::resetZoom);
    connect(lstTrendSensors, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const auto key = currentKey();
        if (!key)
            return;
        const SensorKey sensor{key->first, key->second, item->data(Qt::UserRole).toInt()};
        if (item->checkState() == Qt::Checked)
            m_selected.insert(sensor);
        else
            m_selected.erase(sensor);
        m_choseOnce = true;
        scheduleRedraw();
    });
    connect(cmdTrendAll, &QPushButton::clicked, this, [this] {
        const auto key = currentKey();
        const kv::ChannelTrend* ch = key ? shownStore().channel(*key) : nullptr;
        if (!ch)
            return;
        for (const auto& [position, values] : ch->values)
            m_selected.insert({key->first, key->second, position});
        m_choseOnce = true;
        fillSensors();
    });
    connect(cmdTrendNone, &QPushButton::clicked, this, [this] {
        const auto key = currentKey();
        if (!key)
            return;
        std::erase_if(m_selected, [&](const SensorKey& k) {
            return std::get<0>(k) == key->first && std::get<1>(k) == key->second;
        });
        m_choseOnce = true;
        fillSensors();
    });
    connect(cmdTrendReset, &QPushButton::clicked, this, &TrendPanel::resetZoom);
    connect(cmdTrendLoad, &QPushButton::clicked, this, &TrendPanel::cmdTrendLoad_Click);
    connect(cmdTrendLive, &QPushButton::clicked, this, &TrendPanel::showLive);
    connect(cmdTrendExport, &QPushButton::clicked, this, &TrendPanel::cmdTrendExport_Click);
    connect(chtTrend, &TrendPlot::boxZoomed, this, [this](double t0, double t1, double v0, double v1) {
        m_userRange = std::pair(qint64(std::min(t0, t1)), qint64(std::max(t0, t1)));
        m_userValues = std::pair(std::min(v0, v1), std::max(v0, v1));
        redraw();
    });
    connect(chtTrend, &TrendPlot::zoomAbout, this, [this](double t, double factor) {
        const double span = std::max(double(m_t1 - m_t0) * factor, 1000.0);
        const double left = t - (t - double(m_t0)) * factor;
        m_userRange = std::pair(qint64(left), qint64(left + span));
        redraw();
    });
    connect(chtTrend, &TrendPlot::panBy, this, [this](double pixels) {
        const double width = std::max(1, chtTrend->axisRect()->width());
        const auto shift = qint64(pixels * double(m_t1 - m_t0) / width);
        m_userRange = std::pair(m_t0 + shift, m_t1 + shift);
        redraw();
    });
}

void TrendPanel::setNameLookup(std::function<QString(int, int, int)> lookup)
{
    m_names = std::move(lookup);
    fillSensors();
}

QString TrendPanel::sensorText(const SensorKey& key) const
{
    const auto [address, channel, position] = key;
    const bool many = !shownStore().channels().empty() && shownStore().channels().begin()->first.first !=
                                                              shownStore().channels().rbegin()->first.first;
    QString text = many ? QStringLiteral("地址%1 通道%2 位置%3").arg(address).arg(channel).arg(position)
                        : QStringLiteral("通道%1 位置%2").arg(channel).arg(position);
    if (m_names) {
        const QString name = m_names(address, channel, position);
        if (!name.isEmpty())
            text += QLatin1Char(' ') + name;
    }
    return text;
}

void TrendPanel::addReading(const kv::ChannelReading& reading)
{
    m_live.add(reading);
    if (m_showFile)
        return;
    const kv::TrendStore::Key key{reading.address, reading.channel};
    if (cboTrendChannel->findData(QVariant::fromValue(QPoint(reading.address, reading.channel))) < 0)
        fillChannels();
    else if (currentKey() == key && lstTrendSensors->count() < int(m_live.channel(key)->values.size()))
        fillSensors();
    // Only when a shown sensor is of this channel, and not for every reading of a fast cycle.
    const auto shown = m_selected.lower_bound({reading.address, reading.channel, INT_MIN});
    const bool affects = shown != m_selected.end() && std::get<0>(*shown) == reading.address &&
                         std::get<1>(*shown) == reading.channel;
    if (affects && isVisible() && !m_liveRedraw.isActive())
        m_liveRedraw.start();
}

void TrendPanel::addFailure(const kv::ChannelFailure& failure)
{
    m_live.addFailure(kv::epochMs(failure.time), failure.address, failure.channel);
    if (!m_showFile && isVisible() && !m_liveRedraw.isActive())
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
    {
        const QSignalBlocker block(cboTrendChannel);
        cboTrendChannel->clear();
        const auto& channels = shownStore().channels();
        const bool many =
            !channels.empty() && channels.begin()->first.first != channels.rbegin()->first.first;
        for (const auto& [key, ch] : channels) {
            cboTrendChannel->addItem(channelTitle(key.first, key.second, many),
                                     QVariant::fromValue(QPoint(key.first, key.second)));
        }
        const int index =
            keep ? cboTrendChannel->findData(QVariant::fromValue(QPoint(keep->first, keep->second))) : -1;
        cboTrendChannel->setCurrentIndex(index >= 0 ? index : 0);
    }
    fillSensors();
}

void TrendPanel::fillSensors()
{
    const QSignalBlocker block(lstTrendSensors);
    lstTrendSensors->clear();
    const auto key = currentKey();
    const kv::ChannelTrend* ch = key ? shownStore().channel(*key) : nullptr;
    if (ch) {
        // At first the channel's first eight are shown; later the operator's choice stays.
        if (!m_choseOnce && m_selected.empty()) {
            int i = 0;
            for (auto it = ch->values.begin(); it != ch->values.end() && i < 8; ++it, ++i)
                m_selected.insert({key->first, key->second, it->first});
            m_choseOnce = true;
        }
        for (const auto& [position, values] : ch->values) {
            const SensorKey sensor{key->first, key->second, position};
            QString text = QStringLiteral("位置 %1").arg(position);
            if (m_names) {
                const QString name = m_names(key->first, key->second, position);
                if (!name.isEmpty())
                    text += QLatin1Char(' ') + name;
            }
            auto* item = new QListWidgetItem(text, lstTrendSensors);
            item->setToolTip(text); // a long name is cut in the narrow list
            item->setData(Qt::UserRole, position);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(m_selected.contains(sensor) ? Qt::Checked : Qt::Unchecked);
        }
    }
    scheduleRedraw();
}

void TrendPanel::selectSensors(const QList<int>& positions)
{
    const auto key = currentKey();
    std::set<SensorKey> keys;
    if (key)
        for (int p : positions)
            keys.insert({key->first, key->second, p});
    selectKeys(keys);
}

void TrendPanel::selectKeys(const std::set<SensorKey>& keys)
{
    m_selected = keys;
    m_choseOnce = true;
    fillSensors();
}

void TrendPanel::selectChannel(int address, int channel)
{
    const int i = cboTrendChannel->findData(QVariant::fromValue(QPoint(address, channel)));
    if (i >= 0)
        cboTrendChannel->setCurrentIndex(i);
}

void TrendPanel::openSensor(int address, int channel, int position)
{
    if (m_showFile)
        showLive();
    selectChannel(address, channel);
    selectKeys({{address, channel, position}});
    resetZoom();
}

void TrendPanel::resetZoom()
{
    m_userRange.reset();
    m_userValues.reset();
    redraw();
}

QCPGraph* TrendPanel::pooled(std::size_t i)
{
    while (m_pool.size() <= i) {
        QCPGraph* g = chtTrend->addGraph();
        g->removeFromLegend();
        m_pool.push_back(g);
    }
    return m_pool[i];
}

QCPGraph* TrendPanel::graphOf(const SensorKey& key) const
{
    const auto it = m_drawn.find(key);
    return it == m_drawn.end() ? nullptr : it->second;
}

QList<QList<QPointF>> TrendPanel::piecesOf(const SensorKey& key) const
{
    return TrendPlot::piecesOf(graphOf(key));
}

QList<QList<QPointF>> TrendPanel::piecesOf(int position) const
{
    const auto key = currentKey();
    return key ? piecesOf(SensorKey{key->first, key->second, position}) : QList<QList<QPointF>>();
}

std::pair<double, double> TrendPanel::shownValueRange() const
{
    return {chtTrend->yAxis->range().lower, chtTrend->yAxis->range().upper};
}

void TrendPanel::redraw()
{
    m_redrawSoon.stop();
    m_liveRedraw.stop();
    m_drawn.clear();
    m_pointsDrawn = 0;
    const kv::TrendStore& store = shownStore();

    // The sensors shown, and the span of their channels' readings.
    std::vector<std::pair<SensorKey, const kv::ChannelTrend*>> shown;
    qint64 first = std::numeric_limits<qint64>::max(), last = std::numeric_limits<qint64>::min();
    for (const SensorKey& key : m_selected) {
        const kv::ChannelTrend* ch = store.channel({std::get<0>(key), std::get<1>(key)});
        if (!ch || !ch->values.contains(std::get<2>(key)) || ch->times.empty())
            continue;
        shown.emplace_back(key, ch);
        first = std::min<qint64>(first, ch->times.front());
        last = std::max<qint64>(last, ch->times.back());
    }
    const bool any = !shown.empty();

    // The time range: the operator's zoom, else the chosen window up to now
    // (live) or up to the file's last reading, no wider than the readings
    // when they cover less of it.
    qint64 t1 = m_showFile ? (any ? last : 0) : QDateTime::currentMSecsSinceEpoch();
    if (any)
        t1 = std::max(t1, last);
    const qint64 window = kWindowMs[std::clamp(cboTrendWindow->currentIndex(), 0, 3)];
    qint64 t0 = window > 0 ? t1 - window : (any ? first : t1 - 60'000);
    if (any && first > t0)
        t0 = first;
    if (m_userRange) {
        t0 = m_userRange->first;
        t1 = m_userRange->second;
    }
    if (t1 - t0 < 1000)
        t1 = t0 + 1000;
    m_t0 = t0;
    m_t1 = t1;

    const int columns = std::max(100, chtTrend->axisRect()->width() > 10 ? chtTrend->axisRect()->width()
                                                                         : chtTrend->width() - 80);
    double ymin = std::numeric_limits<double>::max(), ymax = std::numeric_limits<double>::lowest();
    std::size_t used = 0;
    const bool legend = shown.size() <= std::size_t(kLegendMax);
    chtTrend->legend->clearItems();
    tblTrendStats->setRowCount(int(shown.size()));
    QVector<QCPGraphData> data;
    for (const auto& [key, ch] : shown) {
        const auto& words = ch->values.at(std::get<2>(key));
        // The rhythm of the readings kept whole; the buckets before them have no gaps by step.
        const std::int64_t maxStep =
            kv::gapStep(std::span<const std::int64_t>(ch->times).subspan(ch->coarse));
        const auto pieces = kv::reduceSeries(ch->times, words, t0, t1, columns, maxStep, ch->coarse);
        data.clear();
        for (const auto& piece : pieces) {
            if (!data.isEmpty())
                data.append(QCPGraphData(piece.front().t - 0.5, kNaN)); // the break between two pieces
            for (const kv::TrendPoint& p : piece) {
                data.append(QCPGraphData(p.t, p.v));
                ymin = std::min(ymin, p.v);
                ymax = std::max(ymax, p.v);
            }
            m_pointsDrawn += piece.size();
        }
        const SeriesLook look = seriesLook(int(used));
        QCPGraph* g = pooled(used++);
        g->data()->set(data, true);
        g->setPen(QPen(look.colour, 1, look.style));
        g->setName(sensorText(key));
        g->setVisible(true);
        if (legend)
            g->addToLegend();
        m_drawn[key] = g;

        const int row = int(used) - 1;
        const kv::SeriesStats st = kv::seriesStats(ch->times, words, t0, t1);
        const auto cell = [&](int col, const QString& text) {
            QTableWidgetItem* item = tblTrendStats->item(row, col);
            if (!item) {
                item = new QTableWidgetItem;
                tblTrendStats->setItem(row, col, item);
            }
            item->setText(text);
            return item;
        };
        cell(0, g->name())->setIcon(lookIcon(look));
        cell(1, st.count ? QString::number(st.min, 'f', 2) : QString());
        cell(2, st.count ? QString::number(st.max, 'f', 2) : QString());
        cell(3, st.count ? QString::number(st.mean, 'f', 2) : QString());
    }
    // Graphs no longer needed are emptied and hidden, not removed: adding graphs is what costs.
    for (std::size_t i = used; i < m_pool.size(); ++i) {
        if (!m_pool[i]->data()->isEmpty())
            m_pool[i]->data()->clear();
        m_pool[i]->setVisible(false);
    }
    chtTrend->legend->setVisible(legend && used > 0);

    // The list shows how each chosen sensor of the channel is drawn.
    if (const auto key = currentKey()) {
        const QSignalBlocker block(lstTrendSensors);
        for (int i = 0; i < lstTrendSensors->count(); ++i) {
            QListWidgetItem* item = lstTrendSensors->item(i);
            const auto it = m_drawn.find({key->first, key->second, item->data(Qt::UserRole).toInt()});
            item->setIcon(it == m_drawn.end()
                              ? QIcon()
                              : lookIcon({it->second->pen().color(), it->second->pen().style()}));
        }
    }

    chtTrend->xAxis->setRange(double(t0), double(t1));
    if (m_userValues) {
        chtTrend->yAxis->setRange(m_userValues->first, m_userValues->second);
    } else {
        if (ymin > ymax) {
            ymin = 0;
            ymax = 1;
        }
        const double pad = std::max(0.1, (ymax - ymin) * 0.05);
        chtTrend->yAxis->setRange(ymin - pad, ymax + pad);
    }
    chtTrend->fitTimeMargins(m_t1 - m_t0);
    chtTrend->replotSettled();
}

QString TrendPanel::exportTitle() const
{
    // Address, channels, time range.
    std::map<int, QStringList> channels;
    for (const auto& [key, g] : m_drawn)
        if (!channels[std::get<0>(key)].contains(QString::number(std::get<1>(key))))
            channels[std::get<0>(key)] << QString::number(std::get<1>(key));
    QStringList parts;
    for (const auto& [address, list] : channels)
        parts << QStringLiteral("地址%1 通道%2").arg(address).arg(list.join(QStringLiteral("、")));
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return QStringLiteral("KV7200 温度趋势  %1  %2 至 %3")
        .arg(parts.isEmpty() ? QStringLiteral("（未选传感器）") : parts.join(QStringLiteral("；")),
             QDateTime::fromMSecsSinceEpoch(m_t0).toString(format),
             QDateTime::fromMSecsSinceEpoch(m_t1).toString(format));
}

bool TrendPanel::exportChart(const QString& path)
{
    // Every line named, however many there are.
    chtTrend->legend->clearItems();
    for (const auto& [key, g] : m_drawn)
        g->addToLegend();
    const bool ok = chtTrend->saveReport(path, path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive),
                                         exportTitle(), QFont(font().family(), 12, QFont::Bold));
    redraw();
    return ok;
}

void TrendPanel::cmdTrendExport_Click()
{
    FileDialogRequest request;
    request.filter = QStringLiteral("PNG图片|*.png|PDF文件|*.pdf");
    request.title = QStringLiteral("导出趋势图");
    request.overwritePrompt = true;
    const auto chosen = m_dialogs.showSave(request);
    if (!chosen)
        return;
    QString path = *chosen;
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) &&
        !path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    if (m_drawn.empty()) {
        m_dialogs.message(QStringLiteral("没有选中的传感器，趋势图未导出"), kMsgWarning);
        return;
    }
    if (!exportChart(path))
        m_dialogs.message(QStringLiteral("趋势图未能导出到“%1”").arg(path), kMsgWarning);
}

// ---- files ------------------------------------------------------------------

bool TrendPanel::loadCsv(const QString& path)
{
    TrendFile src(path);
    QString why;
    if (!src.readMore(&why)) {
        m_dialogs.message(QStringLiteral("无法打开“%1”：%2").arg(path, why), kMsgWarning);
        return false;
    }
    if (src.holdsNothing()) {
        m_dialogs.message(QStringLiteral("“%1”中没有可读的温度记录").arg(path), kMsgWarning);
        return false;
    }
    m_src = std::move(src);
    m_showFile = true;
    chkTrendFollow->setEnabled(true);
    if (chkTrendFollow->isChecked())
        m_follow.start();
    m_selected.clear();
    m_choseOnce = false;
    lstTrendSensors->clear();
    {
        const QSignalBlocker block(cboTrendWindow);
        cboTrendWindow->setCurrentIndex(All);
    }
    showSource();
    fillChannels();
    resetZoom();
    return true;
}

bool TrendPanel::pollFile()
{
    if (!m_showFile || m_src.path().isEmpty())
        return false;
    switch (m_src.checkGrowth()) {
    case TrendFile::Growth::Gone:
        chkTrendFollow->setChecked(false);
        lblTrendSource->setText(lblTrendSource->text() + QStringLiteral("；文件已不存在，停止跟随"));
        return false;
    case TrendFile::Growth::Same:
        return true;
    case TrendFile::Growth::More:
        break;
    }
    const std::size_t channels = m_src.store().channels().size();
    const std::size_t before = m_src.rows() + m_src.failed();
    m_src.readMore();
    showSource();
    if (m_src.store().channels().size() != channels)
        fillChannels();
    else if (const auto key = currentKey();
             key && m_src.store().channel(*key) &&
             lstTrendSensors->count() < int(m_src.store().channel(*key)->values.size()))
        fillSensors();
    if (m_src.rows() + m_src.failed() != before)
        redraw();
    return true;
}

void TrendPanel::showSource()
{
    if (!m_showFile) {
        lblTrendSource->setText(QStringLiteral("实时数据"));
        return;
    }
    QString text = QStringLiteral("文件：%1（%2 行").arg(m_src.path()).arg(m_src.rows());
    if (m_src.failed())
        text += QStringLiteral("，%1 行读取失败").arg(m_src.failed());
    if (m_src.skipped())
        text += QStringLiteral("，跳过 %1 行").arg(m_src.skipped());
    text += QStringLiteral("）");
    if (m_follow.isActive())
        text += QStringLiteral("，跟随中");
    lblTrendSource->setText(text);
}

void TrendPanel::showLive()
{
    m_follow.stop();
    {
        const QSignalBlocker block(chkTrendFollow);
        chkTrendFollow->setChecked(false);
    }
    chkTrendFollow->setEnabled(false);
    m_showFile = false;
    m_src = TrendFile();
    m_selected.clear();
    m_choseOnce = false;
    showSource();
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

} // namespace kvwin
