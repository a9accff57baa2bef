#pragma once
// Control behaviour the handlers rely on, over Qt widgets: text boxes with a
// fore colour, control arrays (members told apart by an index; the display
// grid's members are light objects, see GridMembers.h), and the colour values
// the handlers speak in (blue-green-red: FF0000 blue, 255 red, 0 black).
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

namespace kvwin
{

inline constexpr int kBlack = 0x000000;
inline constexpr int kRed = 0x0000FF;
inline constexpr int kBlue = 0xFF0000;

[[nodiscard]] QColor colorFromBgr(int bgr);
[[nodiscard]] int bgrFromColor(const QColor& c);

// ForeColor of a text box or label.
void setForeColor(QWidget* w, int bgr);
[[nodiscard]] int foreColor(const QWidget* w);

// Control arrays: members share the objectName and carry their index in the "index" property.
void setArrayIndex(QObject* w, int index);
[[nodiscard]] int arrayIndex(const QObject* w);

// A text box and the label announcing it (the label is its buddy).
QLineEdit* makeTextBox(QWidget* parent, const QString& name, const QString& text, const QRect& place);
QLabel* makeLabel(QWidget* parent, const QString& caption, const QRect& place, QWidget* buddy = nullptr);

} // namespace kvwin
