// Pairing photographs with events in capture order on a job of real size:
// 2,000 copies of a real drone photograph a second apart, their capture
// times in EXIF alone as cameras write them (the metadata toolkit gives a
// time on the whole minute without its seconds), in another order than
// their names; each must carry its own event as exiftool reads it back. One
// photograph without a capture time ends the job before any is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "phototack_fixture.h"
#include "solution_fixture.h"

using namespace phototack_testing;
using namespace stopngo_testing;

namespace {

constexpr int kPhotos = 2000;
// Stands in the master's EXIF DateTimeOriginal; each copy gets its own time there.
const std::string kSentinel = "2001:01:01 00:00:00";

// Photograph k (IMG_<k>.jpg) is the rank(k)-th taken: names and capture
// times in different orders (1919 and 2000 have no common divisor).
int rank(int k) { return static_cast<int>((static_cast<long long>(k) * 1919) % kPhotos); }

std::string name(int k) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "IMG_%04d.jpg", k);
    return buffer;
}

// Rank r is taken at 14:00:30 + r s: every sixtieth on a whole minute.
std::string exifTime(int r) {
    const int seconds = 14 * 3600 + 30 + r;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "2015:07:31 %02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buffer;
}

FixtureEpoch event(int r) {
    return {gpst(2015, 7, 31, 14, 0, 47.0 + r), 41.2 + 1e-5 * r, -81.7 - 2e-5 * r, 430.0 + 0.01 * r, 1, 0.011, 0.012, 0.021};
}

// exiftool's lines for many files, from four exiftool processes at once
// (each checks some 50 such photographs a second; given up to 5 minutes).
std::map<std::string, std::vector<std::string>> inParallel(const std::vector<std::string>& argv,
                                                           const std::vector<std::string>& paths) {
    constexpr std::size_t kParts = 4;
    std::vector<std::future<std::map<std::string, std::vector<std::string>>>> parts;
    for (std::size_t part = 0; part < kParts; ++part) {
        std::vector<std::string> some;
        for (std::size_t i = part; i < paths.size(); i += kParts) some.push_back(paths[i]);
        parts.push_back(std::async(std::launch::async, [argv, some] { return exiftoolLines(argv, some, std::chrono::seconds(300)); }));
    }
    std::map<std::string, std::vector<std::string>> all;
    for (auto& part : parts) all.merge(part.get());
    return all;
}

std::string withTime(const std::string& master, const std::string& time) {
    std::string bytes = master;
    bytes.replace(bytes.find(kSentinel), kSentinel.size(), time);
    return bytes;
}

}  // namespace

TEST(CaptureOrder, TwoThousandPhotosASecondApartEachCarryTheirOwnEvent) {
    VEXAL_DATA_FILE(source, "drone/webodm_tiny_drone_image.jpg");
    vexal::testing::TempDir dir;
    // The master: the capture time in EXIF alone (the sample's XMP repeats
    // it: blanked there, in place), and a copy of it without any.
    const std::string made = dir.file("master.jpg"), timeless = dir.file("timeless.jpg");
    {
        std::string bytes = readFile(source);
        const std::string element = "<exif:DateTimeOriginal>2015:07:31 14:32:14</exif:DateTimeOriginal>";
        const std::size_t at = bytes.find(element);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, element.size(), std::string(element.size(), ' '));
        std::ofstream(made, std::ios::binary) << bytes;
    }
    int status = -1;
    runTool({"/usr/bin/exiftool", "-m", "-q", "-overwrite_original", "-ExifIFD:DateTimeOriginal=" + kSentinel, made},
            &status);
    ASSERT_EQ(status, 0);
    fs::copy_file(made, timeless);
    runTool({"/usr/bin/exiftool", "-m", "-q", "-overwrite_original", "-ExifIFD:DateTimeOriginal=", timeless}, &status);
    ASSERT_EQ(status, 0);
    const std::string master = readFile(made);
    ASSERT_NE(master.find(kSentinel), std::string::npos);
    ASSERT_EQ(master.find(kSentinel, master.find(kSentinel) + 1), std::string::npos) << "the time stands once";
    ASSERT_EQ(runTool({"/usr/bin/exiftool", "-s3", "-XMP-exif:DateTimeOriginal", made}), "");

    const std::string images = dir.file("images"), results = dir.file("results");
    fs::create_directories(images);
    for (int k = 0; k < kPhotos; ++k)
        std::ofstream(images + "/" + name(k), std::ios::binary) << withTime(master, exifTime(rank(k)));
    std::vector<FixtureEpoch> events;
    for (int r = 0; r < kPhotos; ++r) events.push_back(event(r));
    ASSERT_TRUE(writeSolutionFile(dir.file("events.pos"), events));

    Phototack p;
    ASSERT_TRUE(p.stub);
    // One photograph without a capture time: named, and not one written.
    const int missing = 1234;
    fs::copy_file(timeless, images + "/" + name(missing), fs::copy_options::overwrite_existing);
    std::map<std::string, std::string> before;
    for (int k = 0; k < kPhotos; ++k) before[name(k)] = readFile(images + "/" + name(k));
    const RunOutcome refused = run(*p.stub, request(dir.file("events.pos"), images, ""));
    ASSERT_TRUE(refused.status.ok()) << refused.status.error_message();
    ASSERT_EQ(refused.messages.size(), 1u);
    EXPECT_EQ(refused.last().error_code(), Status::IMAGE_TAGGING_FAILED);
    EXPECT_EQ(refused.last().error_message(), "Couldn't tag any images, no readable capture time in 1 of 2000\n"
                                              "no capture time in " + name(missing) + ": it has no DateTimeOriginal");
    for (const auto& [file, bytes] : before) ASSERT_EQ(readFile(images + "/" + file), bytes) << file;

    // Its time back: every photograph gets the event of its capture rank.
    std::ofstream(images + "/" + name(missing), std::ios::binary) << withTime(master, exifTime(rank(missing)));
    const RunOutcome outcome = run(*p.stub, request(dir.file("events.pos"), images, results));
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error_message();
    ASSERT_FALSE(outcome.messages.empty());
    EXPECT_EQ(outcome.last().error_code(), Status::SUCCESS);
    EXPECT_EQ(outcome.last().error_message(), "");

    // exiftool 12.57 reads back the GPS directory (minutes stored with 7
    // decimals, 1e-7 / 60 degree, so 1e-7 degree holds) and checks each
    // photograph (-validate): no warning the master did not draw.
    const auto warnedBefore = warnings({made})[made];
    std::vector<std::string> tagged;
    for (int k = 0; k < kPhotos; ++k) tagged.push_back(results + "/" + name(k));
    const auto lines = inParallel({"-validate", "-warning", "-a", "-s", "-n", "-GPS:GPSLatitudeRef", "-GPS:GPSLatitude",
                                   "-GPS:GPSLongitudeRef", "-GPS:GPSLongitude"},
                                  tagged);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kPhotos));
    int wrong = 0;
    for (int k = 0; k < kPhotos; ++k) {
        const std::string path = results + "/" + name(k);
        std::map<std::string, std::string> tags;
        for (const std::string& line : lines.at(path)) {
            const std::size_t colon = line.find(" : ");
            if (colon == std::string::npos) continue;
            const std::string tag = line.substr(0, line.find(' '));
            if (tag == "Warning")
                EXPECT_TRUE(warnedBefore.count(line)) << name(k) << ": new " << line;
            else
                tags[tag] = line.substr(colon + 3);
        }
        const FixtureEpoch e = event(rank(k));
        const double lat = std::stod(tags["GPSLatitude"].empty() ? "nan" : tags["GPSLatitude"]) *
                           (tags["GPSLatitudeRef"] == "S" ? -1 : 1);
        const double lon = std::stod(tags["GPSLongitude"].empty() ? "nan" : tags["GPSLongitude"]) *
                           (tags["GPSLongitudeRef"] == "W" ? -1 : 1);
        const bool own = std::fabs(lat - e.latitude) <= 1e-7 && std::fabs(lon - e.longitude) <= 1e-7;
        if (!own && ++wrong <= 5)
            ADD_FAILURE() << name(k) << " taken " << exifTime(rank(k)) << ": " << lat << ", " << lon << " instead of "
                          << e.latitude << ", " << e.longitude;
    }
    EXPECT_EQ(wrong, 0) << "photographs with another's position";
}
