// The simulated module: the bytes of every reply it gives, and how it frames
// the byte stream a master sends.
#include "acquisition/Decode.h"
#include "modbus/Crc.h"
#include "modbus/Frames.h"
#include "sensors/SnFormat.h"
#include "sim/Framer.h"
#include "sim/Module.h"
#include "sim/Simulator.h"

#include <QtTest>

using namespace kv;
using namespace kv::sim;
using namespace std::chrono_literals;

namespace
{

// QByteArray::fromHex skips characters that are not hexadecimal digits, so the test data may carry
// spaces between the bytes.
Bytes fromHex(const QByteArray& hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}

// Writes upper-case pairs with one space between them, so byte i starts at character 3 * i. The
// tests cut these texts by character count: first(8) is three bytes, and left(9) in framing_data()
// is three bytes with their trailing space.
QByteArray toHex(ByteView b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()))
        .toHex(' ')
        .toUpper();
}

// Reads register k, high byte first, after the three header bytes: register 1 lies in bytes 5 and
// 6. The at() calls throw if the reply is too short, instead of reading past its end.
std::uint16_t reg(const Bytes& reply, int k)
{
    const auto p = static_cast<std::size_t>(3 + 2 * k);
    return static_cast<std::uint16_t>(reply.at(p) << 8 | reply.at(p + 1));
}

// Takes the i-th 8-byte number after the three header bytes, so i = 2 starts at byte 19. copy_n
// checks no bounds: the reply must hold at least 3 + 8 * (i + 1) bytes.
SerialNumber snAt(const Bytes& reply, int i)
{
    SerialNumber sn{};
    std::copy_n(reply.begin() + 3 + 8 * i, 8, sn.begin());
    return sn;
}

QByteArray snHex(const SerialNumber& sn)
{
    return toHex(ByteView(sn));
}

// Static values, 4 channels of 40 sensors, a few status positions.
ModuleSetup staticSetup()
{
    ModuleSetup s;
    s.address = 1;
    s.channels = 4;
    s.sensors = 40;
    // Fixed values follow 1500 + 100 * channel + position whatever the time, which lets the tests
    // spell out the expected registers.
    s.fixedValues = true;
    // The pairs are channel and position. These places read 0xBAD2 and the one in notRecognised
    // reads 0xB492; reading_data() and listRead() depend on exactly these places.
    s.notWired = {{1, 3}, {2, 10}};
    s.notRecognised = {{1, 4}};
    return s;
}

// Turns silence into an empty reply, which is handy where an answer is certain. Tests that care
// about silence, or need the delay as well as the bytes, call respond() themselves.
Bytes ask(Simulator& sim, const Bytes& request, std::chrono::milliseconds t = 0ms)
{
    const auto r = sim.respond(request, t);
    return r ? r->bytes : Bytes{};
}

// The pieces a transmission goes out in: their sizes, times and bytes.
struct Sent {
    QList<int> sizes;
    // Microseconds from the end of the request to the moment each piece goes out, with the reply
    // delay counted in.
    QList<qint64> atUs;
    Bytes joined;
};

// Flattens the pieces into lists that QCOMPARE can print. The joined bytes show that cutting a
// reply up neither loses nor reorders any of it. As a template it need not name the container that
// transmission() returns.
template <typename Pieces> Sent sentOf(const Pieces& pieces)
{
    Sent s;
    for (const auto& p : pieces) {
        s.sizes << static_cast<int>(p.bytes.size());
        s.atUs << p.at.count();
        s.joined.insert(s.joined.end(), p.bytes.begin(), p.bytes.end());
    }
    return s;
}

} // namespace

// Each slot builds its own Simulator, or its own modules, so written serial numbers and fault
// switches do not leak from one test or row into the next.
class TestSimModel : public QObject
{
    Q_OBJECT

  private slots:
    void reading_data();
    void reading();
    void readingByteCountKeepsLowByte_data();
    void readingByteCountKeepsLowByte();
    void statusWordsDecodeAsTheWindowShowsThem();
    void temperaturesArePlausibleAndDriftSlowly();

    void listRead();
    void writeThenListReadReturnsIt();
    void writeFailures_data();
    void writeFailures();
    void readIn();
    void readInWithoutARecognisableSensor_data();
    void readInWithoutARecognisableSensor();
    void searchCountsAndStores();
    void addressQuery();
    void onlyTheAddressedModuleAnswers();
    void exceptionsAndSilence_data();
    void exceptionsAndSilence();
    void replyFaults();
    void transmissionPieces_data();
    void transmissionPieces();
    void strayBytes_data();
    void strayBytes();

    void framing_data();
    void framing();
};

// Places without a value are answered with the not-wired word and not with an exception: position
// 0, positions past the sensor count and channels outside the setup all give 0xBAD2. Fixed values
// make the rest predictable, such as channel 2, position 1: 1500 + 200 + 1 = 1701.
void TestSimModel::reading_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("registers");

    // static: 1500 + 100 * channel + position
    QTest::newRow("channel 2 from 1") << 3 << 2 << 1 << 3 << QList<int>{1701, 1702, 1703};
    QTest::newRow("function 4 serves the same") << 4 << 2 << 1 << 2 << QList<int>{1701, 1702};
    QTest::newRow("status words") << 3 << 1 << 2 << 3 << QList<int>{1602, 0xBAD2, 0xB492};
    QTest::newRow("not wired on channel 2") << 3 << 2 << 9 << 2 << QList<int>{1709, 0xBAD2};
    QTest::newRow("position 0 is not wired") << 3 << 1 << 0 << 2 << QList<int>{0xBAD2, 1601};
    QTest::newRow("beyond the sensor count") << 3 << 4 << 39 << 3 << QList<int>{1939, 1940, 0xBAD2};
    QTest::newRow("channel the module lacks") << 3 << 5 << 1 << 2 << QList<int>{0xBAD2, 0xBAD2};
    QTest::newRow("channel 0") << 3 << 0 << 1 << 1 << QList<int>{0xBAD2};
    QTest::newRow("no registers") << 3 << 1 << 1 << 0 << QList<int>{};
}

void TestSimModel::reading()
{
    QFETCH(int, function);
    QFETCH(int, channel);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QList<int>, registers);

    Simulator sim({staticSetup()});
    const Bytes request =
        withCrc(readingFrame(1, static_cast<std::uint8_t>(function), static_cast<std::uint8_t>(channel),
                             static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(count)));
    const Bytes reply = ask(sim, request);

    // Three header bytes and two CRC bytes surround the registers, so three registers make 11
    // bytes and none make 5. The size is checked first because the lines after it index into the
    // reply.
    QCOMPARE(reply.size(), static_cast<std::size_t>(2 * count + 5));
    QCOMPARE(reply[0], 1);
    QCOMPARE(reply[1], function);
    QCOMPARE(reply[2], 2 * count);
    QVERIFY(crcMatches(reply));
    QList<int> got;
    for (int k = 0; k < count; ++k)
        got << reg(reply, k);
    QCOMPARE(got, registers);
}

// The byte count is a single byte, so from 128 registers on it no longer tells the length: 160
// registers are 320 bytes, 0x140, of which 0x40 remains. The reply still carries all its
// registers, so a reader has to go by the count it asked for.
void TestSimModel::readingByteCountKeepsLowByte_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("byteCount");
    QTest::newRow("127 registers fit") << 127 << 254;
    QTest::newRow("128 registers: 256 wraps to 0") << 128 << 0;
    QTest::newRow("160 registers: 320 keeps 0x40") << 160 << 0x40;
    QTest::newRow("255 registers") << 255 << 0xFE;
}

void TestSimModel::readingByteCountKeepsLowByte()
{
    QFETCH(int, count);
    QFETCH(int, byteCount);
    ModuleSetup s = staticSetup();
    s.sensors = 160;
    // Without these exceptions each position from 1 to 160 on channel 3 follows the fixed formula,
    // which the check of the last register relies on.
    s.notWired.clear();
    s.notRecognised.clear();
    Simulator sim({s});

    const Bytes reply = ask(sim, withCrc(readingFrame(1, 3, 3, 1, static_cast<std::uint8_t>(count))));
    QCOMPARE(reply.size(), static_cast<std::size_t>(2 * count + 5));
    QCOMPARE(reply[2], byteCount);
    QVERIFY(crcMatches(reply));
    // The last register still belongs to the right position.
    const int last = count - 1;
    // Reading starts at position 1, so the last register belongs to position `count`: 127 gives
    // 1927 and 160 gives 1960. For 255 that position is past the 160 sensors and reads 0xBAD2, so
    // the register of position 160 is checked separately below.
    QCOMPARE(reg(reply, last), count <= 160 ? 1500 + 300 + count : 0xBAD2);
    if (count == 255)
        QCOMPARE(reg(reply, 159), 1500 + 300 + 160);
}

// Runs the simulator's words through the program's own decoding, so both sides must agree on what
// they mean. Registers 0, 2 and 3 are positions 1, 3 and 4: a value in hundredths of a degree
// (1601 is 16.01), a place not wired and one not recognised.
void TestSimModel::statusWordsDecodeAsTheWindowShowsThem()
{
    Simulator sim({staticSetup()});
    const Bytes reply = ask(sim, withCrc(readingFrame(1, 3, 1, 1, 4)));
    const auto regs = replyRegisters(reply, 4);
    QCOMPARE(regs.size(), std::size_t(4));
    QCOMPARE(QString::fromStdString(temperatureText(decodeRaw(regs[0]))), QStringLiteral("16.01"));
    QCOMPARE(QString::fromStdString(temperatureText(decodeRaw(regs[2]))), QStringLiteral("未接线"));
    QCOMPARE(QString::fromStdString(temperatureText(decodeRaw(regs[3]))), QStringLiteral("未识别"));
}

// Checks the varying values by their properties, as no exact numbers are fixed for them: a range
// of 15.00 to 35.00 degrees, the same course for the same seed, and no step above 0.20 degrees
// within a second. Place{2, p} needs a default setup with at least two channels, or the readings
// would be status words.
void TestSimModel::temperaturesArePlausibleAndDriftSlowly()
{
    ModuleSetup s;
    s.seed = 7;
    s.sensors = 20;
    const Module a(s);
    const Module same(s);
    s.seed = 8;
    const Module other(s);

    int changed = 0;
    int differs = 0;
    for (int p = 1; p <= 20; ++p) {
        const Place place{2, p};
        for (auto t = 0ms; t < 600s; t += 7s) {
            const int v = a.reading(place, t);
            QVERIFY2(v >= 1500 && v <= 3500, qPrintable(QString("%1 at position %2").arg(v).arg(p)));
            QCOMPARE(same.reading(place, t), a.reading(place, t));
            // one second moves a value by a few hundredths at most
            QVERIFY(std::abs(v - int(a.reading(place, t + 1s))) <= 20);
        }
        if (a.reading(place, 0ms) != a.reading(place, 120s))
            ++changed;
        if (a.reading(place, 0ms) != other.reading(place, 0ms))
            ++differs;
    }
    // Single places may happen to show equal values at both times or for both seeds, so more than
    // half of the 20 positions must differ, not all of them.
    QVERIFY(changed > 10);
    QVERIFY(differs > 10);
}

// Compares the serial number list with what is attached to channel 1, place by place. Without any
// write before it, the stored list already matches the attached sensors.
void TestSimModel::listRead()
{
    Simulator sim({staticSetup()});
    const Module& m = sim.modules().front();
    const int n = 42; // two beyond the sensor count
    const Bytes reply = ask(sim, withCrc(snListFrame(1, 1, n)));

    QCOMPARE(reply.size(), static_cast<std::size_t>(8 * n + 5));
    // The third byte repeats the sub-function and is not a length, so the size of a list reply
    // follows from the number of entries asked for: 42 entries make 341 bytes.
    QCOMPARE(toHex(ByteView(reply).first(3)), QByteArray("01 22 02"));
    QVERIFY(crcMatches(reply));

    QSet<QByteArray> seen;
    for (int i = 0; i < n; ++i) {
        const int position = i + 1;
        const SerialNumber sn = snAt(reply, i);
        const std::string text = snText(ByteView(sn));
        if (position == 3 || position > 40) {
            QCOMPARE(snHex(sn), QByteArray("00 00 00 00 00 00 00 00"));
        } else if (position == 4) {
            // An unrecognised sensor still fills its entry, but with a first byte other than 0x28,
            // and the serial number check rejects it. An unwired place gives eight zeros instead.
            QVERIFY(sn[0] != 0x28);
            QCOMPARE(judgeSnLine(text), std::optional<bool>(false));
        } else {
            QCOMPARE(judgeSnLine(text), std::optional<bool>(true));
            // The eighth byte is the 1-Wire CRC over the seven before it, so made-up serial
            // numbers must be built with a matching last byte.
            QCOMPARE(oneWireCrc8(sn.data(), 7), sn[7]);
            QCOMPARE(snHex(sn), snHex(m.attached(1).at(static_cast<std::size_t>(i))));
            QVERIFY2(!seen.contains(snHex(sn)), "serial numbers repeat");
            seen.insert(snHex(sn));
        }
    }

    // Asking for no entries is answered with a bare header and CRC, not with silence or an
    // exception.
    QCOMPARE(ask(sim, withCrc(snListFrame(1, 1, 0))).size(), std::size_t(5));
    // Every table position of the channel holds something different from channel 2's.
    const Bytes two = ask(sim, withCrc(snListFrame(1, 2, 1)));
    QVERIFY(snHex(snAt(two, 0)) != snHex(snAt(reply, 0)));
}

void TestSimModel::writeThenListReadReturnsIt()
{
    Simulator sim({staticSetup()});
    const SerialNumber sn{0x28, 0xFF, 0x4A, 0x1B, 0x02, 0x00, 0x00, 0x7C};
    const Bytes before = ask(sim, withCrc(snListFrame(1, 2, 8)));

    const Bytes request = withCrc(snWriteFrame(1, 2, 7, sn));
    // Address, function, sub-function, channel and position take five bytes, the serial number
    // eight and the CRC two.
    QCOMPARE(request.size(), std::size_t(15));
    const Bytes reply = ask(sim, request);
    QCOMPARE(reply.size(), std::size_t(kSnWriteReplyLength));
    QCOMPARE(toHex(ByteView(reply).first(3)), QByteArray("01 22 0C"));
    QCOMPARE(reply[3], 0x28);
    QCOMPARE(toHex(ByteView(reply).subspan(3, 8)), snHex(sn));
    // The serial number fills bytes 3 to 10 of the reply, and the position written follows in byte
    // 11.
    QCOMPARE(reply[11], 7);
    QVERIFY(crcMatches(reply));

    const Bytes after = ask(sim, withCrc(snListFrame(1, 2, 8)));
    // Position 7 is entry 6. Comparing its neighbours with the list taken before the write shows
    // that one entry was replaced and nothing shifted.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(snHex(snAt(after, i)), i == 6 ? snHex(sn) : snHex(snAt(before, i)));
}

// The position limit is that of the table, not of the sensor count: 161 is refused here, while
// searchCountsAndStores() writes to position 20 of a module with 12 sensors. A number is also
// refused if its first byte is not 0x28.
void TestSimModel::writeFailures_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<bool>("failSwitch");

    const QByteArray good("28 11 22 33 44 00 00 55");
    QTest::newRow("fail switch") << 1 << 5 << good << true;
    QTest::newRow("channel 0") << 0 << 5 << good << false;
    QTest::newRow("channel the module lacks") << 5 << 5 << good << false;
    QTest::newRow("position 0") << 1 << 0 << good << false;
    QTest::newRow("position 161") << 1 << 161 << good << false;
    QTest::newRow("not a 28 number") << 1 << 5 << QByteArray("40 00 00 00 00 00 00 00") << false;
}

void TestSimModel::writeFailures()
{
    QFETCH(int, channel);
    QFETCH(int, position);
    QFETCH(QByteArray, serial);
    QFETCH(bool, failSwitch);

    Simulator sim({staticSetup()});
    sim.faults().writeFail = failSwitch;
    const Bytes before = ask(sim, withCrc(snListFrame(1, 1, 10)));
    SerialNumber sn{};
    const Bytes b = fromHex(serial);
    // The serial column must hold at most eight bytes, because the copy does not check the size of
    // sn. Fewer would leave zeros at the end.
    std::copy(b.begin(), b.end(), sn.begin());

    const Bytes reply = ask(sim, withCrc(snWriteFrame(1, static_cast<std::uint8_t>(channel),
                                                      static_cast<std::uint8_t>(position), sn)));
    QCOMPARE(reply.size(), std::size_t(kSnWriteReplyLength));
    // A failed write is reported inside a normal reply of full length with a valid CRC. Byte 3,
    // which is 0x28 after a success, is what tells them apart.
    QVERIFY(reply[3] != 0x28);
    QVERIFY(crcMatches(reply));
    // The list must be byte for byte the same as before, so a refused write leaves the first ten
    // entries of channel 1 untouched.
    QCOMPARE(toHex(ask(sim, withCrc(snListFrame(1, 1, 10)))), toHex(before));
}

void TestSimModel::readIn()
{
    Simulator sim({staticSetup()});
    const Module& m = sim.modules().front();
    // Put another number at the position first, so the store shows.
    const SerialNumber other{0x28, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x05};
    // The table already holds the attached number at the start. Without this write, a read-in that
    // stored nothing would pass the last check as well.
    QCOMPARE(ask(sim, withCrc(snWriteFrame(1, 2, 5, other)))[3], 0x28);

    const Bytes reply = ask(sim, withCrc(readInFrame(1, 2, 5)));
    QCOMPARE(reply.size(), std::size_t(kReadInReplyLength));
    QCOMPARE(toHex(ByteView(reply).first(3)), QByteArray("01 22 01"));
    QVERIFY(crcMatches(reply));
    // attached() counts positions from zero, so position 5 is entry 4, both here and in the list
    // read back below.
    const QByteArray expected = snHex(m.attached(2).at(4));
    QCOMPARE(toHex(ByteView(reply).subspan(3, 8)), expected);
    QCOMPARE(reply[3], 0x28);

    const Bytes list = ask(sim, withCrc(snListFrame(1, 2, 5)));
    QCOMPARE(snHex(snAt(list, 4)), expected);
}

// Two ways to the same answer: the switch makes an existing sensor unrecognisable, and channel 6
// does not exist in a module with four channels.
void TestSimModel::readInWithoutARecognisableSensor_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("unrecognisedSwitch");
    QTest::newRow("switch") << 1 << true;
    QTest::newRow("nothing on the channel") << 6 << false;
}

void TestSimModel::readInWithoutARecognisableSensor()
{
    QFETCH(int, channel);
    QFETCH(bool, unrecognisedSwitch);
    Simulator sim({staticSetup()});
    sim.faults().readInUnrecognised = unrecognisedSwitch;
    const Bytes before = ask(sim, withCrc(snListFrame(1, static_cast<std::uint8_t>(channel), 3)));

    const Bytes reply = ask(sim, withCrc(readInFrame(1, static_cast<std::uint8_t>(channel), 2)));
    QCOMPARE(reply.size(), std::size_t(kReadInReplyLength));
    QVERIFY(crcMatches(reply));
    // As with a failed write, the reply keeps its full length and CRC, and a byte 3 other than
    // 0x28 carries the bad news.
    QVERIFY(reply[3] != 0x28);
    // Nothing recognised, nothing stored.
    QCOMPARE(toHex(ask(sim, withCrc(snListFrame(1, static_cast<std::uint8_t>(channel), 3)))), toHex(before));
}

void TestSimModel::searchCountsAndStores()
{
    ModuleSetup s = staticSetup();
    s.channels = 3;
    s.sensors = 12;
    Simulator sim({s});
    // The search time and the general delay add up: 1500 ms and 20 ms give the 1520 ms checked
    // below. respond() only reports this delay, so the test does not wait for it.
    sim.faults().searchTime = 1500ms;
    sim.faults().delay = 20ms;
    const Module& m = sim.modules().front();

    // Spoil two positions of channel 2; the search rewrites the table.
    const SerialNumber junk{0x28, 0x09, 0x09, 0x09, 0x09, 0x00, 0x00, 0x09};
    // Position 3 lies within the 12 sensors and position 20 beyond them. The search must put the
    // attached number back at the first and clear the second to zeros, which shows that it
    // rewrites more than the places it finds.
    QCOMPARE(ask(sim, withCrc(snWriteFrame(1, 2, 3, junk)))[3], 0x28);
    QCOMPARE(ask(sim, withCrc(snWriteFrame(1, 2, 20, junk)))[3], 0x28);

    // On the wire the search carries one byte 00 after its CRC.
    Bytes request = withCrc(searchFrame(1, 1, 5));
    request.push_back(0x00);
    QCOMPARE(request.size(), std::size_t(9));
    const auto reply = sim.respond(request, 0ms);
    QVERIFY(reply.has_value());
    QCOMPARE(reply->bytes.size(), std::size_t(5 + 5));
    QCOMPARE(toHex(reply->bytes).first(8), QByteArray("01 06 0C"));
    // One byte per channel asked for: channels 1 to 3 have 12 sensors each, 0C, and channels 4 and
    // 5 do not exist and count 0.
    QCOMPARE(toHex(ByteView(reply->bytes).subspan(3, 5)), QByteArray("0C 0C 0C 00 00"));
    QVERIFY(crcMatches(reply->bytes));
    QCOMPARE(reply->delay, 1520ms);

    const Bytes list = ask(sim, withCrc(snListFrame(1, 2, 20)));
    QCOMPARE(snHex(snAt(list, 2)), snHex(m.attached(2).at(2)));
    QCOMPARE(snHex(snAt(list, 19)), QByteArray("00 00 00 00 00 00 00 00"));

    // Also taken without the trailing 00, as a plain write-single-register master sends it.
    const Bytes one = ask(sim, withCrc(searchFrame(1, 3, 1)));
    // Eleven characters are four bytes: the header and the count of channel 3. The third byte
    // reads 0C here as it does for five channels, so it cannot serve as a byte count.
    QCOMPARE(toHex(one).first(11), QByteArray("01 06 0C 0C"));
    QCOMPARE(ask(sim, withCrc(searchFrame(1, 1, 0))).size(), std::size_t(5));
}

void TestSimModel::addressQuery()
{
    ModuleSetup s = staticSetup();
    s.address = 0x05;
    Simulator sim({s});

    const Bytes request = withCrc(addressQueryFrame());
    QCOMPARE(toHex(request), QByteArray("FA 25 02 00 00 01 99 FE"));
    // The module answers the same query under the wildcard FA and under its own address 05. Byte 3
    // of the reply carries the address in both cases, and address 06 gets silence.
    for (const Bytes& r : {request, withCrc(Bytes{0x05, 0x25, 0x02, 0x00, 0x00, 0x01})}) {
        const Bytes reply = ask(sim, r);
        QCOMPARE(reply.size(), std::size_t(kAddressReplyLength));
        QCOMPARE(reply[1], 0x25);
        QCOMPARE(reply[3], 0x05);
        QVERIFY(crcMatches(reply));
    }
    QVERIFY(!sim.respond(withCrc(Bytes{0x06, 0x25, 0x02, 0x00, 0x00, 0x01}), 0ms));
}

void TestSimModel::onlyTheAddressedModuleAnswers()
{
    ModuleSetup a = staticSetup();
    a.address = 3;
    ModuleSetup b = staticSetup();
    b.address = 7;
    b.sensors = 2;
    Simulator sim({a, b});

    // Both modules could match the wildcard, but a single reply comes back, from the module listed
    // first.
    QCOMPARE(ask(sim, withCrc(addressQueryFrame()))[3], 3);
    const Bytes seven = ask(sim, withCrc(readingFrame(7, 3, 1, 2, 2)));
    QCOMPARE(seven[0], 7);
    QCOMPARE(reg(seven, 1), 0xBAD2); // module 7 has two sensors per channel
    QCOMPARE(ask(sim, withCrc(readingFrame(3, 3, 1, 2, 2)))[0], 3);
    QVERIFY(!sim.respond(withCrc(readingFrame(5, 3, 1, 1, 1)), 0ms));
}

// An exception reply is the address, the function with its top bit set and a code, so 41 comes
// back as C1 and 22 as A2. Damaged or short requests get no reply at all.
void TestSimModel::exceptionsAndSilence_data()
{
    QTest::addColumn<QByteArray>("request"); // without CRC unless `raw`
    QTest::addColumn<bool>("raw");
    QTest::addColumn<int>("exceptionSwitch");
    QTest::addColumn<QByteArray>("reply"); // without CRC; empty: silence

    QTest::newRow("unknown function")
        << QByteArray("01 41 00 00 00 01") << false << 0 << QByteArray("01 C1 01");
    QTest::newRow("unknown sub-function")
        << QByteArray("01 22 07 01 00 01") << false << 0 << QByteArray("01 A2 01");
    // The count field is 01 00, 256 registers, one more than the single-byte counts used by the
    // other readings can ask for.
    QTest::newRow("more registers than a byte counts")
        << QByteArray("01 03 01 01 01 00") << false << 0 << QByteArray("01 83 03");
    QTest::newRow("write-single to another register")
        << QByteArray("01 06 00 10 00 01") << false << 0 << QByteArray("01 86 02");
    QTest::newRow("exception switch")
        << QByteArray("01 03 01 01 00 02") << false << 2 << QByteArray("01 83 02");
    // The reply carries the module's real address 01 and not the wildcard FA it was asked with.
    QTest::newRow("exception switch, wildcard")
        << QByteArray("FA 25 02 00 00 01") << false << 4 << QByteArray("01 A5 04");
    QTest::newRow("wrong CRC") << QByteArray("01 03 01 01 00 02 00 00") << true << 0 << QByteArray();
    // The CRC is checked before the switch takes effect, so a damaged request stays unanswered
    // even when exceptions are forced.
    QTest::newRow("wrong CRC, exception switch")
        << QByteArray("01 03 01 01 00 02 00 00") << true << 2 << QByteArray();
    QTest::newRow("too short") << QByteArray("01 03 01") << true << 0 << QByteArray();
}

void TestSimModel::exceptionsAndSilence()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, raw);
    QFETCH(int, exceptionSwitch);
    QFETCH(QByteArray, reply);

    Simulator sim({staticSetup()});
    // Zero leaves the switch off; any other value in the rows is sent back as the exception code,
    // even for a request that would succeed.
    sim.faults().exception = static_cast<std::uint8_t>(exceptionSwitch);
    const Bytes req = raw ? fromHex(request) : withCrc(fromHex(request));
    const auto got = sim.respond(req, 0ms);
    if (reply.isEmpty()) {
        QVERIFY(!got.has_value());
        return;
    }
    QVERIFY(got.has_value());
    QCOMPARE(toHex(got->bytes), toHex(withCrc(fromHex(reply))));
}

// The fault switches stay set until they are cleared, so each one is switched off again before the
// next is tried. Otherwise two faults would overlap and the checks would say nothing about either.
void TestSimModel::replyFaults()
{
    Simulator sim({staticSetup()});
    const Bytes request = withCrc(readingFrame(1, 3, 1, 1, 2));
    const Bytes clean = ask(sim, request);

    sim.faults().badCrc = true;
    Bytes r = ask(sim, request);
    QCOMPARE(r.size(), clean.size());
    QVERIFY(!crcMatches(r));
    // The damage is confined to the last two bytes; the content before them equals the clean
    // reply.
    QCOMPARE(toHex(ByteView(r).first(r.size() - 2)), toHex(ByteView(clean).first(clean.size() - 2)));
    sim.faults().badCrc = false;

    sim.faults().wrongAddress = true;
    r = ask(sim, request);
    // Address 1 becomes 2 and the CRC matches the changed bytes, so a master can notice this fault
    // only by comparing addresses.
    QCOMPARE(r[0], 2);
    QVERIFY(crcMatches(r));
    sim.faults().wrongAddress = false;

    sim.faults().delay = 250ms;
    QCOMPARE(sim.respond(request, 0ms)->delay, 250ms);
    sim.faults().delay = 0ms;

    // The module still acts when its reply is lost.
    sim.faults().noReply = true;
    const SerialNumber sn{0x28, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x05};
    // The write is carried out and only its reply is withheld, which the list read below proves. A
    // master that repeats the request after a timeout therefore writes a second time.
    QVERIFY(!sim.respond(withCrc(snWriteFrame(1, 1, 1, sn)), 0ms));
    sim.faults().noReply = false;
    QCOMPARE(snHex(snAt(ask(sim, withCrc(snListFrame(1, 1, 1))), 0)), snHex(sn));
}

void TestSimModel::transmissionPieces_data()
{
    QTest::addColumn<int>("trickleBytes");
    QTest::addColumn<int>("trickleGapMs");
    QTest::addColumn<bool>("wireTime");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<qint64>>("atUs"); // counted from the end of the request, 20 ms delay included

    QTest::newRow("all at once") << 0 << 0 << false << 9600 << QList<int>{13} << QList<qint64>{20000};
    // The 13 bytes of the read-in reply go out as 4, 4, 4 and 1, with the 10 ms gap between one
    // piece and the next.
    QTest::newRow("trickle 4:10") << 4 << 10 << false << 9600 << QList<int>{4, 4, 4, 1}
                                  << QList<qint64>{20000, 30000, 40000, 50000};
    // 1041 us a byte at 9600: the 8-byte request first, then each piece when its last byte is through.
    QTest::newRow("wire time 9600") << 0 << 0 << true << 9600 << QList<int>{3, 3, 3, 3, 1}
                                    << QList<qint64>{20000 + 11 * 1041, 20000 + 14 * 1041, 20000 + 17 * 1041,
                                                     20000 + 20 * 1041, 20000 + 21 * 1041};
    // Trickling sets the piece size and its gaps come on top of the wire time. The second piece
    // waits for the delay, one gap and all 21 bytes: 25000 + 21 * 520 = 35920.
    QTest::newRow("wire time and trickle")
        << 8 << 5 << true << 19200 << QList<int>{8, 5} << QList<qint64>{20000 + 16 * 520, 25000 + 21 * 520};
    QTest::newRow("unknown baud counts as 9600")
        << 0 << 0 << true << 0 << QList<int>{3, 3, 3, 3, 1}
        << QList<qint64>{20000 + 11 * 1041, 20000 + 14 * 1041, 20000 + 17 * 1041, 20000 + 20 * 1041,
                         20000 + 21 * 1041};
}

void TestSimModel::transmissionPieces()
{
    QFETCH(int, trickleBytes);
    QFETCH(int, trickleGapMs);
    QFETCH(bool, wireTime);
    QFETCH(int, baud);
    QFETCH(QList<int>, sizes);
    QFETCH(QList<qint64>, atUs);

    Simulator sim({staticSetup()});
    sim.faults().trickleBytes = trickleBytes;
    sim.faults().trickleGap = std::chrono::milliseconds(trickleGapMs);
    sim.faults().wireTime = wireTime;
    sim.faults().delay = 20ms;
    const auto reply = sim.respond(withCrc(readInFrame(1, 1, 1)), 0ms);
    QVERIFY(reply.has_value());

    // The 8 is the length of the request. It matters only with wire time on, when the bytes of the
    // request are counted before those of the reply.
    const auto pieces = sim.transmission(*reply, 8, baud);
    const Sent sent = sentOf(pieces);
    QCOMPARE(sent.sizes, sizes);
    QCOMPARE(sent.atUs, atUs);
    QCOMPARE(toHex(sent.joined), toHex(reply->bytes));
}

void TestSimModel::strayBytes_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("trickleBytes");
    QTest::addColumn<bool>("wireTime");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<qint64>>("atUs");

    // 13-byte read-in reply, 20 ms delay.
    QTest::newRow("same burst") << 5 << 0 << 0 << false << QList<int>{18} << QList<qint64>{20000};
    QTest::newRow("after a gap") << 5 << 30 << 0 << false << QList<int>{13, 5} << QList<qint64>{20000, 50000};
    // Longer than the reply: its head comes round again.
    QTest::newRow("more than the reply")
        << 30 << 10 << 0 << false << QList<int>{13, 30} << QList<qint64>{20000, 30000};
    // The noise is joined to the reply before cutting, as there is no gap: 15 bytes give 4, 4, 4
    // and 3, and the last piece mixes one reply byte with two stray ones. The trickle gap is left
    // unset, so the pieces share one time.
    QTest::newRow("trickled, same burst")
        << 2 << 0 << 4 << false << QList<int>{4, 4, 4, 3} << QList<qint64>{20000, 20000, 20000, 20000};
    // At 9600 the noise takes its own bytes' time after the gap.
    QTest::newRow("wire time") << 2 << 10 << 0 << true << QList<int>{3, 3, 3, 3, 1, 2}
                               << QList<qint64>{20000 + 11 * 1041, 20000 + 14 * 1041, 20000 + 17 * 1041,
                                                20000 + 20 * 1041, 20000 + 21 * 1041, 30000 + 23 * 1041};
}

void TestSimModel::strayBytes()
{
    QFETCH(int, count);
    QFETCH(int, gapMs);
    QFETCH(int, trickleBytes);
    QFETCH(bool, wireTime);
    QFETCH(QList<int>, sizes);
    QFETCH(QList<qint64>, atUs);

    Simulator sim({staticSetup()});
    sim.faults().strayBytes = count;
    sim.faults().strayGap = std::chrono::milliseconds(gapMs);
    sim.faults().trickleBytes = trickleBytes;
    sim.faults().wireTime = wireTime;
    sim.faults().delay = 20ms;
    const auto reply = sim.respond(withCrc(readInFrame(1, 1, 1)), 0ms);
    QVERIFY(reply.has_value());
    // The reply itself stays sound; the noise only follows it.
    QVERIFY(crcMatches(reply->bytes));
    QCOMPARE(reply->bytes.size(), std::size_t(13));

    // The noise is added here and not in respond(), which is why the reply checked above still has
    // its 13 bytes.
    const auto pieces = sim.transmission(*reply, 8, 9600);
    const Sent sent = sentOf(pieces);
    QCOMPARE(sent.sizes, sizes);
    QCOMPARE(sent.atUs, atUs);
    Bytes expected = reply->bytes;
    // The noise repeats the reply from its first byte: 30 stray bytes are the 13 bytes twice and
    // then the first four again. It can thus look like the start of another valid reply.
    for (int i = 0; i < count; ++i)
        expected.push_back(reply->bytes[std::size_t(i) % reply->bytes.size()]);
    QCOMPARE(toHex(sent.joined), toHex(expected));

    // No reply, no noise.
    sim.faults().noReply = true;
    QVERIFY(!sim.respond(withCrc(readInFrame(1, 1, 1)), 0ms));
}

void TestSimModel::framing_data()
{
    // Steps: hexadecimal chunks fed in turn; "|" stands for silence on the line.
    QTest::addColumn<QStringList>("steps");
    // After each step, the frames completed by it, joined by "/".
    QTest::addColumn<QStringList>("frames");

    // These texts have three characters per byte, so cuts at multiples of three fall between
    // bytes.
    const QString reading = toHex(withCrc(readingFrame(1, 3, 4, 1, 40)));
    const QString list = toHex(withCrc(snListFrame(1, 1, 20)));
    const QString write =
        toHex(withCrc(snWriteFrame(1, 1, 5, SerialNumber{0x28, 0xFF, 0x4A, 0x1B, 0x02, 0x00, 0x00, 0x7C})));
    const QString search = toHex(withCrc(searchFrame(1, 1, 3)));
    const QString address = toHex(withCrc(addressQueryFrame()));
    const QString unknown = toHex(withCrc(fromHex("01 41 00 00 00 01")));
    QString damaged = reading;
    // Replaces the last CRC byte with 00, or with 11 if it was 00 already, so the result differs
    // from the valid frame whatever its CRC is.
    damaged.replace(damaged.size() - 2, 2, damaged.endsWith("00") ? "11" : "00");

    QTest::newRow("whole frame") << QStringList{reading} << QStringList{reading};
    QTest::newRow("split in two") << QStringList{reading.left(9), reading.mid(9)} << QStringList{"", reading};
    QTest::newRow("byte by byte, 15-byte write")
        << QStringList{write.left(3), write.mid(3, 3), write.mid(6, 30), write.mid(36)}
        << QStringList{"", "", "", write};
    QTest::newRow("two frames at once")
        << QStringList{list + " " + address} << QStringList{list + "/" + address};
    QTest::newRow("search with its 00, then a reading")
        << QStringList{search + " 00 " + reading} << QStringList{search + "/" + reading};
    // The search is handed out at once, without waiting for its 00. When the byte arrives later it
    // must be swallowed, or it would count as noise before the next request.
    QTest::newRow("search, its 00 late")
        << QStringList{search, "00", reading} << QStringList{search, "", reading};
    QTest::newRow("search without 00, then silence") << QStringList{search, "|"} << QStringList{search, ""};
    QTest::newRow("noise in front") << QStringList{"12 34 56 " + reading} << QStringList{reading};
    // The false start 01 03 delays nothing: when the bytes from there do not form a valid frame,
    // the framer has to look again from a later byte without losing the real request.
    QTest::newRow("noise that looks like a request")
        << QStringList{"01 03 " + reading} << QStringList{reading};
    QTest::newRow("noise, silence, frame")
        << QStringList{"FF 22", "|", address} << QStringList{"", "", address};
    // There is no silence between the two, so the framer must get past the damaged bytes on its
    // own and still find the good frame behind them.
    QTest::newRow("damaged frame, then a good one")
        << QStringList{damaged, address} << QStringList{"", address};
    QTest::newRow("cut short, silence, whole")
        << QStringList{reading.left(12), "|", reading} << QStringList{"", "", reading};
    // A write whose start was lost: the rest must not swallow the next request.
    QTest::newRow("tail of a write, silence, reading")
        << QStringList{write.mid(15), "|", reading} << QStringList{"", "", reading};
    // 01 22 0C announces a write of 15 bytes, but only 4 + 8 = 12 arrive. The reading inside them
    // therefore stays hidden until silence shows that no more will come, and is then recovered.
    QTest::newRow("start of a write cut off by a reading")
        << QStringList{"01 22 0C 01 " + reading, "|"} << QStringList{"", reading};
    // The length of an unknown function cannot be told from its bytes, so silence marks its end.
    // It is still handed on, as the module has to answer it with an exception.
    QTest::newRow("unknown function ends at silence")
        << QStringList{unknown, "|"} << QStringList{"", unknown};
    QTest::newRow("noise only") << QStringList{"00 11 22 33 44 55 66 77 88", "|"} << QStringList{"", ""};
}

void TestSimModel::framing()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, frames);
    // Guards the frames[i] below, since a row with fewer results than steps would index past the
    // end of the list.
    QCOMPARE(steps.size(), frames.size());

    // One framer runs through all steps of a row, so the bytes left over from one step take part
    // in the next.
    Framer framer;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        // Both calls return the frames completed by that step. Silence can complete some too, so
        // its result is compared in the same way as that of fed bytes.
        const auto got = steps[i] == "|" ? framer.silence() : framer.feed(fromHex(steps[i].toLatin1()));
        QStringList texts;
        for (const Bytes& f : got)
            texts << QString::fromLatin1(toHex(f));
        QCOMPARE(texts.join('/'), frames[i]);
    }
    // Nothing may be pending after the last step, so a row that would leave an unfinished frame or
    // noise behind has to end with "|".
    QVERIFY(!framer.waiting());
}

// No application object is created, which suffices because the simulator is given its times as
// arguments and no event loop is used.
QTEST_APPLESS_MAIN(TestSimModel)
#include "test_simmodel.moc"
