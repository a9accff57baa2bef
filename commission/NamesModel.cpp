#include "commission/NamesModel.h"

#include "sensors/SnFormat.h"

#include <QFont>

#include <algorithm>

namespace kvwin
{

static_assert(int(NamesModel::Group) == int(kv::PlanColumn::Group) &&
                  NamesModel::ColumnCount == kv::kPlanColumns,
              "the table shows the plan's columns in their order");

void NamesModel::setShape(int channels, int sensors)
{
    channels = std::clamp(channels, 0, kv::SensorNames::kMaxChannel);
    sensors = std::clamp(sensors, 0, kv::SensorNames::kMaxPosition);
    // The page asks each time it is shown: the chosen rows stay unless the shape changed.
    if (channels == m_channels && sensors == m_sensors)
        return;
    beginResetModel();
    m_channels = channels;
    m_sensors = sensors;
    endResetModel();
}

void NamesModel::refresh()
{
    if (rowCount() > 0)
        emit dataChanged(index(0, Serial), index(rowCount() - 1, Group));
}

QModelIndex NamesModel::indexOf(int channel, int position, int column) const
{
    if (channel < 1 || channel > m_channels || position < 1 || position > m_sensors)
        return {};
    return index((channel - 1) * m_sensors + position - 1, column);
}

int NamesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_channels * m_sensors;
}

int NamesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant NamesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || m_sensors == 0)
        return {};
    const int channel = index.row() / m_sensors + 1;
    const int position = index.row() % m_sensors + 1;
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case Channel:
            return channel;
        case Position:
            return position;
        case Serial:
            if (const auto sn = m_names.serial(channel, position))
                return QString::fromStdString(kv::snText(*sn));
            return QString();
        case Name:
            return QString::fromStdString(m_names.name(channel, position));
        case Group:
            return QString::fromStdString(m_names.group(channel, position));
        }
    }
    if (role == Qt::FontRole && index.column() == Serial)
        return QFont(QStringLiteral("DejaVu Sans Mono"));
    if (role == Qt::TextAlignmentRole && index.column() < Serial)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

bool NamesModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() < Serial || m_sensors == 0)
        return false;
    const int channel = index.row() / m_sensors + 1;
    const int position = index.row() % m_sensors + 1;
    if (!m_apply(channel, position, index.column(), value.toString()).isEmpty())
        return false;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags NamesModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() >= Serial)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant NamesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList captions{QStringLiteral("通道"), QStringLiteral("位置"),
                                      QStringLiteral("序列号"), QStringLiteral("名称"),
                                      QStringLiteral("分组")};
    return captions.value(section);
}

} // namespace kvwin
