#include "commission/GridNames.h"

#include "sensors/SensorNamesFile.h"
#include "ui/DisplayGrid.h"

#include <QHelpEvent>
#include <QToolTip>

namespace kvwin
{

GridNames::GridNames(DisplayGrid& grid, QObject* parent) : QObject(parent), m_grid(grid)
{
    for (int i = 0; i < 10; ++i)
        if (GroupFrame* f = m_grid.frame(i))
            f->installEventFilter(this);
}

QString GridNames::tooltip(int channel, int position) const
{
    return kvlink::sensorNameTip(m_names, channel, position);
}

bool GridNames::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return false;
    for (int i = 0; i < 10; ++i) {
        GroupFrame* f = m_grid.frame(i);
        if (f != watched)
            continue;
        auto* help = static_cast<QHelpEvent*>(event);
        const ValueBox* box = f->boxAt(help->pos());
        const QString text = box ? tooltip(i + 1, box->index() + 1) : QString();
        if (text.isEmpty())
            return false;
        QToolTip::showText(help->globalPos(), text, f);
        return true;
    }
    return false;
}

} // namespace kvwin
