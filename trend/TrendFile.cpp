#include "trend/TrendFile.h"

#include "common/BoundedFile.h"

#include <QFile>
#include <QFileInfo>

namespace kvwin
{

bool TrendFile::readMore(QString* why)
{
    // Only a regular file, found so before anything can block (a FIFO would, for good).
    const kv::OpenedFile opened = kv::openRegularFile(QFile::encodeName(m_path).toStdString());
    if (!opened.ok()) {
        if (why)
            *why = QString::fromStdString(kv::refusalText(opened.fail, opened.error));
        return false;
    }
    QFile f;
    const bool open = opened.fd >= 0 ? f.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)
                                     : (f.setFileName(m_path), f.open(QIODevice::ReadOnly));
    if (!open || !f.seek(m_offset)) {
        if (why)
            *why = f.errorString();
        return false;
    }
    // Piece by piece: a file of any size takes no more than a piece and the store.
    for (;;) {
        const QByteArray piece = f.read(kReadPiece);
        if (piece.isEmpty())
            break;
        const kv::CsvReadResult r =
            m_stream.feed(std::string_view(piece.constData(), std::size_t(piece.size())));
        for (const kv::CsvReadingRow& row : r.rows)
            m_store.add(kv::epochMs(row.when), row.address, row.channel, row.position, row.raw);
        for (const kv::CsvFailedRow& fail : r.failures)
            m_store.addFailure(kv::epochMs(fail.when), fail.address, fail.channel);
        m_rows += r.rows.size();
        m_skipped += r.skipped;
        m_failed += r.failed;
        m_offset += piece.size();
    }
    return true;
}

TrendFile::Growth TrendFile::checkGrowth()
{
    const QFileInfo info(m_path);
    if (!info.exists())
        return Growth::Gone;
    const qint64 size = info.size();
    if (size == m_offset)
        return Growth::Same;
    if (size < m_offset)
        *this = TrendFile(m_path);
    return Growth::More;
}

} // namespace kvwin
