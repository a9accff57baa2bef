// Writes one of the window's files over and over through the window's own
// writing code, until it is killed: the kill -9 test's writer for the files
// the window saves.
//   kv7200-killwriter settings PATH LINE_A LINE_B   comm.set / ModSet.set
//   kv7200-killwriter snfile PATH                   a 40- and a 255-entry serial-number file
#include "sensors/SensorCommands.h"
#include "sensors/SnFormat.h"
#include "settings/SettingsCommands.h"

#include <QString>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string snFile(int count, std::uint8_t tag)
{
    std::vector<std::string> entries;
    for (int i = 0; i < count; ++i) {
        const kv::SerialNumber sn{0x28, tag, std::uint8_t(i), std::uint8_t(i >> 8), 0x11, 0, 0, 0x5A};
        entries.push_back(kv::snText(sn));
    }
    return kv::snFileText(count, entries);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const QString path = QString::fromLocal8Bit(argv[2]);
    std::vector<std::string> versions;
    if (mode == "settings" && argc == 5)
        versions = {std::string(argv[3]) + "\r\n", std::string(argv[4]) + "\r\n"};
    else if (mode == "snfile")
        versions = {snFile(40, 0x01), snFile(255, 0x02)};
    else
        return 2;
    std::printf("writing\n"); // the test's kills start now
    std::fflush(stdout);
    for (std::size_t n = 0;; ++n) {
        const std::string& v = versions[n % versions.size()];
        const bool ok = mode == "snfile" ? kvwin::writeSnFile(path, v) : kvwin::writeSettingsFile(path, v);
        if (!ok) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
    }
}
