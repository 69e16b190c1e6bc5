// Parameter objects become job configurations in protocol numbers, held by
// the job's new tracker. Epoch seconds below were computed with
// `date -u -d '<date time>' +%s`.
#include "desktop_test_support.h"
#include "jobs/conversion/conversion_params.h"
#include "jobs/conversion/conversion_tracker.h"
#include "jobs/daravo_wrapper_utils.h"
#include "jobs/geotagging/geotagging_params.h"
#include "jobs/geotagging/geotagging_tracker.h"
#include "jobs/post_processing/post_processing_params.h"
#include "jobs/post_processing/post_processing_tracker.h"
#include "jobs/stop_and_go/stop_and_go_params.h"
#include "jobs/stop_and_go/stop_and_go_tracker.h"
#include "jobs/tracker_factory.h"
#include "resources/runtime_resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

using namespace core;
using desktop_testing::LogRecorder;
using Type = clients::ServiceId::ServiceType;
using State = ProcessingTracker::State;

namespace {

// The configurations hold times in nanoseconds, so the epoch seconds below are multiplied by this:
// 1683886830 s becomes 1683886830000000000, which needs 64 bits.
constexpr int64_t kNs = 1000000000;
constexpr int64_t k20230512T102030 = 1683886830;  // 2023-05-12 10:20:30 UTC
constexpr int64_t k20210314 = 1615680000;         // 2021-03-14 00:00:00 UTC
constexpr int64_t k20231231 = 1703980800;         // 2023-12-31 00:00:00 UTC

// The process's time zone for the guard's life.
class TimeZone {
public:
    // The old value is copied into a string, as setenv() may invalidate what getenv() returned.
    // tzset() makes the C library take up the new zone.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        // A variable that was not set is removed again rather than set to an empty string, which
        // would be a different setting.
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty if TZ was not set when the guard was made.
    std::optional<std::string> m_old;
};

// With 1683886830 and 750 this gives 1683886830750 ms, a time whose fraction the conversion has to
// drop.
QDateTime utc(int64_t seconds, int milliseconds = 0) {
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + milliseconds, Qt::UTC);
}

// Creates a tracker through the factory and hands it on as its concrete class. The result is null
// both when the factory gives nothing and when it gives a tracker of another class.
template <typename Tracker>
std::unique_ptr<Tracker> trackerFor(Type type, const QObject* params) {
    std::unique_ptr<ProcessingTracker> tracker(TrackerFactory::createTracker(type, params));
    auto* concrete = dynamic_cast<Tracker*>(tracker.get());
    if (!concrete) return nullptr;
    // Ownership is let go only after the cast has succeeded. On the early return above, the first
    // unique_ptr still deletes the tracker.
    tracker.release();
    return std::unique_ptr<Tracker>(concrete);
}

}  // namespace

// Sets nearly every parameter to a value of its own and checks where each one lands. A field
// copied to the wrong place or an enumeration off by one then shows up as a wrong number.
TEST(TrackerFactory, PostProcessingConfigurationInProtocolNumbers) {
    PostProcessingParams params;
    params.setRoverLogFile("/data/rover.obs");
    params.setBaseLogFiles({"/data/b1.obs", "/data/b2.obs"});
    // Out of alphabetical order, to show that the list is passed on as given and not sorted.
    params.setNavFiles({"/data/n2.nav", "/data/n1.nav"});
    params.setTimestampMrkFile("/data/Timestamp.MRK");
    params.setBasePosOpt(PostProcessingParams::PositioningOption::XyzEcef);
    params.setBaseRcvPos(ReceiverPosition(-1641945.3, -3664803.8, 4940009.2));
    // The run of spaces is part of the antenna's name and has to arrive unshortened.
    params.setBaseAntParams(AntennaParams("TRM57971.00     NONE", 1.52));
    params.setRoverPosMode(PostProcessingParams::PositioningMode::Static);
    params.setRoverAntParams(AntennaParams("ANT2", 2.0));
    params.setOutputDirPath("/out");
    params.setResultFileName("result");
    params.setTimeStart(utc(k20230512T102030, 750));
    params.setTimeInterval(5.0);
    params.setFilterType(PostProcessingParams::FilterType::Combined);
    params.setElevationMask(10.5);
    params.setSnrMask(SnrMask(30, 0));
    // The systems are a bit set: 1 | 4 is 5, and it passes through unchanged, unlike the
    // enumerations.
    params.setNavSystems(1 | 4);
    params.setGpsAr(PostProcessingParams::GpsAr::Continuous);
    params.setGloAr(PostProcessingParams::GloAr::GloFixAndHold);
    params.setBdsAr(PostProcessingParams::BdsAr::BdsArOff);
    params.setSolutionFmt(PostProcessingParams::SolutionFormat::Nmea);
    params.setTimeFmt(PostProcessingParams::TimeFormat::Utc);
    params.setLatLonFmt(PostProcessingParams::LatLonFormat::Dms);
    params.setStaticModeSol(PostProcessingParams::StaticModeSolution::SingleSolution);
    params.setTraceLvl(PostProcessingParams::DebugTraceLvl::Lvl5);

    const daravowrapper::post::PostProcessingConfig c = DARAvoWrapperUtils::toPostProcessingConfig(params);
    EXPECT_EQ(c.inputFiles.roverLogFile, "/data/rover.obs");
    EXPECT_EQ(c.inputFiles.baseLogFiles, (std::vector<std::string>{"/data/b1.obs", "/data/b2.obs"}));
    EXPECT_EQ(c.inputFiles.navFiles, (std::vector<std::string>{"/data/n2.nav", "/data/n1.nav"}));
    EXPECT_EQ(static_cast<int>(c.baseSettings.posOpt), 2);
    EXPECT_EQ(c.baseSettings.receiverPos, (std::array<double, 3>{-1641945.3, -3664803.8, 4940009.2}));
    EXPECT_EQ(c.baseSettings.antennaHeight.type, "TRM57971.00     NONE");
    EXPECT_EQ(c.baseSettings.antennaHeight.height, 1.52);
    // The protocol numbers are not the enumerations' own values. Most of them, this one included,
    // are one higher, which leaves 0 free; the base position option and the static mode solution
    // have tables of their own.
    EXPECT_EQ(static_cast<int>(c.roverSettings.posMode), 3);
    EXPECT_EQ(c.roverSettings.antennaHeight.type, "ANT2");
    EXPECT_EQ(c.roverSettings.antennaHeight.height, 2.0);
    EXPECT_EQ(c.resultFileInfo.dirPath, "/out");
    EXPECT_EQ(c.resultFileInfo.fileName, "result");
    EXPECT_EQ(c.logCropOpts.startTime, k20230512T102030 * kNs);  // 750 ms dropped
    EXPECT_EQ(c.logCropOpts.endTime, 0);                         // not set
    EXPECT_EQ(c.logCropOpts.timeInterval, 5.0);
    EXPECT_EQ(static_cast<int>(c.postProcOpts.filterType), 3);
    EXPECT_EQ(c.postProcOpts.elevationMask, 10.5);
    EXPECT_EQ(c.postProcOpts.snrMask.l1, 30);
    EXPECT_EQ(c.postProcOpts.snrMask.l2, 0);
    EXPECT_EQ(c.postProcOpts.navSystems, 5);
    EXPECT_EQ(static_cast<int>(c.postProcOpts.ar.gpsAr), 1);
    EXPECT_EQ(static_cast<int>(c.postProcOpts.ar.gloAr), 3);
    EXPECT_EQ(static_cast<int>(c.postProcOpts.ar.bdsAr), 2);
    EXPECT_EQ(static_cast<int>(c.solutionOpts.solutionFmt), 4);
    EXPECT_EQ(static_cast<int>(c.solutionOpts.timeFmt), 3);
    EXPECT_EQ(static_cast<int>(c.solutionOpts.latLonFmt), 2);
    EXPECT_EQ(static_cast<int>(c.solutionOpts.staticModeSol), 2);
    EXPECT_EQ(static_cast<int>(c.solutionOpts.debugTraceLvl), 6);
    // This file is not one of the parameters; the conversion adds its path from the program's
    // resources.
    EXPECT_EQ(c.additionalFiles.antexFile, RuntimeResources::path(RuntimeResourceId::AntexFile).toStdString());
    EXPECT_EQ(c.additionalFiles.timestampMrkFile, "/data/Timestamp.MRK");
}

// Covers the two enumerations that are mapped case by case, including values they do not define,
// and then the ones that are shifted by one.
TEST(TrackerFactory, EnumerationTables) {
    using P = PostProcessingParams;
    PostProcessingParams params;
    // Converts anew at each call, so it sees whatever was set in `params` last.
    const auto config = [&] { return DARAvoWrapperUtils::toPostProcessingConfig(params); };

    // The two latitude and longitude options differ only in how the position is entered and share
    // the number 1. A value outside the enumeration, 9 here, gives 0 instead of running on to some
    // other number.
    const std::pair<P::PositioningOption, int> positions[] = {
        {P::PositioningOption::LatLonHgt, 1}, {P::PositioningOption::LatLonHgtDms, 1},
        {P::PositioningOption::XyzEcef, 2},   {P::PositioningOption::RinexHeader, 3},
        {static_cast<P::PositioningOption>(9), 0}};
    for (const auto& [option, protocol] : positions) {
        params.setBasePosOpt(option);
        EXPECT_EQ(static_cast<int>(config().baseSettings.posOpt), protocol) << static_cast<int>(option);
    }
    // SingleSolution is 2 and AllSolutions 1, and an undefined value again gives 0.
    const std::pair<P::StaticModeSolution, int> solutions[] = {{P::StaticModeSolution::SingleSolution, 2},
                                                                {P::StaticModeSolution::AllSolutions, 1},
                                                                {static_cast<P::StaticModeSolution>(5), 0}};
    for (const auto& [solution, protocol] : solutions) {
        params.setStaticModeSol(solution);
        EXPECT_EQ(static_cast<int>(config().solutionOpts.staticModeSol), protocol) << static_cast<int>(solution);
    }
    // The enumerations that add one, at both ends of their ranges.
    params.setRoverPosMode(P::PositioningMode::Single);
    params.setFilterType(P::FilterType::Forward);
    params.setGpsAr(P::GpsAr::FixAndHold);
    params.setGloAr(P::GloAr::GloArOn);
    params.setBdsAr(P::BdsAr::BdsArOn);
    params.setSolutionFmt(P::SolutionFormat::Llh);
    params.setTimeFmt(P::TimeFormat::GpstWeeksSecs);
    params.setLatLonFmt(P::LatLonFormat::Degrees);
    params.setTraceLvl(P::DebugTraceLvl::TraceOff);
    const auto c = config();
    EXPECT_EQ(static_cast<int>(c.roverSettings.posMode), 1);
    EXPECT_EQ(static_cast<int>(c.postProcOpts.filterType), 1);
    EXPECT_EQ(static_cast<int>(c.postProcOpts.ar.gpsAr), 2);
    EXPECT_EQ(static_cast<int>(c.postProcOpts.ar.gloAr), 1);
    EXPECT_EQ(static_cast<int>(c.postProcOpts.ar.bdsAr), 1);
    EXPECT_EQ(static_cast<int>(c.solutionOpts.solutionFmt), 1);
    EXPECT_EQ(static_cast<int>(c.solutionOpts.timeFmt), 1);
    EXPECT_EQ(static_cast<int>(c.solutionOpts.latLonFmt), 1);
    EXPECT_EQ(static_cast<int>(c.solutionOpts.debugTraceLvl), 1);
}

// The same checks for a conversion job, whose options are nested one level deeper, with the input
// file and its format beside them.
TEST(TrackerFactory, ConversionConfiguration) {
    ConversionParams params;
    params.setInputFilePath("/logs/base.ubx");
    params.setOutputDirPath("/out");
    // 999 ms is the largest fraction there is; a conversion that rounded would give the next
    // second.
    params.setTimeStart(utc(k20230512T102030, 999));
    params.setTimeEnd(utc(k20230512T102030 + 60));
    params.setTimeInterval(1.0);
    params.setRnxVersion(ConversionParams::RinexVersion::V211);
    params.setNavSystems(1 | 8);
    params.setStationId("STA1");
    params.setExclSats({"R26", "G01"});
    params.setAntennaParams(AntennaParams("ANT", 0.5));
    params.setReceiverType("RCV");
    params.setRtcmStartDate(QDate(2023, 12, 31));
    params.setMarkerName("MARK");
    params.setInterpolateTime(true);

    const ConversionJobConfig c = DARAvoWrapperUtils::toConversionConfig(params);
    EXPECT_EQ(c.inputFile.filePath, "/logs/base.ubx");
    // The format is not a parameter: it is derived from the ".ubx" in the file's name.
    EXPECT_EQ(c.inputFile.format, 5);
    const auto& o = c.conversionConfig.rinexOptions;
    EXPECT_EQ(o.version, 1);
    // 1 | 8, passed on as a bit set.
    EXPECT_EQ(o.navSystems, 9);
    EXPECT_EQ(o.antennaParams.type, "ANT");
    EXPECT_EQ(o.antennaParams.height, 0.5);
    EXPECT_EQ(o.logCropOpts.startTime, k20230512T102030 * kNs);
    EXPECT_EQ(o.logCropOpts.endTime, (k20230512T102030 + 60) * kNs);
    EXPECT_EQ(o.logCropOpts.timeInterval, 1.0);
    EXPECT_EQ(o.excludedSatellites, (std::vector<std::string>{"R26", "G01"}));
    EXPECT_EQ(o.receiverType, "RCV");
    // A date has no time of day; it becomes midnight UTC, here 1703980800 s, in nanoseconds.
    EXPECT_EQ(o.rtcmStartDate, k20231231 * kNs);
    EXPECT_EQ(o.markerName, "MARK");
    EXPECT_TRUE(o.interpolateTime);
    EXPECT_EQ(c.conversionConfig.outputDirPath, "/out");

    // A log without a start date: 0, not the value of an invalid date-time.
    params.setRtcmStartDate(QDate());
    EXPECT_EQ(DARAvoWrapperUtils::toConversionConfig(params).conversionConfig.rinexOptions.rtcmStartDate, 0);
}

// The format follows from the end of the file's name alone, as none of these files has to exist.
// An ending that is not known gives 0 and no failure.
TEST(TrackerFactory, InputFormatsByName) {
    const std::pair<const char*, int> rows[] = {
        {"/l/a.ubx", 5}, {"/l/a.rtcm2", 1}, {"/l/a.rtcm3", 2}, {"/l/a.23o", 18}, {"/l/a.txt", 0}};
    for (const auto& [path, protocol] : rows) {
        ConversionParams params;
        params.setInputFilePath(path);
        EXPECT_EQ(DARAvoWrapperUtils::toConversionConfig(params).inputFile.format, protocol) << path;
    }
}

// The start of the log's day in UTC, whatever the local zone (Tokyo is ahead
// of UTC all day, Los Angeles behind; 2021-03-14 is Los Angeles' change to
// daylight saving time).
TEST(TrackerFactory, RtcmDatesAreUtcDaysInEveryZone) {
    for (const char* zone : {"Asia/Tokyo", "America/Los_Angeles", "UTC"}) {
        // Made anew for each zone and destroyed at the end of each round, so the process gets its
        // own zone back even if a check fails.
        const TimeZone guard(zone);
        ConversionParams params;
        // Local midnight would be wrong in two of the zones: in Tokyo it comes 9 hours before
        // midnight UTC, at 1615647600 s, and in Los Angeles 8 hours after it, at 1615708800 s. The
        // expected value is 1615680000 s in all three.
        params.setRtcmStartDate(QDate(2021, 3, 14));
        EXPECT_EQ(DARAvoWrapperUtils::toConversionConfig(params).conversionConfig.rinexOptions.rtcmStartDate,
                  k20210314 * kNs)
            << zone;
        // A start time is an instant and not a calendar day, so the local zone must not shift it
        // either.
        params.setTimeStart(utc(k20230512T102030, 750));
        EXPECT_EQ(DARAvoWrapperUtils::toConversionConfig(params).conversionConfig.rinexOptions.logCropOpts.startTime,
                  k20230512T102030 * kNs)
            << zone;
    }
}

// The parameter names the qualities to keep, the configuration those to leave out, so the eight
// bits are inverted: accepting 4 excludes 255 - 4 = 251. Accepting nothing excludes all of them
// (255), and accepting all excludes none (0).
TEST(TrackerFactory, StopAndGoQualitiesBecomeTheExcludedSet) {
    const std::pair<int, int> rows[] = {{4, 251}, {7, 248}, {0, 255}, {255, 0}, {1 | 2, 252}};
    for (const auto& [accepted, excluded] : rows) {
        StopAndGoParams params;
        params.setPointsCsv("/p/points.csv");
        params.setSolutionFile("/p/rover.pos");
        params.setQualityFilter(accepted);
        const daravowrapper::stopngo::SngConfig c = DARAvoWrapperUtils::toSngConfig(params);
        EXPECT_EQ(c.filters.qualityFilter.bits, excluded) << accepted;
        EXPECT_EQ(c.inputFiles.collectedPointsFile, "/p/points.csv");
        EXPECT_EQ(c.inputFiles.solutionFile, "/p/rover.pos");
        // The column names are fixed by the conversion and have no parameter.
        EXPECT_EQ(c.csvColumnNames.collectionStart, "Averaging start");
        EXPECT_EQ(c.csvColumnNames.collectionEnd, "Averaging end");
    }
}

TEST(TrackerFactory, GeotaggingConfiguration) {
    GeotaggingParams params;
    params.setEventsFilePath("/d/events.pos");
    params.setImagesDirPath("/d/photos");
    params.setResultsDirPath("/d/tagged");
    const auto c = DARAvoWrapperUtils::toGeoTaggingConfig(params);
    EXPECT_EQ(c.eventsFilePath, "/d/events.pos");
    EXPECT_EQ(c.imageDirPath, "/d/photos");
    EXPECT_EQ(c.resultsDirPath, "/d/tagged");
    // Like the antenna file of post-processing, the libmagic database comes from the program's
    // resources and not from the parameters.
    EXPECT_EQ(c.libmagicDatabasePath, RuntimeResources::path(RuntimeResourceId::LibMagicDatabase).toStdString());
}

// The configuration is taken when the tracker is made. The panel may therefore change its
// parameter object, or use it for the next job, without touching a job already requested.
TEST(TrackerFactory, TrackersHoldTheConfigurationOfTheirRequest) {
    PostProcessingParams post;
    post.setRoverLogFile("/d/first.obs");
    const auto postTracker = trackerFor<impl::PostProcessingTracker>(Type::PostProcessing, &post);
    ASSERT_NE(postTracker, nullptr);
    EXPECT_EQ(postTracker->state(), State::NotStarted);
    // No parent: the caller has to keep the tracker and delete it.
    EXPECT_EQ(postTracker->parent(), nullptr);
    // Changed only after the tracker was made, so the tracker must still hold the first file.
    post.setRoverLogFile("/d/second.obs");
    post.setFilterType(PostProcessingParams::FilterType::Backward);
    EXPECT_EQ(postTracker->config().inputFiles.roverLogFile, "/d/first.obs");
    EXPECT_EQ(static_cast<int>(postTracker->config().postProcOpts.filterType), 1);

    ConversionParams conversion;
    conversion.setInputFilePath("/d/log.rtcm3");
    const auto conversionTracker = trackerFor<impl::ConversionTracker>(Type::Converter, &conversion);
    ASSERT_NE(conversionTracker, nullptr);
    EXPECT_EQ(conversionTracker->config().inputFile.format, 2);

    StopAndGoParams sng;
    // For these two only the class of the tracker is checked; trackerFor() returns null for any
    // other.
    EXPECT_NE(trackerFor<impl::StopAndGoTracker>(Type::StopAndGo, &sng), nullptr);
    GeotaggingParams geo;
    EXPECT_NE(trackerFor<impl::GeotaggingTracker>(Type::Geotagging, &geo), nullptr);
}

// Three ways to get no tracker: parameters of another operation, none at all, and a type for which
// no function is registered. The first two give the same kind of warning, since a null pointer
// fails the cast just as a wrong class does.
TEST(TrackerFactory, WrongParameterClassOrTypeGivesNoTracker) {
    StopAndGoParams sng;
    LogRecorder logs;
    EXPECT_EQ(TrackerFactory::createTracker(Type::PostProcessing, &sng), nullptr);
    EXPECT_EQ(TrackerFactory::createTracker(Type::Converter, nullptr), nullptr);
    EXPECT_EQ(TrackerFactory::createTracker(static_cast<Type>(7), &sng), nullptr);
    const QStringList warnings = logs.texts(QtWarningMsg, "TrackerFactory");
    // Ends the test here if the count is wrong, because the lines below index into the list.
    ASSERT_EQ(warnings.size(), 3) << warnings.join("\n").toStdString();
    EXPECT_EQ(warnings[0], "Failed to cast QObject to core::PostProcessingParams");
    EXPECT_EQ(warnings[1], "Failed to cast QObject to core::ConversionParams");
    EXPECT_TRUE(warnings[2].startsWith("Couldn't find a factory function for")) << warnings[2].toStdString();
    EXPECT_TRUE(warnings[2].contains("7")) << warnings[2].toStdString();
}

// Only -1, 0 and 1 stand for a state. Another status gives an empty optional and a warning with
// the number, so the caller has to decide what to do without a state.
TEST(TrackerFactory, ResultStatusToTrackerState) {
    EXPECT_EQ(DARAvoWrapperUtils::toTrackerState(-1), State::Aborted);
    EXPECT_EQ(DARAvoWrapperUtils::toTrackerState(0), State::Failed);
    EXPECT_EQ(DARAvoWrapperUtils::toTrackerState(1), State::Finished);
    for (int status : {2, -2, 7}) {
        LogRecorder logs;
        EXPECT_FALSE(DARAvoWrapperUtils::toTrackerState(status).has_value());
        EXPECT_EQ(logs.texts(QtWarningMsg, "DARAvoWrapperUtils"),
                  QStringList{QStringLiteral("Unknown daravowrapper::Status{%1}").arg(status)});
    }
}
