#include "common/ChineseFont.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kv
{

namespace
{

bool sameFamily(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::string chooseChineseFamily(const std::vector<std::string>& available,
                                const std::vector<std::string>& withChinese)
{
    // Windows' own, in the order a Chinese Windows would pick them.
    static constexpr std::array<const char*, 5> kPreferred = {"Microsoft YaHei", "Microsoft YaHei UI",
                                                              "SimSun", "NSimSun", "SimHei"};
    for (const char* wanted : kPreferred)
        for (const std::string& family : available)
            if (sameFamily(family, wanted))
                return family;
    return withChinese.empty() ? std::string() : withChinese.front();
}

} // namespace kv
