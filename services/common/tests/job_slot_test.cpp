// The Abort, Shutdown and stop handling that the job services share, with a
// job that only counts its aborts.
#include "services/common/job_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace {

struct CountingJob {
    std::atomic<int> aborts{0};
    void abort() { aborts++; }
};

using Slot = services::common::JobSlot<CountingJob>;

TEST(JobSlot, AbortBeforeAnyJobIsRefusedAndLaterAbortsReachTheLatestJob) {
    // Nobody holds this promise's future, as the test never shuts the slot down.
    Slot slot(std::promise<void>(), "CountingJob");
    EXPECT_FALSE(slot.hasJob());
    const grpc::Status early = slot.abort();
    EXPECT_EQ(early.error_code(), grpc::StatusCode::ABORTED);
    EXPECT_EQ(early.error_message(), "CountingJob isn't initialized yet. Call `Run()` first");

    auto first = std::make_shared<CountingJob>();
    auto second = std::make_shared<CountingJob>();
    slot.replace(first);
    EXPECT_EQ(first->aborts, 0) << "a job is not aborted by being started";
    EXPECT_TRUE(slot.abort().ok());
    slot.replace(second);
    EXPECT_TRUE(slot.abort().ok());
    // One abort came before the swap and one after it, so each job counts exactly 1; a slot that
    // kept its first job would give 2 and 0.
    EXPECT_EQ(first->aborts, 1);
    EXPECT_EQ(second->aborts, 1);
}

TEST(JobSlot, ShutdownAbortsTheJobAndEveryLaterOneAndIsAnsweredOnce) {
    std::promise<void> promise;
    // The future has to be taken before the promise is moved into the slot.
    std::future<void> stopped = promise.get_future();
    auto running = std::make_shared<CountingJob>();
    {
        Slot slot(std::move(promise), "CountingJob");
        slot.replace(running);
        EXPECT_TRUE(slot.shutdown().ok());
        // A wait of zero shows that the promise is already fulfilled when shutdown() returns.
        EXPECT_EQ(stopped.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(running->aborts, 1);

        // A Run that comes after the Shutdown is stopped before its first step.
        auto late = std::make_shared<CountingJob>();
        slot.replace(late);
        EXPECT_EQ(late->aborts, 1);

        // The repeated call is refused yet still aborts: late goes from 1, counted when it was put
        // in, to 2.
        const grpc::Status again = slot.shutdown();
        EXPECT_EQ(again.error_code(), grpc::StatusCode::UNKNOWN);
        EXPECT_EQ(again.error_message(), "Unexpected error in RPC handling");
        EXPECT_EQ(late->aborts, 2) << "the second Shutdown aborts the latest job again";
    }
    // Read after the slot is destroyed, so it also shows that neither the second Shutdown nor the
    // destructor touched the replaced job.
    EXPECT_EQ(running->aborts, 1) << "a replaced job is no longer the slot's";
}

}  // namespace
