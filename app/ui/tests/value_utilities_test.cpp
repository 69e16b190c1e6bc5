// The stateless helpers of the panels: receiver and antenna tables, the tags
// of a finished job, the option lists, the path and date conversions for QML
// and the date and time picked out of pasted text.

#include "desktop_test_support.h"
#include "inputs/antenna_info.h"
#include "jobs/conversion/conversion_params.h"
#include "jobs/post_processing/post_processing_params.h"
#include "jobs/stop_and_go/stop_and_go_params.h"
#include "params/qml_models.h"
#include "params/settings_serializer.h"
#include "qml_bridge/date_formatter.h"
#include "qml_bridge/qml_utils.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

#include <ctime>
#include <filesystem>

using core::AntennaInfo;
using Receiver = core::AntennaInfo::ReceiverType;

namespace {

// Sets the process's time zone for the lifetime of the object.
class TimeZone {
public:
    // The old value is saved by the initialisers, before the body overwrites it. A separate flag
    // is needed because qgetenv() returns an empty array both for an unset variable and for an
    // empty one. tzset() makes the C library read the new zone.
    explicit TimeZone(const char* zone) : m_previous(qgetenv("TZ")), m_hadPrevious(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        ::tzset();
    }
    // An empty TZ doesn't mean the same as no TZ, so a variable that was unset before is removed
    // and not written back as empty. The second tzset() puts the C library back in step with the
    // environment.
    ~TimeZone() {
        if (m_hadPrevious)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    // Only meaningful when m_hadPrevious is true.
    QByteArray m_previous;
    bool m_hadPrevious;
};

// One zone at UTC, one ahead of it and one behind, so a conversion that slips into local time
// shows up in either direction.
const char* const kZones[] = {"UTC", "Asia/Tokyo", "America/Los_Angeles"};

}  // namespace

// The radome at the end doesn't count, and blanks around the name are trimmed, but the rest must
// match whole and in the same case. "VXL_NEMRA_TX5" is the start of "VXL_NEMRA_TX5+", so a mere
// prefix comparison could confuse the two models.
TEST(AntennaInfo, ModelsByAntennaName) {
    struct Row {
        QString antenna;
        Receiver type;
    } rows[] = {
        {"VXL_NEMRA_TX5+  NONE", Receiver::NemraTx5Plus},
        {"VXL_NEMRA_TX5", Receiver::NemraTx5},
        {"VXL_NEMRA_TX5   SCIS", Receiver::NemraTx5},  // another radome
        {"vxl_nemra_tx5", Receiver::Unknown},
        {"", Receiver::Unknown},
        {"  VXL_NEMRA_TX7", Receiver::NemraTx7},       // 15 characters, trimmed
        {"VXL_NEMRA_TX7   NONE", Receiver::NemraTx7},
        {"VXL_NEMRA_TX", Receiver::Unknown},
        {"TRM_R8_GNSS     NONE", Receiver::Unknown},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AntennaInfo::receiverTypeByAntennaName(row.antenna), row.type) << row.antenna.toStdString();
}

// Models without a name give empty texts and not an error. Since an empty antenna name maps to
// Unknown, the way back from name to type is checked only for models that have one.
TEST(AntennaInfo, NamesAndHeightsOfEveryModel) {
    struct Row {
        Receiver type;
        QString receiverName;
        QString antennaName;
        double deviceHeight;
    } rows[] = {
        {Receiver::NemraQ, "", "", 0.0},
        {Receiver::NemraTx7, "VEXAL NEMRA TX7", "VXL_NEMRA_TX7   NONE", 0.0},
        {Receiver::NemraTx5Plus, "VEXAL NEMRA TX5+", "VXL_NEMRA_TX5+  NONE", 0.0},
        {Receiver::NemraTx5, "VEXAL NEMRA TX5", "VXL_NEMRA_TX5   NONE", 0.0},
        {Receiver::NemraTx, "", "", 0.065},
        {Receiver::Unknown, "", "", 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.type));
        EXPECT_EQ(AntennaInfo::receiverNameByReceiverType(row.type), row.receiverName);
        EXPECT_EQ(AntennaInfo::antennaNameByReceiverType(row.type), row.antennaName);
        // An exact comparison of doubles: the height must come back as the written constant,
        // without rounding from a calculation.
        EXPECT_EQ(AntennaInfo::deviceHeight(row.type), row.deviceHeight);
        if (!row.receiverName.isEmpty()) {
            EXPECT_EQ(AntennaInfo::receiverTypeByReceiverName(row.receiverName), row.type);
            EXPECT_EQ(AntennaInfo::receiverTypeByAntennaName(row.antennaName), row.type);
        }
    }
    // Unlike the antenna lookup, this one doesn't trim: a single trailing blank makes the receiver
    // unknown.
    EXPECT_EQ(AntennaInfo::receiverTypeByReceiverName("VEXAL NEMRA TX5 "), Receiver::Unknown);
    EXPECT_EQ(AntennaInfo::receiverTypeByReceiverName("vexal nemra tx5"), Receiver::Unknown);
    // Matches the three rows above that have a receiver name.
    EXPECT_EQ(AntennaInfo::receiverTypesByName().size(), 3);
    // The name is padded with blanks to 16 characters and followed by a radome of four.
    // "VXL_NEMRA_TX5" has 13, so it takes three blanks: 13 + 3 + 4 = 20. With the plus sign it is
    // 14 + 2 + 4.
    for (const QString& name : AntennaInfo::antennaNamesByReceiverType()) EXPECT_EQ(name.size(), 20) << name.toStdString();
}

TEST(SettingsSerializer, PostProcessingChoices) {
    core::SettingsSerializer serializer;
    core::PostProcessingParams params;
    // The whole map is compared, so a new or renamed tag fails here as well. There is no
    // "ppk.StaticModeSolution" among these ten, because the default mode is kinematic.
    const QVariantMap defaults = {
        {"ppk.PositioningOption", "RinexHeader"}, {"ppk.ProcessingMode", "Kinematic"}, {"ppk.FilterType", "Forward"},
        {"ppk.GpsAr", "FixAndHold"},              {"ppk.GloAr", "GloArOn"},            {"ppk.BdsAr", "BdsArOn"},
        {"ppk.SolutionFormat", "Llh"},            {"ppk.TimeFormat", "Gpst"},          {"ppk.LatLonFormat", "Degrees"},
        {"ppk.DebugTraceLvl", "TraceOff"},
    };
    EXPECT_EQ(serializer.postProcessingParams(&params), defaults);

    params.setRoverPosMode(core::PostProcessingParams::PositioningMode::Static);
    params.setStaticModeSol(core::PostProcessingParams::StaticModeSolution::SingleSolution);
    params.setTraceLvl(core::PostProcessingParams::DebugTraceLvl::Lvl5);
    QVariantMap staticMode = serializer.postProcessingParams(&params);
    // The ten default tags plus "ppk.StaticModeSolution", which is written in static mode.
    EXPECT_EQ(staticMode.size(), 11);
    EXPECT_EQ(staticMode.value("ppk.StaticModeSolution"), "SingleSolution");
    EXPECT_EQ(staticMode.value("ppk.ProcessingMode"), "Static");
    EXPECT_EQ(staticMode.value("ppk.DebugTraceLvl"), "Lvl5");

    // QML writes plain ints: one outside the enum gives an empty text.
    ASSERT_TRUE(params.setProperty("gloAr", 9));
    // The value 9 lies outside the offered GLONASS choices 0 to 2. The result must be empty, not
    // the earlier "GloArOn".
    EXPECT_EQ(serializer.postProcessingParams(&params).value("ppk.GloAr").toString(), "");
    // A null pointer is accepted and gives an empty map.
    EXPECT_TRUE(serializer.postProcessingParams(nullptr).isEmpty());
}

TEST(SettingsSerializer, ConversionAndStopAndGoChoices) {
    core::SettingsSerializer serializer;
    core::ConversionParams conversion;
    EXPECT_EQ(serializer.conversionParams(&conversion),
              (QVariantMap{{"converter.fileFormat", "Unknown"},
                           {"converter.rnxVersion", "V303"},
                           {"converter.interpolateTime", false}}));
    // No format is set by hand: it follows from the input path. The test creates no such file, so
    // the name alone has to be enough.
    conversion.setInputFilePath("/logs/rover.ubx");
    conversion.setInterpolateTime(true);
    EXPECT_EQ(serializer.conversionParams(&conversion).value("converter.fileFormat"), "Ubx");
    EXPECT_EQ(serializer.conversionParams(&conversion).value("converter.interpolateTime"), true);

    // The filter is a bit mask with 1 for single, 2 for float and 4 for fix. So 5 = 1 + 4 selects
    // single and fix, and 2 selects float alone. In 255 the higher bits are set too and must be
    // ignored. Each quality gets its own tag, also when it is false.
    struct Row {
        int filter;
        bool single, floating, fix;
    } rows[] = {{5, true, false, true}, {255, true, true, true}, {0, false, false, false}, {2, false, true, false}};
    for (const Row& row : rows) {
        core::StopAndGoParams params;
        params.setQualityFilter(row.filter);
        EXPECT_EQ(serializer.stopAndGoParams(&params),
                  (QVariantMap{{"sng.Quality.Single", row.single},
                               {"sng.Quality.Float", row.floating},
                               {"sng.Quality.Fix", row.fix}}))
            << row.filter;
    }
}

// The lists hold bare numbers that QML matches with enum values, so renumbering an enum or adding
// a choice has to be followed here.
TEST(QmlModels, OptionLists) {
    const core::QmlModels models;
    using L = QVariantList;
    EXPECT_EQ(models.rinexVersions(), (L{0, 1, 2, 3, 4, 5, 6}));
    // Powers of two, so that several systems can be combined in one integer: 1 + 4 stands for the
    // first and the third entry.
    EXPECT_EQ(models.navigationSystems(), (L{1, 2, 4, 8, 16, 32, 64}));
    EXPECT_EQ(models.positioningOptions(), (L{0, 1, 2, 3}));
    EXPECT_EQ(models.positioningModes(), (L{0, 1, 2}));
    EXPECT_EQ(models.filterTypes(), (L{0, 1, 2}));
    EXPECT_EQ(models.solutionFormats(), (L{0, 1, 2, 3}));
    EXPECT_EQ(models.timeFormats(), (L{0, 1, 2, 3}));
    EXPECT_EQ(models.latLonFormats(), (L{0, 1}));
    EXPECT_EQ(models.solutionsForStaticMode(), (L{0, 1}));
    EXPECT_EQ(models.debugTraceLevels(), (L{0, 1, 2, 3, 4, 5}));
    // The same bits that the stop-and-go quality filter is made of, which is why 3 is not in the
    // list.
    EXPECT_EQ(models.qualityValues(), (L{1, 2, 4}));
    EXPECT_EQ(models.receiverTypes(), (L{0, 1, 2, 3, 4, 5}));
    const QVariantMap ar = models.ambiguityResolutions();
    // QVariantMap keeps its keys sorted, so the expected order is alphabetical whatever order they
    // were inserted in.
    EXPECT_EQ(ar.keys(), QStringList({"bds", "glo", "gps"}));
    EXPECT_EQ(ar.value("gps").toList(), (L{0, 1}));
    EXPECT_EQ(ar.value("glo").toList(), (L{0, 1, 2}));
    EXPECT_EQ(ar.value("bds").toList(), (L{0, 1}));
    // Elements are ints, as QML compares them with enum values.
    EXPECT_EQ(models.qualityValues().first().userType(), QMetaType::Int);
}

TEST(QmlUtils, PathsAndUrls) {
    const core::QmlUtils utils;
    vexal::testing::TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    // The blank in the folder name makes the URL and the path differ once the URL is encoded, so
    // the round trips below really test the decoding.
    std::filesystem::create_directory(dir.file("Base logs"));
    vexal::testing::write_file(dir.file("Base logs/nw1_3240.07o"), "x");

    const QString file = folder + "/Base logs/nw1_3240.07o";
    EXPECT_EQ(utils.urlToPath(QUrl::fromLocalFile(file).toString()), file);
    EXPECT_EQ(utils.urlToPath("file:///home/surveyor/My%20Logs/base.21o"), "/home/surveyor/My Logs/base.21o");
    // A blank that was never encoded is accepted too and gives the same path as the encoded form.
    EXPECT_EQ(utils.urlToPath("file:///home/surveyor/My Logs/base.21o"), "/home/surveyor/My Logs/base.21o");
    EXPECT_EQ(utils.urlToPath("https://example.com/base.21o"), "");
    EXPECT_EQ(utils.urlToPath("/home/surveyor/base.21o"), "");  // a path is not a URL
    // The list mixes QUrl and QString entries, and both kinds are converted. The https entry is
    // dropped without leaving an empty text, so three entries give two paths in their original
    // order.
    EXPECT_EQ(utils.localPaths(QVariantList{QUrl("file:///data/rover.21o"), QUrl("https://example.com/x.21o"),
                                            QString("file:///data/My%20Logs/base.21o")}),
              (QStringList{"/data/rover.21o", "/data/My Logs/base.21o"}));
    // The URL list of a drop event.
    EXPECT_EQ(utils.localPaths(QVariant::fromValue(QList<QUrl>{QUrl("file:///data/My%20Logs/rover.21o")})),
              QStringList{"/data/My Logs/rover.21o"});
    EXPECT_EQ(utils.pathToUrl(file), QUrl::fromLocalFile(file));
    EXPECT_EQ(utils.urlToPath(utils.pathToUrl(file).toString()), file);

    // A folder exists as a path but not as a file, so pathExists() and fileExists() differ for it.
    // A trailing slash changes nothing.
    struct Row {
        QString path;
        bool exists, isFile, isDir;
    } rows[] = {
        {file, true, true, false},
        {folder + "/Base logs", true, false, true},
        {folder + "/Base logs/", true, false, true},
        {folder + "/missing.21o", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(utils.pathExists(row.path), row.exists);
        EXPECT_EQ(utils.fileExists(row.path), row.isFile);
        EXPECT_EQ(utils.isFile(row.path), row.isFile);
        EXPECT_EQ(utils.isDir(row.path), row.isDir);
    }

    EXPECT_EQ(utils.fileName("/data/logs/rover.21o.gz"), "rover.21o.gz");
    // Cuts at the first dot, not the last: "rover.21o.gz" gives "rover" and not "rover.21o".
    EXPECT_EQ(utils.baseName("/data/logs/rover.21o.gz"), "rover");
    // The last part of the path, with or without the closing slash. An empty name after the slash
    // must not be returned.
    EXPECT_EQ(utils.dirName("/data/logs/"), "logs");
    EXPECT_EQ(utils.dirName("/data/logs"), "logs");
    EXPECT_EQ(utils.parentPath("logs/rover.21o"), "logs");
    // A bare file name has the current folder as its parent, given as "." and not as an empty
    // text.
    EXPECT_EQ(utils.parentPath("rover.21o"), ".");
    // Returns the absolute folder that holds the file, without the file name. A relative name is
    // resolved against the current directory.
    EXPECT_EQ(utils.absolutePath("rover.21o"), QDir::currentPath());
    EXPECT_EQ(utils.absolutePath("/data/logs/rover.21o"), "/data/logs");
    EXPECT_EQ(utils.joinPaths({"/data", "logs", "rover.21o"}), "/data/logs/rover.21o");
}

TEST(QmlUtils, DatesAndTimesAreUtcInEveryZone) {
    const core::QmlUtils utils;
    const QDate day(2021, 3, 14);
    for (const char* zone : kZones) {
        SCOPED_TRACE(zone);
        // Lives for one pass of the loop, so the old zone is restored before the next one is set.
        const TimeZone timeZone(zone);
        // The offset of 7200 seconds is two hours ahead of UTC: 23:30 becomes 21:30 on the same
        // day, while 01:00 becomes 23:00 on the day before, so the date must be converted along
        // with the time. An invalid date and time gives empty texts.
        struct Row {
            QDateTime dateTime;
            QString date;
            QString time;
        } rows[] = {
            {QDateTime(day, QTime(23, 30), Qt::OffsetFromUTC, 7200), "2021.03.14", "21:30:00"},
            {QDateTime(day, QTime(1, 0), Qt::OffsetFromUTC, 7200), "2021.03.13", "23:00:00"},
            {QDateTime(day, QTime(9, 26, 53), Qt::UTC), "2021.03.14", "09:26:53"},
            {QDateTime(), "", ""},
        };
        for (const Row& row : rows) {
            EXPECT_EQ(utils.toDateString(row.dateTime, "yyyy.MM.dd"), row.date);
            EXPECT_EQ(utils.toTimeString(row.dateTime, "hh:mm:ss"), row.time);
        }

        // Parsed wall-clock times are UTC, also the hour that Los Angeles
        // skips on 14 March 2021 (02:00 to 03:00 local).
        for (const QTime& time : {QTime(2, 30), QTime(9, 26, 53), QTime(23, 59, 59)}) {
            const QDateTime parsed = utils.dateTimeFromString(
                day.toString("yyyy-MM-dd ") + time.toString("hh:mm:ss"), "yyyy-MM-dd hh:mm:ss");
            EXPECT_EQ(parsed, QDateTime(day, time, Qt::UTC)) << time.toString().toStdString();
            // Comparing two QDateTime values compares moments, whatever zone they are expressed
            // in, so the zero offset is checked separately.
            EXPECT_EQ(parsed.offsetFromUtc(), 0);
            EXPECT_EQ(utils.toTimeString(parsed, "hh:mm:ss"), time.toString("hh:mm:ss"));
        }
        EXPECT_EQ(utils.dateTimeFromString("2021-03-14T02:30", "yyyy-MM-dd'T'hh:mm"), QDateTime(day, QTime(2, 30), Qt::UTC));
        // A format without a time gives midnight UTC, not midnight of the local zone.
        EXPECT_EQ(utils.dateTimeFromString("14 Mar 2021", "dd MMM yyyy"), QDateTime(day, QTime(0, 0), Qt::UTC));
        EXPECT_FALSE(utils.dateTimeFromString("2021-03-14", "yyyy.MM.dd").isValid());
        // The text fits the format, but 30 February doesn't exist. It must be rejected, not moved
        // on to March.
        EXPECT_FALSE(utils.dateTimeFromString("2021-02-30 10:00:00", "yyyy-MM-dd hh:mm:ss").isValid());
    }
}

TEST(DateFormatter, DateAndTimeFromPastedText) {
    // The two formats shape only the output; the way the date is written in the text is recognised
    // independently of them. "2021/03/14 23:59:59" with "dd.MM.yyyy" and "hh:mm" gives
    // "14.03.2021" and "23:59", dropping the seconds. Date and time are found separately, so one
    // can be empty while the other is filled, and an empty format gives an empty text.
    struct Row {
        QString text;
        QString dateFormat;
        QString timeFormat;
        QString date;
        QString time;
    } rows[] = {
        {"Start: 2021.03.14 09:26:53 UTC", "yyyy.MM.dd", "hh:mm:ss", "2021.03.14", "09:26:53"},
        {"14/03/2021", "yyyy-MM-dd", "hh:mm", "2021-03-14", ""},
        {"2021/03/14 23:59:59", "dd.MM.yyyy", "hh:mm", "14.03.2021", "23:59"},
        {"14.03.2021", "yyyy.MM.dd", "hh:mm:ss", "2021.03.14", ""},
        {"14 Mar 2021 at 09:26:53", "yyyy.MM.dd", "hh:mm:ss", "2021.03.14", "09:26:53"},
        {"14 Mar. 2021", "yyyy.MM.dd", "hh:mm:ss", "", ""},  // matches, does not parse
        {"2021.13.45 14/03/2021", "yyyy.MM.dd", "hh:mm:ss", "", ""},  // the first match decides
        {"25:61:00", "yyyy.MM.dd", "hh:mm:ss", "", ""},
        {"Start: 2021.03.14 09:26:53 UTC", "", "", "", ""},
        {"no date here", "yyyy.MM.dd", "hh:mm:ss", "", ""},
    };
    // One formatter serves all rows, so a result left over from an earlier text would show up in
    // the rows that expect nothing.
    core::DateFormatter formatter;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        formatter.setDateFormat(row.dateFormat);
        formatter.setTimeFormat(row.timeFormat);
        const QVariantMap result = formatter.format(row.text);
        // Both keys are present even when nothing was found, so a caller can read them without
        // checking first.
        EXPECT_EQ(result.keys(), QStringList({"date", "time"}));
        EXPECT_EQ(result.value("date").toString(), row.date);
        EXPECT_EQ(result.value("time").toString(), row.time);
    }
}

// The setters don't compare with the current value: writing the same date format twice gives two
// signals. Skipping equal values would change the first count from 2 to 1.
TEST(DateFormatter, SettersNotifyEveryWrite) {
    core::DateFormatter formatter;
    QSignalSpy dateSpy(&formatter, &core::DateFormatter::dateFormatChanged);
    QSignalSpy timeSpy(&formatter, &core::DateFormatter::timeFormatChanged);
    formatter.setDateFormat("yyyy.MM.dd");
    formatter.setDateFormat("yyyy.MM.dd");
    formatter.setTimeFormat("");
    EXPECT_EQ(dateSpy.count(), 2);
    EXPECT_EQ(timeSpy.count(), 1);
    EXPECT_EQ(formatter.dateFormat(), "yyyy.MM.dd");
}
