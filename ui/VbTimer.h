#pragma once
// A timer with the two properties the handlers use: Enabled and Interval. It
// ticks every Interval ms while enabled and the interval is above 0; writing
// the interval restarts the count.
#include <QObject>
#include <QTimer>

namespace kvwin
{

class VbTimer : public QObject
{
    Q_OBJECT
  public:
    explicit VbTimer(const QString& name, int interval, QObject* parent = nullptr);
    void setEnabled(bool on);
    void setInterval(int ms);
    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    [[nodiscard]] int interval() const { return m_interval; }
    [[nodiscard]] bool isTicking() const { return m_timer.isActive(); }

  signals:
    void Timer();

  private:
    void apply();
    QTimer m_timer;
    bool m_enabled = false;
    int m_interval = 0;
};

} // namespace kvwin
