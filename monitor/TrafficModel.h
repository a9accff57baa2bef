#pragma once
// The traffic log as a table model: one row per frame, all of them or only
// the failures. Rows are fetched on demand, so 100,000 of them scroll smoothly.
#include "monitor/TrafficLog.h"

#include <QAbstractTableModel>

namespace kvwin
{

class TrafficModel final : public QAbstractTableModel, private kv::TrafficLog::Listener
{
    Q_OBJECT
  public:
    enum Column { Time, Dir, Cmd, Length, RoundTrip, Verdict, Hex, ColumnCount };

    explicit TrafficModel(kv::TrafficLog& log, QObject* parent = nullptr);
    ~TrafficModel() override;

    void setFailuresOnly(bool on);
    [[nodiscard]] bool failuresOnly() const { return m_failuresOnly; }
    [[nodiscard]] const kv::TrafficEntry& entry(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  signals:
    void rowsAppended();

  private:
    void aboutToAppend() override;
    void appended() override;
    void aboutToDropOldest() override;
    void droppedOldest() override;
    void entryChanged(std::size_t index) override;
    void aboutToAddFailure(std::size_t place) override;
    void failureAdded() override;
    void aboutToDropOldestFailure() override;
    void droppedOldestFailure() override;
    void aboutToClear() override;
    void cleared() override;

    kv::TrafficLog& m_log;
    bool m_failuresOnly = false;
};

} // namespace kvwin
