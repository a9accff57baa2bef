#pragma once
#include "app/WindowContext.h"

#include <QObject>

namespace kvwin {

class SensorCommands : public QObject {
    Q_OBJECT
public:
    explicit SensorCommands(WindowContext& ctx, QObject* parent = nullptr);

private:
    WindowContext& m_ctx;
};

} // namespace kvwin
