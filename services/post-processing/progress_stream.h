// The Status stream of a Run call, written by a thread of its own.
//
// The engine reports several thousand messages a second. Writing each on
// the engine's thread made the job wait for the transport once per message;
// here the engine only queues the message and goes on, and the writer
// thread sends, in order, whatever arrived while it was sending the
// previous ones. The engine's thread wakes the writer only when the writer
// has run out of messages, and waits only when `capacity` messages are
// queued (a client that reads slowly slows the job rather than filling the
// memory).
#pragma once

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
    explicit ProgressStream(WriteFn write, std::size_t capacity = 4096);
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
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;  // messages or closing, for the writer
    std::condition_variable m_room;   // room in the queue, for the engine
    std::vector<vexalstudio::Status> m_queue;
    bool m_writerIdle = false;  // the writer waits for messages
    bool m_closing = false;
    bool m_failed = false;
    std::size_t m_written = 0;
    std::thread m_thread;
};

}  // namespace services::post
