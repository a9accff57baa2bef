#include "ui/Toolkit.h"

#include "ui/Contrast.h"

#include <QPalette>

#include <algorithm>
#include <array>

namespace kvwin
{

QColor colorFromBgr(int bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

int bgrFromColor(const QColor& c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

namespace
{
// The last palette a colour was put into and what came of it. A grid's boxes
// share their palette, so a cycle turning hundreds of them red and back
// builds each coloured palette once instead of once per box.
struct ColoredPalette {
    QPalette from;
    int bgr = -1;
    QPalette to;
};
} // namespace

void setForeColor(QWidget* w, int bgr)
{
    static std::array<ColoredPalette, 2> cache; // red and black take turns
    const QPalette& current = w->palette();
    for (const auto& e : cache) {
        if (e.bgr == bgr && current.resolveMask() == e.from.resolveMask() && current == e.from) {
            w->setPalette(e.to);
            return;
        }
    }
    QPalette p = current;
    // On a dark desktop the named colour is lightened until it stands out.
    const QColor c = readableOn(colorFromBgr(bgr), current.color(w->backgroundRole()));
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::WindowText, c);
    std::rotate(cache.rbegin(), cache.rbegin() + 1, cache.rend());
    cache[0] = {current, bgr, p};
    w->setPalette(p);
}

int foreColor(const QWidget* w)
{
    const auto role = qobject_cast<const QLabel*>(w) ? QPalette::WindowText : QPalette::Text;
    return bgrFromColor(w->palette().color(role));
}

void setArrayIndex(QObject* w, int index)
{
    w->setProperty("index", index);
}

int arrayIndex(const QObject* w)
{
    const QVariant v = w->property("index");
    return v.isValid() ? v.toInt() : -1;
}

QLineEdit* makeTextBox(QWidget* parent, const QString& name, const QString& text, const QRect& place)
{
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(name);
    box->setGeometry(place);
    return box;
}

QLabel* makeLabel(QWidget* parent, const QString& caption, const QRect& place, QWidget* buddy)
{
    auto* label = new QLabel(caption, parent);
    label->setGeometry(place);
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

} // namespace kvwin
