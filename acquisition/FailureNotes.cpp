#include "acquisition/FailureNotes.h"

#include "acquisition/ReadingCsv.h"
#include "ui/DisplayGrid.h"
#include "ui/Toolkit.h"

#include <QDateTime>
#include <QLabel>

namespace kvwin
{

namespace
{

QString timeOf(std::chrono::system_clock::time_point t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

FailureNotes::FailureNotes(DisplayGrid& grid, QObject* parent) : QObject(parent), m_grid(grid)
{
}

QLabel* FailureNotes::labelFor(int group)
{
    QLabel*& l = m_labels[std::size_t(group - 1)];
    if (!l) {
        GroupFrame* frame = m_grid.frame(group - 1);
        l = new QLabel(frame->parentWidget());
        l->setObjectName(QStringLiteral("lblReadFailure%1").arg(group));
        setForeColor(l, kRed);
    }
    // Right of the caption, on the caption's line: the frame's place is set by the layout.
    GroupFrame* frame = m_grid.frame(group - 1);
    const QFontMetrics fm(frame->font());
    const int x = fm.horizontalAdvance(frame->title()) + fm.horizontalAdvance(QStringLiteral("  ")) + 8;
    l->setGeometry(frame->x() + x, frame->y(), std::max(0, frame->width() - x - 4), fm.height() + 2);
    l->setVisible(frame->isVisibleTo(frame->parentWidget()));
    l->raise();
    return l;
}

QString FailureNotes::note(int group) const
{
    if (group < 1 || group > 10)
        return {};
    const Note& n = m_notes[std::size_t(group - 1)];
    if (n.word.isEmpty())
        return {};
    QString text = QStringLiteral("读取失败：%1（%2）").arg(n.word, n.time);
    if (!n.late.isEmpty())
        text += QStringLiteral("，%1").arg(n.late);
    return text;
}

void FailureNotes::show(int group)
{
    GroupFrame* frame = m_grid.frame(group - 1);
    const QString said = note(group);
    frame->setToolTip(said);
    frame->setAccessibleDescription(said);
    if (said.isEmpty()) {
        if (QLabel* l = m_labels[std::size_t(group - 1)])
            l->hide();
        return;
    }
    QLabel* l = labelFor(group);
    const Note& n = m_notes[std::size_t(group - 1)];
    const QString shown = n.late.isEmpty() ? n.word : n.word + QStringLiteral("（迟到的应答）");
    l->setText(QStringLiteral("%1 %2").arg(shown, n.time));
    l->setToolTip(said);
    l->setAccessibleName(QStringLiteral("%1 %2").arg(frame->title(), said));
}

void FailureNotes::readingFailed(const kv::ChannelFailure& failure)
{
    if (failure.channel < 1 || failure.channel > 10)
        return;
    m_notes[std::size_t(failure.channel - 1)] = {
        QString::fromStdString(kv::failureWord(failure.status)), timeOf(failure.time), {}};
    show(failure.channel);
}

void FailureNotes::readingTaken(const kv::ChannelReading& reading)
{
    if (reading.channel < 1 || reading.channel > 10 ||
        m_notes[std::size_t(reading.channel - 1)].word.isEmpty())
        return;
    m_notes[std::size_t(reading.channel - 1)] = {};
    show(reading.channel);
}

void FailureNotes::portLost(int channels)
{
    const QString now = timeOf(std::chrono::system_clock::now());
    for (int g = 1; g <= std::min(channels, 10); ++g) {
        m_notes[std::size_t(g - 1)] = {QString::fromStdString(kv::failureWord("port_lost")), now, {}};
        show(g);
    }
}

void FailureNotes::exchangeJudged(const kv::ExchangeVerdict& verdict)
{
    // Late bytes are judged against the request last sent, the one that got nothing.
    if (verdict.verdict != kv::Verdict::Stray || !verdict.late ||
        verdict.request.command != kv::Command::Reading)
        return;
    const int g = verdict.request.channel;
    if (g < 1 || g > 10 || m_notes[std::size_t(g - 1)].word.isEmpty())
        return;
    const auto ms = (verdict.late->count() + 500) / 1000;
    m_notes[std::size_t(g - 1)].late = QStringLiteral("迟到的应答，请求后 %1 ms").arg(ms);
    show(g);
}

} // namespace kvwin
