#include "device/DeviceCommands.h"

namespace kvwin {

DeviceCommands::DeviceCommands(WindowContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx) {}

} // namespace kvwin
