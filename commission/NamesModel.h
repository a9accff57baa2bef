#pragma once
// The sensor names of the module as an editable table: one row per position
// of the configured channels with the plan's serial number; the name column
// is edited in place, and each edit is handed to the page, which keeps it
// (or refuses it) and saves.
#include "sensors/SensorNames.h"

#include <QAbstractTableModel>

#include <functional>

namespace kvwin
{

class NamesModel final : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Column { Channel, Position, Serial, Name, ColumnCount };
    // Keeps a name; returns why not (empty when kept).
    using Apply = std::function<QString(int channel, int position, const QString& name)>;

    NamesModel(const kv::SensorNames& names, Apply apply, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_names(names), m_apply(std::move(apply))
    {
    }

    // The rows: channels 1..channels, positions 1..sensors each.
    void setShape(int channels, int sensors);
    // The names table changed as a whole.
    void refresh();
    [[nodiscard]] QModelIndex indexOf(int channel, int position, int column = Name) const;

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
