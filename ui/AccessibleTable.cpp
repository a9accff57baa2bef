#include "ui/AccessibleTable.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace kvwin
{

void installAccessibleFactory(QAccessible::InterfaceFactory factory)
{
    static QList<QAccessible::InterfaceFactory> installed;
    if (installed.contains(factory))
        return;
    installed << factory;
    QAccessible::installFactory(factory);
}

namespace
{

// A cell: no object of its own and no children; the table says what it holds.
class DrawnCellAccessible final : public QAccessibleInterface, public QAccessibleTableCellInterface
{
  public:
    DrawnCellAccessible(QWidget* table, int row, int column) : m_widget(table), m_row(row), m_column(column)
    {
    }

    [[nodiscard]] const DrawnTableAccessible* owner() const
    {
        return m_widget ? dynamic_cast<DrawnTableAccessible*>(
                              QAccessible::queryAccessibleInterface(m_widget.data()))
                        : nullptr;
    }

    bool isValid() const override
    {
        const DrawnTableAccessible* t = owner();
        return t && m_row < t->rowCount() && m_column < t->columnCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_widget ? m_widget->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_widget ? QAccessible::queryAccessibleInterface(m_widget.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return isValid() ? owner()->cellText(m_row, m_column, t) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = owner()->cellRect(m_row, m_column);
        return QRect(m_widget->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const DrawnTableAccessible* t = owner();
        s.readOnly = true;
        s.focusable = true;
        s.invisible = !m_widget->isVisible();
        s.offscreen = s.invisible || !m_widget->visibleRegion().intersects(t->cellRect(m_row, m_column));
        s.focused = m_widget->hasFocus() && t->isCurrentCell(m_row, m_column);
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this)
                                                    : nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

  private:
    QPointer<QWidget> m_widget;
    int m_row, m_column;
};

DrawnTableAccessible* tableOf(QWidget* table)
{
    return QAccessible::isActive()
               ? dynamic_cast<DrawnTableAccessible*>(QAccessible::queryAccessibleInterface(table))
               : nullptr;
}

} // namespace

DrawnTableAccessible::~DrawnTableAccessible()
{
    forgetCells();
}

void* DrawnTableAccessible::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QAccessibleInterface* DrawnTableAccessible::child(int i) const
{
    const int columns = columnCount();
    if (i < 0 || columns == 0 || i >= childCount())
        return nullptr;
    return cellAt(i / columns, i % columns);
}

int DrawnTableAccessible::indexOfChild(const QAccessibleInterface* c) const
{
    const auto* cell = dynamic_cast<const DrawnCellAccessible*>(c);
    if (!cell || !cell->isValid() || cell->owner() != this)
        return -1;
    return cell->rowIndex() * columnCount() + cell->columnIndex();
}

QAccessibleInterface* DrawnTableAccessible::childAt(int x, int y) const
{
    const auto at = cellAtPoint(widget()->mapFromGlobal(QPoint(x, y)));
    return at ? cellAt(at->first, at->second) : nullptr;
}

QAccessibleInterface* DrawnTableAccessible::cellAt(int row, int column) const
{
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return nullptr;
    if (const auto it = m_cells.constFind(cellKey(row, column)); it != m_cells.constEnd())
        return QAccessible::accessibleInterface(*it);
    auto* cell = new DrawnCellAccessible(widget(), row, column);
    m_cells.insert(cellKey(row, column), QAccessible::registerAccessibleInterface(cell));
    return cell;
}

QList<QAccessibleInterface*> DrawnTableAccessible::knownCells() const
{
    QList<QAccessibleInterface*> out;
    for (QAccessible::Id id : m_cells)
        if (QAccessibleInterface* i = QAccessible::accessibleInterface(id))
            out << i;
    return out;
}

void DrawnTableAccessible::forgetCells()
{
    for (QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
    m_cells.clear();
}

void DrawnTableAccessible::tellCellsChanged(QWidget* table, int column)
{
    // Only the cells a reader has met: telling of every cell on every change
    // would cost more than drawing them.
    if (DrawnTableAccessible* t = tableOf(table))
        for (QAccessibleInterface* cell : t->knownCells()) {
            if (column >= 0 && cell->tableCellInterface()->columnIndex() != column)
                continue;
            QAccessibleEvent ev(cell, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&ev);
        }
}

void DrawnTableAccessible::tellShapeChanged(QWidget* table)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTableModelChangeEvent ev(table, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&ev);
}

void DrawnTableAccessible::tellCurrentCell(QWidget* table, int row, int column)
{
    if (DrawnTableAccessible* t = tableOf(table))
        if (QAccessibleInterface* cell = t->cellAt(row, column)) {
            QAccessibleEvent ev(cell, QAccessible::Focus);
            QAccessible::updateAccessibility(&ev);
        }
}

} // namespace kvwin
