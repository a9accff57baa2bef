#pragma once
// The line counters as a table: the total first, then one row per module
// address and channel. Refreshed on demand (the page does it twice a second
// while it is shown).
#include "modbus/LineCounters.h"

#include <QAbstractTableModel>
#include <optional>
#include <vector>

namespace kvwin
{

class CountersModel final : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Column {
        Requests,
        Sound,
        NoReply,
        Crc,
        Exception,
        Stray,
        Other,
        RttMin,
        RttMedian,
        RttP95,
        RttMax,
        ColumnCount
    };

    explicit CountersModel(const kv::LineCounters& counters, QObject* parent = nullptr);

    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    [[nodiscard]] const kv::CounterSet& set(int row) const;
    // What a row showed at the last refresh: its counts summed (they only
    // grow, until a reset) and its round trips, worked out once, not per cell.
    struct Shown {
        std::uint64_t counts = 0;
        std::optional<kv::RoundTripStats> roundTrip;
    };
    [[nodiscard]] static std::uint64_t countsOf(const kv::CounterSet& s);

    const kv::LineCounters& m_counters;
    std::vector<kv::LineCounters::Key> m_keys;
    std::vector<Shown> m_shown; // per row
};

} // namespace kvwin
