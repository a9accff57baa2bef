#pragma once
// The tables of the page "报警": the alarms listed now, and the log's entries.
#include "alarm/AlarmLog.h"
#include "alarm/GroupStats.h"

#include <QAbstractTableModel>

#include <deque>

namespace kvwin
{

class AlarmListModel final : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Col { RaisedAt, Place, Name, Group, Value, Rule, Level, State, AckBy, AckAt, Note, Columns };
    using QAbstractTableModel::QAbstractTableModel;
    void setBook(const kv::AlarmBook* book);
    void changed();
    [[nodiscard]] const kv::AlarmBook::Item* item(int row) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

  private:
    const kv::AlarmBook* m_book = nullptr;
};

class AlarmHistoryModel final : public QAbstractTableModel
{
    Q_OBJECT
  public:
    static constexpr std::size_t kShown = 10000; // the newest; the file keeps all
    enum Col { Time, Event, Place, Name, Group, Value, Rule, Level, User, Note, Columns };
    using QAbstractTableModel::QAbstractTableModel;
    void add(const kv::AlarmLogEntry& e);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

  private:
    std::deque<kv::AlarmLogEntry> m_entries; // newest first
};

// Each module's groups with their figures (the group view beside "最新读数").
class GroupModel final : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Col { Address, Group, Sound, Members, Min, Max, Mean, Columns };
    using QAbstractTableModel::QAbstractTableModel;
    void setGroups(int address, const std::vector<kv::GroupStat>& groups);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

  private:
    std::vector<std::pair<int, kv::GroupStat>> m_rows; // by address, then the groups' order
};

// "地址1 通道3 位置12"
[[nodiscard]] QString alarmPlaceText(int address, int channel, int position);
// "2027-01-04 14:05:06" of an ISO time as the log keeps it.
[[nodiscard]] QString alarmTimeText(const std::string& iso);

} // namespace kvwin
