#pragma once
// The traffic log as a table model: one row per frame, all of them or only
// the failures. Rows are fetched on demand, so 100,000 of them scroll
// smoothly; new rows and changed rows reach the view in batches, at most
// five times a second, so a reply trickling in does not repaint per read.
#include "monitor/TrafficLog.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QTimer>

namespace kvwin
{

class TrafficModel final : public QAbstractTableModel, private kv::TrafficLog::Listener
{
    Q_OBJECT
  public:
    enum Column { Time, Dir, Cmd, Length, RoundTrip, Verdict, Hex, ColumnCount };
    // The hex column shows this many bytes of a long frame, then "…"; the
    // tooltip and the saved text have them all.
    static constexpr std::size_t kShownBytes = 48;

    explicit TrafficModel(kv::TrafficLog& log, QObject* parent = nullptr);
    ~TrafficModel() override;

    void setFailuresOnly(bool on);
    [[nodiscard]] bool failuresOnly() const { return m_failuresOnly; }
    [[nodiscard]] kv::TrafficEntry entry(int row) const;
    // Hands the view what is pending now.
    void flush();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  signals:
    void rowsAppended();

  private:
    [[nodiscard]] std::size_t logIndex(int row) const
    {
        return m_failuresOnly ? m_log.failureIndex(std::size_t(row)) : std::size_t(row);
    }
    void aboutToAppend() override;
    void appended() override;
    void aboutToDropOldest(std::size_t count) override;
    void droppedOldest() override;
    void entryChanged(std::size_t index) override;
    void aboutToAddFailure(std::size_t place) override;
    void failureAdded() override;
    void aboutToDropOldestFailures(std::size_t count) override;
    void droppedOldestFailure() override;
    void aboutToClear() override;
    void cleared() override;

    kv::TrafficLog& m_log;
    bool m_failuresOnly = false;
    QFont m_fixed; // one font for the hex column, not one per cell and paint
    QTimer m_flush;
    std::size_t m_shown = 0; // rows of the log the view knows of (all-rows mode)
    std::size_t m_removing = 0;
    std::size_t m_dirtyLo = SIZE_MAX, m_dirtyHi = 0;
};

} // namespace kvwin
