// The checks behind the preprocessors: no file-system error escapes a check,
// each ends in an empty result with a warning.

#include "inputs/preprocessor_checks.h"
#include "preprocessor_inputs.h"

#include <gtest/gtest.h>

#include <string>

using desktop_testing::LogRecorder;
using desktop_testing::writeFile;
using inputs_testing::q;
using vexal::testing::TempDir;

namespace {

// A path that every file-system query refuses with "File name too long".
std::string unqueryablePath(const TempDir& dir) { return dir.file(std::string(300, 'x')); }

}  // namespace

TEST(PreprocessorChecks, FileSystemErrorsEndInEmptyResults) {
    TempDir dir;
    const std::string bad = unqueryablePath(dir);
    writeFile(dir.file("file.txt"), "not a folder");
    const QString tooLong = QString("Couldn't check %1: File name too long").arg(q(bad));
    LogRecorder logs;

    EXPECT_FALSE(core::parseBaseCoordinate(q(bad)).convertedSuccessfully);
    EXPECT_EQ(core::countCsvPoints(q(bad)).totalPoints, 0);
    EXPECT_FALSE(core::examinePhotoFolder(q(bad)).valid);
    EXPECT_FALSE(core::countTimestamps(q(bad)).valid);
    EXPECT_EQ(core::scanRinexHeader(q(bad), {"TRMR8_GNSS      NONE"}).markerName, QString());
    EXPECT_TRUE(core::readSupportedAntennaTypes(q(bad)).isEmpty());
    const core::PhotoFolderResult notAFolder = core::examinePhotoFolder(q(dir.file("file.txt")));
    EXPECT_FALSE(notAFolder.valid);

    EXPECT_EQ(logs.texts(QtWarningMsg, "BaseCoordinatePreprocessor"), QStringList{tooLong});
    EXPECT_EQ(logs.texts(QtWarningMsg, "CsvPreprocessor"), QStringList{tooLong});
    EXPECT_EQ(logs.texts(QtWarningMsg, "GeotaggerPreprocessor"),
              (QStringList{tooLong, tooLong, "Failed to check directory content: Not a directory"}));
    EXPECT_EQ(logs.texts(QtWarningMsg, "RinexPreprocessor"), (QStringList{tooLong, tooLong}));
}
