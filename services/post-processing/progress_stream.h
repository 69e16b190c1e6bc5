// The Status stream of a Run call, written by a thread of its own, the
// rules that turn the engine's reports into its messages, and the watch
// that notices a call cancelled by its client.
//
// The engine reports several thousand times a second: a fraction and a text
// line at every epoch. ProgressReports makes one Status.Progress of each
// text line, carrying the latest fraction with it; a fraction goes out on its
// own only when no line follows to carry it and it has moved by at least
// half a per cent since the last one sent (the first and the whole are
// always sent). Each message tells the stream what it is:
//   Message  an engine line other than an epoch's (errors, warnings,
//            "reading", "combining"): every one goes out;
//   Step     a step of the bar: the first epoch, and an epoch or fraction
//            that has moved the bar by half a per cent since the last
//            Message or Step (so also the start and the end of each pass):
//            every one goes out;
//   Passing  an epoch in between: the next epoch's report takes its place
//            while both wait in the queue.
// So the client sees every message, every step of the bar, each pass's start
// and end, the latest epoch of each round and the job's last report, in the
// order they came; a person sees no more of several thousand epochs a second.
//
// ProgressStream: the engine only queues a message and goes on; the writer
// thread sends, in order, what arrived meanwhile, in rounds at most every
// `interval` (the first message after a quiet while goes out at once), so
// that it wakes once for many messages and the client receives them
// together. A round goes to the transport as one send: the write function
// is told which messages have more of their round behind them, and the Run
// call writes those with gRPC's buffer hint, which keeps them until the
// round's last. (With gRPC 1.51 a buffered write returns at once after the
// call's first write; that first one, which carries the initial metadata,
// would wait for a later write from the same thread, so it is never
// buffered.) The engine's
// thread waits only when `capacity` messages are queued (a client that reads
// slowly slows the job rather than filling the memory); progress never
// waits while a Passing one is the last queued. Half `capacity` queued
// start a round early.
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
    // What a queued message is to the stream.
    enum class Kind {
        Message,  // goes out, and is never replaced
        Step,     // progress that goes out; replaces a Passing one queued just before it
        Passing,  // progress that the next Step or Passing replaces while both are queued
    };
    // `write` sends one message (the call's ServerWriter::Write) and tells
    // whether it went out.
    using WriteFn = std::function<bool(const vexalstudio::Status&)>;
    // The same, told whether further messages of the round follow: the
    // transport may keep this one until the round's last (the buffer hint).
    using RoundWriteFn = std::function<bool(const vexalstudio::Status&, bool more)>;
    explicit ProgressStream(WriteFn write, std::size_t capacity = 4096,
                            std::chrono::milliseconds interval = std::chrono::milliseconds(100));
    explicit ProgressStream(RoundWriteFn write, std::size_t capacity = 4096,
                            std::chrono::milliseconds interval = std::chrono::milliseconds(100));
    // Sends what is queued and stops the thread (close()).
    ~ProgressStream();
    ProgressStream(const ProgressStream&) = delete;
    ProgressStream& operator=(const ProgressStream&) = delete;

    // Queues a message behind every earlier one; a Step or Passing message
    // takes the place of a Passing one that is the last queued.
    void push(vexalstudio::Status message, Kind kind = Kind::Message);
    // Returns once every queued message has been written (or the stream has
    // failed) and the writer thread has ended; later pushes are dropped.
    void close();
    // Messages handed to the transport, messages replaced in the queue, and
    // whether every write succeeded.
    std::size_t written() const;
    std::size_t replaced() const;
    bool failed() const;

private:
    struct Entry {
        vexalstudio::Status message;
        Kind kind;
    };
    void run();

    RoundWriteFn m_write;
    const std::size_t m_capacity;
    const std::size_t m_batch;  // messages that start a round before its time
    const std::chrono::milliseconds m_interval;  // between the starts of two rounds
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;  // messages or closing, for the writer
    std::condition_variable m_room;   // room in the queue, for the engine
    std::vector<Entry> m_queue;
    bool m_writerIdle = false;  // the writer waits for messages
    bool m_gathering = false;   // the writer waits for the next round
    bool m_closing = false;
    bool m_failed = false;
    std::size_t m_written = 0;
    std::size_t m_replaced = 0;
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

    using Kind = ProgressStream::Kind;
    using SendFn = std::function<void(const daravowrapper::Progress&)>;
    // The same, with what the message is to the stream.
    using KindSendFn = std::function<void(const daravowrapper::Progress&, Kind)>;
    explicit ProgressReports(SendFn send);
    explicit ProgressReports(KindSendFn send);

    // A text line: sent at once, with the latest fraction, as a Message.
    void message(const char* text);
    // An epoch's line: sent at once, with the latest fraction; a Step when
    // it is the first epoch or its fraction is a step of the bar, else
    // Passing.
    void epoch(const char* text);
    // The fraction done (kept within 0..1). Sent with the next line; sent on
    // its own when a further fraction comes first (or the job ends) and it
    // is the first one, the whole, or at least kStep from the last one sent.
    void fraction(double value);
    // The job's reports have ended: a fraction not sent yet goes out (a
    // Step), so the last message shows the last state.
    void finish();

    // Fraction and line of the latest report.
    const daravowrapper::Progress& latest() const { return m_latest; }

private:
    // A step of the bar: the first fraction that goes out, the whole, or at
    // least kStep from the last one that went out for certain.
    bool isStep(double value) const;
    void send(Kind kind);
    void sendProgress();

    KindSendFn m_send;
    daravowrapper::Progress m_latest;
    double m_sentValue = 0.0;
    double m_keptValue = 0.0;  // fraction of the last Message or Step
    bool m_keptAny = false;
    bool m_epochSeen = false;
    bool m_fractionSeen = false;
    bool m_owed = false;  // a fraction that must go out, and no line has carried it yet
};

}  // namespace services::post
