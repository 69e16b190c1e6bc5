// The tracker of a geotagging job: the service's progress texts, and the
// result code's text as its message.
#pragma once

#include "jobs/job_tracker.h"

namespace core::impl {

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

// "<text>: <errorMessage>" for a geotagging result code with a text,
// errorMessage alone for one without (abort, unknown codes); for success,
// geotaggingSuccessMessage.
QString geotaggingMessage(int code, const QString& errorMessage);

// The service's message of a successful job in the user's words: empty when
// every photograph was tagged whole; how many were tagged when some were
// skipped; and the photographs tagged in EXIF only, by name, because their
// XMP could not be read. Another text is kept as it is. Lines after the
// first (the service names each photograph skipped, with its reason, on a
// line of its own) follow unchanged.
QString geotaggingSuccessMessage(const QString& serviceMessage);

}  // namespace core::impl
