#pragma once
// Small helpers shared by the link tests: byte arrays from hexadecimal text,
// readable failure messages for them, and a link wired to a fake module.
#include "FakeModule.h"
#include "modbus/Bytes.h"
#include "modbus/Link.h"

#include <QByteArray>
#include <QTest>

namespace linktest
{

// "01 03 00" or "010300" (blanks are skipped).
inline kv::Bytes bytesOf(const char* hex)
{
    const QByteArray b = QByteArray::fromHex(hex);
    return {b.begin(), b.end()};
}

// The link on COM<Port>, wired to a fake module, showing what it shows through View.
template <class View, int Port> struct LinkBench {
    kvtest::FakeModule fake;
    kvlink::SerialPort port;
    kvlink::LinkState state;
    View view;
    kvlink::Link link{port, state, view};

    LinkBench() : port(resolver(fake.path()))
    {
        port.setCommPort(Port);
        QObject::connect(&port, &kvlink::SerialPort::onComm, &port, [this](int e) { link.OnComm(e); });
    }

    static kvlink::PortResolver resolver(const QString& device)
    {
        kvlink::PortResolver r;
        r.map(Port, device);
        return r;
    }
};

} // namespace linktest

namespace QTest
{
template <> inline char* toString(const kv::Bytes& bytes)
{
    const QByteArray b(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    return qstrdup(b.toHex(' ').toUpper().constData());
}
} // namespace QTest
