#pragma once
// A FIFO with no writer, and a watch that says whether someone got stuck
// opening it: a reader that blocks in open() is found there after a while
// (a writer's non-blocking open succeeds only while a reader has it open)
// and let go, so a test fails instead of hanging.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kvtest
{

class FifoWatch
{
  public:
    explicit FifoWatch(const QString& path) : m_path(QFile::encodeName(path))
    {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        m_thread = std::thread([this] {
            // Long after any non-blocking check of the file is over.
            for (int i = 0; i < 60 && !m_done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            while (!m_done) {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_blocked = true;
                    ::close(fd); // the reader gets its end of file
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~FifoWatch()
    {
        m_done = true;
        m_thread.join();
        ::unlink(m_path.constData());
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    [[nodiscard]] bool made() const { return m_made; }
    // Someone was found stuck in open() (the watch looks from 3 s on).
    [[nodiscard]] bool blocked() const { return m_blocked; }

  private:
    QByteArray m_path;
    bool m_made = false;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_blocked{false};
    std::thread m_thread;
};

} // namespace kvtest
