#include "commission/RecordTime.h"

#include <QDateTime>

#include <cstdlib>

namespace kvlink
{

QString recordNowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString recordTimeZoneText()
{
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    const QString utc = QStringLiteral("UTC%1%2:%3")
                            .arg(QChar(offset < 0 ? u'-' : u'+'))
                            .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                            .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    const QString name = now.timeZoneAbbreviation();
    return name.isEmpty() || name == utc ? utc : QStringLiteral("%1（%2）").arg(utc, name);
}

} // namespace kvlink
