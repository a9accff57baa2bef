#pragma once
// The comparison of a serial-number file with the module's table, one row per
// position: state, the file's number, the module's number and the marks.
#include "commission/SnDiff.h"

#include <QAbstractTableModel>

namespace kvwin
{

class SnDiffModel final : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Column { Position, State, File, Module, Note, ColumnCount };

    explicit SnDiffModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setDiff(kv::SnDiff diff);
    [[nodiscard]] const kv::SnDiff& diff() const { return m_diff; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    kv::SnDiff m_diff;
};

} // namespace kvwin
