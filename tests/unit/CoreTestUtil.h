#pragma once
// Conversions between the core's standard types and the Qt types that QTest
// tables and failure messages handle well.
#include "modbus/Bytes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

namespace kvtest
{

// Bytes from hexadecimal text; blanks between the pairs are ignored ("01 03 0A").
inline kv::Bytes bytes(const QByteArray& hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return kv::Bytes(raw.begin(), raw.end());
}

// Bytes as upper-case hexadecimal pairs joined by blanks, for readable comparisons.
inline QByteArray hex(const kv::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()))
        .toHex(' ')
        .toUpper();
}

inline QByteArray q(const std::string& s)
{
    return QByteArray::fromStdString(s);
}

inline std::string_view sv(const QByteArray& a)
{
    return {a.constData(), static_cast<std::size_t>(a.size())};
}

inline QStringList list(const std::vector<std::string>& v)
{
    QStringList out;
    for (const auto& s : v)
        out << QString::fromStdString(s);
    return out;
}

} // namespace kvtest
