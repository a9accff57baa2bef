#pragma once
// Shared by the acquisition window tests: reading replies as a module sends
// them, a fake-module script that answers readings, and short helpers to
// look at the value boxes.
#include "WindowFixture.h"
#include "acquisition/ReadingCsv.h"
#include "modbus/Crc.h"
#include "ui/Toolkit.h"

#include <QFile>
#include <QTest>
#include <functional>

namespace acqtest
{

using namespace std::chrono_literals;

// "01 03 00" or "010300" (blanks are skipped).
inline kv::Bytes bytesOf(const char* hex)
{
    const QByteArray b = QByteArray::fromHex(hex);
    return {b.begin(), b.end()};
}

inline QString hexOf(const kv::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())).toHex(' ').toUpper();
}

// address, function, byte count (low byte of 2n), n registers, CRC.
inline kv::Bytes readingReply(std::uint8_t address, std::uint8_t function,
                              const std::vector<std::uint16_t>& regs)
{
    kv::Bytes body{address, function, static_cast<std::uint8_t>(2 * regs.size())};
    for (std::uint16_t r : regs) {
        body.push_back(static_cast<std::uint8_t>(r >> 8));
        body.push_back(static_cast<std::uint8_t>(r & 0xFF));
    }
    return kv::withCrc(body);
}

// The register a test module holds at channel ch, position pos (from the start address).
using Registers = std::function<std::uint16_t(int ch, int pos)>;

// 1500 + 100 x channel + position: channel 2, position 5 reads 17.05.
inline std::uint16_t staticRegister(int ch, int pos)
{
    return static_cast<std::uint16_t>(1500 + 100 * ch + pos);
}
inline QString staticText(int ch, int pos)
{
    return QString::number(staticRegister(ch, pos) / 100.0, 'f', 2);
}

struct ReadingScript {
    Registers regs = staticRegister;
    std::chrono::milliseconds delay{0};
    int chunk = 0;
    std::chrono::milliseconds gap{0};
};

// Answers every reading request (address, fn, channel, start, 0, count, CRC)
// with a sound reply of `count` registers.
inline kvtest::FakeModule::Script answerReadings(ReadingScript s = {})
{
    return [s](const kv::Bytes& req) -> std::optional<kvtest::FakeModule::Answer> {
        if (req.size() != 8)
            return std::nullopt;
        std::vector<std::uint16_t> regs;
        for (int k = 0; k < req[5]; ++k)
            regs.push_back(s.regs(req[2], req[3] + k));
        return kvtest::FakeModule::Answer{readingReply(req[0], req[1], regs), s.delay, s.chunk, s.gap};
    };
}

// Texts of boxes 0 .. n-1 of a group.
inline QStringList groupTexts(kvtest::WindowFixture& f, int group, int n)
{
    QStringList out;
    for (int k = 0; k < n; ++k)
        out << f.value(group, k)->text();
    return out;
}

// True when boxes 0 .. n-1 of the group are all of this colour.
inline bool groupColoured(kvtest::WindowFixture& f, int group, int n, int bgr)
{
    for (int k = 0; k < n; ++k)
        if (kvwin::foreColor(f.value(group, k)) != bgr)
            return false;
    return true;
}

inline QStringList staticTexts(int ch, int n, int start = 1)
{
    QStringList out;
    for (int k = 0; k < n; ++k)
        out << staticText(ch, start + k);
    return out;
}

// A readings CSV (a recording, or `kv7200 read -f csv`) read back from its file.
inline kv::CsvReadResult readCsv(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = f.readAll();
    return kv::readReadingCsv(std::string_view(text.constData(), std::size_t(text.size())));
}

inline QStringList repeated(const QString& text, int n)
{
    QStringList out;
    for (int k = 0; k < n; ++k)
        out << text;
    return out;
}

} // namespace acqtest

namespace QTest
{
template <> inline char* toString(const kv::Bytes& bytes)
{
    return qstrdup(acqtest::hexOf(bytes).toLatin1().constData());
}
} // namespace QTest
