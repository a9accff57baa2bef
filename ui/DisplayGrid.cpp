#include "ui/DisplayGrid.h"

#include "ui/GridGeometry.h"
#include "ui/Toolkit.h"
#include "ui/Twips.h"

#include <QFontMetrics>
#include <QStringList>

#include <algorithm>

namespace kvwin
{

namespace
{
struct GroupDesign {
    double boxLeft, boxTop, labelWidth;
};
// Layout places of each group's first value box, and its first label's width.
constexpr std::array<GroupDesign, 10> kDesign{{{420, 300, 255},
                                               {480, 300, 255},
                                               {480, 300, 255},
                                               {480, 360, 255},
                                               {480, 300, 255},
                                               {420, 300, 255},
                                               {420, 240, 255},
                                               {480, 300, 255},
                                               {480, 360, 255},
                                               {480, 300, 375}}};
constexpr double kFrame3Width = 15375;
constexpr double kGroupTop = 0;
constexpr double kGroupHeight = 6315;
constexpr double kBoxWidth = 735;
constexpr double kBoxHeight = 270;
constexpr double kLabelTop = 300;
constexpr double kLabelHeight = 255;

void placeTwips(GridMember* w, double left, double top)
{
    // Places go to the toolkit as single-precision values.
    w->move(tw(static_cast<float>(left)), tw(static_cast<float>(top)));
}

// Width of a caption as drawn, ink included.
int drawnWidth(const QFontMetrics& fm, const QString& text)
{
    return std::max(fm.horizontalAdvance(text), fm.boundingRect(text).right() + 1);
}

// The labels' face, narrowed until the widest caption fits the label's width:
// the places stay as laid out and every caption shows whole ("160#" too).
QFont fittingLabelFont(QFont f, const QStringList& captions, const QSize& room)
{
    const auto fits = [&](const QFont& font) {
        const QFontMetrics fm(font);
        if (fm.height() > room.height() + 2)
            return false;
        for (const QString& c : captions)
            if (drawnWidth(fm, c) > room.width())
                return false;
        return true;
    };
    // First narrower letters, down to two thirds: the height is what keeps them readable.
    for (int stretch = 100; stretch >= 66; stretch -= 2) {
        f.setStretch(stretch);
        if (fits(f))
            return f;
    }
    // Then smaller ones too.
    for (int px = f.pixelSize() - 1; px >= 6; --px) {
        f.setPixelSize(px);
        if (fits(f))
            return f;
    }
    return f;
}
} // namespace

DisplayGrid::DisplayGrid(QWidget* frame3)
{
    for (int i = 0; i < 10; ++i) {
        auto* f = new GroupFrame(QStringLiteral("温度组%1").arg(i + 1), frame3);
        f->setObjectName(QStringLiteral("FrameShow"));
        f->setRowsPerColumn(kv::kRowsPerColumn);
        setArrayIndex(f, i);
        m_frames[std::size_t(i)] = f;
        // Until laid out, every group sits where the first one does.
        f->setGeometry(twRect(0, kGroupTop, (kFrame3Width - 1000) / 10, kGroupHeight));

        const auto& d = kDesign[std::size_t(i)];
        auto* box = new ValueBox(f, QStringLiteral("txtValue%1").arg(i + 1), QStringLiteral("0"),
                                 twRect(d.boxLeft, d.boxTop, kBoxWidth, kBoxHeight));
        setArrayIndex(box, 0);
        auto* label =
            new ValueLabel(f, QStringLiteral("1#"), twRect(120, kLabelTop, d.labelWidth, kLabelHeight));
        box->setLabel(label);
        // The labels are narrow (255 twips): a smaller face, narrowed further
        // once the captions are known (BuildDisplayGrid).
        QFont small = label->font();
        small.setPixelSize(std::max(8, tw(150)));
        label->setFont(small);
        label->setObjectName(QStringLiteral("lblValue%1").arg(i + 1));
        setArrayIndex(label, 0);
        m_boxes[std::size_t(i)].push_back(box);
        m_labels[std::size_t(i)].push_back(label);
    }
}

ValueBox* DisplayGrid::valueBox(int group, int k) const
{
    if (group < 1 || group > 10 || k < 0)
        return nullptr;
    const auto& v = m_boxes[std::size_t(group - 1)];
    return k < int(v.size()) ? v[std::size_t(k)] : nullptr;
}

ValueLabel* DisplayGrid::valueLabel(int group, int k) const
{
    if (group < 1 || group > 10 || k < 0)
        return nullptr;
    const auto& v = m_labels[std::size_t(group - 1)];
    return k < int(v.size()) ? v[std::size_t(k)] : nullptr;
}

int DisplayGrid::boxCount(int group) const
{
    return group >= 1 && group <= 10 ? int(m_boxes[std::size_t(group - 1)].size()) : 0;
}

void DisplayGrid::BuildDisplayGrid(int channels, int sensors)
{
    if (m_built)
        return;
    m_built = true;

    kv::GridLayoutInput in;
    in.channels = channels;
    in.sensors = sensors;
    in.frame3Width = kFrame3Width;
    in.groupTop = kGroupTop;
    in.groupHeight = kGroupHeight;
    const kv::GridLayout g = kv::computeGridLayout(in);

    for (auto* f : m_frames)
        f->hide();
    for (std::size_t i = 0; i < g.groupLefts.size(); ++i) {
        auto* f = m_frames[i];
        const double left = g.groupLefts[i];
        f->setGeometry(tw(float(left)), tw(float(kGroupTop)),
                       tw(float(left + g.groupWidth)) - tw(float(left)), tw(kGroupHeight));
        f->show();
    }
    QStringList captions;
    for (int p = 1; p <= std::max(1, sensors); ++p)
        captions << QStringLiteral("%1#").arg(p);
    for (std::size_t gi = 0; gi < 10; ++gi) {
        placeTwips(m_boxes[gi][0], kv::kFirstBoxLeft, kDesign[gi].boxTop);
        placeTwips(m_labels[gi][0], kv::kFirstLabelLeft, kLabelTop);
        // Before the labels are loaded: each takes over member 0's font.
        ValueLabel* first = m_labels[gi][0];
        first->setFont(fittingLabelFont(first->font(), captions, first->size()));
    }
    for (std::size_t gi = 0; gi < 10; ++gi) {
        m_boxes[gi].reserve(g.cells.size() + 1);
        m_labels[gi].reserve(g.cells.size() + 1);
    }
    for (std::size_t p = 1; p <= g.cells.size(); ++p) {
        const auto& cell = g.cells[p - 1];
        for (std::size_t gi = 0; gi < 10; ++gi) {
            auto* box = ValueBox::load(*m_boxes[gi][0], int(p));
            placeTwips(box, cell.left, cell.top);
            box->show();
            m_boxes[gi].push_back(box);
        }
        const QString caption = QStringLiteral("%1#").arg(p + 1);
        for (std::size_t gi = 0; gi < 10; ++gi) {
            auto* label = ValueLabel::load(*m_labels[gi][0], int(p));
            placeTwips(label, cell.left - kv::kLabelOffset, cell.top);
            label->setText(caption);
            m_boxes[gi][p]->setLabel(label);
            label->show();
            m_labels[gi].push_back(label);
        }
    }
}

} // namespace kvwin
