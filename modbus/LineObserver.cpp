#include "modbus/LineObserver.h"

#include "modbus/Frames.h"
#include "modbus/Hex.h"

#include <algorithm>

namespace kv
{

const char* commandText(Command command)
{
    switch (command) {
    case Command::Reading:
        return "读数";
    case Command::SnList:
        return "读序列号";
    case Command::SnWrite:
        return "写序列号";
    case Command::ReadIn:
        return "读入";
    case Command::Search:
        return "搜索";
    case Command::Address:
        return "读地址";
    case Command::Other:
        break;
    }
    return "";
}

const char* commandKey(Command command)
{
    switch (command) {
    case Command::Reading:
        return "reading";
    case Command::SnList:
        return "sn_list";
    case Command::SnWrite:
        return "sn_write";
    case Command::ReadIn:
        return "read_in";
    case Command::Search:
        return "search";
    case Command::Address:
        return "address";
    case Command::Other:
        break;
    }
    return "other";
}

RequestInfo classifyRequest(ByteView request)
{
    RequestInfo info;
    if (request.size() < 2)
        return info;
    info.address = request[0];
    const std::uint8_t fn = request[1];
    const auto at = [&](std::size_t i) -> int { return i < request.size() ? request[i] : 0; };
    if (fn == 0x03 || fn == 0x04) {
        info.command = Command::Reading;
        info.channel = at(2);
    } else if (fn == kFnSerial) {
        switch (at(2)) {
        case kSubList:
            info.command = Command::SnList;
            break;
        case kSubWrite:
            info.command = Command::SnWrite;
            break;
        case kSubReadIn:
            info.command = Command::ReadIn;
            break;
        default:
            return info;
        }
        info.channel = at(3);
    } else if (fn == kFnSearch && at(2) == 0x0C) {
        info.command = Command::Search;
        info.channel = at(3);
    } else if (fn == kFnAddress) {
        info.command = Command::Address;
    }
    return info;
}

std::string verdictText(Verdict verdict, std::uint8_t exceptionCode)
{
    switch (verdict) {
    case Verdict::Sound:
        return "正常";
    case Verdict::Crc:
        return "CRC错误";
    case Verdict::Address:
        return "地址不符";
    case Verdict::Function:
        return "功能码不符";
    case Verdict::Exception:
        return "异常 " + FormatHex(exceptionCode) + " (" + exceptionName(exceptionCode) + ")";
    case Verdict::Shape:
        return "长度不符";
    case Verdict::Incomplete:
        return "不完整";
    case Verdict::NoReply:
        return "无应答";
    case Verdict::Stray:
        return "多余字节";
    }
    return {};
}

std::string lateText(std::chrono::microseconds late)
{
    return "（迟到的应答，请求后 " + std::to_string((late.count() + 500) / 1000) + " ms）";
}

const char* verdictKey(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Sound:
        return "ok";
    case Verdict::Crc:
        return "crc";
    case Verdict::Address:
        return "address";
    case Verdict::Function:
        return "function";
    case Verdict::Exception:
        return "exception";
    case Verdict::Shape:
        return "shape";
    case Verdict::Incomplete:
        return "incomplete";
    case Verdict::NoReply:
        return "no_reply";
    case Verdict::Stray:
        return "stray";
    }
    return "";
}

Verdict verdictOf(const ReplyCheck& check)
{
    switch (check.fault) {
    case ReplyFault::None:
        return Verdict::Sound;
    case ReplyFault::Short:
        return Verdict::Incomplete;
    case ReplyFault::Crc:
        return Verdict::Crc;
    case ReplyFault::Address:
        return Verdict::Address;
    case ReplyFault::Function:
        return Verdict::Function;
    case ReplyFault::Exception:
        return Verdict::Exception;
    case ReplyFault::Shape:
        return Verdict::Shape;
    }
    return Verdict::Incomplete;
}

ExchangeVerdict verdictNow(const RequestInfo& request, Verdict verdict, std::uint8_t exceptionCode,
                           std::optional<std::chrono::microseconds> roundTrip, std::size_t strayBytes)
{
    ExchangeVerdict v;
    v.time = WallClock::now();
    v.request = request;
    v.verdict = verdict;
    v.exceptionCode = exceptionCode;
    v.roundTrip = roundTrip;
    v.strayBytes = strayBytes;
    return v;
}

void LineObservers::add(LineObserver* observer)
{
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void LineObservers::remove(LineObserver* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void LineObservers::frameSent(const SentFrame& frame)
{
    for (LineObserver* o : m_observers)
        o->frameSent(frame);
}

void LineObservers::bytesReceived(const ReceivedBytes& bytes)
{
    for (LineObserver* o : m_observers)
        o->bytesReceived(bytes);
}

void LineObservers::exchangeJudged(const ExchangeVerdict& verdict)
{
    for (LineObserver* o : m_observers)
        o->exchangeJudged(verdict);
}

} // namespace kv
