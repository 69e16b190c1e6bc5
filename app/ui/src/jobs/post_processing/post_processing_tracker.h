// The tracker of a post-processing job: the engine's progress lines in their
// short form, and the solution and events files as its result.
#pragma once

#include "jobs/job_tracker.h"

namespace core::impl {

class PostProcessingTracker final
    : public JobTracker<clients::PostProcessingClient, daravowrapper::post::PostProcessingConfig,
                        clients::PostProcessingClient::PostProcResult> {
public:
    explicit PostProcessingTracker(daravowrapper::post::PostProcessingConfig config, QObject* parent = nullptr);

private:
    // The engine's progress line in its short form ("FIX at 10:22:33").
    void onProgressUpdated(const clients::ServiceClient::JobProgress& progress) override;
    // result: [solution file, events file], or [] without a solution file.
    void onFinished(const clients::PostProcessingClient::PostProcResult& result) override;
};

}  // namespace core::impl
