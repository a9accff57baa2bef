#pragma once
// The page "数据查询" grid: ten group frames FrameShow(0..9) on the
// borderless Frame3, each with value boxes txtValue<g> and labels
// lblValue<g> indexed by position - 1.
#include "ui/GridMembers.h"

#include <QGroupBox>
#include <QWidget>
#include <array>
#include <vector>

namespace kvwin
{

class DisplayGrid
{
  public:
    // Builds Frame3's ten groups with their first box and label, as laid out.
    explicit DisplayGrid(QWidget* frame3);

    // Lays out `channels` groups of `sensors` positions. Runs once: members
    // of a control array can be created under an index only once.
    void BuildDisplayGrid(int channels, int sensors);

    [[nodiscard]] GroupFrame* frame(int i) const { return m_frames[std::size_t(i)]; }
    // Value box of position index k in group g (1..10); nullptr when there is none.
    [[nodiscard]] ValueBox* valueBox(int group, int k) const;
    [[nodiscard]] ValueLabel* valueLabel(int group, int k) const;
    [[nodiscard]] int boxCount(int group) const;

  private:
    std::array<GroupFrame*, 10> m_frames{};
    std::array<std::vector<ValueBox*>, 10> m_boxes;
    std::array<std::vector<ValueLabel*>, 10> m_labels;
    bool m_built = false;
};

} // namespace kvwin
