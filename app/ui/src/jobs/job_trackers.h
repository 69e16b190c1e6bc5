// The four job trackers: each holds its job's configuration, accepts one
// client class as its tracking source, runs the job on it and maps the
// client's progress and result onto the tracker's properties. QML sees them
// as core::ProcessingTracker.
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

class GeotaggingTracker final
    : public JobTracker<clients::GeotaggingClient, daravowrapper::geotagging::GeoTaggingConfig,
                        clients::GeotaggingClient::GeotaggingResult> {
public:
    explicit GeotaggingTracker(daravowrapper::geotagging::GeoTaggingConfig config, QObject* parent = nullptr);

private:
    void onProgressUpdated(const clients::ServiceClient::JobProgress& progress) override;
    // No result value; message: the code's text and the service's text.
    void onFinished(const clients::GeotaggingClient::GeotaggingResult& result) override;
};

class ConversionTracker final
    : public JobTracker<clients::RinexConverterClient, ConversionJobConfig, clients::RinexConverterClient::ConvResult> {
public:
    explicit ConversionTracker(ConversionJobConfig config, QObject* parent = nullptr);

private:
    void onProgressUpdated(const clients::ServiceClient::JobProgress& progress) override;
    // result: the written files as a string list.
    void onFinished(const clients::RinexConverterClient::ConvResult& result) override;
};

// "<text>: <errorMessage>" for a geotagging result code with a text,
// errorMessage alone for one without (success, abort, unknown codes).
QString geotaggingMessage(int code, const QString& errorMessage);

}  // namespace core::impl
