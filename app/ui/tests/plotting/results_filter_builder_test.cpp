// The filter chain the builder makes: which files of a job get no plot tab,
// built the way the plot browser builds it. The filter kinds of impl/ are
// reached through the builder only, as QML reaches them.

#include "desktop_test_support.h"
#include "plotting/results_filter_builder.h"

#include <gtest/gtest.h>

#include <memory>

using plotting::CompositeResultsFilter;
using plotting::ResultsFilterBuilder;

namespace {

// The plot browser's chain: navigation files, events files, SBAS files.
std::unique_ptr<CompositeResultsFilter> browserFilter() {
    // The builder is gone when this function returns while the composite lives on, so the result
    // of the build is put straight into a unique_ptr. Each add call returns the builder, which
    // allows the chain.
    ResultsFilterBuilder builder;
    return std::unique_ptr<CompositeResultsFilter>(
        builder.addNavFilesFilter()->addEventsFileFilter()->addSbsFileFilter()->buildCompositeFilter());
}

// Every header line starts with '%'. The rows below rely on that: such lines do not count as
// events, while a line like EVENT does.
const std::string HEADER =
    "% program   : Vexal Studio\n"
    "% (lat/lon/height=WGS84/ellipsoidal,Q=1:fix,2:float,3:sbas,4:dgps,5:single,6:ppp,ns=# of satellites)\n"
    "%  GPST                  latitude(deg) longitude(deg)  height(m)   Q  ns\n";
const std::string EVENT = "2021/06/01 09:00:18.000   55.123456789   37.987654321   150.1234   1   9\n";

}  // namespace

TEST(ResultFileFilters, RemovesNavigationAndSbasFilesByName) {
    const auto filter = browserFilter();
    ASSERT_NE(filter, nullptr);
    // Near misses stand beside the names that go: an observation file (.21O), a four-digit year
    // (.2021N), a directory named like a navigation file, and a bare "sbs" without a dot. The
    // repeated rover.pos shows that duplicates are kept.
    const QStringList input = {
        "/data/base.21N",     "/data/base.21n",      "/data/base.20G", "/data/base.21O",     "/data/base.rnx",
        "/data/base.21P",     "/data/base.2021N",    "/data/a.21N/x",  "/data/rover.sbs",    "/data/rover.SBS",
        "/data/rover.sbs.txt", "/data/archive.tar.sbs", "/data/rover.pos", "/data/rover.pos", "/data/sbs",
    };
    // Letter case matters for .sbs but not for .21N: rover.SBS stays, while base.21N and base.21n
    // both go. The order of the input is kept.
    EXPECT_EQ(filter->filter(input),
              (QStringList{"/data/base.21O", "/data/base.rnx", "/data/base.2021N", "/data/a.21N/x",
                           "/data/rover.SBS", "/data/rover.sbs.txt", "/data/rover.pos", "/data/rover.pos",
                           "/data/sbs"}));
    EXPECT_TRUE(filter->filter({}).isEmpty());
}

// Navigation files of every name the converter and the readers use, and
// RINEX 3/4 ".rnx" files by the type in their first header line.
TEST(ResultFileFilters, RemovesNavigationFilesOfEveryNameAndRnxByHeader) {
    vexal::testing::TempDir dir;
    const std::string rinex = "     3.04           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n";
    // In a RINEX header line the file type stands in column 21, which is index 20 here. The lambda
    // changes a copy, so each call starts from the same line.
    const auto header = [&rinex](char type) {
        std::string line = rinex;
        line[20] = type;
        return line;
    };
    // The .rnx rows differ just in the type letter: N and G go, O stays. The line in short.rnx is
    // too short to have a column 21, so that file stays. A navigation header does not remove
    // rover.pos, because its name is not a .rnx one, and rover.navy shows that the extension has
    // to match as a whole.
    const struct {
        const char* name;
        std::string content;
        bool kept;
    } rows[] = {
        {"rover.nav", "", false},          {"rover.NAV", "", false},        {"rover.gnav", "", false},
        {"base.21n", "", false},           {"base.21l", "", false},         {"base.21p", "", false},
        {"base.21g", "", false},           {"nav_MN.rnx", header('N'), false}, {"glo.rnx", header('G'), false},
        {"obs_MO.rnx", header('O'), true}, {"short.rnx", "N\n", true},     {"rover.pos", header('N'), true},
        {"base.21o", "", true},            {"rover.navy", "", true},
    };
    QStringList input, expected;
    for (const auto& row : rows) {
        const QString path = QString::fromStdString(dir.file(row.name));
        // The files have to be written before the filter runs, since a .rnx file is judged by its
        // content.
        desktop_testing::writeFile(dir.file(row.name), row.content);
        input << path;
        if (row.kept) expected << path;
    }
    EXPECT_EQ(browserFilter()->filter(input), expected);
}

TEST(ResultFileFilters, RemovesEventsFilesWithoutEvents) {
    vexal::testing::TempDir dir;
    // A file stays as soon as one line is neither a '%' header line nor blank. The header followed
    // by lines of spaces and tabs is dropped, while one event after empty lines, or with no header
    // at all, is enough to keep the file. Numbered copies such as "rover_events (2).pos" are
    // treated as events files too, even with empty parentheses, and an NMEA sentence counts as an
    // event.
    const struct {
        const char* name;
        std::string content;
        bool kept;
    } rows[] = {
        {"rover_events.pos", HEADER + "\n  \n\t\n", false},
        {"zero_events.pos", "", false},
        {"one_events.pos", HEADER + EVENT, true},
        {"late_events.pos", HEADER + "\n\n" + EVENT, true},
        {"headerless_events.pos", EVENT, true},
        {"spaces_events.pos", "  \n" + EVENT, true},
        {"rover_events (2).pos", HEADER, false},
        {"rover_events ().pos", HEADER, false},
        {"rover_events (2).nmea", "", false},
        {"rover_events.nmea", "$GPGGA,090018.00,5507.4074,N,03759.2593,E,4,09,0.9,150.1,M,0.0,M,,*4A\r\n", true},
    };
    QStringList input;
    QStringList expected;
    for (const auto& row : rows) {
        desktop_testing::writeFile(dir.file(row.name), row.content);
        input << QString::fromStdString(dir.file(row.name));
        // The expected list is collected in input order, so the comparison also checks that
        // filtering does not reorder.
        if (row.kept) expected << input.last();
    }
    EXPECT_EQ(browserFilter()->filter(input), expected);
}

TEST(ResultFileFilters, OpensOnlyEventsFileNamesAndKeepsThoseItCannotOpen) {
    vexal::testing::TempDir dir;
    const desktop_testing::LogRecorder log;
    const QString missing = QString::fromStdString(dir.file("rover_events.pos"));
    // None of these files is created, so an attempt to open one would leave a warning. The empty
    // log below is therefore the proof that the name alone ruled them out: no "_events", upper
    // case, or another extension.
    const QStringList neverOpened = {QString::fromStdString(dir.file("rover.pos")),
                                     QString::fromStdString(dir.file("rover_EVENTS.pos")),
                                     QString::fromStdString(dir.file("rover_events.txt"))};

    EXPECT_EQ(browserFilter()->filter(neverOpened), neverOpened);
    EXPECT_TRUE(log.texts(QtWarningMsg, "EventsFileFilter").isEmpty());

    // A file that cannot be read is not known to be empty, so it stays in the list and the failure
    // is logged once.
    EXPECT_EQ(browserFilter()->filter({missing}), QStringList{missing});
    EXPECT_EQ(log.texts(QtWarningMsg, "EventsFileFilter"), QStringList{"\"No such file or directory\""});
}

TEST(ResultFileFilters, BuilderHandsOverEachCompositeOnce) {
    ResultsFilterBuilder builder;
    // With no filter added there is nothing to build and the result is null, so a caller has to
    // check it.
    EXPECT_EQ(builder.buildCompositeFilter(), nullptr);

    EXPECT_EQ(builder.addNavFilesFilter(), &builder);
    std::unique_ptr<CompositeResultsFilter> first(builder.addSbsFileFilter()->buildCompositeFilter());
    ASSERT_NE(first, nullptr);
    // Without a QObject parent the composite belongs to the caller. A parent would delete it as
    // well as the unique_ptr.
    EXPECT_EQ(first->parent(), nullptr);
    // The first build gave the composite away, so a second build with nothing added returns null
    // and not the same pointer again.
    EXPECT_EQ(builder.buildCompositeFilter(), nullptr);
    EXPECT_EQ(first->filter({"a.21N", "a.sbs", "a.pos"}), QStringList{"a.pos"});

    // Adding after a build starts a new, empty composite.
    std::unique_ptr<CompositeResultsFilter> second(builder.addSbsFileFilter()->buildCompositeFilter());
    ASSERT_NE(second, nullptr);
    // The first composite is still alive here, so a different address proves that a new object was
    // made.
    EXPECT_NE(second.get(), first.get());
    // The navigation filter went with the first composite, so a.21N now passes.
    EXPECT_EQ(second->filter({"a.21N", "a.sbs", "a.pos"}), (QStringList{"a.21N", "a.pos"}));
}
