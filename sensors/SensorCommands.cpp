#include "sensors/SensorCommands.h"

namespace kvwin {

SensorCommands::SensorCommands(WindowContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx) {}

} // namespace kvwin
