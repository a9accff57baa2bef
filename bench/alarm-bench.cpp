// The cost of one pass of the alarm rules over a 10 x 160 module with 50
// rules of every kind (goal: at most 1 ms), and what the rise rules keep.
#include "alarm/AlarmEngine.h"
#include "alarm/DailySummary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const int passes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    kv::SensorNames names;
    // A silo of 10 cables, 160 sensors each, in 8 layers of 20.
    for (int ch = 1; ch <= 10; ++ch)
        for (int pos = 1; pos <= 160; ++pos)
            (void)names.setGroup(ch, pos, std::to_string((pos - 1) / 20 + 1) + "层");
    std::string text = "id,scope,target,kind,level,threshold,hysteresis,hold,window\n";
    for (int i = 0; i < 10; ++i) {
        text += "hot" + std::to_string(i) + ",channel," + std::to_string(i + 1) + ",above,报警,3" +
                std::to_string(i) + ",1,3,\n";
        text += "cold" + std::to_string(i) + ",all,,below,预警,-" + std::to_string(i) + ",0.5,,\n";
        text +=
            "rise" + std::to_string(i) + ",all,,rise_per_hour,预警,2,0.5,," + (i % 2 ? "1h" : "6h") + "\n";
        text +=
            "spot" + std::to_string(i) + ",group," + std::to_string(i % 8 + 1) + "层,hot_spot,报警,3,1,2,\n";
        text += "fail" + std::to_string(i) + (i % 2 ? ",all,,failure,预警,,,2," : ",all,,stale,预警,15,,,") +
                "\n";
    }
    const kv::AlarmRulesRead r = kv::readAlarmRules(text);
    if (!r.error.empty() || r.rules.size() != 50) {
        std::fprintf(stderr, "rules: %s\n", r.error.c_str());
        return 1;
    }
    kv::AlarmEngine engine(r.rules, names);
    kv::ModuleRound round;
    std::vector<double> ms;
    std::size_t changes = 0;
    const auto t0 = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    std::vector<std::uint16_t> raw(160);
    for (int p = 0; p < passes; ++p) {
        // One pass a minute; warm places that come and go so alarms are raised and cleared.
        round.begin(t0 + std::chrono::minutes(p));
        for (int ch = 1; ch <= 10; ++ch) {
            for (int pos = 1; pos <= 160; ++pos) {
                const int wave = ((p + pos * 7 + ch * 13) % 97) * 10;
                raw[std::size_t(pos - 1)] = std::uint16_t(2000 + wave + (pos == p % 160 + 1 ? 1500 : 0));
            }
            if (p % 50 == 0)
                raw[5] = 0xBAD2;
            round.addReading(ch, 1, raw);
        }
        const auto a = std::chrono::steady_clock::now();
        changes += engine.evaluate(round).size();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    std::printf("\nAlarm rules: 50 rules over 10 ch x 160 sensors, one pass a minute (%d passes)\n", passes);
    std::printf("  per pass: median %.3f ms, mean %.3f ms, p99 %.3f ms, worst %.3f ms (goal: at most 1 ms)\n",
                ms[ms.size() / 2], sum / double(ms.size()), ms[ms.size() * 99 / 100], ms.back());
    std::printf("  changes %zu, standing now %zu, rise samples kept %zu (at most %d per sensor and window)\n",
                changes, engine.active().size(), engine.riseSamples(), kv::AlarmEngine::kRiseSteps + 2);

    // kv7200 summary's core over one day of 10 x 160 readings every minute (2.3 million rows),
    // fed in pieces of 1 MiB as the command reads a file.
    {
        std::string day;
        std::vector<std::uint16_t> regs(160);
        for (int minute = 0; minute < 1440; ++minute) {
            char time[40];
            std::snprintf(time, sizeof time, "2027-01-04T%02d:%02d:00.000+08:00", minute / 60, minute % 60);
            for (int ch = 1; ch <= 10; ++ch) {
                for (int pos = 0; pos < 160; ++pos)
                    regs[std::size_t(pos)] = std::uint16_t(2000 + (minute + pos * 3 + ch) % 300);
                day += kv::readingCsvRows(time, 1, ch, 1, regs);
            }
        }
        kv::DailySummary summary({{1, names}}, {{1, r.rules}});
        kv::ReadingCsvStream stream;
        std::size_t rows = 0;
        const auto a = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < day.size(); at += std::size_t(1) << 20) {
            const kv::CsvReadResult piece =
                stream.feed(std::string_view(day).substr(at, std::size_t(1) << 20));
            for (const auto& row : piece.rows)
                summary.add(row);
            rows += piece.rows.size();
        }
        const auto out = summary.rows();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
        std::printf(
            "\nkv7200 summary: one day of 10 ch x 160 sensors every minute (%zu rows, %.0f MiB of CSV)\n",
            rows, double(day.size()) / double(1 << 20));
        std::printf(
            "  %.2f s, %.1f million rows per second; a month (30 days) about %.0f s; %zu summary rows\n", s,
            double(rows) / s / 1e6, s * 30, out.size());
    }
    return 0;
}
