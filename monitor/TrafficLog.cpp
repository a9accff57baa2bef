#include "monitor/TrafficLog.h"

#include "modbus/Hex.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <unordered_map>

#include <zlib.h>

namespace kv
{

namespace
{

std::tm localTm(WallClock::time_point time)
{
    const std::time_t t = WallClock::to_time_t(time);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

int millisOf(WallClock::time_point time)
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    return static_cast<int>(ms < 0 ? ms + 1000 : ms);
}

} // namespace

const char* directionText(Direction direction)
{
    return direction == Direction::Sent ? "发送" : "接收";
}

std::string entryVerdictText(const TrafficEntry& e)
{
    std::string text;
    if (e.verdict)
        text = verdictText(*e.verdict, e.exceptionCode);
    if (e.verdict == Verdict::Stray && e.late)
        text += lateText(*e.late);
    if (e.strayBytes > 0 && e.verdict != Verdict::Stray)
        text += (text.empty() ? "" : "，") + verdictText(Verdict::Stray) + ' ' + std::to_string(e.strayBytes);
    return text;
}

std::string hexText(ByteView bytes)
{
    std::string s;
    s.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            s += ' ';
        s += FormatHex(bytes[i]);
    }
    return s;
}

std::string clockText(WallClock::time_point time)
{
    const std::tm tm = localTm(time);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, millisOf(time));
    return buf;
}

std::string dateTimeText(WallClock::time_point time)
{
    const std::tm tm = localTm(time);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millisOf(time));
    return buf;
}

std::string trafficLine(const TrafficEntry& e)
{
    return dateTimeText(e.time) + '\t' + directionText(e.direction) + '\t' + hexText(e.bytes) + '\t' +
           entryVerdictText(e) + '\n';
}

namespace
{

constexpr std::uint8_t kReceivedBit = 0x80;

std::uint32_t saturated(std::uint64_t v)
{
    return v >= UINT32_MAX ? UINT32_MAX - 1 : static_cast<std::uint32_t>(v);
}

std::int64_t microsOf(WallClock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

} // namespace

// Replies to one request repeat with small changes (temperatures drift), so a
// reply is deflated as its bytewise difference to the previous reply of the
// same length to the same request in its block: mostly zeros and small steps
// instead of fresh values. Requests stay as they are, so both ways find the
// same pairs.
void TrafficLog::difference(const std::vector<Row>& rows, Bytes& bytes, bool undo)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs; // (reply row, earlier reply row)
    std::unordered_map<std::string_view, std::uint32_t> lastReply;
    const auto begin = [&](std::size_t r) { return r ? rows[r - 1].end : 0u; };
    for (std::uint32_t r = 1; r < rows.size(); ++r) {
        if (!(rows[r].kind & kReceivedBit) || (rows[r - 1].kind & kReceivedBit))
            continue;
        const std::string_view request(reinterpret_cast<const char*>(bytes.data()) + begin(r - 1),
                                       rows[r - 1].end - begin(r - 1));
        const auto [it, added] = lastReply.try_emplace(request, r);
        if (!added) {
            if (rows[it->second].end - begin(it->second) == rows[r].end - begin(r))
                pairs.emplace_back(r, it->second);
            it->second = r;
        }
    }
    // Made from the last pair back, undone from the first on: an earlier reply is always as received.
    const auto apply = [&](std::pair<std::uint32_t, std::uint32_t> pair) {
        std::uint8_t* to = bytes.data() + begin(pair.first);
        const std::uint8_t* from = bytes.data() + begin(pair.second);
        for (std::uint32_t i = 0, n = rows[pair.first].end - begin(pair.first); i < n; ++i)
            to[i] = undo ? std::uint8_t(to[i] + from[i]) : std::uint8_t(to[i] - from[i]);
    };
    if (undo)
        std::for_each(pairs.begin(), pairs.end(), apply);
    else
        std::for_each(pairs.rbegin(), pairs.rend(), apply);
}

TrafficLog::TrafficLog(std::size_t capacity)
    : m_capacity(capacity ? capacity : 1),
      m_blockRows(std::clamp<std::size_t>(m_capacity / 100, 1, kDropBlock))
{
}

const TrafficLog::Row& TrafficLog::row(std::size_t index) const
{
    return m_blocks[index / m_blockRows].rows[index % m_blockRows];
}

TrafficLog::Row* TrafficLog::find(std::optional<std::uint64_t> seq)
{
    if (!seq || m_size == 0 || *seq < m_firstSeq || *seq - m_firstSeq >= m_size)
        return nullptr;
    const std::size_t i = indexOf(*seq);
    return &m_blocks[i / m_blockRows].rows[i % m_blockRows];
}

ByteView TrafficLog::bytesOf(std::size_t index, std::shared_ptr<const Bytes>& keep) const
{
    const std::size_t b = index / m_blockRows, r = index % m_blockRows;
    const Block& block = m_blocks[b];
    const std::uint32_t begin = r ? block.rows[r - 1].end : 0, end = block.rows[r].end;
    if (block.packed.empty())
        return ByteView(block.bytes.data() + begin, end - begin);
    const std::uint64_t number = m_firstBlock + b;
    for (const Unpacked& u : m_unpacked) {
        if (u.block == number) {
            keep = u.bytes;
            return ByteView(keep->data() + begin, end - begin);
        }
    }
    const std::uint32_t size = block.size();
    auto out = std::make_shared<Bytes>(size);
    uLongf length = size;
    if (uncompress(out->data(), &length, block.packed.data(), uLong(block.packed.size())) != Z_OK ||
        length != size)
        out->assign(size, 0); // cannot happen with our own deflated bytes; never read out of bounds
    else
        difference(block.rows, *out, true);
    Unpacked& slot = m_unpacked[m_unpackNext];
    m_unpackNext = (m_unpackNext + 1) % std::size(m_unpacked);
    slot.block = number;
    slot.bytes = std::move(out);
    keep = slot.bytes;
    return ByteView(keep->data() + begin, end - begin);
}

TrafficEntry TrafficLog::head(std::size_t index) const
{
    const Row& h = row(index);
    TrafficEntry e;
    e.seq = m_firstSeq + index;
    e.time = WallClock::time_point(
        std::chrono::duration_cast<WallClock::duration>(std::chrono::microseconds(h.timeUs)));
    e.direction = (h.kind & kReceivedBit) ? Direction::Received : Direction::Sent;
    e.command = static_cast<Command>(h.kind & ~kReceivedBit);
    if (h.verdict)
        e.verdict = static_cast<Verdict>(h.verdict - 1);
    // A run of late bytes keeps how late it came where a reply keeps its round trip.
    if (h.roundTripUs != kNoRoundTrip) {
        if (e.verdict == Verdict::Stray)
            e.late = std::chrono::microseconds(h.roundTripUs);
        else
            e.roundTrip = std::chrono::microseconds(h.roundTripUs);
    }
    e.exceptionCode = h.exceptionCode;
    e.strayBytes = h.strayBytes;
    return e;
}

TrafficEntry TrafficLog::at(std::size_t index) const
{
    TrafficEntry e = head(index);
    e.bytes = bytesOf(index, e.keep);
    return e;
}

std::size_t TrafficLog::byteCount(std::size_t index) const
{
    const std::size_t r = index % m_blockRows;
    const Block& block = m_blocks[index / m_blockRows];
    return block.rows[r].end - (r ? block.rows[r - 1].end : 0);
}

bool TrafficLog::failure(std::size_t index) const
{
    const Row& h = row(index);
    return (h.verdict && h.verdict != std::uint8_t(Verdict::Sound) + 1) || h.strayBytes > 0;
}

std::size_t TrafficLog::bytesHeld() const
{
    std::size_t n = m_failures.size() * sizeof(std::uint64_t) + m_blocks.size() * sizeof(Block);
    for (const Block& b : m_blocks)
        n += b.rows.capacity() * sizeof(Row) + b.bytes.capacity() + b.packed.capacity();
    for (const Unpacked& u : m_unpacked)
        n += u.bytes ? u.bytes->capacity() : 0;
    return n;
}

void TrafficLog::dropOldestBlock()
{
    const std::size_t n = m_blocks.front().rows.size();
    const std::uint64_t end = m_firstSeq + n; // first seq kept
    const auto failures = static_cast<std::size_t>(
        std::lower_bound(m_failures.begin(), m_failures.end(), end) - m_failures.begin());
    if (failures > 0) {
        if (m_listener)
            m_listener->aboutToDropOldestFailures(failures);
        m_failures.erase(m_failures.begin(), m_failures.begin() + static_cast<std::ptrdiff_t>(failures));
        if (m_listener)
            m_listener->droppedOldestFailure();
    }
    if (m_listener)
        m_listener->aboutToDropOldest(n);
    m_blocks.pop_front();
    for (Unpacked& u : m_unpacked)
        if (u.block == m_firstBlock)
            u = {};
    ++m_firstBlock;
    m_firstSeq += n;
    m_size -= n;
    m_dropped += n;
    if (m_listener)
        m_listener->droppedOldest();
}

void TrafficLog::append(const Row& head, ByteView bytes)
{
    if (m_paused) {
        ++m_unshown;
        return;
    }
    if (m_size >= m_capacity)
        dropOldestBlock();
    if (m_blocks.empty() || m_blocks.back().rows.size() >= m_blockRows) {
        if (!m_blocks.empty()) {
            // The full block's rows take no more bytes: deflate them, where that pays.
            Block& full = m_blocks.back();
            const std::uint32_t size = full.size();
            Bytes packed(compressBound(size));
            uLongf length = uLongf(packed.size());
            Bytes steps = full.bytes;
            difference(full.rows, steps, false);
            if (size >= 64 && compress2(packed.data(), &length, steps.data(), size, Z_BEST_SPEED) == Z_OK &&
                length < size - size / 8) {
                packed.resize(length);
                full.packed.assign(packed.begin(), packed.end()); // exactly its size
                Bytes().swap(full.bytes);
            } else {
                full.bytes.shrink_to_fit();
            }
        }
        m_blocks.emplace_back().rows.reserve(m_blockRows);
    }
    Block& block = m_blocks.back();
    Row r = head;
    r.end = saturated(std::uint64_t(block.bytes.size()) + bytes.size());
    block.bytes.insert(block.bytes.end(), bytes.begin(), bytes.end());
    if (m_listener)
        m_listener->aboutToAppend();
    block.rows.push_back(r);
    ++m_size;
    if (m_listener)
        m_listener->appended();
}

void TrafficLog::frameSent(const SentFrame& frame)
{
    m_command = frame.request.command;
    Row r;
    r.timeUs = microsOf(frame.time);
    r.kind = std::uint8_t(frame.request.command);
    append(r, frame.bytes);
    m_lastSent = m_paused ? std::nullopt : std::optional(m_firstSeq + m_size - 1);
    m_lastReceived.reset();
}

void TrafficLog::bytesReceived(const ReceivedBytes& bytes)
{
    // A reply trickling in at the line's pace is one run, not a row per read;
    // so are bytes that keep coming after it was judged, or that nothing asked
    // for (their own verdict stays, and the stray count grows).
    Row* last = m_paused ? nullptr : find(m_lastReceived);
    if (last && *m_lastReceived == m_firstSeq + m_size - 1 && bytes.time - m_lastByte <= kRunGap &&
        byteCount(m_size - 1) + bytes.bytes.size() <= kMaxRunBytes) {
        Bytes& arena = m_blocks.back().bytes;
        arena.insert(arena.end(), bytes.bytes.begin(), bytes.bytes.end());
        last->end = saturated(arena.size());
        m_lastByte = bytes.time;
        if (m_listener)
            m_listener->entryChanged(m_size - 1);
        return;
    }
    Row r;
    r.timeUs = microsOf(bytes.time);
    r.kind = std::uint8_t(std::uint8_t(m_command) | kReceivedBit);
    append(r, bytes.bytes);
    m_lastByte = bytes.time;
    m_lastReceived = m_paused ? std::nullopt : std::optional(m_firstSeq + m_size - 1);
}

void TrafficLog::changed(std::uint64_t seq, bool wasFailure)
{
    const std::size_t index = indexOf(seq);
    if (m_listener)
        m_listener->entryChanged(index);
    if (wasFailure || !failure(index))
        return;
    const auto place = std::upper_bound(m_failures.begin(), m_failures.end(), seq);
    const auto at = static_cast<std::size_t>(place - m_failures.begin());
    if (m_listener)
        m_listener->aboutToAddFailure(at);
    m_failures.insert(m_failures.begin() + static_cast<std::ptrdiff_t>(at), seq);
    if (m_listener)
        m_listener->failureAdded();
}

void TrafficLog::exchangeJudged(const ExchangeVerdict& v)
{
    Row* sent = find(m_lastSent);
    Row* received = find(m_lastReceived);
    if (v.verdict == Verdict::Stray) {
        if (!received)
            return;
        const bool was = failure(indexOf(*m_lastReceived));
        if (!received->verdict)
            received->verdict = std::uint8_t(Verdict::Stray) + 1;
        if (v.late && received->verdict == std::uint8_t(Verdict::Stray) + 1 &&
            received->roundTripUs == kNoRoundTrip)
            received->roundTripUs = saturated(std::uint64_t(std::max<std::int64_t>(v.late->count(), 0)));
        received->strayBytes = saturated(std::uint64_t(received->strayBytes) + v.strayBytes);
        changed(*m_lastReceived, was);
        return;
    }
    std::optional<std::uint64_t> target;
    if (v.verdict == Verdict::NoReply) {
        target = sent ? m_lastSent : std::nullopt;
    } else if (received && (!sent || *m_lastReceived > *m_lastSent) && !received->verdict) {
        // The run that completed the reply, when it came after the request.
        target = m_lastReceived;
    } else if (sent) {
        target = m_lastSent;
    }
    if (!target)
        return;
    Row& r = *find(target);
    const bool was = failure(indexOf(*target));
    r.verdict = std::uint8_t(std::uint8_t(v.verdict) + 1);
    r.exceptionCode = v.exceptionCode;
    r.roundTripUs = v.roundTrip ? saturated(std::uint64_t(std::max<std::int64_t>(v.roundTrip->count(), 0)))
                                : kNoRoundTrip;
    changed(*target, was);
}

void TrafficLog::clear()
{
    if (m_listener)
        m_listener->aboutToClear();
    m_firstBlock += m_blocks.size();
    m_firstSeq += m_size;
    m_blocks.clear();
    m_size = 0;
    m_failures.clear();
    for (Unpacked& u : m_unpacked)
        u = {};
    m_lastSent.reset();
    m_lastReceived.reset();
    m_dropped = 0;
    m_unshown = 0;
    if (m_listener)
        m_listener->cleared();
}

std::string TrafficLog::text(bool failuresOnly) const
{
    std::string out;
    if (failuresOnly) {
        for (std::size_t i = 0; i < m_failures.size(); ++i)
            out += trafficLine(failureAt(i));
    } else {
        for (std::size_t i = 0; i < m_size; ++i)
            out += trafficLine(at(i));
    }
    return out;
}

} // namespace kv
