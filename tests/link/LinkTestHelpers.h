#pragma once
// Small helpers shared by the link tests: byte arrays from hexadecimal text
// and readable failure messages for them.
#include "modbus/Bytes.h"

#include <QByteArray>
#include <QTest>

namespace linktest {

// "01 03 00" or "010300" (blanks are skipped).
inline kv::Bytes bytesOf(const char* hex)
{
    const QByteArray b = QByteArray::fromHex(hex);
    return {b.begin(), b.end()};
}

} // namespace linktest

namespace QTest {
template <>
inline char* toString(const kv::Bytes& bytes)
{
    const QByteArray b(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    return qstrdup(b.toHex(' ').toUpper().constData());
}
} // namespace QTest
