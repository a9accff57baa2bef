#include "ui/VbCombo.h"

namespace kvwin
{

VbCombo::VbCombo(const QString& name, const QStringList& entries, const QString& presetText, QWidget* parent)
    : QComboBox(parent)
{
    setObjectName(name);
    addItems(entries);
    setPlaceholderText(presetText);
    setCurrentIndex(-1);
    connect(this, &QComboBox::activated, this, &VbCombo::Click);
}

void VbCombo::setListIndex(int index)
{
    if (index == currentIndex())
        return;
    setCurrentIndex(index);
    if (index >= 0)
        emit Click();
}

void VbCombo::showPopup()
{
    emit listShowing();
    QComboBox::showPopup();
}

QString VbCombo::shownText() const
{
    return currentIndex() >= 0 ? currentText() : placeholderText();
}

} // namespace kvwin
