#include "commission/FindingsModel.h"

#include "acquisition/Decode.h"

#include <QBrush>
#include <QColor>

namespace kvwin
{

void FindingsModel::setFindings(std::vector<kv::Finding> findings)
{
    beginResetModel();
    m_findings = std::move(findings);
    endResetModel();
}

void FindingsModel::setAccepted(int row, bool accepted, const std::string& note)
{
    if (row < 0 || row >= rowCount())
        return;
    kv::Finding& f = m_findings[std::size_t(row)];
    f.accepted = accepted;
    f.note = accepted ? note : std::string();
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int FindingsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_findings.size());
}

int FindingsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FindingsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const kv::Finding& f = m_findings[std::size_t(index.row())];
    const auto text = [&]() -> QString {
        switch (index.column()) {
        case Address:
            return QString::number(f.address);
        case Channel:
            return QString::number(f.channel);
        case Position:
            return f.position > 0 ? QString::number(f.position) : QStringLiteral("整个通道");
        case Name:
            return QString::fromStdString(f.name);
        case Kind:
            return QString::fromUtf8(kv::findingWord(f.kind).data(),
                                     qsizetype(kv::findingWord(f.kind).size()));
        case Value:
            return QString::fromStdString(kv::findingValueText(f));
        case Serial:
            return QString::fromStdString(kv::findingSerialText(f));
        case Detail:
            return QString::fromStdString(f.detail);
        case State:
            return f.accepted ? QStringLiteral("已接受：%1").arg(QString::fromStdString(f.note))
                              : QStringLiteral("待处理");
        }
        return {};
    };
    switch (role) {
    case Qt::DisplayRole:
        return text();
    case Qt::ToolTipRole:
        return QStringLiteral("%1 %2").arg(text(), QString::fromStdString(f.detail)).trimmed();
    case SortRole:
        switch (index.column()) {
        case Address:
            return f.address;
        case Channel:
            return f.channel;
        case Position:
            return f.position;
        case Kind:
            return int(f.kind);
        case Value:
            return f.raw ? QVariant(kv::decodeRaw(*f.raw)) : QVariant(-100000);
        default:
            return text();
        }
    case Qt::TextAlignmentRole:
        if (index.column() <= Position || index.column() == Value)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ForegroundRole:
        // Dark text on the pale tints, also on a dark desktop.
        return data(index, Qt::BackgroundRole).isValid() ? QVariant(QBrush(Qt::black)) : QVariant();
    case Qt::BackgroundRole:
        // Line and wiring faults one tint, the table's numbers another; the word says which.
        if (index.column() != Kind)
            return {};
        switch (f.kind) {
        case kv::FindingKind::NoReply:
        case kv::FindingKind::NotWired:
        case kv::FindingKind::NotRecognised:
            return QBrush(QColor(0xFF, 0xD6, 0xD6));
        case kv::FindingKind::DuplicateSerial:
        case kv::FindingKind::BadSerialCrc:
        case kv::FindingKind::EmptySerial:
            return QBrush(QColor(0xFF, 0xE9, 0xB8));
        default:
            return QBrush(QColor(0xE4, 0xEC, 0xFF));
        }
    default:
        return {};
    }
}

QVariant FindingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList captions{
        QStringLiteral("地址"),   QStringLiteral("通道"), QStringLiteral("位置"),
        QStringLiteral("名称"),   QStringLiteral("问题"), QStringLiteral("读数"),
        QStringLiteral("序列号"), QStringLiteral("说明"), QStringLiteral("状态")};
    return captions.value(section);
}

} // namespace kvwin
