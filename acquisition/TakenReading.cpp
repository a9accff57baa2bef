#include "acquisition/TakenReading.h"

#include "acquisition/Decode.h"
#include "common/NumText.h"

namespace kvwin
{

std::optional<kv::ChannelReading> takenReading(const Controls& c, const QByteArray& reply, int Sno,
                                               int maxCount)
{
    if (reply.size() < 6 || Sno < 1)
        return std::nullopt;
    const kv::ByteView view(reinterpret_cast<const std::uint8_t*>(reply.constData()),
                            static_cast<std::size_t>(reply.size()));
    kv::ChannelReading r;
    r.time = std::chrono::system_clock::now();
    r.address = view[0];
    r.channel = Sno;
    r.start = kv::byteRoundEven(c.txtStartID->text().toStdString()).value_or(0);
    r.raw = kv::replyRegisters(view, maxCount);
    return r;
}

} // namespace kvwin
