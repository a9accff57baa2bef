#include "ui/GridMembersAccessible.h"

#include "ui/AccessibleTable.h"
#include "ui/GridMembers.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <algorithm>

namespace kvwin
{

namespace
{
class MemberAccessible : public QAccessibleObject, public QAccessibleTextInterface
{
  public:
    MemberAccessible(GridMember* m, bool box) : QAccessibleObject(m), m_box(box) {}

    [[nodiscard]] GridMember* member() const { return static_cast<GridMember*>(object()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // Read as a read-only line edit is: its text through the text interface.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleObject::interface_cast(t);
    }

    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(member()->container());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override
    {
        return m_box ? QAccessible::EditableText : QAccessible::StaticText;
    }

    QString text(QAccessible::Text t) const override
    {
        GridMember* m = member();
        if (t == QAccessible::Name) {
            if (!m_box)
                return m->text();
            // A box is announced by its group and its label: "1#" alone is in every group.
            const ValueLabel* label = static_cast<ValueBox*>(m)->label();
            const QString position = label ? label->text() : QString();
            const GroupFrame* f = m->container();
            return f && !f->title().isEmpty() ? f->title() + QLatin1Char(' ') + position : position;
        }
        if (t == QAccessible::Value && m_box)
            return m->text();
        if (t == QAccessible::Description && m_box)
            return static_cast<ValueBox*>(m)->alarmWords();
        return {};
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        QList<QPair<QAccessibleInterface*, QAccessible::Relation>> out;
        GridMember* m = member();
        if (m_box) {
            if (auto* label = static_cast<ValueBox*>(m)->label(); label && (match & QAccessible::Label))
                out.append({QAccessible::queryAccessibleInterface(label), QAccessible::Label});
        } else if (match & QAccessible::Labelled) {
            if (GroupFrame* f = m->container())
                for (ValueBox* b : f->boxes())
                    if (b->label() == m)
                        out.append({QAccessible::queryAccessibleInterface(b), QAccessible::Labelled});
        }
        return out;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        GridMember* m = member();
        s.invisible = !m->isVisible();
        s.readOnly = true;
        if (m_box) {
            s.focusable = true;
            GroupFrame* f = m->container();
            s.focused = f && f->hasFocus() && f->currentBox() == m;
        }
        return s;
    }

    QRect rect() const override
    {
        GridMember* m = member();
        if (!m->container())
            return {};
        return QRect(m->container()->mapToGlobal(m->pos()), m->size());
    }

    // ---- the text: read-only, no caret to move, nothing to select ----
    QString text(int startOffset, int endOffset) const override
    {
        const QString t = member()->text();
        const int from = std::clamp(startOffset, 0, int(t.size()));
        const int to = endOffset < 0 ? int(t.size()) : std::clamp(endOffset, from, int(t.size()));
        return t.mid(from, to - from);
    }
    int characterCount() const override { return int(member()->text().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
    QRect characterRect(int offset) const override
    {
        GridMember* m = member();
        GroupFrame* f = m->container();
        const QString t = m->text();
        if (!f || offset < 0 || offset >= t.size())
            return {};
        const QFontMetrics fm(m->font());
        const QRect line = f->textRect(m);
        const int x = line.x() + fm.horizontalAdvance(t.left(offset));
        const QRect r(x, line.y(), fm.horizontalAdvance(t.at(offset)), line.height());
        return QRect(f->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        for (int i = 0, n = characterCount(); i < n; ++i)
            if (characterRect(i).contains(point))
                return i;
        return -1;
    }

  private:
    bool m_box;
};

// The group as screen readers see it: its widgets, then its shown members.
class FrameAccessible : public QAccessibleWidget
{
  public:
    explicit FrameAccessible(GroupFrame* f) : QAccessibleWidget(f, QAccessible::Grouping) {}

    [[nodiscard]] GroupFrame* frame() const { return static_cast<GroupFrame*>(widget()); }
    [[nodiscard]] QList<GridMember*> members() const
    {
        QList<GridMember*> out;
        for (ValueBox* b : frame()->boxes())
            if (!b->isHidden())
                out << b;
        for (ValueLabel* l : frame()->labels())
            if (!l->isHidden())
                out << l;
        return out;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return frame()->title();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return QAccessibleWidget::childCount() + int(members().size()); }
    QAccessibleInterface* child(int i) const override
    {
        const int widgets = QAccessibleWidget::childCount();
        if (i < widgets)
            return QAccessibleWidget::child(i);
        const auto m = members();
        return i - widgets < m.size() ? QAccessible::queryAccessibleInterface(m[i - widgets]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        if (!c)
            return -1;
        const int at = int(members().indexOf(qobject_cast<GridMember*>(c->object())));
        return at >= 0 ? QAccessibleWidget::childCount() + at : QAccessibleWidget::indexOfChild(c);
    }
};

QAccessibleInterface* memberAccessible(const QString& key, QObject* o)
{
    if (key == QLatin1String("kvwin::GroupFrame"))
        return new FrameAccessible(static_cast<GroupFrame*>(o));
    if (key == QLatin1String("kvwin::ValueBox"))
        return new MemberAccessible(static_cast<GridMember*>(o), true);
    if (key == QLatin1String("kvwin::ValueLabel"))
        return new MemberAccessible(static_cast<GridMember*>(o), false);
    return nullptr;
}
} // namespace

void installGridMembersAccessible()
{
    installAccessibleFactory(memberAccessible);
}

} // namespace kvwin
