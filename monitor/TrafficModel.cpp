#include "monitor/TrafficModel.h"

#include <QBrush>
#include <QFontDatabase>

namespace kvwin
{

TrafficModel::TrafficModel(kv::TrafficLog& log, QObject* parent) : QAbstractTableModel(parent), m_log(log)
{
    m_log.setListener(this);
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
    endResetModel();
}

const kv::TrafficEntry& TrafficModel::entry(int row) const
{
    return m_failuresOnly ? m_log.failureAt(std::size_t(row)) : m_log.at(std::size_t(row));
}

int TrafficModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_failuresOnly ? m_log.failureCount() : m_log.size());
}

int TrafficModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TrafficModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const kv::TrafficEntry& e = entry(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Time:
            return QString::fromStdString(kv::clockText(e.time));
        case Dir:
            return QString::fromUtf8(kv::directionText(e.direction));
        case Cmd:
            return QString::fromUtf8(kv::commandText(e.command));
        case Length:
            return int(e.bytes.size());
        case RoundTrip:
            return e.roundTrip ? QString::number(double(e.roundTrip->count()) / 1000.0, 'f', 1) : QString();
        case Verdict:
            return QString::fromStdString(kv::entryVerdictText(e));
        case Hex:
            return QString::fromStdString(kv::hexText(e.bytes));
        default:
            return {};
        }
    }
    if (role == Qt::ForegroundRole && e.failure())
        return QBrush(Qt::red);
    if (role == Qt::FontRole && index.column() == Hex)
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (role == Qt::TextAlignmentRole && (index.column() == Length || index.column() == RoundTrip))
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
    if (!m_failuresOnly)
        beginInsertRows({}, int(m_log.size()), int(m_log.size()));
}

void TrafficModel::appended()
{
    if (!m_failuresOnly) {
        endInsertRows();
        emit rowsAppended();
    }
}

void TrafficModel::aboutToDropOldest()
{
    if (!m_failuresOnly)
        beginRemoveRows({}, 0, 0);
}

void TrafficModel::droppedOldest()
{
    if (!m_failuresOnly)
        endRemoveRows();
}

void TrafficModel::entryChanged(std::size_t index)
{
    if (m_failuresOnly)
        return; // a failure row that changes again shows its new text on the next paint
    emit dataChanged(this->index(int(index), 0), this->index(int(index), ColumnCount - 1));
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

void TrafficModel::aboutToDropOldestFailure()
{
    if (m_failuresOnly)
        beginRemoveRows({}, 0, 0);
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
    endResetModel();
}

} // namespace kvwin
