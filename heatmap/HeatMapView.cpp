#include "heatmap/HeatMapView.h"

#include "acquisition/Decode.h"
#include "acquisition/ReadingCsv.h"
#include "heatmap/HeatMapAccessible.h"
#include "ui/AccessibleTable.h"
#include "ui/ChannelTitle.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolTip>

namespace kvwin
{

namespace
{

QString timeText(std::int64_t ms)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    // The date only when it is not today.
    return t.date() == QDate::currentDate() ? t.toString(QStringLiteral("HH:mm:ss"))
                                            : t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString failureText(const std::string& status)
{
    return QString::fromStdString(kv::failureWord(status));
}

QString valueText(std::uint16_t raw)
{
    const kv::SensorValue v = kv::sensorValue(raw);
    const QString text = QString::fromStdString(kv::temperatureText(kv::decodeRaw(raw)));
    return v.state == kv::SensorState::Value ? text + QStringLiteral(" °C") : text;
}

QFont smallFont(const QFont& base)
{
    QFont f = base;
    f.setPointSizeF(std::max(6.0, base.pointSizeF() * 0.8));
    return f;
}

} // namespace

HeatMapView::HeatMapView(QWidget* parent) : QWidget(parent)
{
    installHeatMapAccessible();
    setObjectName(QStringLiteral("picHeatMap"));
    setAccessibleName(QStringLiteral("温度分布"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    for (int i = 0; i < 256; ++i) {
        const kv::Rgb c = kv::heatColour(i / 255.0);
        m_palette[std::size_t(i)] = QColor(c.r, c.g, c.b);
    }
    // Values turn stale with time alone: look once a second.
    m_staleCheck.setInterval(1000);
    connect(&m_staleCheck, &QTimer::timeout, this, &HeatMapView::checkStale);
    m_staleCheck.start();
}

HeatMapView::~HeatMapView() = default;

int HeatMapView::labelWidth() const
{
    return QFontMetrics(smallFont(font())).horizontalAdvance(QStringLiteral("000")) + 8;
}

void HeatMapView::relayout()
{
    // Laid out for the height that shows without scrolling; taller only when it cannot fit.
    int height = this->height();
    if (auto* area = qobject_cast<QScrollArea*>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
        height = area->viewport()->height();
    const QFontMetrics fm(font()), small(smallFont(font()));
    const int columns = int(m_model.columns().size()), positions = m_model.positions();
    // Channel titles; a line for the bands' first positions when there are bands.
    int header = fm.height() + 4;
    kv::HeatLayout l =
        kv::heatLayout(columns, positions, width(), height, labelWidth(), header + small.height() + 2);
    if (l.bands == 1)
        l = kv::heatLayout(columns, positions, width(), height, labelWidth(), header);
    m_layout = l;
    setMinimumHeight(l.height > height ? l.height : 0);
    m_shapeColumns = columns;
    m_shapePositions = positions;
}

void HeatMapView::modelChanged(int column)
{
    // Whoever changed the model counts the cells anew.
    m_looks = looksAt(m_now());
    const bool shape =
        int(m_model.columns().size()) != m_shapeColumns || m_model.positions() != m_shapePositions;
    if (shape) {
        relayout();
        if (m_current &&
            (m_current->first >= int(m_model.columns().size()) || m_current->second > m_model.positions()))
            m_current.reset();
        DrawnTableAccessible::tellShapeChanged(this);
    } else {
        DrawnTableAccessible::tellCellsChanged(this, column);
    }
    update();
}

std::vector<kv::CellLook> HeatMapView::looksAt(qint64 now) const
{
    std::vector<kv::CellLook> out;
    out.reserve(m_model.columns().size() * std::size_t(std::max(0, m_model.positions())));
    for (int c = 0; c < int(m_model.columns().size()); ++c)
        for (int p = 1; p <= m_model.positions(); ++p)
            out.push_back(m_model.look(c, p, now));
    return out;
}

void HeatMapView::checkStale()
{
    if (!isVisible())
        return;
    // Against the looks last told, not last painted: a repaint in between
    // (an expose, a resize) must not hide the change from the status line.
    std::vector<kv::CellLook> looks = looksAt(m_now());
    if (looks != m_looks) {
        m_looks = std::move(looks);
        DrawnTableAccessible::tellCellsChanged(this);
        update();
        emit looksChanged();
    }
}

void HeatMapView::setSerialNumbers(int address, int channel, const QStringList& serials)
{
    m_serials[{address, channel}] = serials;
}

void HeatMapView::setNameLookup(std::function<QString(int, int, int)> lookup)
{
    m_names = std::move(lookup);
}

void HeatMapView::setNotesLookup(std::function<PlaceNotes(int, int, int)> lookup)
{
    m_notes = std::move(lookup);
}

HeatMapView::PlaceNotes HeatMapView::notesOf(int column, int position) const
{
    const auto& cols = m_model.columns();
    if (!m_notes || column < 0 || column >= int(cols.size()))
        return {};
    return m_notes(cols[std::size_t(column)].address, cols[std::size_t(column)].channel, position);
}

QString HeatMapView::columnTitle(int column) const
{
    const auto& cols = m_model.columns();
    if (column < 0 || column >= int(cols.size()))
        return {};
    const kv::HeatColumn& c = cols[std::size_t(column)];
    return channelTitle(c.address, c.channel, m_model.manyAddresses());
}

QRect HeatMapView::cellRect(int column, int position) const
{
    const auto r = m_layout.cellRect(column, position);
    return {r.x, r.y, r.w, r.h};
}

QColor HeatMapView::colourOf(int hundredths) const
{
    return m_palette[std::size_t(m_model.scaleIndex(hundredths, m_model.range()))];
}

QString HeatMapView::cellName(int column, int position) const
{
    const kv::HeatCell* cell = m_model.cell(column, position);
    if (!cell)
        return {};
    QString place = QStringLiteral("%1 位置%2").arg(columnTitle(column)).arg(position);
    if (notesOf(column, position).alarmed)
        place += QStringLiteral(" 报警");
    switch (m_model.look(column, position, m_now())) {
    case kv::CellLook::Empty:
        return place + QStringLiteral(" 无数据");
    case kv::CellLook::Failed:
        return place + QStringLiteral(" 读取失败");
    case kv::CellLook::Stale:
        return place + QLatin1Char(' ') + valueText(cell->raw) + QStringLiteral("（过时）");
    default:
        return place + QLatin1Char(' ') + valueText(cell->raw);
    }
}

QString HeatMapView::cellDescription(int column, int position) const
{
    QStringList lines = toolTipText(column, position).split(QLatin1Char('\n'));
    if (!lines.isEmpty())
        lines.removeFirst(); // the place, which the name says
    return lines.join(QStringLiteral("；"));
}

QString HeatMapView::toolTipText(int column, int position) const
{
    const kv::HeatCell* cell = m_model.cell(column, position);
    if (!cell)
        return {};
    const kv::HeatColumn& c = m_model.columns()[std::size_t(column)];
    QStringList lines{QStringLiteral("%1 位置%2").arg(columnTitle(column)).arg(position)};
    if (m_names) {
        const QString name = m_names(c.address, c.channel, position);
        if (!name.isEmpty())
            lines << QStringLiteral("名称：%1").arg(name);
    }
    if (const auto it = m_serials.find({c.address, c.channel});
        it != m_serials.end() && position <= it->second.size() && !it->second[position - 1].isEmpty())
        lines << QStringLiteral("序列号：%1").arg(it->second[position - 1]);
    const kv::CellLook look = m_model.look(column, position, m_now());
    if (cell->read)
        lines << QStringLiteral("温度：%1").arg(valueText(cell->raw))
              << QStringLiteral("时间：%1").arg(timeText(cell->timeMs));
    else if (look == kv::CellLook::Empty)
        lines << QStringLiteral("尚无读数");
    if (look == kv::CellLook::Failed)
        lines << QStringLiteral("读取失败：%1（%2）").arg(failureText(c.failure), timeText(cell->failedMs));
    else if (look == kv::CellLook::Stale)
        lines << (c.portLost ? QStringLiteral("过时：端口已断开") : QStringLiteral("过时：此后没有新的读数"));
    lines << notesOf(column, position).lines;
    return lines.join(QLatin1Char('\n'));
}

void HeatMapView::paintCell(QPainter& p, const QRect& r, kv::CellLook look, const QColor& fill,
                            const QString& text)
{
    const QRect in = r.adjusted(0, 0, -1, -1); // a line of background between cells
    QColor textColour = Qt::black;
    switch (look) {
    case kv::CellLook::Empty:
        p.fillRect(in, Qt::white);
        break;
    case kv::CellLook::Value:
        p.fillRect(in, fill);
        textColour = fill.lightness() < 110 ? Qt::white : Qt::black;
        break;
    case kv::CellLook::Stale: {
        // The colour it had, washed out, under a dotted veil.
        p.fillRect(in, QColor((fill.red() + 2 * 200) / 3, (fill.green() + 2 * 200) / 3,
                              (fill.blue() + 2 * 200) / 3));
        p.fillRect(in, QBrush(QColor(60, 60, 60), Qt::Dense6Pattern));
        break;
    }
    case kv::CellLook::NotWired:
        p.fillRect(in, QColor(235, 235, 235));
        p.fillRect(in, QBrush(QColor(140, 140, 140), Qt::BDiagPattern));
        break;
    case kv::CellLook::NotRecognised: {
        p.fillRect(in, QColor(200, 200, 200));
        p.setPen(QColor(40, 40, 40));
        QFont f = p.font();
        f.setBold(true);
        p.save();
        p.setFont(f);
        p.drawText(in, Qt::AlignCenter, QStringLiteral("?"));
        p.restore();
        break;
    }
    case kv::CellLook::Failed: {
        p.fillRect(in, QColor(80, 80, 80));
        const int m = std::max(2, std::min(in.width(), in.height()) / 5);
        const int s = std::min(in.width(), in.height()) - 2 * m;
        const QRect x(in.center().x() - s / 2, in.center().y() - s / 2, s, s);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(x.topLeft(), x.bottomRight());
        p.drawLine(x.bottomLeft(), x.topRight());
        break;
    }
    }
    if (!text.isEmpty() && look != kv::CellLook::Failed && look != kv::CellLook::NotRecognised) {
        p.setPen(textColour);
        p.drawText(in.adjusted(2, 0, -2, 0), Qt::AlignCenter, text);
    }
}

void HeatMapView::paintAlarmMark(QPainter& p, const QRect& r)
{
    // A mark besides the colour: a red frame and a red corner.
    const QRect in = r.adjusted(0, 0, -1, -1);
    p.save();
    p.setPen(QPen(QColor(200, 0, 0), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(in.adjusted(1, 1, -1, -1));
    const int s = std::max(6, std::min(in.width(), in.height()) / 2);
    const QPolygon corner({in.topRight(), in.topRight() + QPoint(-s, 0), in.topRight() + QPoint(0, s)});
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 0, 0));
    p.drawPolygon(corner);
    p.restore();
}

void HeatMapView::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.fillRect(e->rect(), palette().window());
    const auto& cols = m_model.columns();
    const qint64 now = m_now();
    const kv::HeatRange range = m_model.range();
    const QFont small = smallFont(font());
    const QFontMetrics fm(font()), sfm(small);

    // Channel titles, and the first position of every band below them.
    p.setPen(palette().color(QPalette::WindowText));
    for (int c = 0; c < int(cols.size()); ++c) {
        const int x = m_layout.columnLeft(c);
        p.setFont(font());
        p.drawText(QRect(x, 0, m_layout.channelWidth(), fm.height() + 2), Qt::AlignCenter,
                   fm.elidedText(columnTitle(c), Qt::ElideRight, m_layout.channelWidth()));
        if (m_layout.bands > 1) {
            p.setFont(small);
            for (int b = 0; b < m_layout.bands; ++b)
                p.drawText(QRect(x + b * (m_layout.cellW + m_layout.bandGap), m_layout.top - sfm.height() - 1,
                                 m_layout.cellW, sfm.height()),
                           Qt::AlignCenter, QString::number(b * m_layout.rowsPerBand + 1));
        }
    }
    // Row numbers on the left, every fifth (and the first).
    p.setFont(small);
    const int every = m_layout.cellH >= sfm.height() + 2 ? 1 : 5;
    for (int row = 0; row < m_layout.rowsPerBand; ++row)
        if (row == 0 || (row + 1) % every == 0)
            p.drawText(QRect(0, m_layout.top + row * m_layout.cellH, m_layout.left - 4, m_layout.cellH),
                       Qt::AlignRight | Qt::AlignVCenter, QString::number(row + 1));

    // The cells; their values written in when they fit.
    const bool withText = m_layout.cellW >= sfm.horizontalAdvance(QStringLiteral("-10.00")) + 6 &&
                          m_layout.cellH >= sfm.height();
    for (int c = 0; c < int(cols.size()); ++c) {
        for (int pos = 1; pos <= m_model.positions(); ++pos) {
            const kv::CellLook look = m_model.look(c, pos, now);
            const QRect r = cellRect(c, pos);
            if (!e->rect().intersects(r))
                continue;
            const kv::HeatCell& cell = cols[std::size_t(c)].cells[std::size_t(pos - 1)];
            const kv::SensorValue v = kv::sensorValue(cell.raw);
            const QColor fill = v.state == kv::SensorState::Value
                                    ? m_palette[std::size_t(m_model.scaleIndex(v.hundredths, range))]
                                    : QColor(200, 200, 200);
            QString text;
            if (withText && (look == kv::CellLook::Value || look == kv::CellLook::Stale ||
                             look == kv::CellLook::NotWired))
                text = QString::fromStdString(kv::temperatureText(kv::decodeRaw(cell.raw)));
            paintCell(p, r, look, fill, text);
            if (m_notes && notesOf(c, pos).alarmed)
                paintAlarmMark(p, r);
        }
    }
    if (m_current && hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(cellRect(m_current->first, m_current->second).adjusted(0, 0, -1, -1));
    }
}

void HeatMapView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    relayout();
}

bool HeatMapView::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (const auto at = m_layout.cellAt(help->pos().x(), help->pos().y()))
            QToolTip::showText(help->globalPos(), toolTipText(at->first, at->second), this,
                               cellRect(at->first, at->second));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

void HeatMapView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(e);
    const QPoint p = e->position().toPoint();
    if (const auto at = m_layout.cellAt(p.x(), p.y())) {
        m_current = *at;
        update();
        activate(at->first, at->second);
    }
}

void HeatMapView::activate(int column, int position)
{
    const auto& cols = m_model.columns();
    if (column < 0 || column >= int(cols.size()))
        return;
    emit cellActivated(cols[std::size_t(column)].address, cols[std::size_t(column)].channel, position);
}

void HeatMapView::moveCurrent(int dColumn, int dPosition)
{
    const int columns = int(m_model.columns().size()), positions = m_model.positions();
    if (columns == 0 || positions == 0)
        return;
    auto cur = m_current.value_or(std::pair(0, 1));
    if (m_current) {
        cur.first = std::clamp(cur.first + dColumn, 0, columns - 1);
        cur.second = std::clamp(cur.second + dPosition, 1, positions);
    }
    m_current = cur;
    update();
    DrawnTableAccessible::tellCurrentCell(this, cur.second - 1, cur.first);
}

void HeatMapView::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Left:
        moveCurrent(-1, 0);
        break;
    case Qt::Key_Right:
        moveCurrent(1, 0);
        break;
    case Qt::Key_Up:
        moveCurrent(0, -1);
        break;
    case Qt::Key_Down:
        moveCurrent(0, 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_current)
            activate(m_current->first, m_current->second);
        break;
    default:
        QWidget::keyPressEvent(e);
    }
}

void HeatMapView::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    if (!m_current)
        moveCurrent(0, 0);
    update();
}

void HeatMapView::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    update();
}

} // namespace kvwin
