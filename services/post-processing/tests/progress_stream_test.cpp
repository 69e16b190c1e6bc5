// The Run call's stream written from its own thread: every message arrives,
// in order, also when the transport is slower than the engine; a message
// goes out within the gathering time; the engine waits only for a full
// queue; close() returns after the last write; a failed write ends the
// writing without blocking the engine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/post-processing/progress_stream.h"

namespace {

using services::post::ProgressStream;
using namespace std::chrono_literals;

vexalstudio::Status progress(int i) {
    vexalstudio::Status s;
    s.mutable_progress()->set_value(i / 1000.0);
    s.mutable_progress()->set_message("processing : " + std::to_string(i));
    return s;
}

// The transport: records what it sends, optionally slowly, optionally
// failing from a given message on.
struct Transport {
    std::mutex mutex;
    std::vector<std::string> sent;
    std::chrono::microseconds delay{0};
    int fail_from = -1;
    std::atomic<int> calls{0};
    bool write(const vexalstudio::Status& s) {
        const int k = calls++;
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        if (fail_from >= 0 && k >= fail_from) return false;
        std::lock_guard<std::mutex> lock(mutex);
        sent.push_back(s.progress().message());
        return true;
    }
};

TEST(ProgressStream, EveryMessageArrivesInOrderWhateverTheTransportSpeed) {
    struct Case {
        const char* what;
        std::chrono::microseconds delay;
        size_t capacity;
        int messages;
    };
    const Case cases[] = {
        {"fast transport", 0us, 4096, 20000},
        {"transport slower than the engine, small queue", 200us, 8, 300},
        {"queue of one", 50us, 1, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transport t;
        t.delay = c.delay;
        {
            ProgressStream stream([&t](const vexalstudio::Status& s) { return t.write(s); }, c.capacity);
            for (int i = 0; i < c.messages; i++) stream.push(progress(i));
            stream.close();
            EXPECT_EQ(stream.written(), static_cast<size_t>(c.messages)) << "close() returns after the last write";
            EXPECT_FALSE(stream.failed());
        }
        ASSERT_EQ(t.sent.size(), static_cast<size_t>(c.messages));
        for (int i = 0; i < c.messages; i++) ASSERT_EQ(t.sent[i], "processing : " + std::to_string(i));
    }
}

// A message goes out while the job runs, after the gathering time at the
// latest, not only when the stream closes.
TEST(ProgressStream, AMessageGoesOutWithinTheGatheringTime) {
    Transport t;
    ProgressStream stream([&t](const vexalstudio::Status& s) { return t.write(s); }, 4096, 20ms);
    const auto start = std::chrono::steady_clock::now();
    stream.push(progress(1));
    while (stream.written() == 0 && std::chrono::steady_clock::now() - start < 5s) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(stream.written(), 1u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 15ms) << "gathered before writing";
    stream.close();
}

TEST(ProgressStream, TheEngineWaitsOnlyForAFullQueue) {
    // The first write is held until released: the writer stands in it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Transport t;
    std::atomic<bool> entered{false};
    ProgressStream stream(
        [&](const vexalstudio::Status& s) {
            if (!entered.exchange(true)) released.wait();
            return t.write(s);
        },
        4);
    stream.push(progress(0));
    while (!entered.load()) std::this_thread::sleep_for(1ms);
    for (int i = 1; i <= 4; i++) stream.push(progress(i));  // fills the queue without waiting
    auto fifth = std::async(std::launch::async, [&] { stream.push(progress(5)); });
    EXPECT_EQ(fifth.wait_for(100ms), std::future_status::timeout) << "a full queue makes the engine wait";
    release.set_value();
    EXPECT_EQ(fifth.wait_for(10s), std::future_status::ready);
    stream.close();
    ASSERT_EQ(t.sent.size(), 6u);
    EXPECT_EQ(t.sent[5], "processing : 5");
}

TEST(ProgressStream, AFailedWriteEndsTheWritingWithoutBlockingTheEngine) {
    Transport t;
    t.fail_from = 3;
    ProgressStream stream([&t](const vexalstudio::Status& s) { return t.write(s); }, 2);
    for (int i = 0; i < 100; i++) stream.push(progress(i));
    stream.close();
    EXPECT_TRUE(stream.failed());
    EXPECT_EQ(stream.written(), 3u);
    EXPECT_EQ(t.calls.load(), 4) << "nothing is tried after the failed write";
    stream.push(progress(100));  // after close: dropped, returns at once
    EXPECT_EQ(t.sent.size(), 3u);
}

}  // namespace
