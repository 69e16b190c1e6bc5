// Job configurations from the QML parameter objects, and the tracker state of
// a job's result status. This is the one place where the desktop's
// enumerations (counted from 0) become the protocol's numbers (0 = unset).
// Messages go to the category "DARAvoWrapperUtils".
#pragma once

#include "clients/rinex_converter_client.h"
#include "jobs/processing_tracker.h"
#include "services/job_records/geotagging_config.h"
#include "services/job_records/job_status.h"
#include "services/job_records/post_processing_config.h"
#include "services/job_records/stop_and_go_config.h"

#include <QDateTime>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core {

class AntennaParams;
class ConversionParams;
class GeotaggingParams;
class PostProcessingParams;
class StopAndGoParams;

// What a conversion job hands its client's run: the input file and the
// conversion options.
struct ConversionJobConfig {
    clients::RinexConverterClient::InputFile inputFile;
    clients::RinexConverterClient::ConversionConfig conversionConfig;
};

namespace DARAvoWrapperUtils {

// Whole seconds since 1970 of the date-time, in nanoseconds (milliseconds
// dropped).
int64_t toNanoseconds(const QDateTime& dateTime);
// Null start or end: 0 (not set).
daravowrapper::LogCropOptions toLogCropOptions(const QDateTime& start, const QDateTime& end, double interval);
daravowrapper::AntennaParams toAntennaParams(const core::AntennaParams& params);
std::vector<std::string> toStdStrings(const QStringList& list);

ConversionJobConfig toConversionConfig(const ConversionParams& params);
daravowrapper::post::PostProcessingConfig toPostProcessingConfig(const PostProcessingParams& params);
daravowrapper::stopngo::SngConfig toSngConfig(const StopAndGoParams& params);
daravowrapper::geotagging::GeoTaggingConfig toGeoTaggingConfig(const GeotaggingParams& params);

// Abort -1 -> Aborted, Error 0 -> Failed, Ok 1 -> Finished; nothing (with
// the warning "Unknown daravowrapper::Status{N}") for any other value.
std::optional<ProcessingTracker::State> toTrackerState(int status);

}  // namespace DARAvoWrapperUtils
}  // namespace core
