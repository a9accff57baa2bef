#pragma once
// What the parts of the page "现场调试" share: reading their boxes and saying
// why an exchange failed.
#include "commission/CommissionPage.h"
#include "commission/WindowExchange.h"

#include <QLineEdit>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace kvwin
{

// While the page talks to the module: the other pages wait (a click there
// would put its request between this page's request and its reply), the
// cycles are off, and the page's own buttons show what can be done.
class CommissionPage::Running
{
  public:
    explicit Running(CommissionPage& page);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

  private:
    CommissionPage& m_page;
    std::vector<QWidget*> m_disabled;
};

namespace commission
{

inline const QString kPortClosed = QStringLiteral("串口未打开，请先在“仪器设置”中打开端口");

[[nodiscard]] inline std::string textOf(const QLineEdit* b)
{
    return b->text().toStdString();
}

// A whole number within lo..hi typed in a box.
[[nodiscard]] std::optional<long long> wholeIn(const QLineEdit* b, long long lo, long long hi);

// Now as the record writes times: "2026-12-14 10:05:01", local time.
[[nodiscard]] QString nowText();
// The local time zone as the record names it: "UTC+08:00（CST）".
[[nodiscard]] QString timeZoneText();

// Why an exchange did not end with a sound reply, in words.
[[nodiscard]] QString failureText(const WindowReply& r);

} // namespace commission
} // namespace kvwin
