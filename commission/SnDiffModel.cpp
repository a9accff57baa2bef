#include "commission/SnDiffModel.h"

#include "sensors/SnFormat.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace kvwin
{

void SnDiffModel::setDiff(kv::SnDiff diff)
{
    beginResetModel();
    m_diff = std::move(diff);
    endResetModel();
}

int SnDiffModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_diff.rows.size());
}

int SnDiffModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SnDiffModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const kv::SnDiffRow& r = m_diff.rows[std::size_t(index.row())];
    const auto number = [](const std::optional<kv::SerialNumber>& sn) {
        return sn ? QString::fromStdString(kv::snText(*sn)) : QStringLiteral("（空）");
    };
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case Position:
            return QString::number(r.position);
        case State:
            return QString::fromUtf8(kv::diffWord(r.state).data(), qsizetype(kv::diffWord(r.state).size()));
        case File:
            return number(r.file);
        case Module:
            return number(r.module);
        case Note:
            return QString::fromStdString(r.note());
        }
        return {};
    case Qt::ForegroundRole:
        // Dark text on the pale tints, also on a dark desktop.
        return data(index, Qt::BackgroundRole).isValid() ? QVariant(QBrush(Qt::black)) : QVariant();
    case Qt::BackgroundRole:
        if (index.column() != State)
            return {};
        switch (r.state) {
        case kv::DiffState::Same:
            return {};
        case kv::DiffState::Changed:
            return QBrush(QColor(0xFF, 0xE9, 0xB8));
        case kv::DiffState::Missing:
            return QBrush(QColor(0xFF, 0xD6, 0xD6));
        case kv::DiffState::Extra:
            return QBrush(QColor(0xE4, 0xEC, 0xFF));
        }
        return {};
    case Qt::FontRole:
        if (index.column() == Note && !r.note().empty()) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::TextAlignmentRole:
        return index.column() == Position ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    default:
        return {};
    }
}

QVariant SnDiffModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList captions{QStringLiteral("位置"), QStringLiteral("状态"),
                                      QStringLiteral("文件中"), QStringLiteral("模块中"),
                                      QStringLiteral("说明")};
    return captions.value(section);
}

} // namespace kvwin
