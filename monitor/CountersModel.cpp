#include "monitor/CountersModel.h"

namespace kvwin
{

CountersModel::CountersModel(const kv::LineCounters& counters, QObject* parent)
    : QAbstractTableModel(parent), m_counters(counters), m_shown(1)
{
}

void CountersModel::refresh()
{
    std::vector<kv::LineCounters::Key> keys;
    for (const auto& [key, set] : m_counters.byChannel())
        keys.push_back(key);
    const bool reset = keys != m_keys;
    if (reset) {
        beginResetModel();
        m_keys = std::move(keys);
        m_shown.assign(m_keys.size() + 1, Shown{});
    }
    // Only the rows whose counts moved are repainted: during a pass that is
    // the total and one channel, not the whole table twice a second.
    int first = -1;
    for (int row = 0; row <= int(m_keys.size()); ++row) {
        const kv::CounterSet& s = set(row);
        Shown& shown = m_shown[std::size_t(row)];
        const std::uint64_t counts = countsOf(s);
        const bool changed = reset || counts != shown.counts;
        if (changed) {
            shown.counts = counts;
            shown.roundTrip = s.roundTrip();
            if (first < 0)
                first = row;
        }
        if (!reset && first >= 0 && (!changed || row == int(m_keys.size()))) {
            emit dataChanged(index(first, 0), index(changed ? row : row - 1, ColumnCount - 1));
            first = -1;
        }
    }
    if (reset)
        endResetModel();
}

std::uint64_t CountersModel::countsOf(const kv::CounterSet& s)
{
    return s.requests + s.sound + s.noReply + s.crc + s.address + s.function + s.exception + s.shape +
           s.incomplete + s.strayBytes + s.strayEvents;
}

const kv::CounterSet& CountersModel::set(int row) const
{
    return row == 0 ? m_counters.total() : m_counters.byChannel().at(m_keys[std::size_t(row - 1)]);
}

int CountersModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_keys.size()) + 1;
}

int CountersModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CountersModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    const kv::CounterSet& s = set(index.row());
    const auto n = [](std::uint64_t v) { return QVariant(qulonglong(v)); };
    const auto& rtt = m_shown[std::size_t(index.row())].roundTrip;
    const auto ms = [&](std::chrono::microseconds kv::RoundTripStats::*field) {
        return rtt ? QVariant(QString::number(double(((*rtt).*field).count()) / 1000.0, 'f', 1))
                   : QVariant(QString());
    };
    switch (index.column()) {
    case Requests:
        return n(s.requests);
    case Sound:
        return n(s.sound);
    case NoReply:
        return n(s.noReply);
    case Crc:
        return n(s.crc);
    case Exception:
        return n(s.exception);
    case Stray:
        return n(s.strayBytes);
    case Other:
        return n(s.address + s.function + s.shape + s.incomplete);
    case RttMin:
        return ms(&kv::RoundTripStats::min);
    case RttMedian:
        return ms(&kv::RoundTripStats::median);
    case RttP95:
        return ms(&kv::RoundTripStats::p95);
    case RttMax:
        return ms(&kv::RoundTripStats::max);
    default:
        return {};
    }
}

QVariant CountersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical) {
        if (section == 0)
            return QStringLiteral("合计");
        if (section - 1 >= int(m_keys.size()))
            return {};
        const auto [address, channel] = m_keys[std::size_t(section - 1)];
        return channel > 0 ? QStringLiteral("地址%1 通道%2").arg(address).arg(channel)
                           : QStringLiteral("地址%1").arg(address);
    }
    static const char* const names[] = {"请求",     "正常应答", "无应答", "CRC错误", "异常", "多余字节",
                                        "其他错误", "最小",     "中位数", "95%",     "最大"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(names[section]) : QVariant();
}

} // namespace kvwin
