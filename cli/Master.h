#pragma once
// The master is the link layer's (modbus/Master.h); the command line's names for it.
#include "modbus/Master.h"

namespace kvcli
{
using kvlink::Exchange;
using kvlink::Master;
using kvlink::MasterOptions;
} // namespace kvcli
