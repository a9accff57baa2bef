#pragma once
// The frames "写传感器序列号" (manual read-in of one sensor) and
// "传感器序列号自动搜索" (the module searches its channels by itself); both
// report in the observation window txtSn.
#include "app/WindowContext.h"

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <optional>

namespace kvwin
{

// Prompt of the channel check shared by read-in and search.
inline const QString kChannelPrompt = QStringLiteral("请指定正确的模块及通道编号");

class ReadInCommands : public QObject
{
    Q_OBJECT
  public:
    explicit ReadInCommands(WindowContext& ctx, QObject* parent = nullptr);

    // "手动读入": asks the module to read the attached sensor into the chosen
    // position, then steps the position box on (also with the port closed).
    void cmdAutoInput_Click();
    // "自动搜索": one request naming the module, first channel and number of channels.
    void cmdAutoSearch_Click();

    // Reply handlers of request kinds 2 and 10.
    void onReadInReply(const QByteArray& reply);
    void onSearchReply(const QByteArray& reply);

  private:
    // Steps 1-6 shared by both commands: observation column hidden, cycles
    // ended, status emptied, group 1 stale, request kind set, echo text emptied.
    void prepare(int requestKind);
    // A byte from the named box, or a message naming the box and nothing.
    std::optional<std::uint8_t> byteFrom(const QLineEdit* box, const QString& label, bool roundEven);

    WindowContext& m_ctx;
    // The reply names no position: the result line shows the one that was
    // sent, because the box has been stepped on by then.
    std::optional<int> m_sentPosition;
    // What the last search asked for, for when its boxes no longer hold numbers.
    int m_sentFirstChannel = 0;
    int m_sentChannels = 0;
};

} // namespace kvwin
