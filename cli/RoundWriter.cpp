#include "RoundWriter.h"

#include "WholeWrite.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kvcli
{

struct RoundWriter::State {
    std::FILE* out = nullptr;
    std::size_t limitRounds = 0;
    std::size_t limit = 0;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::string> pending;
    std::size_t pendingBytes = 0;
    bool writing = false; // the thread holds a round it is writing
    bool stop = false;
    int error = 0;    // why the last write failed; 0 when it worked
    bool cut = false; // a failed write left part of a line: the next begins on a new line
    int lastFailure = 0;
    std::uint64_t lost = 0; // rounds whose write failed
    std::uint64_t dropped = 0;
    std::uint64_t unwritten = 0;
    std::thread thread;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stop || !pending.empty(); });
            if (pending.empty())
                return; // stopping, nothing left
            std::string text = std::move(pending.front());
            pending.pop_front();
            pendingBytes -= text.size();
            writing = true;
            if (cut)
                text.insert(text.begin(), '\n');
            lock.unlock();
            // A round that cannot be written (a full disk) is lost whole and counted; the next is
            // tried again, so writing resumes once there is room.
            bool cutLeft = false;
            const int err = writeWholeOrNothing(out, text, cutLeft);
            lock.lock();
            writing = false;
            error = err;
            if (err != 0) {
                lastFailure = err;
                ++lost;
                cut = cut || cutLeft;
            } else {
                cut = false;
            }
            idle.notify_all();
        }
    }
};

RoundWriter::RoundWriter(std::FILE* out, std::size_t limitRounds, std::size_t limitBytes)
    : m_state(std::make_shared<State>())
{
    m_state->out = out;
    m_state->limitRounds = limitRounds;
    m_state->limit = limitBytes;
    m_state->thread = std::thread([state = m_state] { state->run(); });
}

RoundWriter::~RoundWriter()
{
    std::unique_lock lock(m_state->mutex);
    m_state->stop = true;
    m_state->wake.notify_all();
    if (m_state->writing) {
        m_state->thread.detach();
        return;
    }
    lock.unlock();
    m_state->thread.join();
}

bool RoundWriter::put(std::string text)
{
    if (text.empty())
        return false;
    bool dropped = false;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->pendingBytes += text.size();
        m_state->pending.push_back(std::move(text));
        // The newest round always stays; the one being written has left the queue.
        while ((m_state->pendingBytes > m_state->limit || m_state->pending.size() > m_state->limitRounds) &&
               m_state->pending.size() > 1) {
            m_state->pendingBytes -= m_state->pending.front().size();
            m_state->pending.pop_front();
            ++m_state->dropped;
            dropped = true;
        }
    }
    m_state->wake.notify_one();
    return dropped;
}

bool RoundWriter::drain(const std::function<bool()>& giveUp)
{
    std::unique_lock lock(m_state->mutex);
    for (;;) {
        if (m_state->pending.empty() && !m_state->writing)
            return true;
        if (giveUp()) {
            m_state->unwritten = m_state->pending.size() + (m_state->writing ? 1 : 0);
            m_state->pending.clear();
            m_state->pendingBytes = 0;
            return false;
        }
        m_state->idle.wait_for(lock, std::chrono::milliseconds(20));
    }
}

std::uint64_t RoundWriter::droppedRounds() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->dropped;
}

std::uint64_t RoundWriter::unwrittenRounds() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->unwritten;
}

int RoundWriter::writeError() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->error;
}

int RoundWriter::lastFailure() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->lastFailure;
}

std::uint64_t RoundWriter::lostRounds() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->lost;
}

} // namespace kvcli
