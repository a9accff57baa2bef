#pragma once
#include "app/WindowContext.h"

#include <QObject>

namespace kvwin {

class ReadInCommands : public QObject {
    Q_OBJECT
public:
    explicit ReadInCommands(WindowContext& ctx, QObject* parent = nullptr);

private:
    WindowContext& m_ctx;
};

} // namespace kvwin
