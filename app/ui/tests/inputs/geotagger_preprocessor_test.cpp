// Photographs of a folder against the camera events of a timestamps file:
// their counts, a mismatch between them, and missing or read-only inputs.

#include "inputs/geotagger_preprocessor.h"
#include "preprocessor_inputs.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <sys/stat.h>

#include <filesystem>
#include <string>

using desktop_testing::LogRecorder;
using desktop_testing::writeFile;
using inputs_testing::q;
using vexal::testing::TempDir;
using inputs_testing::solutionFile;

namespace fs = std::filesystem;

TEST(GeotaggerPreprocessor, PhotographsAgainstEvents) {
    TempDir dir;
    const std::string photos = dir.file("photos");
    fs::create_directories(photos + "/nested.jpg");  // a folder is no photograph
    for (const char* name : {"a.JPG", "b.tiff", "c.png"}) writeFile(photos + "/" + name, "image");
    const std::string twelve = dir.file("twelve");
    fs::create_directories(twelve);
    for (int i = 0; i < 12; ++i) writeFile(twelve + "/DJI_" + std::to_string(i) + ".jpeg", "image");
    const std::string events = solutionFile(dir, "events.pos", 11);

    core::GeotaggerPreprocessor preprocessor;
    QSignalSpy folderChanged(&preprocessor, &core::GeotaggerPreprocessor::photoFolderChanged);
    QSignalSpy folderResult(&preprocessor, &core::GeotaggerPreprocessor::photoFolderResultChanged);
    QSignalSpy timestampsResult(&preprocessor, &core::GeotaggerPreprocessor::timestampsFileResultChanged);
    QSignalSpy mismatch(&preprocessor, &core::GeotaggerPreprocessor::mismatchChanged);

    preprocessor.setPhotoFolder(q(photos));  // counted at once
    EXPECT_EQ(preprocessor.photoCount(), 2);
    EXPECT_FALSE(preprocessor.isReadOnly());
    EXPECT_EQ(folderChanged.count(), 1);
    EXPECT_EQ(folderResult.count(), 1);

    preprocessor.setTimestampsFile(q(events));
    ASSERT_TRUE(timestampsResult.wait(10000));
    EXPECT_EQ(preprocessor.pointCount(), 11);
    EXPECT_TRUE(preprocessor.mismatch());

    preprocessor.setPhotoFolder(q(twelve));
    EXPECT_EQ(preprocessor.photoCount(), 12);
    EXPECT_TRUE(preprocessor.mismatch());

    // The same folder again: counted and reported, but the path is unchanged.
    const int mismatchesBefore = mismatch.count();
    preprocessor.setPhotoFolder(q(twelve));
    EXPECT_EQ(folderChanged.count(), 2);
    EXPECT_EQ(folderResult.count(), 3);
    EXPECT_EQ(mismatch.count(), mismatchesBefore + 1);

    preprocessor.setPhotoFolder("");
    EXPECT_EQ(preprocessor.photoCount(), 0);
    EXPECT_EQ(preprocessor.pointCount(), 11);
    EXPECT_FALSE(preprocessor.mismatch());

    // Eleven photographs for eleven events.
    fs::remove(twelve + "/DJI_0.jpeg");
    preprocessor.setPhotoFolder(q(twelve));
    EXPECT_FALSE(preprocessor.mismatch());
    EXPECT_EQ(timestampsResult.count(), 1);
}

TEST(GeotaggerPreprocessor, MissingInputsAreEmpty) {
    TempDir dir;
    LogRecorder logs;
    core::GeotaggerPreprocessor preprocessor;
    QSignalSpy timestampsResult(&preprocessor, &core::GeotaggerPreprocessor::timestampsFileResultChanged);
    preprocessor.setPhotoFolder(q(dir.file("none")));
    preprocessor.setTimestampsFile(q(dir.file("none.pos")));
    ASSERT_TRUE(timestampsResult.wait(10000));
    preprocessor.setTimestampsFile("");
    ASSERT_TRUE(timestampsResult.wait(10000));
    EXPECT_EQ(preprocessor.photoCount(), 0);
    EXPECT_EQ(preprocessor.pointCount(), 0);
    EXPECT_FALSE(preprocessor.mismatch());
    EXPECT_EQ(logs.texts(QtWarningMsg, "GeotaggerPreprocessor"),
              (QStringList{"No such folder: " + q(dir.file("none")), "No such file: " + q(dir.file("none.pos"))}));
}

// In a fresh process of its own: without the capabilities that let root
// write any file, a photograph without write permission is read-only. The
// child's folder goes before the child exits (it never returns to the code
// that would remove it).
TEST(GeotaggerPreprocessorDeathTest, ReadOnlyFirstPhotograph) {
    EXPECT_EXIT(
        {
            desktop_testing::dropFileAccessOverride();
            int count = 0;
            bool readOnly = false;
            {
                TempDir dir;
                writeFile(dir.file("DJI_0001.JPG"), "image");
                ::chmod(dir.file("DJI_0001.JPG").c_str(), 0444);
                core::GeotaggerPreprocessor preprocessor;
                preprocessor.setPhotoFolder(q(dir.path()));
                count = preprocessor.photoCount();
                readOnly = preprocessor.isReadOnly();
            }
            std::fprintf(stderr, "count=%d readOnly=%d\n", count, readOnly);
            desktop_testing::exitChild(0);
        },
        ::testing::ExitedWithCode(0), "count=1 readOnly=1");
}
