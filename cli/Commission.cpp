#include "Commission.h"

#include "Collector.h"
#include "Interrupt.h"

#include "acquisition/Decode.h"
#include "commission/Report.h"
#include "modbus/Frames.h"
#include "sensors/SnFormat.h"
#include "serial/SerialPort.h"

#include <QDateTime>

namespace kvcli
{

using namespace std::chrono;

std::optional<std::vector<kv::SerialNumber>> readTableBytes(Master& master, int address, int channel,
                                                            int count, Exchange& ex)
{
    ex = master.transact(kv::snListFrame(std::uint8_t(address), std::uint8_t(channel), std::uint8_t(count)),
                         std::size_t(kv::snListReplyLength(count)));
    if (!ex.ok())
        return std::nullopt;
    return kv::snListEntries(ex.reply, count);
}

kv::ModuleSurvey surveyModule(Master& master, const SurveyOptions& o, SurveyEnd& end)
{
    kv::ModuleSurvey s;
    s.address = o.line.address;
    s.count = o.count;
    s.rounds = o.rounds;
    s.started = system_clock::now();
    for (int c : o.channels) {
        kv::ChannelSurvey ch;
        ch.channel = c;
        s.channels.push_back(ch);
    }
    const auto cut = [&](const Exchange& ex) {
        end.complete = false;
        end.interrupted = ex.end == Exchange::End::Interrupted;
        end.why = ex.error;
        s.finished = system_clock::now();
        return s;
    };
    auto next = steady_clock::now();
    for (int round = 0; round < o.rounds; ++round) {
        if (round > 0) {
            const WaitEnd w = waitUntil(next, master.port());
            if (w == WaitEnd::Interrupt) {
                Exchange ex;
                ex.end = Exchange::End::Interrupted;
                ex.error = "interrupted";
                return cut(ex);
            }
            if (w == WaitEnd::PortLost) {
                Exchange ex;
                ex.end = Exchange::End::PortLost;
                ex.error = master.lostText();
                return cut(ex);
            }
        }
        next = steady_clock::now() + o.interval;
        for (kv::ChannelSurvey& ch : s.channels) {
            const Exchange ex =
                master.transact(kv::readingFrame(std::uint8_t(s.address), 3, std::uint8_t(ch.channel), 1,
                                                 std::uint8_t(o.count)),
                                std::size_t(kv::readingReplyLength(o.count)));
            if (ex.end == Exchange::End::Interrupted || ex.end == Exchange::End::PortLost)
                return cut(ex);
            kv::ChannelRound r;
            r.at = system_clock::now();
            if (ex.ok())
                r.raw = kv::replyRegisters(ex.reply, o.count);
            else
                r.failure = Collector::statusOf(ex);
            ch.rounds.push_back(std::move(r));
        }
    }
    for (kv::ChannelSurvey& ch : s.channels) {
        Exchange ex;
        ch.table = readTableBytes(master, s.address, ch.channel, o.count, ex);
        if (ex.end == Exchange::End::Interrupted || ex.end == Exchange::End::PortLost)
            return cut(ex);
        if (!ch.table)
            ch.tableFailure = Collector::statusOf(ex);
    }
    s.finished = system_clock::now();
    return s;
}

std::string findingsTable(const std::vector<kv::Finding>& findings, int sensors)
{
    std::string text;
    if (!findings.empty()) {
        text += padLeft("addr", 4) + padLeft("ch", 4) + padLeft("pos", 5) + "  " + "kind          " +
                padLeft("value", 8) + "  serial                   name / detail\n";
        for (const kv::Finding& f : findings) {
            std::string kind(kv::findingWord(f.kind));
            kind += std::string(std::size_t(std::max(0, 14 - displayWidth(kind))), ' ');
            const std::string serial = kv::findingSerialText(f);
            std::string tail = f.name;
            if (!f.detail.empty())
                tail += (tail.empty() ? "" : "  ") + f.detail;
            if (f.accepted)
                tail += (tail.empty() ? "" : "  ") + std::string("已接受：") + f.note;
            text += padLeft(std::to_string(f.address), 4) + padLeft(std::to_string(f.channel), 4) +
                    padLeft(f.position > 0 ? std::to_string(f.position) : "-", 5) + "  " + kind +
                    padLeft(kv::findingValueText(f), 8) + "  " +
                    (serial.empty() ? std::string(23, ' ') : serial) + "  " + tail + '\n';
            // Trailing blanks help nobody.
            while (text.size() > 1 && text[text.size() - 2] == ' ')
                text.erase(text.size() - 2, 1);
        }
    }
    return text + kv::checkVerdictText(sensors, findings) + '\n';
}

std::string diffTable(const kv::SnDiff& diff, bool all)
{
    std::string text =
        padLeft("pos", 4) + "  state  file                     module                   note\n";
    const auto sn = [](const std::optional<kv::SerialNumber>& s) {
        return s ? kv::snText(*s) : std::string("--") + std::string(21, ' ');
    };
    for (const kv::SnDiffRow& r : diff.rows) {
        const std::string note = r.note();
        if (!all && r.state == kv::DiffState::Same && note.empty())
            continue;
        std::string line = padLeft(std::to_string(r.position), 4) + "  " +
                           std::string(kv::diffWord(r.state)) + "   " + sn(r.file) + "  " + sn(r.module) +
                           "  " + note;
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + '\n';
    }
    text += "相同 " + std::to_string(diff.same) + "，不同 " + std::to_string(diff.changed) + "，缺少 " +
            std::to_string(diff.missing) + "，多余 " + std::to_string(diff.extra) + '\n';
    return text;
}

std::string localTimeText(system_clock::time_point t, bool seconds)
{
    const QDateTime d =
        QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(t.time_since_epoch()).count());
    return d.toString(seconds ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm"))
        .toStdString();
}

} // namespace kvcli
