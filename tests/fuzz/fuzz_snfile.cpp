// The serial-number file as the import and the command-line tool read it.
#include "FuzzCheck.h"

#include "sensors/SnFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>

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
        // What was read is saved and read back unchanged.
        for (const auto& e : file.entries)
            FUZZ_CHECK(kv::snBytes(e).has_value());
        const std::string saved = kv::snFileText(static_cast<long long>(file.entries.size()), file.entries);
        const kv::SnFile again = kv::parseSnFile(saved);
        FUZZ_CHECK(again.error.empty());
        FUZZ_CHECK(again.entries == file.entries);
    }
    return 0;
}
