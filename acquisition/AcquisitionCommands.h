#pragma once
#include "app/WindowContext.h"

#include <QObject>

namespace kvwin {

class AcquisitionCommands : public QObject {
    Q_OBJECT
public:
    explicit AcquisitionCommands(WindowContext& ctx, QObject* parent = nullptr);

private:
    WindowContext& m_ctx;
};

} // namespace kvwin
