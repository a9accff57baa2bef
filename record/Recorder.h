#pragma once
// Records every reading the window takes to a CSV file, in the rows and
// columns of `kv7200 read -f csv`. Append-only: the rows of a reading go out
// in one write and are flushed at once, so a crash or power cut leaves at
// most a cut last line, which readers skip. Optionally a new file each day.
#include "acquisition/Reading.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>

namespace kvwin
{

// "2026-12-13T14:03:07.125+08:00": the time of a reading as the CSV has it.
[[nodiscard]] QString readingTimeText(std::chrono::system_clock::time_point time);

class Recorder final : public QObject
{
    Q_OBJECT
  public:
    explicit Recorder(QObject* parent = nullptr);

    // Starts (or restarts) recording to `path`; with `daily`, to path with
    // the date before its suffix ("log.csv" -> "log-2026-12-13.csv"). False,
    // with error() saying why, when the file cannot be opened for appending.
    bool start(const QString& path, bool daily);
    void stop();
    void add(const kv::ChannelReading& reading);
    // A reading that failed: one row per position asked for, the reason in
    // the value column and the raw column empty, as `kv7200 read -f csv`.
    void addFailure(const kv::ChannelFailure& failure);

    [[nodiscard]] bool recording() const { return m_recording; }
    [[nodiscard]] QString currentFile() const { return m_file.fileName(); }
    [[nodiscard]] qulonglong rows() const { return m_rows; }
    [[nodiscard]] QDateTime since() const { return m_since; }
    [[nodiscard]] QString error() const { return m_error; }

    // The file a reading taken on `date` goes to.
    [[nodiscard]] static QString fileFor(const QString& path, bool daily, const QDate& date);

  signals:
    void changed();
    // A write failed: recording has stopped.
    void failed(const QString& why);

  private:
    bool openFor(const QDate& date);
    void write(std::chrono::system_clock::time_point time, const std::string& rows, std::size_t count);

    QString m_path;
    bool m_daily = false;
    bool m_recording = false;
    QFile m_file;
    QDate m_fileDate;
    qulonglong m_rows = 0;
    QDateTime m_since;
    QString m_error;
};

} // namespace kvwin
