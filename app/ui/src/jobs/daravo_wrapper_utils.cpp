/*
 * Translates the desktop's parameter objects into the configuration structures of the job
 * services, and status numbers back into tracker states. Each configuration is built afresh and
 * returned by value, with shared helpers for strings, antennas and times. Enum values take one of
 * three routes: unchanged, shifted by plusOne(), or through a fixed table where the numbers follow
 * no such shift or several values share one.
 */
#include "jobs/daravo_wrapper_utils.h"

#include "jobs/conversion/conversion_params.h"
#include "jobs/geotagging/geotagging_params.h"
#include "jobs/post_processing/post_processing_params.h"
#include "jobs/stop_and_go/stop_and_go_params.h"
#include "resources/runtime_resources.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QTime>

#include <map>

namespace core::DARAvoWrapperUtils {

namespace {

Q_LOGGING_CATEGORY(wrapperLogs, "DARAvoWrapperUtils")

constexpr int64_t kNanosecondsPerSecond = 1000000000;

// A value of a fixed table, 0 (the protocol's unset value) when it has none.
template <typename Key>
int lookUp(const std::map<Key, int>& table, Key key) {
    // find() leaves the table as it is; operator[] would insert missing keys and does not compile
    // on a const map.
    const auto it = table.find(key);
    return it == table.end() ? 0 : it->second;
}

// The desktop value n as the protocol's n + 1.
template <typename Protocol, typename Desktop>
Protocol plusOne(Desktop value) {
    // Desktop 0 becomes 1, which keeps the protocol's 0 free for "unset". This holds only while
    // both enums number their values in the same order, so a value inserted on one side needs its
    // match on the other.
    return static_cast<Protocol>(static_cast<int>(value) + 1);
}

using Post = daravowrapper::post::PostProcessingConfig;

}  // namespace

// Works in whole seconds, so 12:00:00.750 is sent as 12:00:00. One day after the epoch gives 86400
// * 1000000000 = 86400000000000.
int64_t toNanoseconds(const QDateTime& dateTime) { return dateTime.toSecsSinceEpoch() * kNanosecondsPerSecond; }

daravowrapper::LogCropOptions toLogCropOptions(const QDateTime& start, const QDateTime& end, double interval) {
    daravowrapper::LogCropOptions options;
    // A null limit is sent as 0, the same number as 1970-01-01 00:00 UTC, so that instant cannot
    // be told from a missing limit. The interval passes through unscaled, while the limits become
    // nanoseconds.
    options.startTime = start.isNull() ? 0 : toNanoseconds(start);
    options.endTime = end.isNull() ? 0 : toNanoseconds(end);
    options.timeInterval = interval;
    return options;
}

daravowrapper::AntennaParams toAntennaParams(const core::AntennaParams& params) {
    daravowrapper::AntennaParams result;
    result.type = params.type().toStdString();
    result.height = params.height();
    return result;
}

// Order and duplicates are kept. toStdString() encodes as UTF-8, so paths with other than ASCII
// letters leave here in that encoding.
std::vector<std::string> toStdStrings(const QStringList& list) {
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& item : list) result.push_back(item.toStdString());
    return result;
}

ConversionJobConfig toConversionConfig(const ConversionParams& params) {
    using Format = ConversionParams::FileFormat;
    // These numbers do not follow the desktop enum: Rtcm3 is 3 there and 2 here. Unknown has no
    // entry, so lookUp() gives 0 for it.
    static const std::map<Format, int> formats = {
        {Format::Ubx, 5}, {Format::Rtcm2, 1}, {Format::Rtcm3, 2}, {Format::Rinex, 18}};

    ConversionJobConfig config;
    config.inputFile.filePath = params.inputFilePath().toStdString();
    config.inputFile.format = lookUp(formats, params.fileFormat());

    clients::RinexConverterClient::RinexOptions& options = config.conversionConfig.rinexOptions;
    // Sent as the enum's own number, V210 as 0 and V303 as 6, without the shift of plusOne().
    // Reordering RinexVersion would change what the converter receives.
    options.version = static_cast<int>(params.rnxVersion());
    // A sum of NavigationSystem bits: GPS and GLO together are 1 + 4 = 5.
    options.navSystems = params.navSystems();
    options.antennaParams = toAntennaParams(params.antennaParams());
    options.logCropOpts = toLogCropOptions(params.timeStart(), params.timeEnd(), params.timeInterval());
    options.excludedSatellites = toStdStrings(params.exclSats());
    options.receiverType = params.receiverType().toStdString();
    // The start of the log's day in UTC; no date: 0 (not set).
    const QDate rtcmDate = params.rtcmStartDate();
    // Without Qt::UTC midnight would be taken in the computer's time zone and the stamp would move
    // by its offset. 2024-03-05 gives 1709596800 seconds, then scaled to nanoseconds.
    options.rtcmStartDate = rtcmDate.isValid() ? toNanoseconds(QDateTime(rtcmDate, QTime(0, 0), Qt::UTC)) : 0;
    options.markerName = params.markerName().toStdString();
    options.interpolateTime = params.interpolateTime();
    config.conversionConfig.outputDirPath = params.outputDirPath().toStdString();
    return config;
}

daravowrapper::post::PostProcessingConfig toPostProcessingConfig(const PostProcessingParams& params) {
    using Option = PostProcessingParams::PositioningOption;
    // Both latitude and longitude options become 1, so the service cannot tell them apart. An
    // option without an entry goes out as 0.
    static const std::map<Option, int> positionOptions = {
        {Option::LatLonHgt, 1}, {Option::LatLonHgtDms, 1}, {Option::XyzEcef, 2}, {Option::RinexHeader, 3}};
    using StaticSolution = PostProcessingParams::StaticModeSolution;
    // A value missing from this table also goes out as 0, unlike the neighbouring solution
    // options, which plusOne() shifts whatever they hold.
    static const std::map<StaticSolution, int> staticSolutions = {
        {StaticSolution::SingleSolution, 2}, {StaticSolution::AllSolutions, 1}};

    Post config;
    config.inputFiles.roverLogFile = params.roverLogFile().toStdString();
    config.inputFiles.baseLogFiles = toStdStrings(params.baseLogFiles());
    config.inputFiles.navFiles = toStdStrings(params.navFiles());

    config.baseSettings.posOpt =
        static_cast<daravowrapper::post::BaseSettings::PositioningOption>(lookUp(positionOptions, params.basePosOpt()));
    const ReceiverPosition position = params.baseRcvPos();
    // The three axes are copied in order and without conversion, whichever positioning option was
    // set above.
    config.baseSettings.receiverPos = {position.axis1(), position.axis2(), position.axis3()};
    config.baseSettings.antennaHeight = toAntennaParams(params.baseAntParams());

    config.roverSettings.posMode = plusOne<daravowrapper::post::RoverSettings::PositioningMode>(params.roverPosMode());
    config.roverSettings.antennaHeight = toAntennaParams(params.roverAntParams());

    config.resultFileInfo.dirPath = params.outputDirPath().toStdString();
    config.resultFileInfo.fileName = params.resultFileName().toStdString();
    config.logCropOpts = toLogCropOptions(params.timeStart(), params.timeEnd(), params.timeInterval());

    using Options = daravowrapper::post::PostProcessingOptions;
    config.postProcOpts.filterType = plusOne<Options::FilterType>(params.filterType());
    config.postProcOpts.elevationMask = params.elevationMask();
    config.postProcOpts.snrMask.l1 = params.snrMask().l1();
    config.postProcOpts.snrMask.l2 = params.snrMask().l2();
    config.postProcOpts.navSystems = params.navSystems();
    config.postProcOpts.ar.gpsAr = plusOne<Options::AmbiguityResolution::GpsAr>(params.gpsAr());
    config.postProcOpts.ar.gloAr = plusOne<Options::AmbiguityResolution::GloAr>(params.gloAr());
    config.postProcOpts.ar.bdsAr = plusOne<Options::AmbiguityResolution::BdsAr>(params.bdsAr());

    using Solution = daravowrapper::post::SolutionOptions;
    config.solutionOpts.solutionFmt = plusOne<Solution::SolutionFormat>(params.solutionFmt());
    config.solutionOpts.timeFmt = plusOne<Solution::TimeFormat>(params.timeFmt());
    config.solutionOpts.latLonFmt = plusOne<Solution::LatLonFormat>(params.latLonFmt());
    config.solutionOpts.staticModeSol =
        static_cast<Solution::StaticModeSolution>(lookUp(staticSolutions, params.staticModeSol()));
    config.solutionOpts.debugTraceLvl = plusOne<Solution::DebugTraceLvl>(params.traceLvl());

    // Read now: the antenna file may be replaced while the program runs.
    config.additionalFiles.antexFile = RuntimeResources::path(RuntimeResourceId::AntexFile).toStdString();
    config.additionalFiles.timestampMrkFile = params.timestampMrkFile().toStdString();
    return config;
}

daravowrapper::stopngo::SngConfig toSngConfig(const StopAndGoParams& params) {
    daravowrapper::stopngo::SngConfig config;
    config.inputFiles.collectedPointsFile = params.pointsCsv().toStdString();
    config.inputFiles.solutionFile = params.solutionFile().toStdString();
    config.csvColumnNames.collectionStart = params.collStartName().toStdString();
    config.csvColumnNames.collectionEnd = params.collEndName().toStdString();
    // The panel keeps the qualities to accept, the job the ones to leave out.
    config.filters.qualityFilter.bits = static_cast<uint8_t>(~params.qualityFilter() & 0xFF);
    return config;
}

daravowrapper::geotagging::GeoTaggingConfig toGeoTaggingConfig(const GeotaggingParams& params) {
    daravowrapper::geotagging::GeoTaggingConfig config;
    config.eventsFilePath = params.eventsFilePath().toStdString();
    config.imageDirPath = params.imagesDirPath().toStdString();
    config.resultsDirPath = params.resultsDirPath().toStdString();
    // Taken from the runtime resources at each call, while the other three paths come from the
    // parameters.
    config.libmagicDatabasePath = RuntimeResources::path(RuntimeResourceId::LibMagicDatabase).toStdString();
    return config;
}

// The status comes as a plain int, so numbers outside the enum are possible. Three statuses map to
// a state; for the rest there is a warning and no value, so a caller has to test the result before
// using it.
std::optional<ProcessingTracker::State> toTrackerState(int status) {
    switch (status) {
    case static_cast<int>(daravowrapper::Status::Abort):
        return ProcessingTracker::State::Aborted;
    case static_cast<int>(daravowrapper::Status::Error):
        return ProcessingTracker::State::Failed;
    case static_cast<int>(daravowrapper::Status::Ok):
        return ProcessingTracker::State::Finished;
    default:
        qCWarning(wrapperLogs).noquote() << QStringLiteral("Unknown daravowrapper::Status{%1}").arg(status);
        return std::nullopt;
    }
}

}  // namespace core::DARAvoWrapperUtils
