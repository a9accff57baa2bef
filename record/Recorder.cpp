#include "record/Recorder.h"

#include "acquisition/ReadingCsv.h"

#include <QFileInfo>

namespace kvwin
{

QString readingTimeText(std::chrono::system_clock::time_point time)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    // As `kv7200 read` writes it: ISO 8601 with milliseconds and the local offset.
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

Recorder::Recorder(QObject* parent) : QObject(parent)
{
}

QString Recorder::fileFor(const QString& path, bool daily, const QDate& date)
{
    if (!daily)
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
    const QString stamped = base + QLatin1Char('-') + date.toString(Qt::ISODate);
    return suffix.isEmpty() ? stamped : stamped + QLatin1Char('.') + suffix;
}

bool Recorder::openFor(const QDate& date)
{
    m_file.close();
    m_file.setFileName(fileFor(m_path, m_daily, date));
    // Unbuffered: every write goes to the file at once.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
        m_error = QStringLiteral("无法打开“%1”：%2").arg(m_file.fileName(), m_file.errorString());
        return false;
    }
    m_fileDate = date;
    QByteArray lead;
    if (m_file.size() == 0) {
        lead = kv::kReadingCsvHeader;
    } else {
        // A line cut by a crash stays a line of its own, which readers skip.
        m_file.seek(m_file.size() - 1);
        if (m_file.read(1) != "\n")
            lead = "\n";
    }
    if (!lead.isEmpty() && m_file.write(lead) != lead.size()) {
        m_error = QStringLiteral("无法写入“%1”：%2").arg(m_file.fileName(), m_file.errorString());
        m_file.close();
        return false;
    }
    return true;
}

bool Recorder::start(const QString& path, bool daily)
{
    stop();
    m_path = path;
    m_daily = daily;
    m_rows = 0;
    m_error.clear();
    if (!openFor(QDate::currentDate())) {
        emit changed();
        return false;
    }
    m_recording = true;
    m_since = QDateTime::currentDateTime();
    emit changed();
    return true;
}

void Recorder::stop()
{
    if (!m_recording)
        return;
    m_recording = false;
    m_file.close();
    emit changed();
}

void Recorder::add(const kv::ChannelReading& reading)
{
    if (!m_recording || reading.raw.empty())
        return;
    write(reading.time,
          kv::readingCsvRows(readingTimeText(reading.time).toStdString(), reading.address, reading.channel,
                             reading.start, reading.raw),
          reading.raw.size());
}

void Recorder::addFailure(const kv::ChannelFailure& failure)
{
    if (!m_recording || failure.count <= 0)
        return;
    write(failure.time,
          kv::failedCsvRows(readingTimeText(failure.time).toStdString(), failure.address, failure.channel,
                            failure.start, failure.count, failure.status),
          std::size_t(failure.count));
}

void Recorder::write(std::chrono::system_clock::time_point time, const std::string& rows, std::size_t count)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms).date();
    if (m_daily && date != m_fileDate && !openFor(date)) {
        m_recording = false;
        emit changed();
        emit failed(m_error);
        return;
    }
    // One write for the reading's rows: whole lines, flushed at once. A write
    // the system took only in part (a disk filling up) is carried on, so the
    // next one fails with the system's reason instead of none at all.
    qint64 done = 0;
    while (done < qint64(rows.size())) {
        const qint64 n = m_file.write(rows.data() + done, qint64(rows.size()) - done);
        if (n <= 0)
            break;
        done += n;
    }
    if (done != qint64(rows.size()) || !m_file.flush()) {
        const QString why = m_file.error() != QFileDevice::NoError
                                ? m_file.errorString()
                                : QStringLiteral("只写入了 %1 / %2 字节").arg(done).arg(rows.size());
        m_error = QStringLiteral("写入“%1”失败：%2").arg(m_file.fileName(), why);
        m_recording = false;
        m_file.close();
        emit changed();
        emit failed(m_error);
        return;
    }
    m_rows += count;
    emit changed();
}

} // namespace kvwin
