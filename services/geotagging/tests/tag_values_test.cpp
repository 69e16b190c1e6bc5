// Value texts of the written properties and photograph detection, checked
// against hand-computed values and against `file --mime-type`.
#include "services/geotagging/geo_tagger.h"
#include "services/geotagging/image_metadata.h"
#include "services/geotagging/jpeg_metadata.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "run_tool.h"
#include "test_data.h"

using namespace daravowrapper::geotagging;
using namespace daravowrapper::geotagging::jpeg;
namespace fs = std::filesystem;

// Checks the text and field conversions behind the written metadata without starting the program,
// then the detection of photographs by content. Positions, heights and times are first turned into
// property texts, and gpsFieldsOf turns such a text into EXIF fields, so the time format of the
// first test is the input format of the second. Detection goes through the process-wide
// ImageFactory, which needs a successful setup before create gives an image. The expected file
// types come from the file tool, run through runTool.
TEST(TagValues, TextsOfTheWrittenProperties) {
    // The fraction of a degree becomes minutes: 0.5 x 60 = 30 and 0.25 x 60 = 15. The sign goes
    // into the letter, and zero takes the second letter, S or W.
    EXPECT_EQ(gpsCoordinateText(45.5, 'N', 'S'), "45,30.0000000N");
    EXPECT_EQ(gpsCoordinateText(-33.25, 'N', 'S'), "33,15.0000000S");
    EXPECT_EQ(gpsCoordinateText(0.0, 'N', 'S'), "0,0.0000000S");
    EXPECT_EQ(gpsCoordinateText(0.0, 'E', 'W'), "0,0.0000000W");
    // Metres become thousandths, rounded: 123456.7 gives 123457. EXIF keeps the magnitude and puts
    // the sign in the reference, while the drone text carries its sign, plus included.
    EXPECT_EQ(gpsAltitudeText(123.4567), "123457/1000");
    EXPECT_EQ(gpsAltitudeRefText(123.4567), "0");
    EXPECT_EQ(droneAltitudeText(123.4567), "+123.457");
    EXPECT_EQ(gpsAltitudeText(-2.5), "2500/1000");
    EXPECT_EQ(gpsAltitudeRefText(-2.5), "1");
    EXPECT_EQ(droneAltitudeText(-2.5), "-2.500");
    // 2024-05-01 10:20:30.5 UTC keeps its half second; whole seconds are
    // written without a fraction; finer parts round to the millisecond.
    const int64_t base = 1714558830LL * 1000000000LL;
    EXPECT_EQ(gpsTimeStampText(base + 500000000), "2024-05-01T10:20:30.500Z");
    EXPECT_EQ(gpsTimeStampText(base + 1500000000), "2024-05-01T10:20:31.500Z");
    EXPECT_EQ(gpsTimeStampText(base), "2024-05-01T10:20:30Z");
    EXPECT_EQ(gpsTimeStampText(base + 123456789), "2024-05-01T10:20:30.123Z");
    // Rounding reaches 1000 ms here, so it must carry into the next second, and the fraction then
    // disappears because the second is whole.
    EXPECT_EQ(gpsTimeStampText(base + 999999999), "2024-05-01T10:20:31Z");
    // The argument is numbered differently from the status in the events file: the program test
    // expects 50 for status 1, while here 50 belongs to 4 and 1 gives 16.
    EXPECT_EQ(droneFlagText(4), "50");
    EXPECT_EQ(droneFlagText(2), "34");
    EXPECT_EQ(droneFlagText(1), "16");
    EXPECT_EQ(droneFlagText(5), "0");
    // Deviations are rounded to five decimals.
    EXPECT_EQ(droneDeviationText(0.0123456), "0.01235");
}

// The EXIF time stamp is three rationals: a fraction of a second stays in
// the seconds (30.5 s as 30500/1000), as the EXIF standard allows.
TEST(TagValues, GpsTimeStampKeepsTheFraction) {
    const auto half = gpsFieldsOf("GPSTimeStamp", "2024-05-01T10:20:30.500Z");
    ASSERT_TRUE(half.has_value());
    // One time stamp text yields two EXIF fields, the time first and the date second.
    ASSERT_EQ(half->size(), 2u);
    EXPECT_EQ((*half)[0].tag, kGpsTimeStamp);
    // The list holds numerator and denominator in turn: 10/1 hours, 20/1 minutes and 30500/1000
    // seconds.
    EXPECT_EQ((*half)[0].rationals, (std::vector<uint32_t>{10, 1, 20, 1, 30500, 1000}));
    // EXIF writes the date with colons, and the closing zero byte is part of the value.
    EXPECT_EQ((*half)[1].bytes, std::string("2024:05:01") + '\0');
    const auto whole = gpsFieldsOf("GPSTimeStamp", "2024-05-01T10:20:30Z");
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ((*whole)[0].rationals, (std::vector<uint32_t>{10, 1, 20, 1, 30, 1}));
    // A fraction must be a point followed by exactly three digits, the form gpsTimeStampText
    // writes; other forms give no fields at all.
    for (const char* bad : {"2024-05-01T10:20:30.5Z", "2024-05-01T10:20:30.50xZ", "2024-05-01T10:20:30,500Z"})
        EXPECT_FALSE(gpsFieldsOf("GPSTimeStamp", bad).has_value()) << bad;
}

TEST(TagValues, GpsTimeToUtcUsesLeapSeconds) {
    // GPS - UTC is 18 s since 2017 and 15 s in 2012 (IERS bulletins).
    const int64_t gpsEpoch = 315964800LL;
    // Builds the input by the reverse calculation: for 2024, 1714558830 + 18 - 315964800 =
    // 1398594048 s of GPS time.
    const auto gpsNs = [&](int64_t unixSeconds, int64_t leap) { return (unixSeconds + leap - gpsEpoch) * 1000000000LL; };
    EXPECT_EQ(gpsToUtcNanoseconds(gpsNs(1714558830LL, 18)), 1714558830LL * 1000000000LL);
    // This moment lies in late June 2012, shortly before the leap second that raised the
    // difference to 16, so a fixed 18 s would be 3 s off.
    EXPECT_EQ(gpsToUtcNanoseconds(gpsNs(1341000000LL, 15)), 1341000000LL * 1000000000LL);
}

namespace {
std::string fileMimeType(const std::string& path) {
    // The tool ends its output with a line break, which has to go before the types can be
    // compared.
    std::string type = geotagging_testing::runTool({"/usr/bin/file", "--brief", "--mime-type", path});
    while (!type.empty() && (type.back() == '\n' || type.back() == '\r')) type.pop_back();
    return type;
}
}  // namespace

TEST(ImageDetection, AgreesWithFileAndAcceptsOnlyJpeg) {
    VEXAL_DATA_FILE(jpeg, "drone/webodm_tiny_drone_image.jpg");
    vexal::testing::TempDir dir;
    const std::string real = dir.file("real.jpg");
    fs::copy_file(jpeg, real);
    // A PNG named .jpg (signature and an IHDR chunk).
    const std::string png = dir.file("png.jpg");
    {
        const unsigned char bytes[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                       0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0x90, 0x77, 0x53, 0xDE};
        std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    const std::string truncated = dir.file("truncated.jpg");
    {
        std::ifstream in(jpeg, std::ios::binary);
        std::string data(600, '\0');
        // 600 bytes keep the JPEG signature but not the whole image, so this checks that the type
        // is judged from the start of the content.
        in.read(&data[0], 600);
        std::ofstream(truncated, std::ios::binary) << data;
    }
    const std::string tiff = dir.file("image.tif");
    {
        const unsigned char bytes[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
        std::ofstream(tiff, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    ImageFactory& factory = ImageFactory::instance();
    ASSERT_TRUE(factory.setup(""));
    for (const std::string& path : {real, png, truncated, tiff}) {
        const std::string expected = fileMimeType(path);
        EXPECT_EQ(factory.mimeType(path), expected) << path;
        // An image object is expected exactly when the content is a JPEG, so the PNG must be
        // refused in spite of its .jpg name.
        EXPECT_EQ(factory.create(path) != nullptr, expected == "image/jpeg") << path;
    }
    // After a failed setup even a real JPEG is refused. The factory is shared by the whole
    // process, so this has to come after the loop that needs it working.
    EXPECT_FALSE(factory.setup(dir.file("missing.mgc")));
    EXPECT_EQ(factory.create(real), nullptr);
}
