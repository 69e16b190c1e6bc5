// File-dialog filters applied to dropped files, and the filter made by name
// through the object creator.

#include "desktop_test_support.h"
#include "diagnostics/impl/logs_exporter_impl.h"
#include "diagnostics/logs_exporter.h"
#include "inputs/file_name_filter.h"
#include "jobs/conversion/rtcm_date_detector.h"
#include "qml_bridge/object_creator.h"
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <memory>

using desktop_testing::LogRecorder;

namespace {

// The start-up's file-dialog patterns of RINEX observation and navigation files.
const QString kObservationFilters = "*.rnx *.obs *.[0-9][0-9]O";
// Each bracket stands for one character, so 21n and 21G fit the last pattern. The letters are
// capitals here, yet lower-case names are accepted too, as matching ignores case.
const QString kNavigationFilters = "*.rnx *.nav *.[0-9][0-9][CGHILNQP]";

}  // namespace

// A filter may be a caption with patterns in parentheses or the bare patterns. Several filters add
// up, and the result follows the order of the files, not of the filters: rover.ubx comes before
// glo.21G although its filter is the second.
TEST(FileNameFilter, KeepsMatchingFileNamesInOrder) {
    struct Row {
        QVariantList filters;
        QStringList kept;
    } rows[] = {
        {{"RINEX (" + kObservationFilters + ")"}, {"/x/base.21o", "/x/rover.RNX", "rover.RNX", "/x/OBS.OBS"}},
        {{kObservationFilters}, {"/x/base.21o", "/x/rover.RNX", "rover.RNX", "/x/OBS.OBS"}},
        {{"RINEX (" + kNavigationFilters + ")", "Logs (*.ubx)"},
         {"/x/rover.RNX", "rover.RNX", "/x/brdc.21n", "/x/rover.ubx", "/x/glo.21G"}},
        // Numbers convert to text: a filter "5" accepts only a file named 5.
        {{5, "UBX (*.ubx)"}, {"/x/rover.ubx", "/x/5"}},
        {{}, {}},
    };
    // Near misses are mixed in: a folder whose name would match, a year of one digit, and a letter
    // too many at the end. Just the last part of the path is compared, and as a whole.
    const QStringList files = {"/x/base.21o", "/x/rover.RNX", "rover.RNX", "/x/notes.txt", "/x/brdc.21n", "/x.21o/notes",
                               "/x/rover.ubx", "/x/OBS.OBS", "/x/base.2o", "/x/glo.21G", "/x/5", "/x/a.b.21oo"};
    for (const Row& row : rows) {
        const core::FileNameFilter filter(row.filters);
        EXPECT_EQ(filter.apply(files), row.kept) << QVariant(row.filters).toStringList().join("|").toStdString();
    }
}

// One element that cannot become text voids the whole list, so even the file named 5 is refused,
// though the number alone would have been a valid filter.
TEST(FileNameFilter, ListThatIsNotTextsAcceptsNothing) {
    LogRecorder recorder;
    const core::FileNameFilter filter(QVariantList{5, QVariantList{"*.21o"}});
    EXPECT_TRUE(filter.apply({"/x/base.21o", "/x/5", "/x/anything"}).isEmpty());
    const QStringList warnings = recorder.texts(QtWarningMsg, "FileNameFilter");
    // Stops the test here when no warning came, since the next check reads the first element.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(
        "Failed to initialize FileNameFilter: given argument is not a QStringList (QVariant(int, 5), "))
        << warnings[0].toStdString();
}

TEST(FileNameFilter, MadeByNameThroughTheObjectCreator) {
    ASSERT_TRUE(core::registerCreatableObjects());
    core::ObjectCreator* creator = core::ObjectCreator::instance();
    // One argument: the list of filters.
    QVariantList arguments;
    // The inner list is wrapped in a QVariant because appending a bare QVariantList would add its
    // elements one by one, and the constructor would not get the list as its single argument.
    arguments << QVariant(QVariantList{kObservationFilters});
    std::unique_ptr<QObject> object(creator->createObject("FileNameFilter", arguments));
    auto* filter = qobject_cast<core::FileNameFilter*>(object.get());
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->apply({"/x/base.21o", "/x/notes.txt"}), QStringList{"/x/base.21o"});

    LogRecorder recorder;
    EXPECT_EQ(creator->createObject("FileNameFilter"), nullptr);
    EXPECT_EQ(recorder.texts(QtWarningMsg, "ObjectCreator"),
              QStringList{"\"Number of arguments of constructor 1 must be equal to the given number of arguments 0\""});
}

// Needs the name to be still free in the shared creator, because the test first takes it for
// another type. The order of registration shows in what can be created after the failure.
TEST(FileNameFilter, RegisteredAfterTheLogsExporter) {
    // A taken name refuses the registration; the exporter before it is in.
    ASSERT_TRUE(core::ObjectCreator::instance()->registerType<core::RtcmDateDetector>("FileNameFilter"));
    EXPECT_FALSE(core::registerCreatableObjects());
    std::unique_ptr<QObject> exporter(core::ObjectCreator::instance()->createObject("LogsExporter"));
    EXPECT_NE(qobject_cast<core::impl::LogsExporterImpl*>(exporter.get()), nullptr);
}
