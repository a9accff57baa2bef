// comm.set, ModSet.set and options.set as the tool reads them at start-up,
// and the module-settings boxes as the save checks them.
#include "FuzzCheck.h"

#include "settings/SettingsFile.h"
#include "settings/WindowOptions.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view content(reinterpret_cast<const char*>(data), size);

    for (int count = 1; count <= 4; ++count) {
        const auto fields = kv::readSettingsFields(content, count);
        FUZZ_CHECK(!fields || fields->size() == std::size_t(count));
    }
    if (const auto comm = kv::parseCommSettings(content)) {
        FUZZ_CHECK(comm->port >= 1 && comm->baud > 0);
        FUZZ_CHECK(kv::parseCommSettings(kv::commSettingsLine(*comm)) == comm);
    }
    // A rate said to be unusable comes with a comm.set that is not used.
    if (kv::unusableStoredRate(content))
        FUZZ_CHECK(!kv::parseCommSettings(content));
    const kv::WindowOptions options = kv::parseWindowOptions(content);
    FUZZ_CHECK(kv::parseWindowOptions(kv::windowOptionsText(options)) == options);
    if (const auto mod = kv::parseModuleSettings(content)) {
        // Any 16-bit address and count the window handles is used as stored; only
        // more than 10 channels and sensor counts outside 0..160 fall back.
        FUZZ_CHECK(mod->channels <= 10);
        FUZZ_CHECK(mod->sensors >= 0 && mod->sensors <= 160);
        FUZZ_CHECK(kv::parseModuleSettings(kv::moduleSettingsLine(*mod)) == mod);
    }

    // The four boxes of the module settings, split at the byte 0x1F.
    std::string_view box[4];
    std::string_view rest = content;
    for (int i = 0; i < 3; ++i) {
        const auto cut = rest.find('\x1f');
        box[i] = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    }
    box[3] = rest;
    const auto result = kv::checkModuleSettings(box[0], box[1], box[2], box[3]);
    FUZZ_CHECK(result.values.has_value() == result.failed.empty());
    if (result.values)
        FUZZ_CHECK(kv::parseModuleSettings(kv::moduleSettingsLine(*result.values)) == result.values);
    return 0;
}
