#include "services/post-processing/progress_stream.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace services::post {

ProgressStream::ProgressStream(WriteFn write, std::size_t capacity, std::chrono::milliseconds interval)
    : ProgressStream(RoundWriteFn([write = std::move(write)](const vexalstudio::Status& message, bool) {
                         return write(message);
                     }),
                     capacity, interval) {}

ProgressStream::ProgressStream(RoundWriteFn write, std::size_t capacity, std::chrono::milliseconds interval)
    : m_write(std::move(write)),
      m_capacity(capacity > 0 ? capacity : 1),
      m_batch((m_capacity + 1) / 2),
      m_interval(interval) {
    m_queue.reserve(m_capacity);
    m_thread = std::thread([this] { run(); });
}

ProgressStream::~ProgressStream() { close(); }

void ProgressStream::push(vexalstudio::Status message, Kind kind) {
    bool wake = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_closing) return;
        // A newer state of the progress takes the place of a passing one
        // that has not gone out yet; the queue does not grow, and the writer
        // (woken when that one came) needs no further call.
        if (kind != Kind::Message && !m_queue.empty() && m_queue.back().kind == Kind::Passing) {
            m_queue.back() = Entry{std::move(message), kind};
            m_replaced++;
            return;
        }
        m_room.wait(lock, [this] { return m_queue.size() < m_capacity || m_closing; });
        if (m_closing) return;
        m_queue.push_back(Entry{std::move(message), kind});
        wake = m_writerIdle || (m_gathering && m_queue.size() >= m_batch);
        m_writerIdle = false;
        if (wake) m_gathering = false;
    }
    if (wake) m_ready.notify_one();
}

void ProgressStream::close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_ready.notify_one();
    m_room.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

std::size_t ProgressStream::written() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

std::size_t ProgressStream::replaced() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_replaced;
}

bool ProgressStream::failed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

void ProgressStream::run() {
    using Clock = std::chrono::steady_clock;
    std::vector<Entry> batch;
    batch.reserve(m_capacity);
    bool ok = true;
    // The first message goes out as soon as it comes.
    Clock::time_point nextRound = Clock::now();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_queue.empty() && !m_closing) {
                m_writerIdle = true;
                m_ready.wait(lock, [this] { return !m_queue.empty() || m_closing; });
                m_writerIdle = false;
            }
            // One round per interval: what the engine reports meanwhile
            // goes out together, and this thread wakes once for it.
            if (m_queue.size() < m_batch && !m_closing && Clock::now() < nextRound) {
                m_gathering = true;
                m_ready.wait_until(lock, nextRound, [this] { return m_queue.size() >= m_batch || m_closing; });
                m_gathering = false;
            }
            if (m_queue.empty()) return;  // closing, everything written
            batch.swap(m_queue);
        }
        nextRound = Clock::now() + m_interval;
        m_room.notify_all();
        std::size_t sent = 0;
        for (std::size_t i = 0; i < batch.size() && ok; i++) {
            // A failed write (the client has gone) ends the writing; the
            // job learns of the cancelled call from the call's watch. The
            // round goes to the transport as one send: each message but the
            // last has more behind it.
            ok = m_write(batch[i].message, i + 1 < batch.size());
            if (ok) sent++;
        }
        batch.clear();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_written += sent;
        m_failed = !ok;
    }
}

CancelWatch::CancelWatch(std::function<bool()> isCancelled, std::function<void()> onCancel,
                         std::chrono::milliseconds interval)
    : m_isCancelled(std::move(isCancelled)), m_onCancel(std::move(onCancel)), m_interval(interval) {
    m_thread = std::thread([this] {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, m_interval, [this] { return m_stopping; })) {
            lock.unlock();
            if (m_isCancelled()) {
                m_cancelled = true;
                if (m_onCancel) m_onCancel();
                return;
            }
            lock.lock();
        }
    });
}

CancelWatch::~CancelWatch() { stop(); }

void CancelWatch::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

ProgressReports::ProgressReports(SendFn send)
    : ProgressReports(KindSendFn([send = std::move(send)](const daravowrapper::Progress& p, Kind) { send(p); })) {}

ProgressReports::ProgressReports(KindSendFn send) : m_send(std::move(send)) {}

void ProgressReports::message(const char* text) {
    m_latest.message = text;
    send(Kind::Message);
}

void ProgressReports::epoch(const char* text) {
    m_latest.message = text;
    // The first epoch shows that the epochs have begun.
    if (!m_epochSeen) {
        m_epochSeen = true;
        send(Kind::Step);
        return;
    }
    sendProgress();
}

void ProgressReports::fraction(double value) {
    // The engine measures epochs against the rover's span; epochs of other
    // receivers beyond it must not report more than the whole.
    value = std::clamp(value, 0.0, 1.0);
    if (m_owed) sendProgress();
    const bool first = !m_fractionSeen;
    m_fractionSeen = true;
    m_latest.value = value;
    m_owed = first || std::fabs(value - m_sentValue) >= kStep || (value == 1.0 && m_sentValue != 1.0);
}

void ProgressReports::finish() {
    if (m_owed || (m_fractionSeen && m_latest.value != m_sentValue)) send(Kind::Step);
}

bool ProgressReports::isStep(double value) const {
    return !m_keptAny || std::fabs(value - m_keptValue) >= kStep || (value == 1.0 && m_keptValue != 1.0);
}

void ProgressReports::sendProgress() { send(isStep(m_latest.value) ? Kind::Step : Kind::Passing); }

void ProgressReports::send(Kind kind) {
    m_send(m_latest, kind);
    m_sentValue = m_latest.value;
    m_owed = false;
    if (kind != Kind::Passing) {
        m_keptValue = m_latest.value;
        m_keptAny = true;
    }
}

}  // namespace services::post
