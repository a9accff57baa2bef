#pragma once
// Why a channel's last reading failed, said on "数据查询" beside its group's
// caption (无应答, CRC错误, 端口断开, ...), in the group's tooltip and in
// words a screen reader reads: the note is a label named for its group,
// and the group's description says the same. A sound reading clears it.
#include "acquisition/Reading.h"
#include "modbus/LineObserver.h"

#include <QObject>
#include <QString>
#include <array>

class QLabel;

namespace kvwin
{

class DisplayGrid;

class FailureNotes final : public QObject, public kv::LineObserver
{
    Q_OBJECT
  public:
    FailureNotes(DisplayGrid& grid, QObject* parent = nullptr);

    void readingFailed(const kv::ChannelFailure& failure);
    void readingTaken(const kv::ChannelReading& reading);
    // The port went away: every configured group's values are no longer live.
    void portLost(int channels);

    // What a screen reader hears for group g (1..10); empty while none failed.
    [[nodiscard]] QString note(int group) const;
    [[nodiscard]] QLabel* label(int group) const { return m_labels[std::size_t(group - 1)]; }

    // Late bytes after a failed reading are named on its group.
    void frameSent(const kv::SentFrame&) override {}
    void bytesReceived(const kv::ReceivedBytes&) override {}
    void exchangeJudged(const kv::ExchangeVerdict& verdict) override;

  private:
    struct Note {
        QString word; // 无应答, CRC错误, ...
        QString time; // hh:mm:ss
        QString late; // "迟到的应答，请求后 640 ms", when such bytes came
    };
    void show(int group);
    QLabel* labelFor(int group);

    DisplayGrid& m_grid;
    std::array<QLabel*, 10> m_labels{};
    std::array<Note, 10> m_notes{};
};

} // namespace kvwin
