#pragma once
// The run-status lamp: three pictures on one spot of Picture2; the one
// brought to the front is the one seen.
#include "modbus/Link.h"

#include <QLabel>
#include <QWidget>

namespace kvwin {

class StatusLamp : public QWidget {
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
