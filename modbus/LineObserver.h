#pragma once
// One observer of the line: every frame sent, every run of bytes received,
// and the verdict on each exchange with its round-trip time. The window's
// traffic monitor and counters, the command-line tool's trace and summary
// and the Prometheus counters all read from it; none parses the status boxes.
#include "modbus/Bytes.h"
#include "modbus/ReplyCheck.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv
{

// Which command a frame belongs to, judged from the request itself.
enum class Command { Reading, SnList, SnWrite, ReadIn, Search, Address, Other };

// 读数 / 读序列号 / 写序列号 / 读入 / 搜索 / 读地址 (UTF-8); "" for Other.
[[nodiscard]] const char* commandText(Command command);
// reading / sn_list / sn_write / read_in / search / address / other.
[[nodiscard]] const char* commandKey(Command command);

struct RequestInfo {
    Command command = Command::Other;
    int address = 0;
    int channel = 0; // 0 for the address query and frames that name no channel
};
// What a request (with or without its CRC) asks for.
[[nodiscard]] RequestInfo classifyRequest(ByteView request);

enum class Verdict {
    Sound,      // 正常
    Crc,        // CRC错误
    Address,    // 地址不符
    Function,   // 功能码不符
    Exception,  // 异常 NN
    Shape,      // 长度不符: a reading whose byte count does not fit its data
    Incomplete, // 不完整
    NoReply,    // 无应答
    Stray,      // 多余字节: bytes that belong to no request, or came after the reply
};

// The Chinese verdict text; for an exception "异常 02 (ILLEGAL DATA ADDRESS)".
[[nodiscard]] std::string verdictText(Verdict verdict, std::uint8_t exceptionCode = 0);
// ok / crc / address / function / exception / shape / incomplete / no_reply / stray.
[[nodiscard]] const char* verdictKey(Verdict verdict);
// The verdict for a complete reply that checkReply judged.
[[nodiscard]] Verdict verdictOf(const ReplyCheck& check);

using WallClock = std::chrono::system_clock;

struct SentFrame {
    WallClock::time_point time;
    RequestInfo request;
    ByteView bytes; // as written to the line (the search's trailing 00 included)
};

struct ReceivedBytes {
    WallClock::time_point time;
    ByteView bytes;
};

struct ExchangeVerdict {
    WallClock::time_point time;
    RequestInfo request;
    Verdict verdict = Verdict::Sound;
    std::uint8_t exceptionCode = 0;
    // From writing the request to the last byte of the reply; none without a reply.
    std::optional<std::chrono::microseconds> roundTrip;
    std::size_t strayBytes = 0; // for Stray: how many
    // For Stray: the bytes came this long after a request that had got no
    // usable reply, and are taken for its late answer.
    std::optional<std::chrono::microseconds> late;
};

// "（迟到的应答，请求后 1400 ms）", said after "多余字节" of late bytes.
[[nodiscard]] std::string lateText(std::chrono::microseconds late);

// A verdict stamped with the time it was reached.
[[nodiscard]] ExchangeVerdict verdictNow(const RequestInfo& request, Verdict verdict,
                                         std::uint8_t exceptionCode = 0,
                                         std::optional<std::chrono::microseconds> roundTrip = std::nullopt,
                                         std::size_t strayBytes = 0);

class LineObserver
{
  public:
    virtual ~LineObserver() = default;
    virtual void frameSent(const SentFrame& frame) = 0;
    virtual void bytesReceived(const ReceivedBytes& bytes) = 0;
    virtual void exchangeJudged(const ExchangeVerdict& verdict) = 0;
};

// Hands every event to each of several observers, in the order they were added.
class LineObservers final : public LineObserver
{
  public:
    void add(LineObserver* observer);
    void remove(LineObserver* observer);
    [[nodiscard]] bool empty() const { return m_observers.empty(); }

    void frameSent(const SentFrame& frame) override;
    void bytesReceived(const ReceivedBytes& bytes) override;
    void exchangeJudged(const ExchangeVerdict& verdict) override;

  private:
    std::vector<LineObserver*> m_observers;
};

} // namespace kv
