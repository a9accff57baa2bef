#include "ui/GridMembers.h"

#include "ui/Contrast.h"
#include "ui/GridMembersAccessible.h"
#include "ui/Toolkit.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>

#include <algorithm>

namespace kvwin
{

// ---- members ----------------------------------------------------------------

GridMember::GridMember(GroupFrame* container, const QString& name, const QString& text, const QRect& place)
    : QObject(container), m_container(container), m_text(text), m_rect(place)
{
    setObjectName(name);
}

GridMember::GridMember(const GridMember& member0, int index)
    : QObject(member0.m_container), m_container(member0.m_container), m_text(member0.m_text),
      m_rect(QPoint(0, 0), member0.m_rect.size()), m_font(member0.m_font), m_index(index),
      m_bgr(member0.m_bgr), m_ownFont(member0.m_ownFont), m_visible(false)
{
    setObjectName(member0.objectName());
}

GridMember::~GridMember()
{
    if (m_container)
        m_container->forget(this);
}

void GridMember::repaint(const QRect& r) const
{
    // A hidden frame ignores it, so hidden groups cost nothing here.
    if (m_visible && m_container)
        m_container->update(r);
}

void GridMember::setForeColor(int bgr)
{
    if (bgr == m_bgr)
        return;
    m_bgr = bgr;
    repaint(m_rect);
}

void GridMember::setTextOnly(const QString& text)
{
    m_text = text;
    repaint(m_rect);
}

void GridMember::move(const QPoint& p)
{
    setGeometry(QRect(p, m_rect.size()));
}

void GridMember::resize(const QSize& s)
{
    setGeometry(QRect(m_rect.topLeft(), s));
}

void GridMember::setGeometry(const QRect& r)
{
    if (r == m_rect)
        return;
    repaint(m_rect);
    m_rect = r;
    repaint(m_rect);
}

QFont GridMember::font() const
{
    if (m_ownFont || !m_container)
        return m_font;
    return m_container->font();
}

void GridMember::setFont(const QFont& f)
{
    m_font = f;
    m_ownFont = true;
    repaint(m_rect);
}

bool GridMember::isVisible() const
{
    return m_visible && m_container && m_container->isVisible();
}

void GridMember::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (m_container) {
        m_container->update(m_rect);
        if (!visible && m_container->m_current == this)
            m_container->m_current = nullptr;
        if (m_container->isVisible())
            tellShown(visible);
    }
}

void GridMember::tellShown(bool shown)
{
    // A screen reader keeps what it was told of an object; a member is no
    // widget, so nothing else tells it that it came or went.
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent e(this, shown ? QAccessible::ObjectShow : QAccessible::ObjectHide);
    QAccessible::updateAccessibility(&e);
}

ValueBox::ValueBox(GroupFrame* container, const QString& name, const QString& text, const QRect& place)
    : GridMember(container, name, text, place)
{
    container->adopt(this);
}

ValueBox::ValueBox(const ValueBox& member0, int index) : GridMember(member0, index)
{
    container()->adopt(this);
}

ValueBox* ValueBox::load(const ValueBox& member0, int index)
{
    return new ValueBox(member0, index);
}

void ValueBox::setText(const QString& text)
{
    if (text == this->text())
        return;
    const QString old = this->text();
    setTextOnly(text);
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent e(this, 0, old, text);
        QAccessible::updateAccessibility(&e);
    }
    emit textChanged(text);
}

void ValueBox::setAlarmMark(bool on, const QString& words)
{
    const QString said = on ? words : QString();
    if (said != m_alarmWords) {
        m_alarmWords = said;
        if (QAccessible::isActive()) {
            QAccessibleEvent e(this, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&e);
        }
    }
    if (on == m_alarmMark)
        return;
    m_alarmMark = on;
    repaint(geometry());
}

ValueLabel::ValueLabel(GroupFrame* container, const QString& caption, const QRect& place)
    : GridMember(container, QString(), caption, place)
{
    container->adopt(this);
}

ValueLabel::ValueLabel(const ValueLabel& member0, int index) : GridMember(member0, index)
{
    container()->adopt(this);
}

ValueLabel* ValueLabel::load(const ValueLabel& member0, int index)
{
    return new ValueLabel(member0, index);
}

void ValueLabel::setText(const QString& text)
{
    if (text == this->text())
        return;
    setTextOnly(text);
    if (QAccessible::isActive()) {
        QAccessibleEvent e(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&e);
    }
}

void setForeColor(ValueBox* box, int bgr)
{
    box->setForeColor(bgr);
}

int foreColor(const ValueBox* box)
{
    return box->foreColor();
}

// ---- the frame that draws them --------------------------------------------------

GroupFrame::GroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent)
{
    installGridMembersAccessible();
    // Reached by Tab and by a click on a box, as the read-only boxes were.
    setFocusPolicy(Qt::StrongFocus);
}

GroupFrame::~GroupFrame()
{
    // The members go first, while the frame they tell of their going still exists.
    const auto boxes = std::exchange(m_boxes, {});
    const auto labels = std::exchange(m_labels, {});
    for (auto* m : boxes)
        m->m_container = nullptr;
    for (auto* m : labels)
        m->m_container = nullptr;
    qDeleteAll(boxes);
    qDeleteAll(labels);
}

void GroupFrame::forget(GridMember* m)
{
    if (m == m_current)
        m_current = nullptr;
    // Told apart by address: while it is being destroyed, a member is no longer of its class.
    auto same = [m](const GridMember* x) { return x == m; };
    m_boxes.erase(std::remove_if(m_boxes.begin(), m_boxes.end(), same), m_boxes.end());
    m_labels.erase(std::remove_if(m_labels.begin(), m_labels.end(), same), m_labels.end());
}

ValueBox* GroupFrame::boxAt(const QPoint& p) const
{
    for (ValueBox* b : m_boxes)
        if (b->m_visible && b->geometry().contains(p))
            return b;
    return nullptr;
}

void GroupFrame::setCurrentBox(ValueBox* box)
{
    if (box == m_current)
        return;
    if (m_current)
        update(m_current->geometry());
    m_current = box;
    if (m_current)
        update(m_current->geometry());
}

void GroupFrame::copyCurrent() const
{
    if (m_current)
        QGuiApplication::clipboard()->setText(m_current->text());
}

void GroupFrame::moveInGrid(int columnStep, int rowStep)
{
    const auto n = std::ptrdiff_t(m_boxes.size());
    const auto found = std::find(m_boxes.begin(), m_boxes.end(), m_current);
    if (found == m_boxes.end() || m_rowsPerColumn <= 0) {
        moveCurrent(columnStep + rowStep); // no mark yet, or one column: step through the list
        return;
    }
    const auto at = found - m_boxes.begin();
    const auto rows = std::ptrdiff_t(m_rowsPerColumn);
    const auto to = at + columnStep * rows + rowStep;
    // Up and Down stay in the column; Left and Right keep the row.
    if (to < 0 || to >= n || (rowStep != 0 && to / rows != at / rows))
        return;
    if (m_boxes[std::size_t(to)]->m_visible)
        setCurrentBox(m_boxes[std::size_t(to)]);
}

void GroupFrame::moveCurrent(int step)
{
    const auto n = std::ptrdiff_t(m_boxes.size());
    const auto found = std::find(m_boxes.begin(), m_boxes.end(), m_current);
    const auto at = found == m_boxes.end() ? (step > 0 ? -1 : n) : found - m_boxes.begin();
    for (auto i = at + step; i >= 0 && i < n; i += step) {
        if (m_boxes[std::size_t(i)]->m_visible) {
            setCurrentBox(m_boxes[std::size_t(i)]);
            return;
        }
    }
}

const QPixmap& GroupFrame::panel(const QSize& size, bool focused)
{
    QPixmap& pm = m_panel[focused ? 1 : 0];
    const qreal dpr = devicePixelRatioF();
    if (pm.isNull() || pm.deviceIndependentSize().toSize() != size || pm.devicePixelRatio() != dpr) {
        pm = QPixmap((QSizeF(size) * dpr).toSize());
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter pp(&pm);
        QStyleOptionFrame o;
        o.initFrom(this);
        o.rect = QRect(QPoint(0, 0), size);
        o.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        o.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
        if (focused)
            o.state |= QStyle::State_HasFocus;
        o.lineWidth = frameWidth();
        o.midLineWidth = 0;
        o.features = QStyleOptionFrame::None;
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &o, &pp, nullptr);
    }
    return pm;
}

int GroupFrame::frameWidth() const
{
    QStyleOptionFrame o;
    o.initFrom(this);
    return style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, nullptr);
}

void GroupFrame::drawBox(QPainter& p, const ValueBox& box, bool marked, int fw)
{
    p.drawPixmap(box.pos(), panel(box.size(), marked));
    if (box.alarmMark()) {
        const QRect in = box.geometry().adjusted(0, 0, -1, -1);
        p.save();
        p.setPen(QPen(QColor(200, 0, 0), 2));
        p.drawRect(in.adjusted(1, 1, -1, -1));
        const int s = std::max(5, in.height() / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 0, 0));
        p.drawPolygon(QPolygon({in.topRight(), in.topRight() + QPoint(-s, 0), in.topRight() + QPoint(0, s)}));
        p.restore();
    }
    const QString& text = box.m_text;
    if (text.isEmpty())
        return;
    const QRect r = box.geometry().adjusted(fw, fw, -fw, -fw);
    const QFontMetrics fm = p.fontMetrics();
    const QRect placed = boxTextRect(box, fm, fw);
    const int width = placed.width();
    const QPoint at(placed.x(), placed.y() + fm.ascent());
    const bool clip = width + 1 > r.width() - 2 * kBoxTextMargin || fm.height() > r.height();
    if (clip)
        p.setClipRect(r);
    if (marked) {
        // The value as selected: what Ctrl+C copies.
        p.fillRect(QRect(at.x(), placed.y(), width, fm.height()), palette().brush(QPalette::Highlight));
        p.setPen(palette().color(QPalette::HighlightedText));
    } else {
        p.setPen(readableOn(colorFromBgr(box.foreColor()), palette().color(QPalette::Base)));
    }
    p.drawText(at, text);
    if (clip)
        p.setClipping(false);
}

QRect GroupFrame::boxTextRect(const ValueBox& box, const QFontMetrics& fm, int fw)
{
    // Text placed as a centred read-only line edit places it.
    const QRect r = box.geometry().adjusted(fw, fw, -fw, -fw);
    const QRect line(r.x() + kBoxTextMargin, r.y() + (r.height() - fm.height() + 1) / 2,
                     r.width() - 2 * kBoxTextMargin, fm.height());
    const int width = fm.horizontalAdvance(box.m_text);
    const int used = width + 1; // and the cursor's width
    // Too long a text shows its end, where the cursor is after it was set.
    const int scroll = used <= line.width() ? (used - line.width()) / 2 : width - line.width() + 1;
    return QRect(line.x() - scroll, line.y(), width, fm.height());
}

QRect GroupFrame::textRect(const GridMember* m) const
{
    const QFontMetrics fm(m->font());
    if (auto* box = qobject_cast<const ValueBox*>(m))
        return boxTextRect(*box, fm, frameWidth());
    const QRect r = m->geometry();
    const int width = fm.horizontalAdvance(m->text());
    return QRect(r.x(), r.y() + (r.height() - fm.height()) / 2, width, fm.height());
}

void GroupFrame::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    QStyleOptionGroupBox frameOption;
    initStyleOption(&frameOption);
    // The focus mark belongs to the box, not to the group's title.
    frameOption.state &= ~QStyle::State_HasFocus;
    style()->drawComplexControl(QStyle::CC_GroupBox, &frameOption, &p, this);
    if (m_boxes.empty() && m_labels.empty())
        return;
    const QRegion& region = e->region();
    const QRect bounds = region.boundingRect();
    const bool focused = hasFocus();
    const int fw = frameWidth();
    auto wanted = [&](const GridMember* m) {
        return m->m_visible && bounds.intersects(m->m_rect) && region.intersects(m->m_rect);
    };
    // The font is set only when it changes: members share it as a rule.
    QFont current;
    bool fontSet = false;
    auto useFont = [&](const GridMember* m) {
        const QFont f = m->font();
        if (!fontSet || !f.isCopyOf(current)) {
            p.setFont(f);
            current = f;
            fontSet = true;
        }
    };
    // Box p, then its label: the order they were made in, so where a tight
    // layout makes them overlap, the later one lies on top as before.
    const std::size_t n = std::max(m_boxes.size(), m_labels.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i < m_boxes.size() && wanted(m_boxes[i])) {
            const ValueBox* b = m_boxes[i];
            useFont(b);
            drawBox(p, *b, focused && b == m_current, fw);
        }
        if (i < m_labels.size() && wanted(m_labels[i]) && !m_labels[i]->m_text.isEmpty()) {
            const ValueLabel* l = m_labels[i];
            useFont(l);
            p.setPen(readableOn(colorFromBgr(l->foreColor()), palette().color(QPalette::Window)));
            p.drawText(l->m_rect, Qt::AlignLeft | Qt::AlignVCenter, l->m_text);
        }
    }
}

bool GroupFrame::event(QEvent* e)
{
    // Ctrl+C belongs to the box with the mark, as it does to a line edit.
    if (e->type() == QEvent::ShortcutOverride && m_current &&
        static_cast<QKeyEvent*>(e)->matches(QKeySequence::Copy)) {
        e->accept();
        return true;
    }
    return QGroupBox::event(e);
}

void GroupFrame::mousePressEvent(QMouseEvent* e)
{
    if (ValueBox* b = boxAt(e->position().toPoint())) {
        setCurrentBox(b);
        setFocus(Qt::MouseFocusReason);
        e->accept();
        return;
    }
    QGroupBox::mousePressEvent(e);
}

void GroupFrame::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Copy)) {
        copyCurrent();
        e->accept();
        return;
    }
    switch (e->key()) {
    case Qt::Key_Up:
        moveInGrid(0, -1);
        e->accept();
        return;
    case Qt::Key_Down:
        moveInGrid(0, 1);
        e->accept();
        return;
    case Qt::Key_Left:
        moveInGrid(-1, 0);
        e->accept();
        return;
    case Qt::Key_Right:
        moveInGrid(1, 0);
        e->accept();
        return;
    default:
        QGroupBox::keyPressEvent(e);
    }
}

void GroupFrame::contextMenuEvent(QContextMenuEvent* e)
{
    ValueBox* b = e->reason() == QContextMenuEvent::Mouse ? boxAt(e->pos()) : m_current;
    if (!b) {
        QGroupBox::contextMenuEvent(e);
        return;
    }
    setCurrentBox(b);
    setFocus(Qt::PopupFocusReason);
    // Shown without waiting for it: nothing blocks on the menu.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("复制"), this, &GroupFrame::copyCurrent);
    menu->popup(e->globalPos());
    e->accept();
}

void GroupFrame::showEvent(QShowEvent* e)
{
    QGroupBox::showEvent(e);
    tellMembersShown(true);
}

void GroupFrame::hideEvent(QHideEvent* e)
{
    QGroupBox::hideEvent(e);
    tellMembersShown(false);
}

void GroupFrame::tellMembersShown(bool shown)
{
    // The members are shown and hidden with their page or group, as child widgets are.
    if (!QAccessible::isActive())
        return;
    for (ValueBox* b : m_boxes)
        if (b->m_visible)
            b->tellShown(shown);
    for (ValueLabel* l : m_labels)
        if (l->m_visible)
            l->tellShown(shown);
}

// Only the marked box is repainted: the frame's own handlers repaint it whole.
void GroupFrame::focusInEvent(QFocusEvent*)
{
    if (!m_current)
        moveCurrent(1); // from "none" to the first shown box
    if (m_current)
        update(m_current->geometry());
}

void GroupFrame::focusOutEvent(QFocusEvent*)
{
    if (m_current)
        update(m_current->geometry());
}

void GroupFrame::changeEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::ActivationChange:
    case QEvent::EnabledChange:
        m_panel[0] = QPixmap();
        m_panel[1] = QPixmap();
        break;
    default:
        break;
    }
    QGroupBox::changeEvent(e);
}

} // namespace kvwin
