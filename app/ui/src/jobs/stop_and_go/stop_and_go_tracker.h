// The tracker of a stop-and-go job: the service's progress texts, and the
// corrected points CSV as its result.
#pragma once

#include "jobs/job_tracker.h"

namespace core::impl {

class StopAndGoTracker final
    : public JobTracker<clients::StopAndGoClient, daravowrapper::stopngo::SngConfig,
                        clients::StopAndGoClient::StopAndGoResult> {
public:
    explicit StopAndGoTracker(daravowrapper::stopngo::SngConfig config, QObject* parent = nullptr);

private:
    void onProgressUpdated(const clients::ServiceClient::JobProgress& progress) override;
    // result: the corrected points CSV path.
    void onFinished(const clients::StopAndGoClient::StopAndGoResult& result) override;
};

}  // namespace core::impl
