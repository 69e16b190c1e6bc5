// The Status stream of a Run call, written by a thread of its own.
//
// The engine reports several thousand messages a second. Writing each on
// the engine's thread made the job wait for the transport once per message;
// here the engine only queues the message and goes on, and the writer
// thread sends, in order, what arrived meanwhile: once woken by a first
// message it gathers more for up to `gather` (or until half the queue is
// full) and then writes them one after the other, so that it wakes once for
// many messages and the client receives them together. The engine's thread
// waits only when `capacity` messages are queued (a client that reads
// slowly slows the job rather than filling the memory). A synchronous
// stream cannot hand several messages to the transport in one write: a
// write with gRPC's buffer hint only completes when a later write goes out,
// and the writing thread would wait for it forever.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "status.pb.h"

namespace services::post {

class ProgressStream {
public:
    // `write` sends one message (the call's ServerWriter::Write) and tells
    // whether it went out.
    using WriteFn = std::function<bool(const vexalstudio::Status&)>;
    explicit ProgressStream(WriteFn write, std::size_t capacity = 4096,
                            std::chrono::milliseconds gather = std::chrono::milliseconds(20));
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
    const std::size_t m_batch;  // messages the writer waits for before writing
    const std::chrono::milliseconds m_gather;  // how long it waits for them at most
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;  // messages or closing, for the writer
    std::condition_variable m_room;   // room in the queue, for the engine
    std::vector<vexalstudio::Status> m_queue;
    bool m_writerIdle = false;  // the writer waits for messages
    bool m_gathering = false;   // the writer waits for more messages
    bool m_closing = false;
    bool m_failed = false;
    std::size_t m_written = 0;
    std::thread m_thread;
};

}  // namespace services::post
