// The serial-number file as the import and the command-line tool read it.
#include "FuzzCheck.h"

#include "sensors/SnFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string content(reinterpret_cast<const char*>(data), size);

    // The window's import: a count, then fields until the file ends.
    kv::SnFieldReader reader(content);
    (void)reader.nextCount();
    std::size_t fields = 0;
    while (auto f = reader.next()) {
        FUZZ_CHECK(++fields <= size + 1); // every field consumes input
        (void)kv::judgeSnLine(*f);
        (void)kv::snBytes(*f);
    }

    const kv::SnFile file = kv::parseSnFile(content);
    FUZZ_CHECK(file.error.empty() || file.entries.empty());
    FUZZ_CHECK(file.entries.size() <= 255);
    if (file.error.empty()) {
        // The serial numbers read are saved and read back unchanged.
        std::vector<std::string> clean;
        for (const auto& e : file.entries) {
            const auto sn = kv::snBytes(e);
            FUZZ_CHECK(sn.has_value());
            clean.push_back(kv::snText(*sn));
        }
        const std::string saved = kv::snFileText(static_cast<long long>(clean.size()), clean);
        const kv::SnFile again = kv::parseSnFile(saved);
        FUZZ_CHECK(again.error.empty());
        FUZZ_CHECK(again.entries == clean);
    }
    return 0;
}
