#include "monitor/TrafficModel.h"

#include "ui/Contrast.h"

#include <QBrush>
#include <QFontDatabase>

namespace kvwin
{

TrafficModel::TrafficModel(kv::TrafficLog& log, QObject* parent)
    : QAbstractTableModel(parent), m_log(log), m_fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
    m_log.setListener(this);
    m_shown = m_log.size();
    m_flush.setSingleShot(true);
    m_flush.setInterval(200);
    connect(&m_flush, &QTimer::timeout, this, &TrafficModel::flush);
}

void TrafficModel::flush()
{
    m_flush.stop();
    if (m_failuresOnly)
        return;
    if (m_shown < m_log.size()) {
        beginInsertRows({}, int(m_shown), int(m_log.size()) - 1);
        m_shown = m_log.size();
        endInsertRows();
        emit rowsAppended();
    }
    if (m_dirtyLo <= m_dirtyHi && m_dirtyLo < m_shown)
        emit dataChanged(index(int(m_dirtyLo), 0),
                         index(int(std::min(m_dirtyHi, m_shown - 1)), ColumnCount - 1));
    m_dirtyLo = SIZE_MAX;
    m_dirtyHi = 0;
}

TrafficModel::~TrafficModel()
{
    m_log.setListener(nullptr);
}

void TrafficModel::setFailuresOnly(bool on)
{
    if (on == m_failuresOnly)
        return;
    beginResetModel();
    m_failuresOnly = on;
    m_shown = m_log.size();
    m_dirtyLo = SIZE_MAX;
    m_dirtyHi = 0;
    endResetModel();
}

kv::TrafficEntry TrafficModel::entry(int row) const
{
    return m_log.at(logIndex(row));
}

int TrafficModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_failuresOnly ? m_log.failureCount() : m_shown);
}

int TrafficModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TrafficModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const std::size_t i = logIndex(index.row());
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        if (column == Length)
            return int(m_log.byteCount(i));
        if (column == Hex) {
            // Laying out a 160-register reply's 975 characters on every paint is what would cost.
            const kv::TrafficEntry e = m_log.at(i);
            const std::size_t n = std::min(e.bytes.size(), kShownBytes);
            QString text = QString::fromStdString(kv::hexText(e.bytes.first(n)));
            if (n < e.bytes.size())
                text += QStringLiteral(" …");
            return text;
        }
        const kv::TrafficEntry e = m_log.head(i);
        switch (column) {
        case Time:
            return QString::fromStdString(kv::clockText(e.time));
        case Dir:
            return QString::fromUtf8(kv::directionText(e.direction));
        case Cmd:
            return QString::fromUtf8(kv::commandText(e.command));
        case RoundTrip:
            return e.roundTrip ? QString::number(double(e.roundTrip->count()) / 1000.0, 'f', 1) : QString();
        case Verdict:
            return QString::fromStdString(kv::entryVerdictText(e));
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole && column == Hex)
        return QString::fromStdString(kv::hexText(m_log.at(i).bytes));
    if (role == Qt::ForegroundRole && m_log.failure(i))
        return QBrush(kvwin::readableOn(Qt::red, kvwin::baseColor()));
    if (role == Qt::FontRole && column == Hex)
        return m_fixed;
    if (role == Qt::TextAlignmentRole && (column == Length || column == RoundTrip))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    static const char* const names[] = {"时间", "方向", "命令", "长度", "往返(ms)", "判定", "数据(十六进制)"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(names[section]) : QVariant();
}

void TrafficModel::aboutToAppend()
{
}

void TrafficModel::appended()
{
    if (!m_failuresOnly && !m_flush.isActive())
        m_flush.start();
}

void TrafficModel::aboutToDropOldest(std::size_t count)
{
    if (m_failuresOnly)
        return;
    flush(); // the rows to go must be rows the view knows
    m_removing = std::min(count, m_shown);
    if (m_removing > 0)
        beginRemoveRows({}, 0, int(m_removing) - 1);
}

void TrafficModel::droppedOldest()
{
    if (m_failuresOnly || m_removing == 0)
        return;
    m_shown -= m_removing;
    m_removing = 0;
    endRemoveRows();
}

void TrafficModel::entryChanged(std::size_t index)
{
    // In failures-only mode a row that changes again shows its new text on the next paint.
    if (m_failuresOnly || index >= m_shown)
        return;
    m_dirtyLo = std::min(m_dirtyLo, index);
    m_dirtyHi = std::max(m_dirtyHi, index);
    if (!m_flush.isActive())
        m_flush.start();
}

void TrafficModel::aboutToAddFailure(std::size_t place)
{
    if (m_failuresOnly)
        beginInsertRows({}, int(place), int(place));
}

void TrafficModel::failureAdded()
{
    if (m_failuresOnly) {
        endInsertRows();
        emit rowsAppended();
    }
}

void TrafficModel::aboutToDropOldestFailures(std::size_t count)
{
    if (m_failuresOnly)
        beginRemoveRows({}, 0, int(count) - 1);
}

void TrafficModel::droppedOldestFailure()
{
    if (m_failuresOnly)
        endRemoveRows();
}

void TrafficModel::aboutToClear()
{
    beginResetModel();
}

void TrafficModel::cleared()
{
    m_shown = 0;
    m_dirtyLo = SIZE_MAX;
    m_dirtyHi = 0;
    endResetModel();
}

} // namespace kvwin
