// ports.map as the tool reads it from the settings directory, and the port
// names given on the command line.
#include "FuzzCheck.h"

#include "serial/PortResolver.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    kvlink::PortResolver resolver;
    resolver.readMap(text);
    for (auto it = resolver.mapped().cbegin(); it != resolver.mapped().cend(); ++it) {
        FUZZ_CHECK(it.key() >= 1);
        FUZZ_CHECK(!it.value().isEmpty());
        FUZZ_CHECK(resolver.device(it.key()) == it.value());
    }
    FUZZ_CHECK(resolver.device(0).isEmpty());
    // The first line as a port name typed after -p.
    (void)resolver.deviceFor(text.section(u'\n', 0, 0));
    return 0;
}
