// The alarm rules file as people and spreadsheets write it. Whatever is read
// must write back to a file that reads as the same rules, and an engine made
// of them must take a round without fault.
#include "FuzzCheck.h"

#include "alarm/AlarmEngine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kv::AlarmRulesRead r = kv::readAlarmRules(text);
    FUZZ_CHECK(r.error.empty() || r.rules.empty());
    FUZZ_CHECK(r.errorLine >= 0);
    if (r.errorLine > 0)
        FUZZ_CHECK(r.error.rfind("第" + std::to_string(r.errorLine) + "行", 0) == 0);
    FUZZ_CHECK(r.rules.size() <= kv::kMaxAlarmRules);
    if (!r.error.empty())
        return 0;
    const std::string csv = kv::alarmRulesCsv(r.rules);
    const kv::AlarmRulesRead again = kv::readAlarmRules(csv);
    FUZZ_CHECK(again.error.empty());
    FUZZ_CHECK(again.rules.size() == r.rules.size());
    for (std::size_t i = 0; i < r.rules.size(); ++i) {
        kv::AlarmRule a = r.rules[i], b = again.rules[i];
        a.line = b.line = 0;
        FUZZ_CHECK(a == b);
    }
    FUZZ_CHECK(kv::alarmRulesCsv(again.rules) == csv);

    kv::SensorNames names;
    (void)names.setGroup(1, 1, "上层");
    (void)names.setGroup(1, 2, "上层");
    kv::AlarmEngine engine(r.rules, names);
    kv::ModuleRound round;
    for (int k = 0; k < 3; ++k) {
        round.begin(std::chrono::system_clock::time_point(std::chrono::hours(k)));
        round.addReading(1, 1, {std::uint16_t(2000 + 900 * k), 0xBAD2, 8500});
        round.addFailure(2, 1, 2);
        for (const kv::AlarmChange& c : engine.evaluate(round)) {
            FUZZ_CHECK(c.rule < r.rules.size());
            FUZZ_CHECK(engine.isActive(c.rule, c.channel, c.position) ==
                       (c.kind == kv::AlarmChange::Kind::Raised));
        }
    }
    return 0;
}
