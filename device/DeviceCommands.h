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
    // "全部使用此地址": the found address also into the search, the batch
    // import and (through addressForEveryPage) "现场调试".
    void cmdUseAddress_Click();

  signals:
    void addressForEveryPage(int address);

  private:
    WindowContext& m_ctx;
    int m_found = 0; // the address last found, 0 before
};

} // namespace kvwin
