/*
 * Copies job configurations field by field into protobuf requests, and turns the services' stream
 * messages back into the clients' own values. The request builders share small helpers for
 * antennas, crop ranges, times and enum numbers, and check nothing: values go out as given. The
 * way back is stricter: result and error codes are looked up in tables, and one without an entry
 * is logged and replaced by a fixed fallback. Apart from those constant tables the functions share
 * no state.
 */
#include "clients/impl/conversions.h"

#include "clients/logging.h"

#include <QHash>

namespace clients::impl {

namespace {

void setAntenna(const daravowrapper::AntennaParams& antenna, vexalstudio::AntennaParams* out) {
    out->set_type(antenna.type);
    out->set_height(antenna.height);
}

// Both times are sent even when they are 0: taking the mutable pointer already makes the field
// present, so the service cannot recognise an unset limit by its absence. Each is cut to whole
// seconds by setTimestamp, while the interval is passed on as it is.
void setCropOptions(const daravowrapper::LogCropOptions& crop, vexalstudio::LogCropOptions* out) {
    setTimestamp(crop.startTime, out->mutable_start_time());
    setTimestamp(crop.endTime, out->mutable_end_time());
    out->set_time_interval(crop.timeInterval);
}

// Gives the number behind an enum, which callers cast to the protocol's enum. No table stands
// between the two, so renumbering either side silently changes what the service is told.
template <typename E>
int number(E value) {
    return static_cast<int>(value);
}

}  // namespace

void setTimestamp(int64_t nanoseconds, google::protobuf::Timestamp* timestamp) {
    // For example, 1999999999 gives 1 second and -1500000000 gives -1, not -2.
    timestamp->set_seconds(nanoseconds / 1000000000);  // C++ division truncates toward zero
    timestamp->set_nanos(0);
}

vexalstudio::PostProcessingRequest toPostProcessingRequest(const daravowrapper::post::PostProcessingConfig& config) {
    using Request = vexalstudio::PostProcessingRequest;
    Request request;
    auto* files = request.mutable_input_files();
    files->set_rover_log_file(config.inputFiles.roverLogFile);
    // The repeated fields keep the order of the lists; an empty list adds no entries.
    for (const std::string& file : config.inputFiles.baseLogFiles) files->add_base_log_files(file);
    for (const std::string& file : config.inputFiles.navFiles) files->add_navigation_files(file);

    auto* base = request.mutable_base_settings();
    base->set_pos_opt(static_cast<Request::BaseSettings::PositioningOption>(number(config.baseSettings.posOpt)));
    // Index 0 goes to axis 1, index 1 to axis 2 and index 2 to axis 3; no units or coordinate
    // systems are converted here.
    base->mutable_receiver_pos()->set_axis_1(config.baseSettings.receiverPos[0]);
    base->mutable_receiver_pos()->set_axis_2(config.baseSettings.receiverPos[1]);
    base->mutable_receiver_pos()->set_axis_3(config.baseSettings.receiverPos[2]);
    // Despite its name, antennaHeight carries the antenna type as well as the height, and both are
    // sent.
    setAntenna(config.baseSettings.antennaHeight, base->mutable_ant_params());

    auto* rover = request.mutable_rover_settings();
    rover->set_pos_mode(static_cast<Request::RoverSettings::PositioningMode>(number(config.roverSettings.posMode)));
    setAntenna(config.roverSettings.antennaHeight, rover->mutable_ant_params());

    request.mutable_result_file_info()->set_dir_path(config.resultFileInfo.dirPath);
    request.mutable_result_file_info()->set_file_name(config.resultFileInfo.fileName);
    setCropOptions(config.logCropOpts, request.mutable_crop_options());

    using Options = Request::PostProcessingOptions;
    const auto& opts = config.postProcOpts;
    auto* options = request.mutable_pos_proc_opts();
    options->set_filter_type(static_cast<Options::FilterType>(number(opts.filterType)));
    options->set_elevation_mask(opts.elevationMask);
    options->mutable_snr_mask()->set_l1(opts.snrMask.l1);
    options->mutable_snr_mask()->set_l2(opts.snrMask.l2);
    options->set_nav_systems(opts.navSystems);
    auto* ar = options->mutable_ambiguity_res();
    ar->set_gps_ar(static_cast<Options::AmbiguityResolution::GpsAr>(number(opts.ar.gpsAr)));
    ar->set_glonass_ar(static_cast<Options::AmbiguityResolution::GlonassAr>(number(opts.ar.gloAr)));
    ar->set_bds_ar(static_cast<Options::AmbiguityResolution::BdsAr>(number(opts.ar.bdsAr)));

    using Solution = Request::SolutionOptions;
    const auto& sol = config.solutionOpts;
    auto* solution = request.mutable_solution_opts();
    solution->set_sol_format(static_cast<Solution::SolutionFormat>(number(sol.solutionFmt)));
    solution->set_time_format(static_cast<Solution::TimeFormat>(number(sol.timeFmt)));
    solution->set_lat_lon_format(static_cast<Solution::LatLonFormat>(number(sol.latLonFmt)));
    solution->set_static_mode_sol(static_cast<Solution::StaticModeSolution>(number(sol.staticModeSol)));
    solution->set_debug_trace_lvl(static_cast<Solution::DebugTraceLvl>(number(sol.debugTraceLvl)));

    request.mutable_additional_files()->set_antex_file(config.additionalFiles.antexFile);
    request.mutable_additional_files()->set_timestamp_mrk_file(config.additionalFiles.timestampMrkFile);
    return request;
}

vexalstudio::StopAndGoRequest toStopAndGoRequest(const daravowrapper::stopngo::SngConfig& config) {
    vexalstudio::StopAndGoRequest request;
    request.mutable_input_files()->set_collected_points_file(config.inputFiles.collectedPointsFile);
    request.mutable_input_files()->set_solution_file(config.inputFiles.solutionFile);
    request.mutable_csv_columns()->set_collection_start(config.csvColumnNames.collectionStart);
    request.mutable_csv_columns()->set_collection_end(config.csvColumnNames.collectionEnd);
    request.mutable_filters()->set_quality_filter(config.filters.qualityFilter.bits);
    return request;
}

vexalstudio::GeotaggingRequest toGeotaggingRequest(const daravowrapper::geotagging::GeoTaggingConfig& config) {
    vexalstudio::GeotaggingRequest request;
    request.set_events_file_path(config.eventsFilePath);
    request.set_image_directory_path(config.imageDirPath);
    request.set_results_directory_path(config.resultsDirPath);
    request.set_libmagic_database_path(config.libmagicDatabasePath);
    return request;
}

vexalstudio::ConversionRequest toConversionRequest(const RinexConverterClient::InputFile& inputFile,
                                                   const RinexConverterClient::ConversionConfig& config) {
    using Request = vexalstudio::ConversionRequest;
    Request request;
    request.mutable_input_file_config()->set_format(
        static_cast<Request::InputFileConfig::FileFormat>(inputFile.format));
    request.mutable_input_file_config()->set_file_path(inputFile.filePath);

    const RinexConverterClient::RinexOptions& options = config.rinexOptions;
    auto* rinex = request.mutable_conv_config()->mutable_rinex_options();
    rinex->set_version(static_cast<Request::ConversionConfig::RinexOptions::Version>(options.version));
    rinex->set_nav_systems(options.navSystems);
    for (const std::string& satellite : options.excludedSatellites) rinex->add_excluded_satellites(satellite);
    setCropOptions(options.logCropOpts, rinex->mutable_crop_options());
    setAntenna(options.antennaParams, rinex->mutable_ant_params());
    rinex->mutable_receiver_params()->set_type(options.receiverType);
    // Filled in whatever the input format is; a date of 0 is sent as the start of 1970 rather than
    // left out.
    setTimestamp(options.rtcmStartDate, rinex->mutable_rtcm_start_date());
    rinex->mutable_marker_info()->set_name(options.markerName);
    rinex->set_interpolate_time(options.interpolateTime);
    request.mutable_conv_config()->set_output_dir_path(config.outputDirPath);
    return request;
}

ServiceClient::JobProgress toJobProgress(const vexalstudio::Status::Progress& progress) {
    // The braces fill JobProgress by position, so its members must stay in the order value,
    // message, indeterminate.
    return {progress.value(), progress.message(), progress.indeterminate()};
}

// Takes a plain int because the stream can deliver a number this build has no name for. Such a
// number becomes Error, so a job with an unknown outcome is not reported as successful.
daravowrapper::Status toResultType(int value, const QLoggingCategory& category) {
    using Type = vexalstudio::Status::Result;
    // Built once, on first use, with C++ guarding the initialisation against concurrent job
    // threads. After that it is only read, so no lock is needed.
    static const QHash<int, daravowrapper::Status> table = {
        {Type::OK, daravowrapper::Status::Ok},
        {Type::ERROR, daravowrapper::Status::Error},
        {Type::ABORT, daravowrapper::Status::Abort},
    };
    const auto found = table.constFind(value);
    if (found != table.constEnd()) return *found;
    qCWarning(category).noquote() << QStringLiteral("Couldn't convert an unknown ResultType (%1)").arg(value);
    return daravowrapper::Status::Error;
}

// Works in two steps: the table gives the error number, then the raw code decides where the text
// comes from. A mismatch between 12 events and 10 images gives error 5 with the text "12,10"; an
// unknown code gives error 0 but keeps the service's text.
GeotaggingClient::GeotaggingResult toGeotaggingResult(const vexalstudio::GeotaggingStatus::ErrorResponse& response) {
    using Status = vexalstudio::GeotaggingStatus;
    // The client's codes are the protocol's plus one; 0 is "unknown".
    static const QHash<int, int> table = {
        {Status::SUCCESS, 1},           {Status::ABORT, 2},
        {Status::NO_FILE_OR_DIR, 3},    {Status::NO_IMAGES_FOUND, 4},
        {Status::EVENTS_IMAGES_MISMATCH, 5}, {Status::IMAGE_COPY_FAILED, 6},
        {Status::IMAGE_TAGGING_FAILED, 7},   {Status::FAILED_TO_SETUP_LIB_MAGIC, 8},
    };
    GeotaggingClient::GeotaggingResult result;
    const int code = response.error_code();
    const auto found = table.constFind(code);
    if (found != table.constEnd()) {
        result.error = *found;
    } else {
        qCWarning(geotaggingClientLogs()).noquote() << QStringLiteral("Couldn't convert an unknown ErrorCode (%1)").arg(code);
        result.error = 0;
    }

    // Every other code, success and unknown ones included, takes the service's text and returns
    // here.
    if (code != Status::EVENTS_IMAGES_MISMATCH) {
        result.errorMessage = response.error_message();
        return result;
    }
    Status::EventsImagesMismatch counts;
    // The details are a protobuf Any, which can hold any message type: the type is checked first,
    // and unpacking can still fail on damaged bytes. If one of these checks fails, the error stays
    // 5 and errorMessage is left empty, so a reader of the two counts must allow for an empty
    // text.
    if (response.has_details() && response.details().Is<Status::EventsImagesMismatch>() &&
        response.details().UnpackTo(&counts)) {
        result.errorMessage = std::to_string(counts.events_count()) + "," + std::to_string(counts.images_count());
    } else {
        qCWarning(geotaggingClientLogs()) << "No details or unknown type provided for EVENTS_IMAGES_MISMATCH";
    }
    return result;
}

vexalstudio::ServiceSpecification toServiceSpecification(const ServiceSpecification& spec) {
    using Type = ServiceId::ServiceType;
    using Spec = vexalstudio::ServiceSpecification;
    Spec request;
    // Named cases rather than a cast, so reordering the client's enum does not change the service
    // asked for; a type added there without a case here is sent as UNKNOWN.
    switch (spec.svcId.type) {
        case Type::Converter: request.set_service_type(Spec::CONVERTER); break;
        case Type::PostProcessing: request.set_service_type(Spec::POST_PROCESSING); break;
        case Type::StopAndGo: request.set_service_type(Spec::STOP_AND_GO); break;
        case Type::Geotagging: request.set_service_type(Spec::GEOTAGGING); break;
        default: request.set_service_type(Spec::UNKNOWN); break;
    }
    request.set_log_file_path(spec.logFilePath.toStdString());
    return request;
}

}  // namespace clients::impl
