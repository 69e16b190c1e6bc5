// Image extensions, lower case, rounding and the shared coordinate helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "services/results/coordinates.h"
#include "services/results/image_extensions.h"
#include "services/results/text_and_rounding.h"

using namespace daravowrapper;

namespace {

TEST(ImageExtensions, KindsAndUnknownKind) {
    using V = std::vector<std::string>;
    EXPECT_EQ(imageExtensions(ImageKind::Jpeg), (V{".jpg", ".jpeg", ".jfif", ".pjpeg", ".pjp"}));
    EXPECT_EQ(imageExtensions(ImageKind::Tiff), (V{".tif", ".tiff"}));
    const V all = imageExtensions(ImageKind::All);
    // Compared as sets, so the order in which All lists the extensions is left open.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()),
              (std::set<std::string>{".jpg", ".jpeg", ".jfif", ".pjpeg", ".pjp", ".tif", ".tiff"}));
    // A set hides repeats; the count of 5 JPEG plus 2 TIFF names rules out duplicates.
    EXPECT_EQ(all.size(), 7u);
    EXPECT_TRUE(imageExtensions(static_cast<ImageKind>(5)).empty());
}

TEST(ToLower, OnlyAsciiLettersChange) {
    EXPECT_EQ(toLower("IMG_0001.JPG"), "img_0001.jpg");
    // The characters @ [ ` { sit right beside A-Z and a-z in ASCII, so a range off by one would
    // change them. Bytes from 0x80 up, here UTF-8 umlauts, must pass through untouched.
    EXPECT_EQ(toLower("\xC3\x84\xC3\x96 Az@[`{ \x80\xFF"), "\xC3\x84\xC3\x96 az@[`{ \x80\xFF");
    // The explicit length keeps the embedded NUL, where a plain C string would end after "A".
    EXPECT_EQ(toLower(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(RoundToDecimals, HalvesAwayFromZero) {
    struct Row {
        double x;
        int n;
        double expected;
    };
    // 2.5 gives 3, where half-to-even would give 2. A negative n acts as 0: 2.4 with -3 stays 2
    // instead of becoming 0.
    const Row rows[] = {
        {2.5, 0, 3.0},
        {-2.5, 0, -3.0},
        {2.4, -3, 2.0},
        {1234.56789, 2, 1234.57},
        {45.1234567894, 9, 45.123456789},
        {-114.13286096485808, 9, -114.132860965},
        {1116.61698779, 4, 1116.617},
        {0.5, 12, 0.5},  // above 9 counts as 9
        {1.23456789012, 12, 1.23456789},
    };
    for (const Row& r : rows) EXPECT_DOUBLE_EQ(roundToDecimals(r.x, r.n), r.expected) << r.x << " " << r.n;
}

TEST(Coordinates, DegreesAndEnuOffsets) {
    EXPECT_DOUBLE_EQ(degreesToRadians(180.0), M_PI);
    // GeographicLib (CartConvert -r -p 9) of ECEF (-1641900.6531, -3664874.2919, 4939969.4718).
    const Vector3 llh = ecefToLlh({-1641900.6531, -3664874.2919, 4939969.4718});
    // 1e-11 degree of latitude is about 1 micrometre on the ground, in line with the height
    // tolerance.
    EXPECT_NEAR(llh[0], 51.07942812822737, 1e-11);
    EXPECT_NEAR(llh[1], -114.13286096485808, 1e-11);
    EXPECT_NEAR(llh[2], 1116.616987792, 1e-6);
    // CartConvert -l 51.07942812822737 -114.13286096485808 1116.616987792 -r of
    // the local offset (2.9685, -0.0012, -0.0320) m.
    const Vector3 moved =
        ecefToLlh(enuToEcef({2.9685, -0.0012, -0.0320}, {-1641900.6531, -3664874.2919, 4939969.4718}));
    // Moving 2.9685 m east adds about 4.2e-5 degree of longitude here, and -0.0320 m up lowers the
    // height by 0.032 m.
    EXPECT_NEAR(moved[0], 51.07942811743506, 1e-11);
    EXPECT_NEAR(moved[1], -114.13281861216883, 1e-11);
    EXPECT_NEAR(moved[2], 1116.584988480, 1e-6);
}

}  // namespace
