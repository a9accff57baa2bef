// Number lists as an operator types them ("1,3,5-7", "１，３－５"), for channels,
// addresses, rates and positions, in the window and on the command line.
#include "FuzzCheck.h"

#include "commission/Check.h"
#include "common/NumberList.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace
{

void checkList(std::string_view text, int lo, int hi, bool ranges)
{
    const kv::NumberListRead r = kv::parseNumberList(text, lo, hi, ranges);
    FUZZ_CHECK(kv::numberListWhy(r, lo, hi).empty() == r.ok());
    if (!r.ok()) {
        FUZZ_CHECK(r.values.empty());
        FUZZ_CHECK(text.find(r.item) != std::string_view::npos);
        return;
    }
    FUZZ_CHECK(!r.values.empty());
    std::set<int> seen;
    std::string again;
    for (int v : r.values) {
        FUZZ_CHECK(v >= lo && v <= hi);
        FUZZ_CHECK(seen.insert(v).second);
        again += (again.empty() ? "" : ",") + std::to_string(v);
    }
    // The values written back as a plain list read as the same values.
    const kv::NumberListRead back = kv::parseNumberList(again, lo, hi, false);
    FUZZ_CHECK(back.ok() && back.values == r.values);
    // A list without ranges reads the same where ranges are taken.
    if (!ranges) {
        const kv::NumberListRead wide = kv::parseNumberList(text, lo, hi, true);
        FUZZ_CHECK(wide.ok() && wide.values == r.values);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkList(text, 1, 10, true);      // channels
    checkList(text, 1, 250, true);     // addresses
    checkList(text, 0, 115200, false); // rates
    checkList(text, 1, 10, false);

    // The commissioning page's channels are the same list.
    const auto page = kv::parseChannelList(text);
    const kv::NumberListRead channels = kv::parseNumberList(text, 1, 10);
    FUZZ_CHECK(page.has_value() == channels.ok());
    FUZZ_CHECK(!page || *page == channels.values);

    // One number or one range: consecutive, rising.
    const kv::NumberListRead range = kv::parseNumberRange(text, 1, 255);
    if (range.ok()) {
        FUZZ_CHECK(!range.values.empty());
        for (std::size_t i = 1; i < range.values.size(); ++i)
            FUZZ_CHECK(range.values[i] == range.values[i - 1] + 1);
        FUZZ_CHECK(text.find(',') == std::string_view::npos);
    } else {
        FUZZ_CHECK(range.values.empty());
    }
    return 0;
}
