// The two settings files: reading them at start-up, the lines written, and
// the checks that guard saving the module settings.
#include "CoreTestUtil.h"

#include "settings/SettingsFile.h"

#include <QTest>

using namespace kvtest;

namespace
{
QByteArray joined(const std::vector<std::int16_t>& v)
{
    QByteArrayList parts;
    for (std::int16_t x : v)
        parts << QByteArray::number(x);
    return parts.join(',');
}

QByteArray checkName(kv::ModuleCheck c)
{
    switch (c) {
    case kv::ModuleCheck::ChannelCount:
        return "ChannelCount";
    case kv::ModuleCheck::Address:
        return "Address";
    case kv::ModuleCheck::SensorCount:
        return "SensorCount";
    case kv::ModuleCheck::ModuleCount:
        return "ModuleCount";
    }
    return "?";
}
} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT

  private slots:
    void readFields_data();
    void readFields();
    void commSettings_data();
    void commSettings();
    void moduleSettings_data();
    void moduleSettings();
    void linesWritten();
    void linesReadBack_data();
    void linesReadBack();
    void unusableRate_data();
    void unusableRate();
    void saveChecks_data();
    void saveChecks();
};

void TestSettingsFile::readFields_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QByteArray>("fields");

    QTest::newRow("comm.set as written") << QByteArray("4,9600\r\n") << 2 << true << QByteArray("4,9600");
    QTest::newRow("ModSet.set as written")
        << QByteArray("1,1,40,1\r\n") << 4 << true << QByteArray("1,1,40,1");
    QTest::newRow("no line end") << QByteArray("4,9600") << 2 << true << QByteArray("4,9600");
    QTest::newRow("line breaks as separators")
        << QByteArray("4\r\n9600\r\n") << 2 << true << QByteArray("4,9600");
    QTest::newRow("LF only") << QByteArray("1\n1\n40\n1\n") << 4 << true << QByteArray("1,1,40,1");
    QTest::newRow("empty lines between") << QByteArray("4\r\n\r\n9600") << 2 << true << QByteArray("4,9600");
    QTest::newRow("comma then line break") << QByteArray("4,\r\n9600") << 2 << true << QByteArray("4,9600");
    QTest::newRow("blanks around") << QByteArray("  4 ,\t9600  \r\n") << 2 << true << QByteArray("4,9600");
    QTest::newRow("trailing field ignored")
        << QByteArray("4,9600,junk\r\n") << 2 << true << QByteArray("4,9600");
    QTest::newRow("trailing line ignored")
        << QByteArray("4,9600\r\nhello world\r\n") << 2 << true << QByteArray("4,9600");
    QTest::newRow("negative") << QByteArray("1,1,40,-5\r\n") << 4 << true << QByteArray("1,1,40,-5");
    QTest::newRow("fractions round half to even") << QByteArray("2.5,3.5") << 2 << true << QByteArray("2,4");
    QTest::newRow("16-bit limits") << QByteArray("-32768,32767") << 2 << true << QByteArray("-32768,32767");
    QTest::newRow("missing field") << QByteArray("4\r\n") << 2 << false << QByteArray();
    QTest::newRow("three of four") << QByteArray("1,1,40\r\n") << 4 << false << QByteArray();
    QTest::newRow("empty file") << QByteArray("") << 2 << false << QByteArray();
    QTest::newRow("empty field") << QByteArray("4,,9600") << 2 << false << QByteArray();
    QTest::newRow("letters") << QByteArray("COM4,9600") << 2 << false << QByteArray();
    QTest::newRow("letters after number") << QByteArray("4,9600baud") << 2 << false << QByteArray();
    QTest::newRow("text after a blank ends the last field")
        << QByteArray("4,19200 x") << 2 << true << QByteArray("4,19200");
    QTest::newRow("a blank inside the last number ends it")
        << QByteArray("4,96 00") << 2 << true << QByteArray("4,96");
    QTest::newRow("tab and words after the last field")
        << QByteArray("1,1,40,1\tset by hand\r\n") << 4 << true << QByteArray("1,1,40,1");
    QTest::newRow("a blank inside an earlier number")
        << QByteArray("4 00,9600") << 2 << false << QByteArray();
    QTest::newRow("text after an earlier field") << QByteArray("4 x,9600") << 2 << false << QByteArray();
    QTest::newRow("40000 beyond 16 bits") << QByteArray("4,40000") << 2 << false << QByteArray();
    QTest::newRow("-32769 beyond 16 bits") << QByteArray("-32769,1") << 2 << false << QByteArray();
    QTest::newRow("32767.5 rounds beyond") << QByteArray("32767.5,1") << 2 << false << QByteArray();
}

void TestSettingsFile::readFields()
{
    QFETCH(QByteArray, content);
    QFETCH(int, count);
    QFETCH(bool, usable);
    QFETCH(QByteArray, fields);

    const auto read = kv::readSettingsFields(sv(content), count);
    QCOMPARE(read.has_value(), usable);
    if (usable)
        QCOMPARE(joined(*read), fields);
}

void TestSettingsFile::commSettings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("baud");

    QTest::newRow("presets") << QByteArray("4,9600\r\n") << true << 4 << 9600;
    QTest::newRow("COM1 at 19200") << QByteArray("1,19200\r\n") << true << 1 << 19200;
    QTest::newRow("highest port") << QByteArray("32767,4800") << true << 32767 << 4800;
    QTest::newRow("port 0") << QByteArray("0,9600") << false << 0 << 0;
    QTest::newRow("negative port") << QByteArray("-4,9600") << false << 0 << 0;
    QTest::newRow("baud 0") << QByteArray("4,0") << false << 0 << 0;
    // The fast lines do not fit 16 bits and are kept all the same.
    QTest::newRow("baud 38400") << QByteArray("4,38400") << true << 4 << 38400;
    QTest::newRow("baud 57600") << QByteArray("4,57600\r\n") << true << 4 << 57600;
    QTest::newRow("baud 115200") << QByteArray("4,115200\r\n") << true << 4 << 115200;
    QTest::newRow("baud beyond 32 bits") << QByteArray("4,2147483648") << false << 0 << 0;
    QTest::newRow("negative baud") << QByteArray("4,-9600") << false << 0 << 0;
    QTest::newRow("port beyond 16 bits") << QByteArray("32768,9600") << false << 0 << 0;
    QTest::newRow("missing baud") << QByteArray("4") << false << 0 << 0;
}

void TestSettingsFile::commSettings()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, usable);
    QFETCH(int, port);
    QFETCH(int, baud);

    const auto s = kv::parseCommSettings(sv(content));
    QCOMPARE(s.has_value(), usable);
    if (usable) {
        QCOMPARE(int(s->port), port);
        QCOMPARE(int(s->baud), baud);
    }
}

void TestSettingsFile::moduleSettings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("usable");

    QTest::newRow("presets") << QByteArray("1,1,40,1\r\n") << true;
    QTest::newRow("upper limits, any module count") << QByteArray("250,10,160,-7") << true;
    QTest::newRow("no channels") << QByteArray("1,0,40,1") << true;
    // The window works with these as stored.
    QTest::newRow("address 0") << QByteArray("0,1,40,1") << true;
    QTest::newRow("address 251") << QByteArray("251,1,40,1") << true;
    QTest::newRow("negative address") << QByteArray("-3,1,40,1") << true;
    QTest::newRow("negative channels: no group") << QByteArray("1,-1,40,1") << true;
    QTest::newRow("0 sensors") << QByteArray("1,1,0,1") << true;
    // What it cannot lay out.
    QTest::newRow("11 channels") << QByteArray("1,11,40,1") << false;
    QTest::newRow("161 sensors") << QByteArray("1,1,161,1") << false;
    QTest::newRow("negative sensors") << QByteArray("1,1,-1,1") << false;
    QTest::newRow("module count missing") << QByteArray("1,1,40") << false;
    QTest::newRow("module count beyond 16 bits") << QByteArray("1,1,40,40000") << false;
}

void TestSettingsFile::moduleSettings()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, usable);

    const auto s = kv::parseModuleSettings(sv(content));
    QCOMPARE(s.has_value(), usable);
    if (usable) {
        // The values are the fields in file order.
        const auto fields = kv::readSettingsFields(sv(content), 4);
        QVERIFY(fields);
        QCOMPARE(joined({s->address, s->channels, s->sensors, s->modules}), joined(*fields));
    }
}

void TestSettingsFile::linesWritten()
{
    QCOMPARE(q(kv::commSettingsLine(kv::CommSettings{})), QByteArray("4,9600\r\n"));
    QCOMPARE(q(kv::moduleSettingsLine(kv::ModuleSettings{})), QByteArray("1,1,40,1\r\n"));
    QCOMPARE(q(kv::commSettingsLine({12, 19200})), QByteArray("12,19200\r\n"));
    QCOMPARE(q(kv::moduleSettingsLine({250, 10, 160, -3})), QByteArray("250,10,160,-3\r\n"));
}

void TestSettingsFile::linesReadBack_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("sensors");
    QTest::addColumn<int>("modules");

    QTest::newRow("presets") << 1 << 1 << 40 << 1;
    QTest::newRow("upper limits") << 250 << 10 << 160 << 32767;
    QTest::newRow("negative module count") << 7 << 0 << 1 << -32768;
}

void TestSettingsFile::linesReadBack()
{
    QFETCH(int, address);
    QFETCH(int, channels);
    QFETCH(int, sensors);
    QFETCH(int, modules);

    const kv::ModuleSettings m{std::int16_t(address), std::int16_t(channels), std::int16_t(sensors),
                               std::int16_t(modules)};
    QCOMPARE(kv::parseModuleSettings(kv::moduleSettingsLine(m)), std::optional<kv::ModuleSettings>(m));
    const kv::CommSettings c{std::int16_t(address), std::int16_t(sensors * 100)};
    QCOMPARE(kv::parseCommSettings(kv::commSettingsLine(c)), std::optional<kv::CommSettings>(c));
    const kv::CommSettings fast{std::int16_t(address), 115200};
    QCOMPARE(kv::parseCommSettings(kv::commSettingsLine(fast)), std::optional<kv::CommSettings>(fast));
}

void TestSettingsFile::unusableRate_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("rate"); // empty: nothing to say about the rate

    QTest::newRow("usable") << QByteArray("4,115200\r\n") << QString();
    QTest::newRow("rate 0") << QByteArray("4,0\r\n") << "0";
    QTest::newRow("negative rate") << QByteArray("4,-9600") << "-9600";
    QTest::newRow("beyond 32 bits") << QByteArray("4,99999999999\r\n") << "99999999999";
    QTest::newRow("letters in the rate") << QByteArray("4,9600bd\r\n") << "9600bd";
    // A port that cannot be used is not the rate's fault.
    QTest::newRow("port 0") << QByteArray("0,0") << QString();
    QTest::newRow("no rate") << QByteArray("4") << QString();
}

void TestSettingsFile::unusableRate()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, rate);
    const auto said = kv::unusableStoredRate(sv(content));
    QCOMPARE(said.has_value(), !rate.isEmpty());
    if (said)
        QCOMPARE(QString::fromStdString(*said), rate);
}

void TestSettingsFile::saveChecks_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("channels");
    QTest::addColumn<QByteArray>("sensors");
    QTest::addColumn<QByteArray>("modules");
    QTest::addColumn<QByteArray>("failed");
    QTest::addColumn<QByteArray>("line"); // empty when nothing may be written

    QTest::newRow("presets") << QByteArray("1") << QByteArray("1") << QByteArray("40") << QByteArray("1")
                             << QByteArray() << QByteArray("1,1,40,1\r\n");
    QTest::newRow("0 channels") << QByteArray("1") << QByteArray("0") << QByteArray("40") << QByteArray("1")
                                << QByteArray("ChannelCount") << QByteArray();
    QTest::newRow("11 channels and address 0, in order")
        << QByteArray("0") << QByteArray("11") << QByteArray("40") << QByteArray("1")
        << QByteArray("ChannelCount,Address") << QByteArray();
    QTest::newRow("address 250 accepted") << QByteArray("250") << QByteArray("1") << QByteArray("40")
                                          << QByteArray("1") << QByteArray() << QByteArray("250,1,40,1\r\n");
    QTest::newRow("address 251") << QByteArray("251") << QByteArray("1") << QByteArray("40")
                                 << QByteArray("1") << QByteArray("Address") << QByteArray();
    QTest::newRow("address 0.9 below 1") << QByteArray("0.9") << QByteArray("1") << QByteArray("40")
                                         << QByteArray("1") << QByteArray("Address") << QByteArray();
    QTest::newRow("10 channels, 160 sensors")
        << QByteArray("1") << QByteArray("10") << QByteArray("160") << QByteArray("1") << QByteArray()
        << QByteArray("1,10,160,1\r\n");
    QTest::newRow("10.5 channels above 10") << QByteArray("1") << QByteArray("10.5") << QByteArray("40")
                                            << QByteArray("1") << QByteArray("ChannelCount") << QByteArray();
    QTest::newRow("160.9 sensors refused") << QByteArray("1") << QByteArray("1") << QByteArray("160.9")
                                           << QByteArray("1") << QByteArray("SensorCount") << QByteArray();
    QTest::newRow("1.5 sensors stored as 1") << QByteArray("1") << QByteArray("1") << QByteArray("1.5")
                                             << QByteArray("1") << QByteArray() << QByteArray("1,1,1,1\r\n");
    QTest::newRow("module count 2.7") << QByteArray("1") << QByteArray("1") << QByteArray("40")
                                      << QByteArray("2.7") << QByteArray() << QByteArray("1,1,40,2\r\n");
    QTest::newRow("module count -0.5") << QByteArray("1") << QByteArray("1") << QByteArray("40")
                                       << QByteArray("-0.5") << QByteArray() << QByteArray("1,1,40,-1\r\n");
    QTest::newRow("module count 32767.9")
        << QByteArray("1") << QByteArray("1") << QByteArray("40") << QByteArray("32767.9") << QByteArray()
        << QByteArray("1,1,40,32767\r\n");
    QTest::newRow("module count 32768") << QByteArray("1") << QByteArray("1") << QByteArray("40")
                                        << QByteArray("32768") << QByteArray("ModuleCount") << QByteArray();
    QTest::newRow("module count -32768.5")
        << QByteArray("1") << QByteArray("1") << QByteArray("40") << QByteArray("-32768.5")
        << QByteArray("ModuleCount") << QByteArray();
    QTest::newRow("empty channels") << QByteArray("1") << QByteArray("") << QByteArray("40")
                                    << QByteArray("1") << QByteArray("ChannelCount") << QByteArray();
    QTest::newRow("letters in address") << QByteArray("abc") << QByteArray("1") << QByteArray("40")
                                        << QByteArray("1") << QByteArray("Address") << QByteArray();
    QTest::newRow("letters in module count") << QByteArray("1") << QByteArray("1") << QByteArray("40")
                                             << QByteArray("x") << QByteArray("ModuleCount") << QByteArray();
    QTest::newRow("blanks around") << QByteArray(" 2 ") << QByteArray(" 3") << QByteArray("40 ")
                                   << QByteArray(" 4 ") << QByteArray() << QByteArray("2,3,40,4\r\n");
    QTest::newRow("everything wrong")
        << QByteArray("0") << QByteArray("0") << QByteArray("0") << QByteArray("x")
        << QByteArray("ChannelCount,Address,SensorCount,ModuleCount") << QByteArray();
}

void TestSettingsFile::saveChecks()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, channels);
    QFETCH(QByteArray, sensors);
    QFETCH(QByteArray, modules);
    QFETCH(QByteArray, failed);
    QFETCH(QByteArray, line);

    const kv::ModuleSettingsResult r =
        kv::checkModuleSettings(sv(address), sv(channels), sv(sensors), sv(modules));
    QByteArrayList names;
    for (kv::ModuleCheck c : r.failed)
        names << checkName(c);
    QCOMPARE(names.join(','), failed);
    QCOMPARE(r.values.has_value(), !line.isEmpty());
    if (r.values)
        QCOMPARE(q(kv::moduleSettingsLine(*r.values)), line);
}

QTEST_APPLESS_MAIN(TestSettingsFile)
#include "test_settingsfile.moc"
