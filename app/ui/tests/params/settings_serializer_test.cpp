// The tags of a finished job: the choices of the post-processing,
// conversion and stop-and-go parameters written as settings.

#include "jobs/conversion/conversion_params.h"
#include "jobs/post_processing/post_processing_params.h"
#include "jobs/stop_and_go/stop_and_go_params.h"
#include "params/settings_serializer.h"

#include <gtest/gtest.h>

// The whole map is compared first, so an extra key fails as surely as a wrong value. The later
// steps change the same params object and read only the keys concerned.
TEST(SettingsSerializer, PostProcessingChoices) {
    core::SettingsSerializer serializer;
    core::PostProcessingParams params;
    const QVariantMap defaults = {
        {"ppk.PositioningOption", "RinexHeader"}, {"ppk.ProcessingMode", "Kinematic"}, {"ppk.FilterType", "Forward"},
        {"ppk.GpsAr", "FixAndHold"},              {"ppk.GloAr", "GloArOn"},            {"ppk.BdsAr", "BdsArOn"},
        {"ppk.SolutionFormat", "Llh"},            {"ppk.TimeFormat", "Gpst"},          {"ppk.LatLonFormat", "Degrees"},
        {"ppk.DebugTraceLvl", "TraceOff"},
    };
    // The processing mode is Kinematic here, and the map holds no ppk.StaticModeSolution key.
    EXPECT_EQ(serializer.postProcessingParams(&params), defaults);

    params.setRoverPosMode(core::PostProcessingParams::PositioningMode::Static);
    params.setStaticModeSol(core::PostProcessingParams::StaticModeSolution::SingleSolution);
    params.setTraceLvl(core::PostProcessingParams::DebugTraceLvl::Lvl5);
    QVariantMap staticMode = serializer.postProcessingParams(&params);
    // The ten keys of the defaults plus ppk.StaticModeSolution, which is written once the mode is
    // Static.
    EXPECT_EQ(staticMode.size(), 11);
    EXPECT_EQ(staticMode.value("ppk.StaticModeSolution"), "SingleSolution");
    EXPECT_EQ(staticMode.value("ppk.ProcessingMode"), "Static");
    EXPECT_EQ(staticMode.value("ppk.DebugTraceLvl"), "Lvl5");

    // QML writes plain ints: one outside the enum gives an empty text.
    ASSERT_TRUE(params.setProperty("gloAr", 9));
    EXPECT_EQ(serializer.postProcessingParams(&params).value("ppk.GloAr").toString(), "");
    // A null parameter object gives an empty map, not a map of empty texts.
    EXPECT_TRUE(serializer.postProcessingParams(nullptr).isEmpty());
}

TEST(SettingsSerializer, ConversionAndStopAndGoChoices) {
    core::SettingsSerializer serializer;
    core::ConversionParams conversion;
    // No input file is set yet, so the format reads Unknown.
    EXPECT_EQ(serializer.conversionParams(&conversion),
              (QVariantMap{{"converter.fileFormat", "Unknown"},
                           {"converter.rnxVersion", "V303"},
                           {"converter.interpolateTime", false}}));
    conversion.setInputFilePath("/logs/rover.ubx");
    conversion.setInterpolateTime(true);
    // The test sets no format itself: the .ubx path alone turns it from Unknown to Ubx.
    EXPECT_EQ(serializer.conversionParams(&conversion).value("converter.fileFormat"), "Ubx");
    EXPECT_EQ(serializer.conversionParams(&conversion).value("converter.interpolateTime"), true);

    // The filter is a sum of bits: 1 for Single, 2 for Float, 4 for Fix. So 5 = 1 + 4 gives Single
    // and Fix without Float, and 255 shows that the higher bits change nothing.
    struct Row {
        int filter;
        bool single, floating, fix;
    } rows[] = {{5, true, false, true}, {255, true, true, true}, {0, false, false, false}, {2, false, true, false}};
    for (const Row& row : rows) {
        core::StopAndGoParams params;
        params.setQualityFilter(row.filter);
        // The three keys are present even for filter 0, each with the value false.
        EXPECT_EQ(serializer.stopAndGoParams(&params),
                  (QVariantMap{{"sng.Quality.Single", row.single},
                               {"sng.Quality.Float", row.floating},
                               {"sng.Quality.Fix", row.fix}}))
            << row.filter;
    }
}
