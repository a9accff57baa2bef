#pragma once
// The check's findings as a table for the page "现场调试": one row per
// finding; sortable through a proxy (numbers sort as numbers). The kind is
// written out in every row, so its tint is never the only sign.
#include "commission/Finding.h"

#include <QAbstractTableModel>

#include <vector>

namespace kvwin
{

class FindingsModel final : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Column { Address, Channel, Position, Name, Kind, Value, Serial, Detail, State, ColumnCount };
    // What the proxy sorts by: numbers for the numeric columns, text otherwise.
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit FindingsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setFindings(std::vector<kv::Finding> findings);
    [[nodiscard]] const std::vector<kv::Finding>& findings() const { return m_findings; }
    [[nodiscard]] const kv::Finding& finding(int row) const { return m_findings[std::size_t(row)]; }
    // A row accepted with a note, or open again with none.
    void setAccepted(int row, bool accepted, const std::string& note);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    std::vector<kv::Finding> m_findings;
};

} // namespace kvwin
