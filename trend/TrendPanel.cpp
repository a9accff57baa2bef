#include "trend/TrendPanel.h"

#include "common/BoundedFile.h"

#include "trend/AxisTicks.h"
#include "ui/ChannelTitle.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kvwin
{

namespace
{

qint64 msOf(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

constexpr qint64 kWindowMs[] = {10LL * 60 * 1000, 60LL * 60 * 1000, 8LL * 60 * 60 * 1000, 0};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kLegendMax = 12; // more lines than this are named by the list and the table, not in the plot

QString timeFormat(kv::TimeLabel label)
{
    switch (label) {
    case kv::TimeLabel::Seconds:
        return QStringLiteral("HH:mm:ss");
    case kv::TimeLabel::Minutes:
        return QStringLiteral("HH:mm");
    case kv::TimeLabel::DayMinutes:
        break;
    }
    return QStringLiteral("MM-dd HH:mm");
}

// The widest label a time axis over `span` can carry.
int widestTimeLabel(const QFont& font, qint64 span)
{
    const QFontMetrics fm(font);
    return fm.horizontalAdvance(span >= 86'400'000 ? QStringLiteral("00-00 00:00")
                                                   : QStringLiteral("00:00:00"));
}

void clearTicks(QVector<double>& ticks, QVector<double>* subTicks, QVector<QString>* tickLabels)
{
    ticks.clear();
    if (subTicks)
        subTicks->clear();
    if (tickLabels)
        tickLabels->clear();
}

// Ticks on whole local seconds, minutes, hours or days, as many as fit
// beside each other with room between them.
class TimeTicker final : public QCPAxisTicker
{
  public:
    explicit TimeTicker(QCPAxis* axis) : m_axis(axis) {}
    void generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks,
                  QVector<double>* subTicks, QVector<QString>* tickLabels) override
    {
        clearTicks(ticks, subTicks, tickLabels);
        const auto t0 = qint64(std::ceil(range.lower)), t1 = qint64(std::floor(range.upper));
        if (t1 < t0)
            return;
        const int width = std::max(1, m_axis->axisRect()->width());
        const int label = widestTimeLabel(m_axis->tickLabelFont(), t1 - t0);
        const int maxTicks = std::max(2, width / (label + 24));
        const qint64 offset = qint64(QDateTime::fromMSecsSinceEpoch(t0).offsetFromUtc()) * 1000;
        const kv::TimeTicks t = kv::timeTicks(t0, t1, offset, maxTicks);
        const QString format = timeFormat(t.label);
        for (std::int64_t tick : t.values) {
            ticks.append(double(tick));
            if (tickLabels)
                tickLabels->append(QDateTime::fromMSecsSinceEpoch(tick).toString(format));
        }
    }

  private:
    QCPAxis* m_axis;
};

// Ticks at 1, 2 or 5 times a power of ten.
class ValueTicker final : public QCPAxisTicker
{
  public:
    explicit ValueTicker(QCPAxis* axis) : m_axis(axis) {}
    void generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks,
                  QVector<double>* subTicks, QVector<QString>* tickLabels) override
    {
        clearTicks(ticks, subTicks, tickLabels);
        const int height = std::max(1, m_axis->axisRect()->height());
        const int maxTicks =
            std::clamp(int(height / (QFontMetrics(m_axis->tickLabelFont()).height() * 2.5)), 2, 12);
        const kv::ValueTicks t = kv::valueTicks(range.lower, range.upper, maxTicks);
        for (double v : t.values) {
            ticks.append(v);
            if (tickLabels)
                tickLabels->append(QString::fromStdString(kv::tickText(v, t.decimals)));
        }
    }

  private:
    QCPAxis* m_axis;
};

} // namespace

SeriesLook seriesLook(int n)
{
    // Ten colours far apart (Tableau 10), then the same with other dashes.
    static const QColor kColours[] = {QColor(31, 119, 180),  QColor(255, 127, 14),  QColor(44, 160, 44),
                                      QColor(214, 39, 40),   QColor(148, 103, 189), QColor(140, 86, 75),
                                      QColor(227, 119, 194), QColor(127, 127, 127), QColor(188, 189, 34),
                                      QColor(23, 190, 207)};
    static constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
    n = std::max(n, 0);
    return {kColours[n % 10], kStyles[(n / 10) % 4]};
}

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

// ---- plot -------------------------------------------------------------------

TrendPlot::TrendPlot(QWidget* parent) : QCustomPlot(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // The box is ours: it zooms both axes and the data is reduced afresh for it.
    setSelectionRectMode(QCP::srmCustom);
    connect(selectionRect(), &QCPSelectionRect::accepted, this, [this](const QRect& r, QMouseEvent*) {
        const QRect box = r.normalized();
        if (box.width() < 4 || box.height() < 4)
            return; // a click, not a box
        emit boxZoomed(xAxis->pixelToCoord(box.left()), xAxis->pixelToCoord(box.right()),
                       yAxis->pixelToCoord(box.bottom()), yAxis->pixelToCoord(box.top()));
    });
}

void TrendPlot::replotSettled()
{
    const QRect before = axisRect()->rect();
    replot();
    if (axisRect()->rect() != before)
        replot();
}

void TrendPlot::resizeEvent(QResizeEvent* event)
{
    const QRect before = axisRect()->rect();
    QCustomPlot::resizeEvent(event);
    if (axisRect()->rect() != before)
        replot(rpQueuedRefresh);
}

void TrendPlot::wheelEvent(QWheelEvent* event)
{
    emit zoomAbout(xAxis->pixelToCoord(event->position().x()), event->angleDelta().y() > 0 ? 0.8 : 1.25);
    event->accept();
}

void TrendPlot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        m_panFrom = event->position().x();
        event->accept();
        return;
    }
    QCustomPlot::mousePressEvent(event);
}

void TrendPlot::mouseMoveEvent(QMouseEvent* event)
{
    if (m_panFrom) {
        emit panBy(*m_panFrom - event->position().x());
        m_panFrom = event->position().x();
        event->accept();
        return;
    }
    QCustomPlot::mouseMoveEvent(event);
}

void TrendPlot::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        m_panFrom.reset();
        event->accept();
        return;
    }
    QCustomPlot::mouseReleaseEvent(event);
}

void TrendPlot::keyPressEvent(QKeyEvent* event)
{
    const QRect area = axisRect()->rect();
    const double step = area.width() / 10.0;
    const double middle = xAxis->pixelToCoord(area.center().x());
    switch (event->key()) {
    case Qt::Key_Left:
        emit panBy(-step);
        break;
    case Qt::Key_Right:
        emit panBy(step);
        break;
    case Qt::Key_Plus:
        emit zoomAbout(middle, 0.8);
        break;
    case Qt::Key_Minus:
        emit zoomAbout(middle, 1.25);
        break;
    default:
        QCustomPlot::keyPressEvent(event);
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
    // Lines are drawn without smoothing on screen: 160 of them redraw several times faster.
    chtTrend->setNotAntialiasedElements(QCP::aePlottables | QCP::aeGrid | QCP::aeAxes);
    chtTrend->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new TimeTicker(chtTrend->xAxis)));
    chtTrend->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new ValueTicker(chtTrend->yAxis)));
    chtTrend->xAxis->setLabel(QStringLiteral("时间"));
    chtTrend->yAxis->setLabel(QStringLiteral("温度 (°C)"));
    chtTrend->xAxis->setSubTicks(false);
    chtTrend->yAxis->setSubTicks(false);
    // The legend beside the plot, never over the lines.
    auto* legendRect = new QCPLayoutGrid;
    chtTrend->plotLayout()->addElement(0, 1, legendRect);
    legendRect->addElement(0, 0, chtTrend->legend);
    legendRect->addElement(1, 0, new QCPLayoutElement(chtTrend)); // the legend keeps its own height
    legendRect->setRowStretchFactor(0, 0.001);
    legendRect->setMargins(QMargins(0, 4, 4, 4));
    chtTrend->plotLayout()->setColumnStretchFactor(1, 0.001);
    chtTrend->legend->setVisible(false);
    chtTrend->legend->setIconSize(28, 10);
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
    m_live.addFailure(msOf(failure.time), failure.address, failure.channel);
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
    QList<QList<QPointF>> pieces;
    const QCPGraph* g = graphOf(key);
    if (!g)
        return pieces;
    QList<QPointF> piece;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) {
        if (std::isnan(it->value)) {
            if (!piece.isEmpty())
                pieces << piece;
            piece.clear();
            continue;
        }
        piece << QPointF(it->key, it->value);
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces;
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
    fitMargins();
    chtTrend->replotSettled();
}

void TrendPanel::fitMargins()
{
    // A tick at either end of the time axis has half its label beyond the
    // plot: leave room for it, so every label shows whole.
    const int half = widestTimeLabel(chtTrend->xAxis->tickLabelFont(), m_t1 - m_t0) / 2 + 6;
    chtTrend->axisRect()->setMinimumMargins(QMargins(half, 10, half, 0));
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
    const bool pdf = path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
    // A report's page: title, every line named, smooth lines.
    auto* title = new QCPTextElement(chtTrend, exportTitle(), QFont(font().family(), 12, QFont::Bold));
    chtTrend->plotLayout()->insertRow(0);
    chtTrend->plotLayout()->addElement(0, 0, title);
    chtTrend->legend->clearItems();
    for (const auto& [key, g] : m_drawn)
        g->addToLegend();
    const int entries = int(m_drawn.size());
    constexpr int kWidth = 1600, kHeight = 1000;
    // Beyond what one column holds the legend wraps into more.
    const int perColumn =
        std::max(1, (kHeight - 120) / (QFontMetrics(chtTrend->legend->font()).height() + 6));
    chtTrend->legend->setFillOrder(QCPLayoutGrid::foRowsFirst, false);
    chtTrend->legend->setWrap(perColumn);
    chtTrend->legend->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
    chtTrend->legend->setVisible(entries > 0);
    const auto antialiased = chtTrend->antialiasedElements();
    chtTrend->setAntialiasedElements(QCP::aeAll);
    chtTrend->setNotAntialiasedElements(QCP::aeNone);
    // Once at the page's size first, so the ticks are chosen for it.
    (void)chtTrend->toPixmap(kWidth, kHeight);

    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok && pdf) {
        QPdfWriter writer(&file);
        writer.setTitle(title->text());
        writer.setCreator(QStringLiteral("KV7200"));
        writer.setResolution(96);
        writer.setPageSize(QPageSize(QSizeF(kWidth * 72.0 / 96, kHeight * 72.0 / 96), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QCPPainter painter;
        ok = painter.begin(&writer);
        if (ok) {
            painter.setMode(QCPPainter::pmVectorized);
            painter.setMode(QCPPainter::pmNoCaching);
            painter.setWindow(0, 0, kWidth, kHeight);
            chtTrend->toPainter(&painter, kWidth, kHeight);
            ok = painter.end();
        }
    } else if (ok) {
        ok = chtTrend->toPixmap(kWidth, kHeight).save(&file, "PNG");
    }
    ok = ok && file.commit();
    if (!ok)
        file.cancelWriting();

    // Back as it was on screen.
    chtTrend->plotLayout()->remove(title);
    chtTrend->plotLayout()->simplify();
    chtTrend->setAntialiasedElements(antialiased);
    chtTrend->setNotAntialiasedElements(QCP::aePlottables | QCP::aeGrid | QCP::aeAxes);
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

bool TrendPanel::CsvSource::readMore(QString* why)
{
    // Only a regular file, found so before anything can block (a FIFO would, for good).
    const kv::OpenedFile opened = kv::openRegularFile(QFile::encodeName(path).toStdString());
    if (!opened.ok()) {
        if (why)
            *why = QString::fromStdString(kv::refusalText(opened.fail, opened.error));
        return false;
    }
    QFile f;
    const bool open = opened.fd >= 0 ? f.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)
                                     : (f.setFileName(path), f.open(QIODevice::ReadOnly));
    if (!open || !f.seek(offset)) {
        if (why)
            *why = f.errorString();
        return false;
    }
    // Piece by piece: a file of any size takes no more than a piece and the store.
    for (;;) {
        const QByteArray piece = f.read(kReadPiece);
        if (piece.isEmpty())
            break;
        const kv::CsvReadResult r =
            stream.feed(std::string_view(piece.constData(), std::size_t(piece.size())));
        for (const kv::CsvReadingRow& row : r.rows)
            store.add(msOf(row.when), row.address, row.channel, row.position, row.raw);
        for (const kv::CsvFailedRow& fail : r.failures)
            store.addFailure(msOf(fail.when), fail.address, fail.channel);
        rows += r.rows.size();
        skipped += r.skipped;
        failed += r.failed;
        offset += piece.size();
    }
    return true;
}

bool TrendPanel::loadCsv(const QString& path)
{
    CsvSource src;
    src.path = path;
    QString why;
    if (!src.readMore(&why)) {
        m_dialogs.message(QStringLiteral("无法打开“%1”：%2").arg(path, why), kMsgWarning);
        return false;
    }
    // A recording that has just begun holds its header only: it can still be followed.
    if (src.rows == 0 && src.failed == 0 && !src.stream.sawHeader()) {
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
    if (!m_showFile || m_src.path.isEmpty())
        return false;
    const QFileInfo info(m_src.path);
    if (!info.exists()) {
        chkTrendFollow->setChecked(false);
        lblTrendSource->setText(lblTrendSource->text() + QStringLiteral("；文件已不存在，停止跟随"));
        return false;
    }
    const qint64 size = info.size();
    if (size == m_src.offset)
        return true;
    if (size < m_src.offset) {
        // Cut shorter or written anew: read it again from the start.
        CsvSource fresh;
        fresh.path = m_src.path;
        m_src = std::move(fresh);
    }
    const std::size_t channels = m_src.store.channels().size();
    const std::size_t before = m_src.rows + m_src.failed;
    m_src.readMore();
    showSource();
    if (m_src.store.channels().size() != channels)
        fillChannels();
    else if (const auto key = currentKey();
             key && m_src.store.channel(*key) &&
             lstTrendSensors->count() < int(m_src.store.channel(*key)->values.size()))
        fillSensors();
    if (m_src.rows + m_src.failed != before)
        redraw();
    return true;
}

void TrendPanel::showSource()
{
    if (!m_showFile) {
        lblTrendSource->setText(QStringLiteral("实时数据"));
        return;
    }
    QString text = QStringLiteral("文件：%1（%2 行").arg(m_src.path).arg(m_src.rows);
    if (m_src.failed)
        text += QStringLiteral("，%1 行读取失败").arg(m_src.failed);
    if (m_src.skipped)
        text += QStringLiteral("，跳过 %1 行").arg(m_src.skipped);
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
    m_src = CsvSource();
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
