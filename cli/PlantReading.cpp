// Shared by the program and the MQTT module, which both turn readings into plant records.
#include "PlantSinks.h"

namespace kvcli
{

kv::PlantReading plantReading(const ChannelReading& r)
{
    return {r.at, r.time, r.address, r.channel, r.start, r.raw};
}

} // namespace kvcli
