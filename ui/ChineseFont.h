#pragma once
// The window's font on Windows: one with Chinese glyphs (common/ChineseFont.h).
#include <QString>

class QApplication;

namespace kvwin
{

// Sets the application font's family; returns the family, empty when the
// system has none with Chinese glyphs (the font is then left alone).
QString useChineseFont(QApplication& app);

} // namespace kvwin
