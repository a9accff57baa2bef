#include "alarmpage/AlarmModels.h"

#include "acquisition/Decode.h"

#include <QBrush>
#include <QColor>

#include <cmath>

namespace kvwin
{

namespace
{

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

QString alarmPlaceText(int address, int channel, int position)
{
    return QStringLiteral("地址%1 通道%2 位置%3").arg(address).arg(channel).arg(position);
}

QString alarmTimeText(const std::string& iso)
{
    // 2027-01-04T14:05:06.123+08:00 -> 2027-01-04 14:05:06
    QString t = q(iso).left(19);
    if (t.size() > 10)
        t[10] = u' ';
    return t;
}

void AlarmListModel::setBook(const kv::AlarmBook* book)
{
    beginResetModel();
    m_book = book;
    endResetModel();
}

void AlarmListModel::changed()
{
    beginResetModel();
    endResetModel();
}

const kv::AlarmBook::Item* AlarmListModel::item(int row) const
{
    if (!m_book || row < 0 || row >= int(m_book->items().size()))
        return nullptr;
    return &m_book->items()[std::size_t(row)];
}

int AlarmListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_book ? 0 : int(m_book->items().size());
}

int AlarmListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant AlarmListModel::data(const QModelIndex& index, int role) const
{
    const kv::AlarmBook::Item* i = item(index.row());
    if (!i)
        return {};
    const kv::AlarmLogEntry& r = i->raised;
    if (role == Qt::BackgroundRole && !i->cleared)
        return QBrush(r.level == "报警" ? QColor(255, 200, 200) : QColor(255, 235, 180));
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    switch (index.column()) {
    case RaisedAt:
        return alarmTimeText(r.time);
    case Place:
        return alarmPlaceText(r.address, r.channel, r.position);
    case Name:
        return q(r.name);
    case Group:
        return q(r.group);
    case Value:
        return q(i->value);
    case Rule:
        return q(r.text.empty() ? r.rule : r.rule + " " + r.text);
    case Level:
        return q(r.level);
    case State:
        // In words as well as by colour.
        return i->cleared ? QStringLiteral("已恢复 %1").arg(alarmTimeText(i->clearedAt))
                          : QStringLiteral("报警中");
    case AckBy:
        return i->acknowledged ? q(i->acknowledgedBy) : QStringLiteral("未确认");
    case AckAt:
        return i->acknowledged ? alarmTimeText(i->acknowledgedAt) : QString();
    case Note:
        return q(i->note);
    default:
        return {};
    }
}

QVariant AlarmListModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const names[] = {"报警时间", "位置", "名称",   "分组",     "数值", "规则",
                                        "级别",     "状态", "确认人", "确认时间", "备注"};
    return section >= 0 && section < Columns ? QString::fromUtf8(names[section]) : QVariant();
}

void AlarmHistoryModel::add(const kv::AlarmLogEntry& e)
{
    beginInsertRows({}, 0, 0);
    m_entries.push_front(e);
    endInsertRows();
    if (m_entries.size() > kShown) {
        const int last = int(m_entries.size()) - 1;
        beginRemoveRows({}, last, last);
        m_entries.pop_back();
        endRemoveRows();
    }
}

int AlarmHistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int AlarmHistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant AlarmHistoryModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= int(m_entries.size()))
        return {};
    const kv::AlarmLogEntry& e = m_entries[std::size_t(index.row())];
    switch (index.column()) {
    case Time:
        return alarmTimeText(e.time);
    case Event:
        return QString::fromUtf8(kv::alarmEventText(e.event));
    case Place:
        return alarmPlaceText(e.address, e.channel, e.position);
    case Name:
        return q(e.name);
    case Group:
        return q(e.group);
    case Value:
        return q(e.value);
    case Rule:
        return q(e.text.empty() ? e.rule : e.rule + " " + e.text);
    case Level:
        return q(e.level);
    case User:
        return q(e.user);
    case Note:
        return q(e.note);
    default:
        return {};
    }
}

QVariant AlarmHistoryModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const names[] = {"时间", "事件", "位置", "名称",   "分组",
                                        "数值", "规则", "级别", "确认人", "备注"};
    return section >= 0 && section < Columns ? QString::fromUtf8(names[section]) : QVariant();
}

void GroupModel::setGroups(int address, const std::vector<kv::GroupStat>& groups)
{
    std::vector<std::pair<int, kv::GroupStat>> rows;
    for (const auto& r : m_rows)
        if (r.first < address)
            rows.push_back(r);
    for (const kv::GroupStat& g : groups)
        rows.emplace_back(address, g);
    for (const auto& r : m_rows)
        if (r.first > address)
            rows.push_back(r);
    if (rows.size() == m_rows.size()) {
        m_rows = std::move(rows);
        if (!m_rows.empty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, Columns - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int GroupModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int GroupModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant GroupModel::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.row() >= int(m_rows.size()))
        return {};
    if (role == Qt::TextAlignmentRole)
        return int((index.column() == Group ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    const auto& [address, g] = m_rows[std::size_t(index.row())];
    const bool any = g.count > 0;
    switch (index.column()) {
    case Address:
        return address;
    case Group:
        return q(g.group);
    case Sound:
        return g.count;
    case Members:
        return g.members;
    case Min:
        return any ? q(kv::hundredthsText(g.min)) : QString();
    case Max:
        return any ? q(kv::hundredthsText(g.max)) : QString();
    case Mean:
        return any ? q(kv::hundredthsText(int(std::lround(g.mean)))) : QString();
    default:
        return {};
    }
}

QVariant GroupModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const names[] = {"地址", "分组", "正常", "传感器", "最低 °C", "最高 °C", "平均 °C"};
    return section >= 0 && section < Columns ? QString::fromUtf8(names[section]) : QVariant();
}

} // namespace kvwin
