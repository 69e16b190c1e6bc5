// Translations of the job clients: job configurations into the services'
// requests, stream messages into the clients' values. Enumerations and bit
// sets are in the protocol's numbering already and are copied unchanged.
#pragma once

#include "clients/geotagging_client.h"
#include "clients/rinex_converter_client.h"
#include "clients/service_client.h"
#include "clients/service_id.h"
#include "services/job_records/geotagging_config.h"
#include "services/job_records/job_status.h"
#include "services/job_records/post_processing_config.h"
#include "services/job_records/stop_and_go_config.h"

#include <QLoggingCategory>

#include <cstdint>

#include "converter.pb.h"
#include "geotagging.pb.h"
#include "post_processing.pb.h"
#include "spawnery_api.pb.h"
#include "status.pb.h"
#include "stop_and_go.pb.h"

namespace clients::impl {

// Nanoseconds since 1970 as a Timestamp of whole seconds (truncated toward
// zero, nanos 0); 0 still gives a Timestamp.
void setTimestamp(int64_t nanoseconds, google::protobuf::Timestamp* timestamp);

vexalstudio::PostProcessingRequest toPostProcessingRequest(const daravowrapper::post::PostProcessingConfig& config);
vexalstudio::StopAndGoRequest toStopAndGoRequest(const daravowrapper::stopngo::SngConfig& config);
vexalstudio::GeotaggingRequest toGeotaggingRequest(const daravowrapper::geotagging::GeoTaggingConfig& config);
vexalstudio::ConversionRequest toConversionRequest(const RinexConverterClient::InputFile& inputFile,
                                                   const RinexConverterClient::ConversionConfig& config);

ServiceClient::JobProgress toJobProgress(const vexalstudio::Status::Progress& progress);

// OK -> Ok, ERROR -> Error, ABORT -> Abort; any other value gives Error after
// the warning "Couldn't convert an unknown ResultType (N)" in `category`.
daravowrapper::Status toResultType(int value, const QLoggingCategory& category);

// The client's form of the geotagging outcome (category "GeotaggingClient").
GeotaggingClient::GeotaggingResult toGeotaggingResult(const vexalstudio::GeotaggingStatus::ErrorResponse& response);

// The factory request: the type plus one (UNKNOWN for a type the protocol
// lacks) and the log path; no additional parameters.
vexalstudio::ServiceSpecification toServiceSpecification(const ServiceSpecification& spec);

}  // namespace clients::impl
