// The texts an operator types into the boxes, as each command reads them.
#include "FuzzCheck.h"

#include "common/NumText.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto number = kv::parseNumber(text);
    const auto floor = kv::floorNumber(text);
    const auto even = kv::roundEvenNumber(text);
    // Every number an operator can mean has a whole part; only huge ones have none.
    FUZZ_CHECK(!number || std::fabs(*number) > 1e15 || (floor && even));
    if (number && std::fabs(*number) <= 1e15) {
        FUZZ_CHECK(double(*floor) <= *number && *number < double(*floor) + 1.0);
        FUZZ_CHECK(std::fabs(double(*even) - *number) <= 0.5);
    }
    if (const auto b = kv::byteFloor(text))
        FUZZ_CHECK(number && *number >= 0 && *number < 256);
    if (const auto b = kv::byteRoundEven(text))
        FUZZ_CHECK(number && *number >= -0.5 && *number <= 255.5);
    if (const auto v = kv::int16Floor(text))
        FUZZ_CHECK(number && *number >= -32768 && *number < 32768);
    (void)kv::int16RoundEven(text);
    (void)kv::hexByte(text);
    const std::string f = kv::format00(text);
    if (!number)
        FUZZ_CHECK(f == text);
    if (floor)
        FUZZ_CHECK(kv::parseNumber(kv::decimal(*floor)) == double(*floor) ||
                   std::llabs(*floor) > (1LL << 53));
    return 0;
}
