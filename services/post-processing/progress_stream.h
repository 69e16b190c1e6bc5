// The Status stream of a Run call, written by a thread of its own, the
// rules that turn the engine's reports into its messages, and the watch
// that notices a call cancelled by its client.
//
// The engine reports several thousand times a second: a fraction and a text
// line at every epoch. ProgressReports makes one Status.Progress of each
// text line, carrying the latest fraction with it; a fraction goes out on its
// own only when no line follows to carry it and it has moved by at least
// half a per cent since the last one sent (the first and the whole are
// always sent), so the client sees every line and every step of the bar.
//
// ProgressStream: the engine only queues a message and goes on; the writer
// thread sends, in order, what arrived meanwhile, in rounds at most every
// `interval` (the first message after a quiet while goes out at once), so
// that it wakes once for many messages and the client receives them
// together. The engine's thread waits only when `capacity` messages are
// queued (a client that reads slowly slows the job rather than filling the
// memory); half that many queued start a round early. A synchronous stream
// cannot hand several messages to the transport in one write: a write with
// gRPC's buffer hint only completes when a later write goes out, and the
// writing thread would wait for it forever.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "services/common/progress.h"
#include "status.pb.h"

namespace services::post {

class ProgressStream {
public:
    // `write` sends one message (the call's ServerWriter::Write) and tells
    // whether it went out.
    using WriteFn = std::function<bool(const vexalstudio::Status&)>;
    explicit ProgressStream(WriteFn write, std::size_t capacity = 4096,
                            std::chrono::milliseconds interval = std::chrono::milliseconds(100));
    // Sends what is queued and stops the thread (close()).
    ~ProgressStream();
    ProgressStream(const ProgressStream&) = delete;
    ProgressStream& operator=(const ProgressStream&) = delete;

    // Queues a message behind every earlier one.
    void push(vexalstudio::Status message);
    // Returns once every queued message has been written (or the stream has
    // failed) and the writer thread has ended; later pushes are dropped.
    void close();
    // Messages handed to the transport, and whether every write succeeded.
    std::size_t written() const;
    bool failed() const;

private:
    void run();

    WriteFn m_write;
    const std::size_t m_capacity;
    const std::size_t m_batch;  // messages that start a round before its time
    const std::chrono::milliseconds m_interval;  // between the starts of two rounds
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;  // messages or closing, for the writer
    std::condition_variable m_room;   // room in the queue, for the engine
    std::vector<vexalstudio::Status> m_queue;
    bool m_writerIdle = false;  // the writer waits for messages
    bool m_gathering = false;   // the writer waits for the next round
    bool m_closing = false;
    bool m_failed = false;
    std::size_t m_written = 0;
    std::thread m_thread;
};

// Watches a call for its cancellation by the client, from a thread of its
// own: `isCancelled` (the call's ServerContext::IsCancelled, which goes
// through the call's completion queue and is too costly for every message)
// is asked every `interval`; once it answers true, cancelled() turns true
// and `onCancel` runs once on the watch's thread. stop() ends the watch at
// once; the call must outlive it.
class CancelWatch {
public:
    CancelWatch(std::function<bool()> isCancelled, std::function<void()> onCancel,
                std::chrono::milliseconds interval = std::chrono::milliseconds(50));
    ~CancelWatch();
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    void stop();

private:
    std::function<bool()> m_isCancelled;
    std::function<void()> m_onCancel;
    const std::chrono::milliseconds m_interval;
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

// The Status.Progress messages of one job, from the engine's reports, in
// order. Runs on the engine's thread.
class ProgressReports {
public:
    // Smallest change of the fraction that is sent on its own.
    static constexpr double kStep = 0.005;

    using SendFn = std::function<void(const daravowrapper::Progress&)>;
    explicit ProgressReports(SendFn send);

    // A text line: sent at once, with the latest fraction.
    void message(const char* text);
    // The fraction done (kept within 0..1). Sent with the next line; sent on
    // its own when a further fraction comes first (or the job ends) and it
    // is the first one, the whole, or at least kStep from the last one sent.
    void fraction(double value);
    // The job's reports have ended: a fraction not sent yet goes out, so the
    // last message shows the last state.
    void finish();

    // Fraction and line of the latest report.
    const daravowrapper::Progress& latest() const { return m_latest; }

private:
    void send();

    SendFn m_send;
    daravowrapper::Progress m_latest;
    double m_sentValue = 0.0;
    bool m_fractionSeen = false;
    bool m_owed = false;  // a fraction that must go out, and no line has carried it yet
};

}  // namespace services::post
