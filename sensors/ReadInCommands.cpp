#include "sensors/ReadInCommands.h"

namespace kvwin {

ReadInCommands::ReadInCommands(WindowContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx) {}

} // namespace kvwin
