#include "alarm/AlarmEngine.h"

#include <algorithm>
#include <cmath>

namespace kv
{

namespace
{

std::int64_t msOf(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

enum class Verdict { None, Raise, Hold, Clear }; // Hold: between the threshold and its hysteresis

bool failureMatches(AlarmKind kind, PlaceState s)
{
    switch (kind) {
    case AlarmKind::Failure:
        return s == PlaceState::NotWired || s == PlaceState::NotRecognised || s == PlaceState::PowerOn ||
               s == PlaceState::NoReply;
    case AlarmKind::NotWired:
        return s == PlaceState::NotWired;
    case AlarmKind::NotRecognised:
        return s == PlaceState::NotRecognised;
    case AlarmKind::PowerOn:
        return s == PlaceState::PowerOn;
    case AlarmKind::NoReply:
        return s == PlaceState::NoReply;
    default:
        return false;
    }
}

// Above the threshold raises; at or below threshold - hysteresis clears.
Verdict overThreshold(double v, int threshold, int hysteresis)
{
    if (v > threshold)
        return Verdict::Raise;
    if (v <= threshold - hysteresis)
        return Verdict::Clear;
    return Verdict::Hold;
}

} // namespace

AlarmEngine::AlarmEngine(std::vector<AlarmRule> rules, const SensorNames& names)
    : m_rules(std::move(rules)), m_groups(names), m_lastSound(ModuleRound::kPlaces, 0)
{
    m_state.resize(m_rules.size());
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
        const AlarmRule& r = m_rules[i];
        RuleState& st = m_state[i];
        if (r.scope == AlarmScope::Group)
            st.group = m_groups.indexOf(r.group); // -1: a group no sensor is in, so no places
        for (int ch = 1; ch <= ModuleRound::kChannels; ++ch)
            for (int pos = 1; pos <= ModuleRound::kPositions; ++pos) {
                const std::size_t at = ModuleRound::slot(ch, pos);
                bool in = false;
                switch (r.scope) {
                case AlarmScope::All:
                    in = true;
                    break;
                case AlarmScope::Channel:
                    in = ch == r.channel;
                    break;
                case AlarmScope::Group:
                    in = st.group >= 0 && m_groups.of(at) == st.group;
                    break;
                case AlarmScope::Sensor:
                    in = ch == r.channel && pos == r.position;
                    break;
                }
                // A hot spot is measured against its group: a sensor in none has no mean to exceed.
                if (in && r.kind == AlarmKind::HotSpot && m_groups.of(at) < 0)
                    in = false;
                if (in)
                    st.places.push_back(std::uint16_t(at));
            }
        st.cells.resize(st.places.size());
        if (r.kind == AlarmKind::RisePerHour || r.kind == AlarmKind::RisePerDay) {
            auto w = std::find(m_windows.begin(), m_windows.end(), r.window);
            if (w == m_windows.end()) {
                m_windows.push_back(r.window);
                m_histories.emplace_back(ModuleRound::kPlaces);
                w = m_windows.end() - 1;
            }
            st.window = int(w - m_windows.begin());
        }
    }
}

std::vector<AlarmChange> AlarmEngine::evaluate(const ModuleRound& round)
{
    return pass(round, nullptr);
}

std::vector<AlarmChange> AlarmEngine::evaluate(const ModuleRound& latest, const std::vector<bool>& fresh)
{
    return pass(latest, fresh.size() == ModuleRound::kPlaces ? &fresh : nullptr);
}

std::vector<AlarmChange> AlarmEngine::pass(const ModuleRound& round, const std::vector<bool>* fresh)
{
    const auto judged = [&](std::size_t at) {
        return round.state[at] != PlaceState::Unread && (fresh == nullptr || (*fresh)[at]);
    };
    const std::int64_t now = msOf(round.time);
    m_stats = m_groups.stats(round);
    m_last = round;

    for (std::size_t at = 0; at < ModuleRound::kPlaces; ++at) {
        if (!judged(at))
            continue;
        const PlaceState s = round.state[at];
        // Stale counts from the first time the place was seen, sound or not.
        if (s == PlaceState::Value || m_lastSound[at] == 0)
            m_lastSound[at] = now;
    }

    // What the round's judged places hold, so a rule that cannot raise is passed over.
    m_all = {};
    m_byChannel.assign(std::size_t(ModuleRound::kChannels), Bounds{});
    m_byGroup.assign(m_groups.names().size(), Bounds{});
    m_statesSeen = 0;
    m_anyJudged = false;
    for (std::size_t at = 0; at < ModuleRound::kPlaces; ++at) {
        if (!judged(at))
            continue;
        const PlaceState s = round.state[at];
        m_statesSeen |= 1U << unsigned(s);
        m_oldestSound = m_anyJudged ? std::min(m_oldestSound, m_lastSound[at]) : m_lastSound[at];
        m_anyJudged = true;
        if (s != PlaceState::Value)
            continue;
        const int v = round.hundredths[at];
        m_all.take(v);
        m_byChannel[at / ModuleRound::kPositions].take(v);
        if (const int g = m_groups.of(at); g >= 0)
            m_byGroup[std::size_t(g)].take(v);
    }
    m_rates.resize(m_windows.size() * 2);
    m_rateDone.assign(m_windows.size() * 2, false);

    // Each window's samples: one every window / kRiseSteps, none older than the window.
    for (std::size_t w = 0; w < m_windows.size(); ++w) {
        const std::int64_t window =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_windows[w]).count();
        const std::int64_t step = window / kRiseSteps;
        for (std::size_t at = 0; at < ModuleRound::kPlaces; ++at) {
            if (round.state[at] != PlaceState::Value || !judged(at))
                continue;
            auto& samples = m_histories[w][at].samples;
            // A clock set back makes the history meaningless.
            if (!samples.empty() && samples.back().at > now)
                samples.clear();
            if (samples.empty() || now - samples.back().at >= step)
                samples.push_back({now, round.hundredths[at]});
            // Keep one sample at or beyond the window's start, so the rise spans it all.
            while (samples.size() > 1 && now - samples[1].at >= window)
                samples.erase(samples.begin());
        }
    }

    std::vector<AlarmChange> changes;
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
        const AlarmRule& r = m_rules[i];
        RuleState& st = m_state[i];
        const bool rise = st.window >= 0;
        const std::int64_t window =
            rise ? std::chrono::duration_cast<std::chrono::milliseconds>(r.window).count() : 0;
        const double perSecond = r.kind == AlarmKind::RisePerDay ? 86400.0 : 3600.0;
        const std::int64_t holdMs = std::chrono::duration_cast<std::chrono::milliseconds>(r.holdFor).count();
        if (st.live == 0 && !mayRaise(r, st, now))
            continue;
        // The rate of a rise, the same for every rule of its window and kind: once a round.
        const std::vector<double>* rates = nullptr;
        if (rise) {
            const std::size_t key = std::size_t(st.window) * 2 + (r.kind == AlarmKind::RisePerDay ? 1 : 0);
            std::vector<double>& out = m_rates[key];
            if (!m_rateDone[key]) {
                m_rateDone[key] = true;
                out.assign(ModuleRound::kPlaces, std::nan(""));
                for (std::size_t at = 0; at < ModuleRound::kPlaces; ++at) {
                    if (round.state[at] != PlaceState::Value || !judged(at))
                        continue;
                    const auto& samples = m_histories[std::size_t(st.window)][at].samples;
                    // Only once the readings span the window (less a step, for the interval's jitter).
                    if (!samples.empty() && now - samples.front().at >= window - window / kRiseSteps &&
                        now > samples.front().at)
                        out[at] = double(round.hundredths[at] - samples.front().value) /
                                  (double(now - samples.front().at) / 1000.0) * perSecond;
                }
            }
            rates = &out;
        }
        for (std::size_t k = 0; k < st.places.size(); ++k) {
            const std::size_t at = st.places[k];
            if (!judged(at))
                continue;
            const PlaceState s = round.state[at];
            Verdict v = Verdict::None;
            const int value = round.hundredths[at];
            switch (r.kind) {
            case AlarmKind::Above:
                if (s == PlaceState::Value)
                    v = overThreshold(value, r.threshold, r.hysteresis);
                break;
            case AlarmKind::Below:
                if (s == PlaceState::Value)
                    v = overThreshold(-value, -r.threshold, r.hysteresis);
                break;
            case AlarmKind::HotSpot:
                if (s == PlaceState::Value) {
                    const GroupStat& g = m_stats[std::size_t(m_groups.of(at))];
                    v = overThreshold(value - g.mean, r.threshold, r.hysteresis);
                }
                break;
            case AlarmKind::RisePerHour:
            case AlarmKind::RisePerDay:
                if (s == PlaceState::Value && !std::isnan((*rates)[at]))
                    v = overThreshold((*rates)[at], r.threshold, r.hysteresis);
                break;
            case AlarmKind::Stale:
                v = now - m_lastSound[at] > std::int64_t(r.threshold) * 60'000 ? Verdict::Raise
                    : s == PlaceState::Value                                   ? Verdict::Clear
                                                                               : Verdict::Hold;
                break;
            default: // the failures: a sound value clears them
                v = failureMatches(r.kind, s) ? Verdict::Raise
                    : s == PlaceState::Value  ? Verdict::Clear
                                              : Verdict::Hold;
                break;
            }

            Cell& c = st.cells[k];
            if (c.active) {
                if (v == Verdict::Clear) {
                    --st.live;
                    c.active = false;
                    c.pending = false;
                    c.count = 0;
                    changes.push_back({AlarmChange::Kind::Cleared, i, int(at / 160) + 1, int(at % 160) + 1,
                                       round.time, placeText(round, at)});
                }
                continue;
            }
            if (v != Verdict::Raise) {
                // A reading that does not meet the condition (or gives no verdict) breaks the hold.
                if (c.pending)
                    --st.live;
                c.pending = false;
                c.count = 0;
                continue;
            }
            if (!c.pending) {
                ++st.live;
                c.pending = true;
                c.since = now;
                c.count = 0;
            }
            ++c.count;
            const bool held = holdMs > 0 ? now - c.since >= holdMs : c.count >= std::max(1, r.holdReadings);
            if (held) {
                c.active = true;
                c.pending = false;
                c.since = now;
                changes.push_back({AlarmChange::Kind::Raised, i, int(at / 160) + 1, int(at % 160) + 1,
                                   round.time, placeText(round, at)});
            }
        }
    }
    return changes;
}

bool AlarmEngine::mayRaise(const AlarmRule& r, const RuleState& st, std::int64_t now) const
{
    if (st.places.empty() || !m_anyJudged)
        return false;
    // The bounds of the places the rule looks at (a superset of them does as well).
    const Bounds* b = nullptr;
    switch (r.scope) {
    case AlarmScope::All:
        b = &m_all;
        break;
    case AlarmScope::Channel:
        if (r.channel >= 1 && r.channel <= ModuleRound::kChannels)
            b = &m_byChannel[std::size_t(r.channel - 1)];
        break;
    case AlarmScope::Group:
        if (st.group >= 0)
            b = &m_byGroup[std::size_t(st.group)];
        break;
    case AlarmScope::Sensor:
        return true; // one place: judged as it is
    }
    switch (r.kind) {
    case AlarmKind::Above:
        return !b || (b->any && overThreshold(b->max, r.threshold, r.hysteresis) == Verdict::Raise);
    case AlarmKind::Below:
        return !b || (b->any && overThreshold(-b->min, -r.threshold, r.hysteresis) == Verdict::Raise);
    case AlarmKind::HotSpot:
        for (std::size_t g = 0; g < m_byGroup.size() && g < m_stats.size(); ++g) {
            if (st.group >= 0 && g != std::size_t(st.group))
                continue;
            if (m_byGroup[g].any && overThreshold(m_byGroup[g].max - m_stats[g].mean, r.threshold,
                                                  r.hysteresis) == Verdict::Raise)
                return true;
        }
        return false;
    case AlarmKind::RisePerHour:
    case AlarmKind::RisePerDay:
        return true;
    case AlarmKind::Stale:
        return now - m_oldestSound > std::int64_t(r.threshold) * 60'000;
    default:
        for (unsigned s = 0; s < 8; ++s)
            if ((m_statesSeen & (1U << s)) && failureMatches(r.kind, PlaceState(s)))
                return true;
        return false;
    }
}

std::vector<ActiveAlarm> AlarmEngine::active() const
{
    std::vector<ActiveAlarm> out;
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
        const RuleState& st = m_state[i];
        for (std::size_t k = 0; k < st.places.size(); ++k) {
            const Cell& c = st.cells[k];
            if (!c.active)
                continue;
            const std::size_t at = st.places[k];
            out.push_back({i, int(at / 160) + 1, int(at % 160) + 1,
                           std::chrono::system_clock::time_point(std::chrono::milliseconds(c.since)),
                           placeText(m_last, at)});
        }
    }
    return out;
}

bool AlarmEngine::isActive(std::size_t rule, int channel, int position) const
{
    if (rule >= m_state.size() || !ModuleRound::inTable(channel, position))
        return false;
    const RuleState& st = m_state[rule];
    const auto at = std::uint16_t(ModuleRound::slot(channel, position));
    const auto it = std::lower_bound(st.places.begin(), st.places.end(), at);
    return it != st.places.end() && *it == at && st.cells[std::size_t(it - st.places.begin())].active;
}

bool AlarmEngine::restore(std::size_t rule, int channel, int position,
                          std::chrono::system_clock::time_point raisedAt)
{
    if (rule >= m_state.size() || !ModuleRound::inTable(channel, position))
        return false;
    RuleState& st = m_state[rule];
    const auto at = std::uint16_t(ModuleRound::slot(channel, position));
    const auto it = std::lower_bound(st.places.begin(), st.places.end(), at);
    if (it == st.places.end() || *it != at)
        return false;
    Cell& c = st.cells[std::size_t(it - st.places.begin())];
    if (!c.active && !c.pending)
        ++st.live;
    c.active = true;
    c.pending = false;
    c.since = msOf(raisedAt);
    return true;
}

std::size_t AlarmEngine::riseSamples() const
{
    std::size_t n = 0;
    for (const auto& byPlace : m_histories)
        for (const History& h : byPlace)
            n += h.samples.size();
    return n;
}

} // namespace kv
