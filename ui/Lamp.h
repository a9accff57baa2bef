#pragma once
// The run-status lamp: three pictures on one spot of Picture2; the one
// brought to the front is the one seen (the others are hidden). Each picture,
// and Picture2 itself, is named by what the lamp says ("运行状态：通讯中").
#include "modbus/Link.h"

#include <QLabel>
#include <QWidget>

namespace kvwin
{

// What a lamp says in words: 通讯中 (green), 等待响应 (yellow), 未连接 (red).
[[nodiscard]] QString lampStateText(kvlink::Lamp lamp);

class StatusLamp : public QWidget
{
    Q_OBJECT
  public:
    explicit StatusLamp(QWidget* parent = nullptr); // Picture2
    void bringToFront(kvlink::Lamp lamp);           // ZOrder
    [[nodiscard]] kvlink::Lamp front() const { return m_front; }
    [[nodiscard]] QLabel* image(kvlink::Lamp lamp) const;

  private:
    QLabel* m_connected;
    QLabel* m_yellow;
    QLabel* m_notConnected;
    kvlink::Lamp m_front = kvlink::Lamp::Connected;
};

} // namespace kvwin
