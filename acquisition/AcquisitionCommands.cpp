#include "acquisition/AcquisitionCommands.h"

namespace kvwin {

AcquisitionCommands::AcquisitionCommands(WindowContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx) {}

} // namespace kvwin
