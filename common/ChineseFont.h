#pragma once
// Which installed font family the window uses where the system chooses none
// for Chinese (Windows): Microsoft YaHei, else SimSun, else any family that
// has Chinese glyphs, so no text is drawn as boxes.
#include <string>
#include <vector>

namespace kv
{

// `available`: the families installed; `withChinese`: those of them that cover
// Simplified Chinese. Empty when no family covers it (the default font stays).
[[nodiscard]] std::string chooseChineseFamily(const std::vector<std::string>& available,
                                              const std::vector<std::string>& withChinese);

} // namespace kv
