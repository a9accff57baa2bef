#pragma once
#include "app/WindowContext.h"

#include <QObject>

namespace kvwin {

class DeviceCommands : public QObject {
    Q_OBJECT
public:
    explicit DeviceCommands(WindowContext& ctx, QObject* parent = nullptr);

private:
    WindowContext& m_ctx;
};

} // namespace kvwin
