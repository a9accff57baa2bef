// Writes one of the window's files over and over through the window's own
// writing code, until it is killed: the kill -9 test's writer for the files
// the window saves.
//   kv7200-killwriter settings PATH LINE_A LINE_B   comm.set / ModSet.set
//   kv7200-killwriter snfile PATH                   a 40- and a 255-entry serial-number file
//   kv7200-killwriter recorder PATH                 the recorder's CSV: readings of 160 sensors,
//                                                   channel 1 and 2 in turn, one every millisecond
//   kv7200-killwriter traffic PATH                  the traffic monitor's saved text, through its
//                                                   page: 2000 exchanges (4000 rows), every tenth
//                                                   reply with a bad CRC; saved in full and with
//                                                   "failures only" (200 rows) in turn
// A last argument "once" makes a writer of a replaced file save one version
// and end: the clean save after the kills.
#include "modbus/Crc.h"
#include "modbus/Frames.h"
#include "monitor/MonitorPage.h"
#include "record/Recorder.h"
#include "sensors/SensorCommands.h"
#include "sensors/SnFormat.h"
#include "settings/SettingsCommands.h"

#include <QApplication>
#include <QCheckBox>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::string snFile(int count, std::uint8_t tag)
{
    std::vector<std::string> entries;
    for (int i = 0; i < count; ++i) {
        const kv::SerialNumber sn{0x28, tag, std::uint8_t(i), std::uint8_t(i >> 8), 0x11, 0, 0, 0x5A};
        entries.push_back(kv::snText(sn));
    }
    return kv::snFileText(count, entries);
}

void saying()
{
    std::printf("writing\n"); // the test's kills start now
    std::fflush(stdout);
}

int recorder(const QString& path)
{
    kvwin::Recorder r;
    if (!r.start(path, false)) {
        std::fprintf(stderr, "%s\n", qPrintable(r.error()));
        return 1;
    }
    saying();
    kv::ChannelReading reading;
    reading.address = 1;
    reading.start = 1;
    for (int n = 0;; ++n) {
        reading.channel = 1 + n % 2;
        reading.time = std::chrono::system_clock::now();
        reading.raw.clear();
        for (int k = 1; k <= 160; ++k) // what a static module serves
            reading.raw.push_back(std::uint16_t(1500 + 100 * reading.channel + k));
        r.add(reading);
        if (!r.recording()) {
            std::fprintf(stderr, "%s\n", qPrintable(r.error()));
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class SaveTo : public kvwin::Dialogs
{
  public:
    explicit SaveTo(QString path) : m_path(std::move(path)) {}
    void message(const QString& prompt, int, const QString&) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(prompt));
        std::exit(1);
    }
    std::optional<QString> showSave(const kvwin::FileDialogRequest&) override { return m_path; }
    std::optional<QString> showOpen(const kvwin::FileDialogRequest&) override { return std::nullopt; }

  private:
    QString m_path;
};

int traffic(int argc, char** argv, const QString& path, bool once)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Started 200 times in a row: the note on a missing runtime directory would drown the test's output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (!text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication app(argc, argv);
    SaveTo dialogs(path);
    kvwin::MonitorPage page(dialogs);
    kv::LineObserver& line = page.observer();
    auto t = kv::WallClock::now() - std::chrono::hours(1);
    for (int i = 0; i < 2000; ++i) {
        const int channel = 1 + i % 4;
        const kv::Bytes request = kv::withCrc(kv::readingFrame(1, 3, std::uint8_t(channel), 1, 40));
        const kv::RequestInfo info = kv::classifyRequest(request);
        kv::Bytes reply{1, 3, 80};
        for (int k = 1; k <= 40; ++k) {
            const int raw = 1500 + 100 * channel + k;
            reply.push_back(std::uint8_t(raw >> 8));
            reply.push_back(std::uint8_t(raw & 0xFF));
        }
        reply = kv::withCrc(reply);
        const bool bad = i % 10 == 9;
        if (bad)
            reply.back() ^= 0xFF;
        line.frameSent({t, info, request});
        t += std::chrono::milliseconds(60);
        line.bytesReceived({t, reply});
        line.exchangeJudged({t, info, bad ? kv::Verdict::Crc : kv::Verdict::Sound, 0,
                             std::chrono::microseconds(60000), 0, std::nullopt});
        t += std::chrono::milliseconds(440);
    }
    saying();
    for (bool failuresOnly = false;; failuresOnly = !failuresOnly) {
        page.chkFailuresOnly->setChecked(failuresOnly);
        page.cmdSaveTraffic->click();
        if (once)
            return 0;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool once = argc > 3 && std::string(argv[argc - 1]) == "once";
    if (once)
        --argc;
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const QString path = QString::fromLocal8Bit(argv[2]);
    if (mode == "recorder")
        return recorder(path);
    if (mode == "traffic")
        return traffic(argc, argv, path, once);
    std::vector<std::string> versions;
    if (mode == "settings" && argc == 5)
        versions = {std::string(argv[3]) + "\r\n", std::string(argv[4]) + "\r\n"};
    else if (mode == "snfile")
        versions = {snFile(40, 0x01), snFile(255, 0x02)};
    else
        return 2;
    saying();
    for (std::size_t n = 0;; ++n) {
        const std::string& v = versions[n % versions.size()];
        const bool ok = mode == "snfile" ? kvwin::writeSnFile(path, v) : kvwin::writeSettingsFile(path, v);
        if (!ok) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        if (once)
            return 0;
    }
}
