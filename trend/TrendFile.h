#pragma once
// The trend chart's file source: a CSV file of readings (the window's
// recording or `kv7200 read -f csv`) read piece by piece into a trend store,
// so a file of any size is never held whole, and read on as it grows.
#include "acquisition/ReadingCsv.h"
#include "trend/TrendData.h"

#include <QString>
#include <cstddef>

namespace kvwin
{

class TrendFile
{
  public:
    TrendFile() = default;
    explicit TrendFile(QString path) : m_path(std::move(path)) {}

    // Reads what the file holds past what was read; false, with the reason in
    // `why` when given, when the file cannot be read.
    bool readMore(QString* why = nullptr);

    enum class Growth { Gone, Same, More };
    // What became of the file since it was read: gone, as it was, or more to
    // read. Cut shorter or written anew, it is read again from the start.
    [[nodiscard]] Growth checkGrowth();

    // Not even a header yet (a recording that has just begun holds its header only, and can be followed).
    [[nodiscard]] bool holdsNothing() const { return m_rows == 0 && m_failed == 0 && !m_stream.sawHeader(); }

    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] const kv::TrendStore& store() const { return m_store; }
    [[nodiscard]] std::size_t rows() const { return m_rows; }
    [[nodiscard]] std::size_t skipped() const { return m_skipped; }
    [[nodiscard]] std::size_t failed() const { return m_failed; }

  private:
    // A day of 3 s readings stays whole, a longer file is bucketed, however large it is.
    static constexpr kv::TrendLimits kLimits{28'800, 10, 1000, 64};
    // Read in pieces, so a file is never held whole.
    static constexpr qint64 kReadPiece = 4 << 20;

    QString m_path;
    qint64 m_offset = 0; // read as far as this
    kv::ReadingCsvStream m_stream;
    kv::TrendStore m_store{kLimits};
    std::size_t m_rows = 0, m_skipped = 0, m_failed = 0;
};

} // namespace kvwin
