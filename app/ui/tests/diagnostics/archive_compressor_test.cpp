// Packing a folder or a file into a zip archive: what the archive holds when
// read back, where it is written, the progress it reports, and that a failed
// compression leaves no file behind.

#include "desktop_test_support.h"
#include "diagnostics/impl/zip_compressor.h"

#include <gtest/gtest.h>

#include <quazip5/quazip.h>
#include <quazip5/quazipfile.h>

#include <QSignalSpy>

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Entry name -> contents of every entry of the zip archive at `path`
// ("" for a folder entry); empty when the archive does not open.
std::map<std::string, std::string> readArchive(const QString& path) {
    std::map<std::string, std::string> entries;
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip)) return entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly)) return {};
        entries[zip.getCurrentFileName().toStdString()] = entry.readAll().toStdString();
        entry.close();
    }
    return entries;
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

TEST(ArchiveCompressor, FolderRoundTripsWithoutItsOwnArchive) {
    vexal::testing::TempDir dir;
    const std::string logs = dir.file("logs");
    desktop_testing::writeFile(logs + "/studio.log", "first line\n");
    desktop_testing::writeFile(logs + "/01.02.2024_10-00-00/corvane.log", std::string(70000, 'x'));
    fs::create_directories(logs + "/empty");
    // An archive written into the packed folder, and an older one there.
    const QString archive = QString::fromStdString(logs + "/report.zip");
    desktop_testing::writeFile(logs + "/report.zip", "an earlier report");

    core::impl::ZipCompressor compressor;
    QSignalSpy errors(&compressor, &core::ArchiveCompressor::errorOccurred);
    QSignalSpy progress(&compressor, &core::ArchiveCompressor::compressionProgress);
    EXPECT_EQ(compressor.compress(QString::fromStdString(logs), archive), archive);
    EXPECT_EQ(errors.count(), 0);

    const std::map<std::string, std::string> expected = {
        {"studio.log", "first line\n"},
        {"01.02.2024_10-00-00/", ""},
        {"01.02.2024_10-00-00/corvane.log", std::string(70000, 'x')},
        {"empty/", ""},
    };
    EXPECT_EQ(readArchive(archive), expected);
    // The old archive replaced, no temporary file left beside it.
    EXPECT_EQ(namesIn(logs), (std::set<std::string>{"01.02.2024_10-00-00", "empty", "report.zip", "studio.log"}));

    // Progress runs from 0 to the whole, never past it, never back.
    ASSERT_GE(progress.count(), 2);
    const qlonglong total = progress.first().at(1).toLongLong();
    EXPECT_EQ(progress.first().at(0).toLongLong(), 0);
    EXPECT_EQ(progress.last().at(0).toLongLong(), 70011);
    qlonglong previous = 0;
    for (const QList<QVariant>& step : progress) {
        EXPECT_GE(step.at(0).toLongLong(), previous);
        EXPECT_LE(step.at(0).toLongLong(), total);
        previous = step.at(0).toLongLong();
    }
}

TEST(ArchiveCompressor, FileIsPackedBesideItselfByDefault) {
    vexal::testing::TempDir dir;
    desktop_testing::writeFile(dir.file("rover.obs.gz"), "observations");

    core::impl::ZipCompressor compressor;
    const QString archive = compressor.compress(QString::fromStdString(dir.file("rover.obs.gz")), QString());
    EXPECT_EQ(archive, QString::fromStdString(dir.file("rover.obs.zip")));
    EXPECT_EQ(readArchive(archive), (std::map<std::string, std::string>{{"rover.obs.gz", "observations"}}));
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"rover.obs.gz", "rover.obs.zip"}));
}

TEST(ArchiveCompressor, FailuresLeaveNoFile) {
    vexal::testing::TempDir dir;
    desktop_testing::writeFile(dir.file("studio.log"), "line\n");
    const QString source = QString::fromStdString(dir.file("studio.log"));
    struct Row {
        const char* what;
        QString source;
        QString destination;
        QString error;
    } rows[] = {
        {"a missing source", QString::fromStdString(dir.file("missing")), QString::fromStdString(dir.file("a.zip")),
         QString::fromStdString(dir.file("missing")) + " doesn't exist"},
        {"a destination in a missing folder", source, QString::fromStdString(dir.file("no/such/a.zip")),
         "Couldn't create a zip file"},
    };
    for (const Row& row : rows) {
        core::impl::ZipCompressor compressor;
        QSignalSpy errors(&compressor, &core::ArchiveCompressor::errorOccurred);
        EXPECT_EQ(compressor.compress(row.source, row.destination), QString()) << row.what;
        ASSERT_EQ(errors.count(), 1) << row.what;
        EXPECT_EQ(errors.first().at(0).toString(), row.error) << row.what;
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"studio.log"}) << row.what;
    }
}
