#pragma once
// A combo box with a fixed list: ListIndex -1 shows the preset text, and
// Click is raised when the operator picks an entry and when the program
// selects another entry.
#include <QComboBox>

namespace kvwin
{

class VbCombo : public QComboBox
{
    Q_OBJECT
  public:
    VbCombo(const QString& name, const QStringList& entries, const QString& presetText, QWidget* parent);
    [[nodiscard]] int listIndex() const { return currentIndex(); }
    void setListIndex(int index);
    [[nodiscard]] QString list(int i) const { return itemText(i); }
    // What the box shows: the selected entry, or the preset text.
    [[nodiscard]] QString shownText() const;

    // The list drops down: listShowing() first, so its entries can be brought up to date.
    void showPopup() override;

  signals:
    void Click();
    void listShowing();
};

} // namespace kvwin
