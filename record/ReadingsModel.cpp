#include "record/ReadingsModel.h"

#include "ui/Contrast.h"

#include "acquisition/Decode.h"
#include "sensors/SensorNamesFile.h"
#include "ui/ChannelTitle.h"

#include <QBrush>
#include <QDateTime>
#include <algorithm>

namespace kvwin
{

ReadingsModel::ReadingsModel(QObject* parent) : QAbstractTableModel(parent)
{
}

int ReadingsModel::columnOf(Key key) const
{
    const auto it = std::lower_bound(m_columns.begin(), m_columns.end(), key,
                                     [](const Column& c, const Key& k) { return c.key < k; });
    return it != m_columns.end() && it->key == key ? int(it - m_columns.begin()) : -1;
}

bool ReadingsModel::stale(Key key) const
{
    const int c = columnOf(key);
    return c >= 0 && m_columns[std::size_t(c)].stale;
}

void ReadingsModel::recountRows()
{
    int first = INT32_MAX, last = INT32_MIN;
    for (const Column& c : m_columns) {
        if (c.reading.raw.empty())
            continue;
        first = std::min(first, c.reading.start);
        last = std::max(last, c.reading.start + int(c.reading.raw.size()) - 1);
    }
    const int firstPosition = first == INT32_MAX ? 1 : first;
    const int positions = first == INT32_MAX ? 0 : last - first + 1;
    if (firstPosition == m_firstPosition && positions == m_positions)
        return;
    beginResetModel();
    m_firstPosition = firstPosition;
    m_positions = positions;
    endResetModel();
}

void ReadingsModel::add(const kv::ChannelReading& reading)
{
    const Key key{reading.address, reading.channel};
    int c = columnOf(key);
    if (c < 0) {
        const auto at = std::lower_bound(m_columns.begin(), m_columns.end(), key,
                                         [](const Column& col, const Key& k) { return col.key < k; });
        c = int(at - m_columns.begin());
        beginInsertColumns({}, c, c);
        m_columns.insert(at, Column{key, reading, false});
        m_manyAddresses = std::any_of(m_columns.begin(), m_columns.end(), [&](const Column& col) {
            return col.key.first != m_columns.front().key.first;
        });
        endInsertColumns();
    } else {
        m_columns[std::size_t(c)].reading = reading;
        m_columns[std::size_t(c)].stale = false;
    }
    recountRows();
    emit dataChanged(index(0, c), index(rowCount() - 1, c));
    emit headerDataChanged(Qt::Horizontal, c, c);
}

void ReadingsModel::clear()
{
    beginResetModel();
    m_columns.clear();
    m_positions = 0;
    endResetModel();
}

void ReadingsModel::markFailed(Key key)
{
    const int c = columnOf(key);
    if (c < 0 || m_columns[std::size_t(c)].stale)
        return;
    m_columns[std::size_t(c)].stale = true;
    emit dataChanged(index(0, c), index(rowCount() - 1, c));
}

void ReadingsModel::markAllStale()
{
    for (const Column& col : m_columns)
        markFailed(col.key);
}

void ReadingsModel::setNames(const kv::SensorNames& names)
{
    m_names = names;
    if (rowCount() > kStatRows && columnCount() > 0)
        emit dataChanged(index(kStatRows, 0), index(rowCount() - 1, columnCount() - 1), {Qt::ToolTipRole});
}

int ReadingsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kStatRows + m_positions;
}

int ReadingsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ReadingsModel::statText(const Column& c, int which) const
{
    int n = 0;
    long long sum = 0;
    int mn = INT32_MAX, mx = INT32_MIN;
    for (std::uint16_t raw : c.reading.raw) {
        const kv::SensorValue v = kv::sensorValue(raw);
        if (v.state != kv::SensorState::Value)
            continue;
        ++n;
        sum += v.hundredths;
        mn = std::min(mn, v.hundredths);
        mx = std::max(mx, v.hundredths);
    }
    if (n == 0)
        return QString();
    if (which == 0)
        return QString::fromStdString(kv::hundredthsText(mn));
    if (which == 1)
        return QString::fromStdString(kv::hundredthsText(mx));
    return QString::number(double(sum) / n / 100.0, 'f', 2);
}

void ReadingsModel::setAlarmLookup(std::function<bool(int, int, int)> lookup)
{
    m_alarmed = std::move(lookup);
}

void ReadingsModel::setAlarmWordsLookup(std::function<QString(int, int, int)> lookup)
{
    m_alarmWords = std::move(lookup);
}

void ReadingsModel::alarmsChanged()
{
    if (rowCount() > kStatRows && columnCount() > 0)
        emit dataChanged(index(kStatRows, 0), index(rowCount() - 1, columnCount() - 1));
}

QVariant ReadingsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= columnCount() || index.row() >= rowCount())
        return {};
    const Column& c = m_columns[std::size_t(index.column())];
    const bool alarmed = m_alarmed && index.row() >= kStatRows &&
                         m_alarmed(c.key.first, c.key.second, m_firstPosition + index.row() - kStatRows);
    if (alarmed && role == Qt::BackgroundRole)
        return QBrush(QColor(255, 200, 200));
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ForegroundRole) {
        // On the pale alarm tint of a dark table: dark text, a dark red when stale.
        if (alarmed && kvwin::isDark(kvwin::baseColor()))
            return QBrush(c.stale ? QColor(170, 0, 0) : QColor(Qt::black));
        return c.stale ? QBrush(kvwin::readableOn(Qt::red, kvwin::baseColor())) : QVariant();
    }
    if (role == Qt::BackgroundRole && index.row() < kStatRows) {
        // A pale tint on a light table; on a dark one a tint of the base, so the text stays readable.
        const QColor base = kvwin::baseColor();
        return kvwin::isDark(base) ? QBrush(base.lighter(150)) : QBrush(QColor(235, 240, 250));
    }
    if (role == Qt::ToolTipRole && index.row() >= kStatRows) {
        QString tip = kvlink::sensorNameTip(m_names, c.key.second, m_firstPosition + index.row() - kStatRows);
        if (alarmed)
            tip +=
                (tip.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("报警中（见“报警”页）");
        return tip.isEmpty() ? QVariant() : tip;
    }
    if (role == Qt::AccessibleDescriptionRole)
        return alarmed && m_alarmWords
                   ? m_alarmWords(c.key.first, c.key.second, m_firstPosition + index.row() - kStatRows)
                   : QString();
    const bool spoken = role == Qt::AccessibleTextRole;
    if (role != Qt::DisplayRole && !spoken)
        return {};
    if (index.row() < kStatRows)
        return statText(c, index.row());
    const int k = m_firstPosition + index.row() - kStatRows - c.reading.start;
    if (k < 0 || k >= int(c.reading.raw.size()))
        return QString();
    const QString value =
        QString::fromStdString(kv::temperatureText(kv::decodeRaw(c.reading.raw[std::size_t(k)])));
    if (!alarmed)
        return value;
    return (spoken ? QStringLiteral("报警 ") : QStringLiteral("▲ ")) + value;
}

QVariant ReadingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical) {
        static const char* const stats[] = {"最小", "最大", "平均"};
        if (section < kStatRows)
            return QString::fromUtf8(stats[section]);
        return m_firstPosition + section - kStatRows;
    }
    if (section < 0 || section >= columnCount())
        return {};
    const Column& c = m_columns[std::size_t(section)];
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(c.reading.time.time_since_epoch()).count();
    const QString when = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
    return channelTitle(c.key.first, c.key.second, m_manyAddresses) + QLatin1Char('\n') + when;
}

} // namespace kvwin
