// The conversion parameters: the input-file format read from the file name,
// the order of the path and format signals, and the object's own defaults.

#include "jobs/conversion/conversion_params.h"

#include <gtest/gtest.h>

using core::ConversionParams;

// The format follows the extension in either case. Two digits and one letter mean RINEX for o, g
// and q here, but not for x or d, and "21oo" is one letter too long. A dot in a folder name, as in
// "/logs.21o/noext", must not count.
TEST(ConversionParams, InputFileFormatFollowsTheName) {
    using Format = ConversionParams::FileFormat;
    struct Row {
        const char* path;
        Format format;
    } rows[] = {
        {"/logs/x.UBX", Format::Ubx},      {"/logs/a.21O", Format::Rinex},     {"/logs/b.22g", Format::Rinex},
        {"/logs/c.21x", Format::Unknown},  {"/logs/d.rtcm3", Format::Rtcm3},   {"/logs/d.RTCM2", Format::Rtcm2},
        {"/logs/e.obs", Format::Rinex},    {"/logs/e.nav", Format::Rinex},     {"/logs/e.rnx", Format::Rinex},
        {"/logs/noext", Format::Unknown},  {"/logs/f.21oo", Format::Unknown},  {"/logs/g.21q", Format::Rinex},
        {"/logs/h.21d", Format::Unknown},  {"/logs.21o/noext", Format::Unknown},
    };
    for (const Row& row : rows) {
        ConversionParams params;
        params.setInputFilePath(row.path);
        // The setter and the static function must agree on each path.
        EXPECT_EQ(params.fileFormat(), row.format) << row.path;
        EXPECT_EQ(ConversionParams::fileFormatOf(row.path), row.format) << row.path;
    }
}

TEST(ConversionParams, InputPathNotifiesBeforeItsFormat) {
    ConversionParams params;
    QStringList signalsSeen;
    // Both signals write to one list, so it shows their order as well as their number.
    QObject::connect(&params, &ConversionParams::inputFilePathChanged, [&] { signalsSeen << "path"; });
    QObject::connect(&params, &ConversionParams::fileFormatChanged, [&] { signalsSeen << "format"; });

    params.setInputFilePath("/logs/base.21o");
    EXPECT_EQ(signalsSeen, QStringList({"path", "format"}));
    signalsSeen.clear();
    params.setInputFilePath("/logs/rover.21O");  // another observation file
    // "21o" and "21O" are both RINEX: the path changes but the format does not, so its signal must
    // stay silent.
    EXPECT_EQ(signalsSeen, QStringList({"path"}));
    signalsSeen.clear();
    params.setInputFilePath("/logs/rover.21O");
    EXPECT_TRUE(signalsSeen.isEmpty());
    params.setInputFilePath("/logs/rover.ubx");
    EXPECT_EQ(signalsSeen, QStringList({"path", "format"}));
    EXPECT_EQ(params.fileFormat(), ConversionParams::FileFormat::Ubx);
}

TEST(ConversionParams, Defaults) {
    // The panels write their stored settings into the objects before each
    // job; these are the objects' own defaults.
    const ConversionParams conversion;
    // The enums are compared as plain numbers, so renumbering them fails here even if the
    // default's name stays the same.
    EXPECT_EQ(static_cast<int>(conversion.rnxVersion()), 6);
    // 255 has the low eight bits set.
    EXPECT_EQ(conversion.navSystems(), 255);
    EXPECT_FALSE(conversion.interpolateTime());
    EXPECT_EQ(static_cast<int>(conversion.fileFormat()), 0);
    EXPECT_EQ(conversion.timeInterval(), 0.0);
    EXPECT_TRUE(conversion.rtcmStartDate().isNull());
    EXPECT_TRUE(conversion.timeEnd().isNull());
}
