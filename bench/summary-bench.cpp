// `kv7200 summary` over a month of recordings: 10 channels x 160 sensors
// once a minute, one file a day, written once into a temporary folder (with
// the groups and 50 rules of a silo in its config folder). The command runs
// as a child; its wall time, CPU time and peak memory are printed.
//
//   kv7200-summary-bench [--days N] [--keep DIR] [--runs N] [--cli PATH]
// --keep DIR writes the recordings there once and reuses them on later runs.
#include "acquisition/ReadingCsv.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f.write(text.data(), std::streamsize(text.size()));
}

// A silo of 10 cables in 8 layers of 20, and 50 rules of every kind.
void writeConfig(const fs::path& dir)
{
    std::string names = "channel,position,name,group\n";
    for (int ch = 1; ch <= 10; ++ch)
        for (int pos = 1; pos <= 160; ++pos)
            names += std::to_string(ch) + ',' + std::to_string(pos) + ",T" + std::to_string(ch) + '-' +
                     std::to_string(pos) + ',' + std::to_string((pos - 1) / 20 + 1) + "层\n";
    writeText(dir / "names-1.csv", names);
    std::string rules = "id,scope,target,kind,level,threshold,hysteresis,hold,window\n";
    for (int i = 0; i < 10; ++i) {
        rules += "hot" + std::to_string(i) + ",channel," + std::to_string(i + 1) + ",above,报警,3" +
                 std::to_string(i) + ",1,3,\n";
        rules += "cold" + std::to_string(i) + ",all,,below,预警,-" + std::to_string(i) + ",0.5,,\n";
        rules +=
            "rise" + std::to_string(i) + ",all,,rise_per_hour,预警,2,0.5,," + (i % 2 ? "1h" : "6h") + "\n";
        rules +=
            "spot" + std::to_string(i) + ",group," + std::to_string(i % 8 + 1) + "层,hot_spot,报警,3,1,2,\n";
        rules += "fail" + std::to_string(i) + (i % 2 ? ",all,,failure,预警,,,2," : ",all,,stale,预警,15,,,") +
                 "\n";
    }
    writeText(dir / "alarms-1.csv", rules);
}

// One day of readings every minute; values wander over a few degrees, with a warm place now and then.
std::uintmax_t writeDay(const fs::path& path, int day)
{
    std::ofstream f(path, std::ios::binary);
    std::string text = kv::kReadingCsvHeader;
    std::vector<std::uint16_t> regs(160);
    std::uintmax_t bytes = 0;
    for (int minute = 0; minute < 1440; ++minute) {
        char time[40];
        std::snprintf(time, sizeof time, "2027-01-%02dT%02d:%02d:00.000+08:00", day, minute / 60,
                      minute % 60);
        for (int ch = 1; ch <= 10; ++ch) {
            for (int pos = 0; pos < 160; ++pos)
                regs[std::size_t(pos)] = std::uint16_t(2000 + (minute + pos * 3 + ch + day * 7) % 300 +
                                                       (pos == minute % 160 ? 1200 : 0));
            if (minute % 97 == 0)
                regs[7] = 0xBAD2;
            text += kv::readingCsvRows(time, 1, ch, 1, regs);
        }
        if (text.size() > (std::size_t(4) << 20)) {
            f.write(text.data(), std::streamsize(text.size()));
            bytes += text.size();
            text.clear();
        }
    }
    f.write(text.data(), std::streamsize(text.size()));
    return bytes + text.size();
}

struct Run {
    double wall = 0, cpu = 0;
    long maxRssKb = 0;
    int status = -1;
};

Run runSummary(const std::string& cli, const fs::path& data, const fs::path& config, const fs::path& out)
{
    const auto a = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string d = data.string(), c = config.string(), o = out.string();
        execl(cli.c_str(), cli.c_str(), "summary", "--config-dir", c.c_str(), "-o", o.c_str(), d.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    Run r;
    int status = 0;
    rusage use{};
    if (pid < 0 || wait4(pid, &status, 0, &use) != pid)
        return r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
    r.cpu = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
            double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    r.maxRssKb = use.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    int days = 30, runs = 3;
    std::string keep, cli = KV_CLI_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--days"))
            days = std::clamp(std::atoi(argv[i + 1]), 1, 31);
        else if (!std::strcmp(argv[i], "--keep"))
            keep = argv[i + 1];
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--cli"))
            cli = argv[i + 1];
    }
    std::error_code ec;
    fs::path root;
    if (keep.empty()) {
        char tmpl[] = "/tmp/kv7200-summary-bench-XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::perror("mkdtemp");
            return 1;
        }
        root = tmpl;
    } else {
        root = keep;
    }
    const fs::path data = root / "recordings", config = root / "config";
    fs::create_directories(data, ec);
    fs::create_directories(config, ec);
    writeConfig(config);
    std::uintmax_t bytes = 0;
    const auto w = std::chrono::steady_clock::now();
    for (int d = 1; d <= days; ++d) {
        char name[32];
        std::snprintf(name, sizeof name, "2027-01-%02d.csv", d);
        const fs::path file = data / name;
        if (!keep.empty() && fs::exists(file))
            bytes += fs::file_size(file);
        else
            bytes += writeDay(file, d);
    }
    const double written = std::chrono::duration<double>(std::chrono::steady_clock::now() - w).count();
    std::printf("\nkv7200 summary: %d days of 10 ch x 160 sensors every minute (%.1f million rows, %.0f MiB "
                "of CSV in %s, written in %.0f s), 50 rules, 8 groups\n",
                days, double(days) * 1440 * 1600 / 1e6, double(bytes) / double(1 << 20), data.c_str(),
                written);
    std::vector<Run> all;
    for (int i = 0; i < runs; ++i) {
        const Run r = runSummary(cli, data, config, root / "summary.csv");
        if (r.status != 0) {
            std::fprintf(stderr, "kv7200 summary failed (status %d)\n", r.status);
            return 1;
        }
        std::printf(
            "  run %d: %.2f s wall, %.2f s CPU, peak memory %.1f MiB, %.1f million rows per CPU second\n",
            i + 1, r.wall, r.cpu, double(r.maxRssKb) / 1024, double(days) * 1440 * 1600 / r.cpu / 1e6);
        all.push_back(r);
    }
    std::sort(all.begin(), all.end(), [](const Run& a, const Run& b) { return a.cpu < b.cpu; });
    std::printf("  median: %.2f s wall, %.2f s CPU, peak memory %.1f MiB\n", all[all.size() / 2].wall,
                all[all.size() / 2].cpu, double(all[all.size() / 2].maxRssKb) / 1024);
    if (keep.empty())
        fs::remove_all(root, ec);
    return 0;
}
