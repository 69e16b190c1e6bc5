// What the four job trackers share: each holds its job's configuration,
// accepts one client class as its tracking source, runs the job on it and
// maps the client's progress and result onto the tracker's properties. QML
// sees them as core::ProcessingTracker. The template is built for the four
// trackers' clients only (post-processing, stop and go, geotagging,
// conversion).
#pragma once

#include "clients/geotagging_client.h"
#include "clients/post_processing_client.h"
#include "clients/rinex_converter_client.h"
#include "clients/stop_and_go_client.h"
#include "jobs/daravo_wrapper_utils.h"
#include "jobs/processing_tracker.h"

namespace core::impl {

// What the four trackers share: taking the client, starting the job, abort
// and the end of a running job. `Client` is the one client class accepted.
template <typename Client, typename Config, typename Result>
class JobTracker : public ProcessingTracker {
public:
    ~JobTracker() override;

    bool setTrackingSource(QObject* source) final;
    void abort() final;
    const QLoggingCategory& loggingCategory() const final;

    // The configuration the job runs with, fixed at construction.
    const Config& config() const { return m_config; }

protected:
    JobTracker(Config config, QObject* parent);

    virtual void onProgressUpdated(const clients::ServiceClient::JobProgress& progress) = 0;
    virtual void onFinished(const Result& result) = 0;

    // The progress with `message` as the text to show.
    void showProgress(const clients::ServiceClient::JobProgress& progress, const QString& message);
    // Ends the job with the state of `status` (Failed, after a warning, for a
    // status without one): result, message, state in this order, the error
    // text as a critical message when Failed, then the client is released.
    void finishWith(daravowrapper::Status status, const QVariant& result, const QString& errorText);

private:
    Config m_config;
};

}  // namespace core::impl
