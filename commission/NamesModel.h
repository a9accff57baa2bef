#pragma once
// The sensor names of the module as an editable table: one row per position
// of the configured channels with the plan's serial number, name and group;
// those three are edited in place, and each edit is handed to the page,
// which keeps it (or refuses it) and saves.
#include "sensors/PlanEdit.h"
#include "sensors/SensorNames.h"

#include <QAbstractTableModel>

#include <functional>

namespace kvwin
{

class NamesModel final : public QAbstractTableModel
{
    Q_OBJECT
  public:
    // The columns of kv::PlanColumn, in its order.
    enum Column { Channel, Position, Serial, Name, Group, ColumnCount };
    // Keeps a cell's text (a serial number, name or group); returns why not (empty when kept).
    using Apply = std::function<QString(int channel, int position, int column, const QString& text)>;

    NamesModel(const kv::SensorNames& names, Apply apply, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_names(names), m_apply(std::move(apply))
    {
    }

    // The rows: channels 1..channels, positions 1..sensors each.
    void setShape(int channels, int sensors);
    // The names table changed as a whole.
    void refresh();
    [[nodiscard]] QModelIndex indexOf(int channel, int position, int column = Name) const;
    [[nodiscard]] kv::PlanShape shape() const { return {m_channels, m_sensors}; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    const kv::SensorNames& m_names;
    Apply m_apply;
    int m_channels = 0;
    int m_sensors = 0;
};

} // namespace kvwin
