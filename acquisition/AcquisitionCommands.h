#pragma once
// Temperature acquisition from the page "数据查询": the single-channel
// reading of the frame "单通道操作" (once, or cyclically with Timer2) and the
// multi-channel pass of the frame "4通道操作" (once, or cyclically with Timer7).
#include "acquisition/Reading.h"
#include "app/WindowContext.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

namespace kvwin
{

// The fixed waits the two readings are built around.
inline constexpr std::chrono::milliseconds kReadModuleWait{200};
inline constexpr std::chrono::milliseconds kPassChannelWait{300};

// A click on "单次" while another reading waits for its reply.
inline const QString kReadingSkippedText = QStringLiteral("上一次读取尚未结束，本次读取已跳过");

class AcquisitionCommands : public QObject
{
    Q_OBJECT
  public:
    explicit AcquisitionCommands(WindowContext& ctx, QObject* parent = nullptr);

    // Frame "单通道操作".
    void comDoOnce_Click();   // "单次"
    void cmdOneM_Click();     // "循环"
    void cmdStopOnce_Click(); // "停止"
    void Timer2_Timer();
    // Sends one reading request (request kind 1) and waits for its reply.
    void ReadModule(quint8 D1, quint8 d2, quint8 d3, quint8 d4, quint8 d5);

    // Frame "4通道操作".
    void cmdOnceDo1_Click();        // "单次": one pass over channels 1..ChannelCount
    void CmdReadDataCircle_Click(); // "循 坏"
    void cmdStopCircle_Click();     // "停止"
    void Timer7_Timer();

    // The reply handler of request kind 1.
    void onReadingReply(const QByteArray& reply);

    // A reading or a pass is waiting for its reply; a reading that a click
    // or tick would start meanwhile is left out (the click's timer changes
    // still happen).
    [[nodiscard]] bool isWaiting() const { return m_waiting; }

    // How long the last wait for a reply lasted (ReadModule or one channel of a pass).
    [[nodiscard]] std::chrono::milliseconds lastWait() const { return m_lastWait; }
    // Start to start of the last two cyclic passes, in seconds (0 before).
    [[nodiscard]] double lastPeriod() const { return m_lastPeriod; }
    // A pass ended: says how long it took beside "4通道操作" and, when a
    // cyclic one overran its interval, starts the next one at once.
    void passEnded(bool cyclic, std::chrono::steady_clock::time_point start);

  signals:
    // Every sound reading reply, after it was decoded into the boxes.
    void readingTaken(const kv::ChannelReading& reading);
    // A reading whose reply was missing or unusable: the values shown for
    // the channel are no longer live.
    void readingFailed(const kv::ChannelFailure& failure);

  private:
    // The row "MODBUS设置" into ReadAddress .. ReadChannel (rounded down);
    // false, after telling the operator, when a text cannot become a byte.
    bool fillReadParameters();
    // DoData, except that a reading reply that is not sound (CRC, byte count)
    // is only shown, never decoded into the boxes. True when the reply's
    // values were taken.
    bool decodeReading(const QByteArray& reply, quint8 Sno);
    // A reading of `channel` gave no values: `reply` is what came of it.
    // Its values still shown turn stale and the sinks hear why.
    // `status`: the reason when it is known already (a line check that failed).
    void readingFailedWith(const QByteArray& reply, int channel, const std::string& status = {});
    // The wait after a reading request of `count` registers.
    std::chrono::milliseconds waitForReading(std::chrono::milliseconds stated, int replyLength,
                                             bool endWhenWhole = false);
    void refuseText(const QString& caption, const QString& range);
    // A click's reading left out because another one waits.
    void reportSkipped();
    [[nodiscard]] quint8 maxLength() const;

    WindowContext& m_ctx;
    bool m_waiting = false;
    // The pass now starting was started by Timer7.
    bool m_cyclicPass = false;
    std::optional<std::chrono::steady_clock::time_point> m_lastCyclicStart;
    double m_lastPeriod = 0;
    std::chrono::milliseconds m_lastWait{0};
    // Address and function of the last reading request: a reply from another
    // module (or to another function) is no answer to it.
    quint8 m_askedAddress = 0;
    quint8 m_askedFunction = 0;
    // The last reading request (with its CRC) and its reply length, to say
    // why a reading failed; whether its reply reached the handler.
    kv::Bytes m_askedFrame;
    int m_askedLength = 0;
    bool m_replyHandled = false;
};

} // namespace kvwin
