#include "heatmap/HeatMapAccessible.h"

#include "heatmap/HeatMapView.h"
#include "ui/AccessibleTable.h"

namespace kvwin
{

namespace
{

// The picture as a table: a row per position, a column per channel.
class HeatTableAccessible final : public DrawnTableAccessible
{
  public:
    explicit HeatTableAccessible(HeatMapView* view) : DrawnTableAccessible(view) {}

    [[nodiscard]] HeatMapView* view() const { return static_cast<HeatMapView*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return QStringLiteral("每列一个通道，每行一个位置，单元格读出通道、位置和温度");
        return DrawnTableAccessible::text(t);
    }

    QString cellText(int row, int column, QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return view()->cellName(column, row + 1);
        case QAccessible::Description:
            return view()->cellDescription(column, row + 1);
        default:
            return {};
        }
    }
    QRect cellRect(int row, int column) const override { return view()->cellRect(column, row + 1); }
    bool isCurrentCell(int row, int column) const override
    {
        return view()->current() == std::pair(column, row + 1);
    }
    std::optional<std::pair<int, int>> cellAtPoint(const QPoint& p) const override
    {
        const auto at = view()->cellLayout().cellAt(p.x(), p.y());
        return at ? std::optional(std::pair(at->second - 1, at->first)) : std::nullopt;
    }

    QString columnDescription(int column) const override { return view()->columnTitle(column); }
    QString rowDescription(int row) const override { return QStringLiteral("位置%1").arg(row + 1); }
    int columnCount() const override { return int(view()->model().columns().size()); }
    int rowCount() const override { return view()->model().positions(); }
};

QAccessibleInterface* heatAccessible(const QString& key, QObject* o)
{
    if (key == QLatin1String("kvwin::HeatMapView"))
        return new HeatTableAccessible(static_cast<HeatMapView*>(o));
    return nullptr;
}

} // namespace

void installHeatMapAccessible()
{
    installAccessibleFactory(heatAccessible);
}

} // namespace kvwin
