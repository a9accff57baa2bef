#pragma once
// The frame "设备ID修改操作": asks whatever module is on the line for its
// address and copies it into the address boxes the next commands use.
#include "app/WindowContext.h"

#include <QByteArray>
#include <QObject>

namespace kvwin
{

class DeviceCommands : public QObject
{
    Q_OBJECT
  public:
    explicit DeviceCommands(WindowContext& ctx, QObject* parent = nullptr);

    // "读取地址": the fixed query to the wildcard address 250.
    void cmdReadAdd_Click();
    // Reply handler of request kind 16.
    void onAddressReply(const QByteArray& reply);

  private:
    WindowContext& m_ctx;
};

} // namespace kvwin
