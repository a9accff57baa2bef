#pragma once
// Sensor names on the grid of "数据查询": hovering over a value box shows
// where it is and what it is called ("通道3 位置12：3号仓 2号缆 5米"). The
// grid's drawn boxes are not widgets, so the group frames are watched for
// their tooltip events.
#include "sensors/SensorNames.h"

#include <QObject>

namespace kvwin
{

class DisplayGrid;

class GridNames final : public QObject
{
    Q_OBJECT
  public:
    GridNames(DisplayGrid& grid, QObject* parent = nullptr);
    void setNames(const kv::SensorNames& names) { m_names = names; }
    // The tooltip of position `position` of channel `channel`; empty when it has no name.
    [[nodiscard]] QString tooltip(int channel, int position) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    DisplayGrid& m_grid;
    kv::SensorNames m_names;
};

} // namespace kvwin
