#pragma once
// What a screen reader finds in a widget that draws a table itself (no item
// view, no child widgets): a read-only accessible table whose cells exist
// only as accessible interfaces, made when a reader first asks for them and
// kept so it can be told of their change. A subclass says how many rows and
// columns there are and what each cell says, where it lies and which one
// has the keyboard's mark; nothing in such a table is selectable.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QList>
#include <optional>
#include <utility>

namespace kvwin
{

// Installs a factory of accessible interfaces once, however many widgets of its kinds are made.
void installAccessibleFactory(QAccessible::InterfaceFactory factory);

class DrawnTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
  public:
    explicit DrawnTableAccessible(QWidget* table) : QAccessibleWidget(table, QAccessible::Table) {}
    ~DrawnTableAccessible() override;

    // What the subclass tells of its cells; `rect` and `cellAtPoint` in the widget's coordinates.
    [[nodiscard]] virtual QString cellText(int row, int column, QAccessible::Text t) const = 0;
    [[nodiscard]] virtual QRect cellRect(int row, int column) const = 0;
    [[nodiscard]] virtual bool isCurrentCell(int row, int column) const = 0;
    [[nodiscard]] virtual std::optional<std::pair<int, int>>
    cellAtPoint(const QPoint& p) const = 0; // row, column

    // Tells a reader that the cells it has met changed their name, in one column or (-1) in all.
    static void tellCellsChanged(QWidget* table, int column = -1);
    // Tells a reader that rows or columns came or went: the cells it met are gone.
    static void tellShapeChanged(QWidget* table);
    // Tells a reader that the keyboard's mark moved to this cell.
    static void tellCurrentCell(QWidget* table, int row, int column);

    void* interface_cast(QAccessible::InterfaceType t) override;
    int childCount() const override { return rowCount() * columnCount(); }
    QAccessibleInterface* child(int i) const override;
    int indexOfChild(const QAccessibleInterface* c) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    // QAccessibleTableInterface: a read-only table with nothing selectable.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override { forgetCells(); }

  private:
    // The cells a reader has asked for, to tell it of their change.
    [[nodiscard]] QList<QAccessibleInterface*> knownCells() const;
    void forgetCells();
    [[nodiscard]] static quint64 cellKey(int row, int column)
    {
        return (quint64(row) << 32) | quint32(column);
    }
    mutable QHash<quint64, QAccessible::Id> m_cells;
};

} // namespace kvwin
