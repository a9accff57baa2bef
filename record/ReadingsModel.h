#pragma once
// The newest reading of every sensor as a table: min / max / mean on top,
// then one row per position; one column per module channel, its header
// carrying the time of the channel's reading. A channel whose last attempt
// failed keeps its values, shown red as stale (as the grid does).
#include "acquisition/Reading.h"
#include "sensors/SensorNames.h"

#include <QAbstractTableModel>
#include <functional>
#include <map>
#include <vector>

namespace kvwin
{

class ReadingsModel final : public QAbstractTableModel
{
    Q_OBJECT
  public:
    static constexpr int kStatRows = 3; // 最小, 最大, 平均
    using Key = std::pair<int, int>;    // address, channel

    explicit ReadingsModel(QObject* parent = nullptr);

    void add(const kv::ChannelReading& reading);
    // The channel's reading failed: its values are shown as stale until a sound one.
    void markFailed(Key key);
    // The port went away: every value is stale.
    void markAllStale();
    void clear();
    // Names shown as the tooltip of each sensor's value (the module's names file).
    void setNames(const kv::SensorNames& names);
    [[nodiscard]] bool stale(Key key) const;
    // Places in alarm (the page "报警"): marked "▲" before the value and shaded; alarmsChanged() repaints.
    void setAlarmLookup(std::function<bool(int address, int channel, int position)> lookup);
    // What a screen reader hears of a place in alarm, as the cell's description (the "▲" it is read as
    // "报警").
    void setAlarmWordsLookup(std::function<QString(int address, int channel, int position)> lookup);
    void alarmsChanged();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    struct Column {
        Key key;
        kv::ChannelReading reading;
        bool stale = false;
    };
    [[nodiscard]] int columnOf(Key key) const;
    [[nodiscard]] QVariant statText(const Column& c, int which) const;
    void recountRows();

    std::vector<Column> m_columns; // ordered by key
    int m_firstPosition = 1;
    int m_positions = 0;
    bool m_manyAddresses = false;
    kv::SensorNames m_names;
    std::function<bool(int, int, int)> m_alarmed;
    std::function<QString(int, int, int)> m_alarmWords;
};

} // namespace kvwin
