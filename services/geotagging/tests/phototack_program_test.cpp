// End-to-end runs of the built phototack on loopback, the way the desktop
// program and the factory use it: photographs made from real drone JPEGs,
// an events file written by the engine, the written metadata read back with
// exiftool; count mismatch, abort, failing copy and rollback. Every wait is
// bounded.
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "phototack_fixture.h"
#include "services/spawnery/child_process.h"
#include "solution_fixture.h"
#include "spawnery_api.grpc.pb.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace stopngo_testing;
using namespace phototack_testing;
using services::spawnery::ChildProcess;
using services::spawnery::ReadStatus;
using Clock = std::chrono::steady_clock;

namespace {

// Drives the built phototack over gRPC and judges it by what ends up on disk and in the streamed
// messages. The tests make photographs and a matching events file in temporary folders, start the
// program, send it one or more jobs, then read tags, bytes and folder contents back. Scene carries
// the inputs of the tests that need four photographs, with rank linking a file name to the index
// of its event in epochs. makeScene has to fill it first, and expectTagged compares one written
// photograph with the event it should have received. The path members are built from dir, so dir
// must stay declared before them.
struct Scene {
    vexal::testing::TempDir dir;
    std::string images = dir.file("images");
    std::string results = dir.file("results");
    std::string events = dir.file("events.pos");
    std::vector<FixtureEpoch> epochs;
    // name -> rank of its capture time
    std::map<std::string, int> rank;
};

// Four photographs in shuffled capture order, two with drone tags, and
// four events.
void makeScene(Scene& s) {
    VEXAL_DATA_FILE(withXmp, "drone/exiftool_XMP.jpg");
    VEXAL_DATA_FILE(other, "drone/exiftool_GPS.jpg");
    fs::create_directories(s.images);
    // Name order and capture order differ on purpose: sorted by name the ranks read 2, 0, 3, 1. A
    // program that paired by file name would therefore give p1.jpg event 0 instead of event 2, and
    // expectTagged would fail.
    const std::vector<std::pair<std::string, int>> order = {{"p1.jpg", 2}, {"p2.JPG", 0}, {"p3.jpg", 3}, {"p4.jpeg", 1}};
    for (const auto& [name, r] : order) {
        // Rank r is taken at second r + 1, so rank 0 gets 10:00:01 and rank 3 gets 10:00:04. The
        // single "0" in front of the digit holds only while r + 1 is below 10.
        makePhoto(r % 2 ? withXmp : other, s.images + "/" + name, "2024:05:01 10:00:0" + std::to_string(r + 1), r % 2 == 1);
        s.rank[name] = r;
    }
    // Each event differs from the others in position and in all three deviations, so a wrong
    // pairing shows up in the values. Longitudes are negative to cover the western hemisphere, and
    // event 2 alone has status 2.
    for (int k = 0; k < 4; ++k)
        s.epochs.push_back({gpst(2024, 5, 1, 10, 0, 18.0 + k), 47.123456 + 0.001 * k, -8.654321 - 0.002 * k,
                            512.345 - 3.0 * k, static_cast<uint8_t>(k == 2 ? 2 : 1), 0.012 + 0.001 * k,
                            0.023 + 0.001 * k, 0.034 + 0.001 * k});
    ASSERT_TRUE(writeSolutionFile(s.events, s.epochs));
}

// Checks one photograph against its event, first in the EXIF GPS fields and then in the drone's
// XMP properties. The drone argument says whether the photograph had such properties before the
// job.
void expectTagged(const std::string& path, const FixtureEpoch& e, bool drone) {
    const auto tags = readTags(path);
    // EXIF keeps the magnitude and the hemisphere letter apart, so the sign is put back before
    // comparing. A longitude of -8.654321 is stored as a positive number with W, and a missing
    // letter counts as positive.
    const double lat = number(tags, "GPS:GPSLatitude") * (tags.count("GPS:GPSLatitudeRef") && tags.at("GPS:GPSLatitudeRef") == "S" ? -1 : 1);
    const double lon = number(tags, "GPS:GPSLongitude") * (tags.count("GPS:GPSLongitudeRef") && tags.at("GPS:GPSLongitudeRef") == "W" ? -1 : 1);
    // Minutes are stored as rationals with 6 decimals: 1e-6/60 degree.
    EXPECT_NEAR(lat, e.latitude, 2e-8) << path;
    EXPECT_NEAR(lon, e.longitude, 2e-8) << path;
    // Altitudes are written in thousandths, so rounding can move one by at most 0.0005.
    EXPECT_NEAR(number(tags, "GPS:GPSAltitude"), e.height, 0.0005) << path;
    // Reference "0" goes with the positive heights used here; a negative height would be written
    // as its magnitude with reference "1".
    EXPECT_EQ(tags.count("GPS:GPSAltitudeRef") ? tags.at("GPS:GPSAltitudeRef") : "", "0") << path;
    if (drone) {
        // The drone properties are held to a tighter limit than the EXIF fields, because they
        // aren't split into degrees and rounded minutes.
        EXPECT_NEAR(number(tags, "XMP-drone-dji:GPSLatitude"), e.latitude, 5e-9) << path;
        EXPECT_NEAR(number(tags, "XMP-drone-dji:GPSLongitude"), e.longitude, 5e-9) << path;
        EXPECT_NEAR(number(tags, "XMP-drone-dji:AbsoluteAltitude"), e.height, 0.0005) << path;
        // North, east and up deviations must land in Lat, Lon and Hgt in that order. For event 1
        // they are 0.013, 0.024 and 0.035, far enough apart that a swap exceeds the 1e-4 limit.
        EXPECT_NEAR(number(tags, "XMP-drone-dji:RtkStdLat"), e.sdNorth, 1e-4) << path;
        EXPECT_NEAR(number(tags, "XMP-drone-dji:RtkStdLon"), e.sdEast, 1e-4) << path;
        EXPECT_NEAR(number(tags, "XMP-drone-dji:RtkStdHgt"), e.sdUp, 1e-4) << path;
        EXPECT_EQ(tags.count("XMP-drone-dji:RtkFlag") ? tags.at("XMP-drone-dji:RtkFlag") : "", e.status == 1 ? "50" : "34");
    } else {
        // A photograph that came without drone properties must not gain them.
        EXPECT_EQ(tags.count("XMP-drone-dji:GPSLatitude"), 0u) << path;
    }
}

}  // namespace

TEST(PhototackProgram, TagsCopiesInCaptureOrderAndKeepsOriginals) {
    Scene s;
    makeScene(s);
    // A fatal assertion inside makeScene returns from makeScene alone, and a skip there doesn't
    // end the test either. Without this check the test would carry on with a half-built scene.
    if (HasFatalFailure() || IsSkipped()) return;
    // A file of the same name already in the results folder is kept.
    fs::create_directories(s.results);
    // The clash is set up before the program starts, so the job has to find a free name for its
    // own copy, which is looked up below as "p1 (1).jpg".
    fs::copy_file(s.images + "/p1.jpg", s.results + "/p1.jpg");
    const std::string keptBytes = readFile(s.results + "/p1.jpg");
    // Both maps are filled before the job: whole files to show that the originals stay byte for
    // byte the same, and scan data to show that a copy changes only outside it.
    std::map<std::string, std::string> originals, scans;
    for (const auto& [name, r] : s.rank) {
        originals[name] = readFile(s.images + "/" + name);
        scans[name] = scanData(s.images + "/" + name);
    }

    Phototack p;
    ASSERT_TRUE(p.stub);
    const RunOutcome outcome = run(*p.stub, request(s.events, s.images, s.results));
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error_message();
    // Four progress messages, one for each photograph, and then the result. The first progress
    // value is 1 of 4, hence 0.25.
    ASSERT_EQ(outcome.messages.size(), 5u);
    EXPECT_DOUBLE_EQ(outcome.messages[0].progress().value(), 0.25);
    EXPECT_EQ(outcome.messages[0].progress().message(), "Tagged images 1 of 4");
    EXPECT_EQ(outcome.last().error_code(), Status::SUCCESS);
    EXPECT_EQ(outcome.last().error_message(), "");

    EXPECT_EQ(readFile(s.results + "/p1.jpg"), keptBytes);
    for (const auto& [name, r] : s.rank) {
        EXPECT_EQ(readFile(s.images + "/" + name), originals[name]) << name;
        const std::string copy = s.results + "/" + (name == "p1.jpg" ? std::string("p1 (1).jpg") : name);
        ASSERT_TRUE(fs::exists(copy)) << copy;
        EXPECT_EQ(scanData(copy), scans[name]) << name;
        // The rank picks the event: p4.jpeg has rank 1 and must carry epochs[1], whatever its
        // place in the folder listing.
        expectTagged(copy, s.epochs[static_cast<std::size_t>(r)], r % 2 == 1);
    }
    // Event 0 (10:00:18 GPST) written as UTC time.
    const auto tags = readTags(s.results + "/p2.JPG");
    EXPECT_EQ(tags.count("GPS:GPSTimeStamp") ? tags.at("GPS:GPSTimeStamp") : "", "10:00:00");
    EXPECT_EQ(tags.count("GPS:GPSDateStamp") ? tags.at("GPS:GPSDateStamp") : "", "2024:05:01");
}

// Photographs pair with the events in capture order, so one whose capture
// time cannot be read would shift every later pair: the job names each such
// photograph with its reason and writes none, in place or as copies.
TEST(PhototackProgram, PhotosWithoutAReadableCaptureTimeEndTheJobBeforeAnyIsWritten) {
    Scene s;
    makeScene(s);
    if (HasFatalFailure() || IsSkipped()) return;
    VEXAL_DATA_FILE(gps, "drone/exiftool_GPS.jpg");
    {
        // A TIFF, a truncated JPEG, one without DateTimeOriginal and one whose
        // camera clock was never set (EXIF's blank date).
        const unsigned char tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
        std::ofstream(s.images + "/t.tif", std::ios::binary).write(reinterpret_cast<const char*>(tiff), sizeof tiff);
        const std::string bytes = readFile(s.images + "/p1.jpg");
        // The first 300 bytes keep the start of a real JPEG, so the file is recognised as one but
        // ends too early.
        std::ofstream(s.images + "/cut.jpg", std::ios::binary) << bytes.substr(0, 300);
        makePhoto(gps, s.images + "/none.jpg", "2024:05:01 10:00:09", false);
        makePhoto(gps, s.images + "/blank.jpg", "2024:05:01 10:00:09", false);
        if (HasFatalFailure()) return;
        int status = -1;
        // An empty value makes exiftool delete the tag. The photograph is first made with a time
        // and then loses it, so the rest of its metadata stays ordinary.
        runTool({"/usr/bin/exiftool", "-m", "-q", "-overwrite_original", "-DateTimeOriginal=", s.images + "/none.jpg"},
                &status);
        ASSERT_EQ(status, 0);
        // Any XMP form of the capture time is removed first, so that neither the text search below
        // nor the program can fall back on it once the EXIF value is blanked.
        runTool({"/usr/bin/exiftool", "-m", "-q", "-overwrite_original", "-XMP-exif:DateTimeOriginal=",
                 s.images + "/blank.jpg"},
                &status);
        ASSERT_EQ(status, 0);
        std::string blank = readFile(s.images + "/blank.jpg");
        const std::size_t at = blank.find("2024:05:01 10:00:09");
        ASSERT_NE(at, std::string::npos);
        // The blank date has the same 19 characters as the text it replaces. A different length
        // would shift the bytes behind it and break the offsets and segment length of the EXIF
        // block.
        blank.replace(at, 19, "    :  :     :  :  ");
        std::ofstream(s.images + "/blank.jpg", std::ios::binary) << blank;
    }
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(s.images))
        before[entry.path().filename().string()] = readFile(entry.path().string());
    // The four photographs of the scene and the four added above.
    ASSERT_EQ(before.size(), 8u);
    // The events are padded to eight to match the eight files. With fewer, the job would end as a
    // count mismatch and never reach the check on capture times.
    std::vector<FixtureEpoch> epochs = s.epochs;
    while (epochs.size() < before.size()) epochs.push_back(epochs.back());
    // Padding repeats the last event, so all times are set afresh, one second apart from 10:00:16
    // to 10:00:23.
    for (std::size_t k = 0; k < epochs.size(); ++k) epochs[k].time = gpst(2024, 5, 1, 10, 0, 16.0 + static_cast<double>(k));
    ASSERT_TRUE(writeSolutionFile(s.events, epochs));

    // The full text is compared, so the order counts too: the unreadable photographs are listed by
    // file name, not in the order they were made here.
    const std::string expected =
        "Couldn't tag any images, no readable capture time in 4 of 8\n"
        "no capture time in blank.jpg: its DateTimeOriginal \"0000\" is not a date and time\n"
        "no capture time in cut.jpg: the JPEG is truncated\n"
        "no capture time in none.jpg: it has no DateTimeOriginal\n"
        "no capture time in t.tif: it is not a JPEG photograph";
    Phototack p;
    ASSERT_TRUE(p.stub);
    // An empty results folder asks for tagging in place. Both jobs go to the same running program,
    // so the second also shows that a refused job doesn't block the next.
    for (const std::string& results : {std::string(), s.results}) {
        SCOPED_TRACE(results.empty() ? "in place" : "copies");
        const RunOutcome outcome = run(*p.stub, request(s.events, s.images, results));
        ASSERT_TRUE(outcome.status.ok()) << outcome.status.error_message();
        // The result is the sole message: progress would mean that a photograph had been handled
        // before the capture times were all known.
        ASSERT_EQ(outcome.messages.size(), 1u) << "no photograph is tagged";
        EXPECT_EQ(outcome.last().error_code(), Status::IMAGE_TAGGING_FAILED);
        EXPECT_EQ(outcome.last().error_message(), expected);
        for (const auto& [name, bytes] : before) EXPECT_EQ(readFile(s.images + "/" + name), bytes) << name;
        if (!results.empty()) {
            // fs::is_empty throws for a path that doesn't exist, so this also requires the folder
            // to be there, although the test itself doesn't create it.
            EXPECT_TRUE(fs::is_empty(results));
        }
    }
}

// Each photograph that cannot be tagged is named in the result with its
// reason below the first line; so too when none could be.
TEST(PhototackProgram, EverySkippedPhotoIsNamedWithItsReason) {
    Scene s;
    makeScene(s);
    if (HasFatalFailure() || IsSkipped()) return;
    // An EXIF block (UserComment) that fills its segment: no room for the
    // GPS fields.
    const std::string full = s.images + "/p3.jpg";
    ASSERT_TRUE(fs::remove(full));
    VEXAL_DATA_FILE(gps, "drone/exiftool_GPS.jpg");
    // The replacement keeps the name and capture time of rank 3, so the pairs of the other three
    // photographs stay as they were. It has no drone tags.
    makePhoto(gps, full, "2024:05:01 10:00:04", false);
    if (HasFatalFailure()) return;
    int status = -1;
    // A JPEG segment can't exceed 64 kB, length field included. A comment of 64430 characters
    // nearly fills the EXIF segment, and the size check below confirms that it was really written.
    runTool({"/usr/bin/exiftool", "-m", "-q", "-overwrite_original", "-ExifIFD:UserComment=" + std::string(64430, 'x'),
             full},
            &status);
    ASSERT_EQ(status, 0);
    const std::string fullBytes = readFile(full);
    ASSERT_GT(fullBytes.size(), 65000u);
    std::map<std::string, std::set<std::string>> warnedBefore;  // by file name
    // Warnings are keyed by file name rather than path, because the tagged copies lie in another
    // folder.
    for (auto& [path, found] : warnings({s.images + "/p1.jpg", s.images + "/p2.JPG", s.images + "/p4.jpeg"}))
        warnedBefore[fs::path(path).filename().string()] = found;

    Phototack p;
    ASSERT_TRUE(p.stub);
    const RunOutcome outcome = run(*p.stub, request(s.events, s.images, s.results));
    ASSERT_FALSE(outcome.messages.empty());
    // One skipped photograph doesn't make the job fail: the code stays SUCCESS and the message
    // tells what was left out.
    EXPECT_EQ(outcome.last().error_code(), Status::SUCCESS);
    EXPECT_EQ(outcome.last().error_message(),
              "Tagged 3 of 4 images\nskipped p3.jpg: its EXIF block has no room for the GPS fields (64 kB limit)");
    // The copy made for a photograph that then can't be tagged must not stay behind untagged.
    EXPECT_FALSE(fs::exists(s.results + "/p3.jpg"));
    for (const auto& [name, r] : s.rank)
        if (name != "p3.jpg") expectTagged(s.results + "/" + name, s.epochs[static_cast<std::size_t>(r)], r % 2 == 1);
    // Source photographs may already draw warnings from the tool, so only those absent before the
    // job count. A name with no earlier entry gets an empty set, which makes each of its warnings
    // new.
    for (const auto& [path, found] : warnings({s.results + "/p1.jpg", s.results + "/p2.JPG", s.results + "/p4.jpeg"}))
        for (const std::string& w : found)
            EXPECT_TRUE(warnedBefore[fs::path(path).filename().string()].count(w)) << path << ": new " << w;

    // Alone in its folder.
    vexal::testing::TempDir alone;
    fs::copy_file(full, alone.file("p3.jpg"));
    // A single event for the single photograph, so the counts agree and the job gets as far as
    // tagging.
    std::vector<FixtureEpoch> one(s.epochs.begin(), s.epochs.begin() + 1);
    ASSERT_TRUE(writeSolutionFile(s.events, one));
    const RunOutcome none = run(*p.stub, request(s.events, alone.path(), ""));
    ASSERT_FALSE(none.messages.empty());
    // With nothing tagged the code changes from SUCCESS to IMAGE_TAGGING_FAILED, and in-place work
    // must leave the file's bytes as they were.
    EXPECT_EQ(none.last().error_code(), Status::IMAGE_TAGGING_FAILED);
    EXPECT_EQ(none.last().error_message(), "Couldn't tag any images, skipped 1 of 1\n"
                                           "skipped p3.jpg: its EXIF block has no room for the GPS fields (64 kB limit)");
    EXPECT_EQ(readFile(alone.file("p3.jpg")), fullBytes);
}

// Capture times in EXIF alone, as cameras write them, in the forms the
// metadata toolkit gives them: on the whole minute (its seconds left out),
// at midnight (the date alone), with SubSecTimeOriginal; a shared time is
// named in the result.
TEST(PhototackProgram, PairsByEveryFormOfCaptureTimeAndNamesSharedTimes) {
    VEXAL_DATA_FILE(gps, "drone/exiftool_GPS.jpg");
    vexal::testing::TempDir dir;
    const std::string images = dir.file("images");
    fs::create_directories(images);
    // The rank column is the expected pairing. Subseconds are decimal digits, so "25" is 0.25 s
    // and comes before "5", which is 0.5 s: d.jpg precedes c.jpg, while comparing them as whole
    // numbers would reverse the two. The equal times of e.jpg and f.jpg are settled by name.
    const struct {
        const char* name;
        const char* time;
        const char* subseconds;
        int rank;
    } photos[] = {
        {"A.JPG", "2024:05:01 10:00:59", "", 0}, {"B.JPG", "2024:05:01 10:01:00", "", 1},
        {"c.jpg", "2024:05:01 10:01:01", "5", 3}, {"d.jpg", "2024:05:01 10:01:01", "25", 2},
        {"e.jpg", "2024:05:01 10:02:00", "", 4}, {"f.jpg", "2024:05:01 10:02:00", "", 5},
        {"g.jpg", "2024:05:02 00:00:00", "", 6},
    };
    std::vector<FixtureEpoch> epochs;
    for (const auto& photo : photos) {
        const std::string path = images + "/" + photo.name;
        fs::copy_file(gps, path);
        // copy_file takes over the source's permissions. If the source is read-only, the copy
        // would be too, and the in-place job has to write to it.
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
        // Only the ExifIFD group is written, so the time isn't repeated in XMP by this step.
        std::vector<std::string> argv = {"/usr/bin/exiftool", "-m", "-q", "-overwrite_original",
                                         std::string("-ExifIFD:DateTimeOriginal=") + photo.time};
        if (*photo.subseconds) argv.push_back(std::string("-ExifIFD:SubSecTimeOriginal=") + photo.subseconds);
        argv.push_back(path);
        int status = -1;
        runTool(argv, &status);
        ASSERT_EQ(status, 0) << photo.name;
        // epochs.size() is read before the element is added, so it serves as the index k: time
        // 10:00:18 plus k seconds, latitude 47.1 plus 0.001 k. These steps are far above the 1e-7
        // limit used below, so a swapped pair can't pass.
        epochs.push_back({gpst(2024, 5, 1, 10, 0, 18.0 + static_cast<double>(epochs.size())),
                          47.1 + 0.001 * static_cast<double>(epochs.size()), 8.6, 500.0, 1, 0.01, 0.01, 0.02});
    }
    ASSERT_TRUE(writeSolutionFile(dir.file("events.pos"), epochs));
    std::vector<std::string> paths;
    for (const auto& photo : photos) paths.push_back(images + "/" + photo.name);
    const auto warnedBefore = warnings(paths);

    Phototack p;
    ASSERT_TRUE(p.stub);
    const RunOutcome outcome = run(*p.stub, request(dir.file("events.pos"), images, ""));
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error_message();
    ASSERT_FALSE(outcome.messages.empty());
    EXPECT_EQ(outcome.last().error_code(), Status::SUCCESS);
    // A shared capture time leaves the order of two photographs uncertain but doesn't stop the
    // job; all seven are tagged and the pair is named for the user.
    EXPECT_EQ(outcome.last().error_message(), "Tagged 7 of 7 images\nsame capture time 2024-05-01 10:02:00: e.jpg, f.jpg");
    EXPECT_TRUE(logContains(p.log, "share the capture time 2024-05-01 10:02:00"));
    for (const auto& photo : photos) {
        // Minutes stored with 7 decimals: 1e-7 degree holds.
        const auto tags = readTags(images + "/" + photo.name);
        EXPECT_NEAR(number(tags, "GPS:GPSLatitude"), epochs[static_cast<std::size_t>(photo.rank)].latitude, 1e-7)
            << photo.name << " taken " << photo.time;
    }
    for (const auto& [path, found] : warnings(paths))
        for (const std::string& w : found)
            EXPECT_TRUE(warnedBefore.count(path) && warnedBefore.at(path).count(w)) << path << ": new " << w;
}

TEST(PhototackProgram, CountMismatchWritesNothing) {
    Scene s;
    makeScene(s);
    if (HasFatalFailure() || IsSkipped()) return;
    // Three events are left for four photographs, and the file is written again because makeScene
    // has already saved all four.
    s.epochs.pop_back();
    ASSERT_TRUE(writeSolutionFile(s.events, s.epochs));
    Phototack p;
    ASSERT_TRUE(p.stub);
    const RunOutcome outcome = run(*p.stub, request(s.events, s.images, s.results));
    ASSERT_TRUE(outcome.status.ok());
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_EQ(outcome.last().error_code(), Status::EVENTS_IMAGES_MISMATCH);
    // The text stays empty; the two counts travel in the details, packed as their own message
    // type.
    EXPECT_EQ(outcome.last().error_message(), "");
    Status::EventsImagesMismatch counts;
    ASSERT_TRUE(outcome.last().details().UnpackTo(&counts));
    EXPECT_EQ(counts.events_count(), 3);
    EXPECT_EQ(counts.images_count(), 4);
    EXPECT_TRUE(fs::is_empty(s.results));

    // Missing events file.
    const RunOutcome missing = run(*p.stub, request(s.dir.file("none.pos"), s.images, s.results));
    ASSERT_FALSE(missing.messages.empty());
    // The same program takes another job after the mismatch. Here the error message is just the
    // path that couldn't be found.
    EXPECT_EQ(missing.last().error_code(), Status::NO_FILE_OR_DIR);
    EXPECT_EQ(missing.last().error_message(), s.dir.file("none.pos"));
}

TEST(PhototackProgram, FailingCopyRemovesOnlyTheCopiesOfThisJob) {
    Scene s;
    makeScene(s);
    if (HasFatalFailure() || IsSkipped()) return;
    // The last photograph has a name at the length limit; with a file of that
    // name already in the results folder, the copy's free name is too long
    // and the copy fails after three tagged copies.
    const std::string longName = std::string(250, 'x') + ".jpg";
    // p3.jpg has rank 3, so it is handled last, once the other three copies exist and there is
    // something to roll back.
    fs::rename(s.images + "/p3.jpg", s.images + "/" + longName);
    fs::create_directories(s.results);
    std::ofstream(s.results + "/" + longName) << "someone else's";
    // This clash has a free name, so the job's own copy gets a different name. Rollback must
    // remove that copy and leave this file, which shows that it goes by the files it made and not
    // by the source names.
    std::ofstream(s.results + "/p2.JPG") << "kept";

    Phototack p;
    ASSERT_TRUE(p.stub);
    const RunOutcome outcome = run(*p.stub, request(s.events, s.images, s.results));
    ASSERT_TRUE(outcome.status.ok());
    // Three progress messages and then the failure.
    EXPECT_EQ(outcome.messages.size(), 4u);
    EXPECT_EQ(outcome.last().error_code(), Status::IMAGE_COPY_FAILED);
    // The message joins the source path and the results folder with a comma.
    EXPECT_EQ(outcome.last().error_message(), s.images + "/" + longName + "," + s.results);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(s.results)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{longName, "p2.JPG"}));
    EXPECT_EQ(readFile(s.results + "/p2.JPG"), "kept");
}

// Covers both answers to Abort: refused while no job has been run, and accepted during one, after
// which the job's copies must be gone and the program must still shut down cleanly.
TEST(PhototackProgram, AbortDuringAJobRollsBackAndAbortBeforeRunIsRefused) {
    VEXAL_DATA_FILE(source, "drone/webodm_tiny_drone_image.jpg");
    vexal::testing::TempDir dir;
    const std::string images = dir.file("images"), results = dir.file("results");
    fs::create_directories(images);
    fs::create_directories(results);
    std::ofstream(results + "/other.txt") << "not ours";
    std::vector<FixtureEpoch> epochs;
    // Sixty photographs make the job long enough for an abort to arrive before it ends. All events
    // share one position, as this test doesn't look at the pairing.
    const int count = 60;
    for (int k = 0; k < count; ++k) {
        const std::string name = images + "/img" + std::to_string(100 + k) + ".jpg";
        fs::copy_file(source, name);
        epochs.push_back({gpst(2024, 5, 1, 10, 0, 18.0 + k * 0.5), 47.0, 8.0, 500.0, 1, 0.01, 0.01, 0.02});
    }
    const std::string events = dir.file("events.pos");
    ASSERT_TRUE(writeSolutionFile(events, epochs));

    Phototack p;
    ASSERT_TRUE(p.stub);
    google::protobuf::Empty empty;
    {
        // A gRPC client context serves one call only, so each call in this test has its own.
        grpc::ClientContext c;
        const grpc::Status early = p.stub->Abort(&c, empty, &empty);
        EXPECT_EQ(early.error_code(), grpc::StatusCode::ABORTED);
        EXPECT_EQ(early.error_message(), "GeoTagger isn't initialized yet. Call `Run()` first");
    }
    // The callback sends Abort from within run, while the outer Run call is still open.
    const RunOutcome outcome = run(*p.stub, request(events, images, results), [&] {
        grpc::ClientContext c;
        EXPECT_TRUE(p.stub->Abort(&c, empty, &empty).ok());
    });
    ASSERT_TRUE(outcome.status.ok());
    // An aborted job still ends its stream with an OK gRPC status and reports ABORT in the last
    // message, unlike the early call above, which fails at the gRPC level.
    EXPECT_EQ(outcome.last().error_code(), Status::ABORT);
    // A full job would give 60 progress messages and a result, 61 in all, so fewer shows that it
    // was cut short.
    EXPECT_LT(outcome.messages.size(), static_cast<std::size_t>(count) + 1);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(results)) left.insert(entry.path().filename().string());
    // The file that was there before the job is the only one left.
    EXPECT_EQ(left, std::set<std::string>{"other.txt"});

    grpc::ClientContext c;
    EXPECT_TRUE(p.stub->Shutdown(&c, empty, &empty).ok());
    EXPECT_EQ(p.program->waitExit(15s), 0);
}

// Takes the route of the desktop program: spawnery starts phototack from its configuration, hands
// back an address, and the job is run there.
TEST(PhototackProgram, StartsThroughSpawneryAndRunsTheJob) {
    Scene s;
    makeScene(s);
    if (HasFatalFailure() || IsSkipped()) return;
    vexal::testing::TempDir dir;
    const std::string spawnery = dir.file("spawnery");
    // The program is copied into the temporary folder where services.json is written next; its
    // command line below doesn't name that file.
    fs::copy_file(SPAWNERY_PROGRAM, spawnery);
    // arg_keys gives the option names under which the channel, log file and parent are passed to
    // phototack. The temporary stream is closed at the end of this statement, so the file is
    // complete before spawnery starts.
    std::ofstream(dir.file("services.json"))
        << R"({"geotagging": {"executable": ")" << PHOTOTACK_PROGRAM
        << R"(", "host": "localhost", "logs_dir": "", "arg_keys": {"channel": "--listen", "logfile": "--logfile", "parent": "--parent"}}})";
    Program factory({spawnery, "--logfile", dir.file("spawnery.log")});
    const int port = factory.port();
    ASSERT_GT(port, 0) << factory.output();
    auto factoryStub = connectStub<vexalstudio::Spawnery>("localhost:" + std::to_string(port));
    ASSERT_TRUE(factoryStub);
    vexalstudio::ServiceSpecification spec;
    spec.set_service_type(vexalstudio::ServiceSpecification::GEOTAGGING);
    spec.set_log_file_path(dir.file("geotagging.log"));
    vexalstudio::ServerAddress address;
    grpc::Status status;
    {
        grpc::ClientContext c;
        // The deadline bounds the wait for the new service, and on failure spawnery's own log is
        // added to the test output.
        c.set_deadline(std::chrono::system_clock::now() + 20s);
        status = factoryStub->CreateService(&c, spec, &address);
    }
    ASSERT_TRUE(status.ok()) << status.error_message() << "\n" << readFile(dir.file("spawnery.log"));
    {
        // The inner scope drops the stub to phototack before spawnery is told to shut down.
        auto stub = connectStub<vexalstudio::Geotagging>(address.host() + ":" + std::to_string(address.port()));
        ASSERT_TRUE(stub);
        const RunOutcome outcome = run(*stub, request(s.events, s.images, s.results));
        ASSERT_TRUE(outcome.status.ok());
        ASSERT_FALSE(outcome.messages.empty());
        EXPECT_EQ(outcome.last().error_code(), Status::SUCCESS);
        // One photograph is enough here: p2.JPG has rank 0, so it takes the first event and has no
        // drone tags.
        expectTagged(s.results + "/p2.JPG", s.epochs[0], false);
    }
    google::protobuf::Empty empty;
    grpc::ClientContext c;
    c.set_deadline(std::chrono::system_clock::now() + 10s);
    EXPECT_TRUE(factoryStub->Shutdown(&c, empty, &empty).ok());
    factoryStub.reset();  // the stub holds the only reference to its channel
    EXPECT_EQ(factory.waitExit(15s), 0);
}
