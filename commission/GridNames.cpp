#include "commission/GridNames.h"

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
    const std::string name = m_names.name(channel, position);
    if (name.empty())
        return {};
    return QStringLiteral("通道%1 位置%2：%3").arg(channel).arg(position).arg(QString::fromStdString(name));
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
