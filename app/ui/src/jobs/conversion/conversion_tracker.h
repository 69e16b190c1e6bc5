// The tracker of a conversion job: the converter's progress texts, and the
// written files as its result.
#pragma once

#include "jobs/job_tracker.h"

namespace core::impl {

class ConversionTracker final
    : public JobTracker<clients::RinexConverterClient, ConversionJobConfig, clients::RinexConverterClient::ConvResult> {
public:
    explicit ConversionTracker(ConversionJobConfig config, QObject* parent = nullptr);

private:
    void onProgressUpdated(const clients::ServiceClient::JobProgress& progress) override;
    // result: the written files as a string list.
    void onFinished(const clients::RinexConverterClient::ConvResult& result) override;
};

}  // namespace core::impl
