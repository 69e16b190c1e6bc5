// What phototack must never do to photographs, checked against the built
// program on loopback: change metadata it was not asked to, leave a
// photograph missing or half-written when it is killed, replace a symbolic
// link, or run two jobs at once. exiftool reads the metadata.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <jpeglib.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "phototack_fixture.h"
#include "services/spawnery/child_process.h"
#include "solution_fixture.h"

using namespace phototack_testing;
using namespace stopngo_testing;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<FixtureEpoch> events(std::size_t count) {
    std::vector<FixtureEpoch> epochs;
    for (std::size_t k = 0; k < count; ++k)
        epochs.push_back({gpst(2024, 5, 1, 10, 0, 18.0 + static_cast<double>(k)), 47.123456 + 0.001 * static_cast<double>(k),
                          -8.654321, 512.345, 1, 0.012, 0.023, 0.034});
    return epochs;
}

// `count` copies of `photo` in `folder` (IMG_10000.jpg, ...), and events for
// them in `events`.
void copiesOf(const std::string& photo, const std::string& folder, std::size_t count, const std::string& events) {
    fs::create_directories(folder);
    for (std::size_t k = 0; k < count; ++k) fs::copy_file(photo, folder + "/IMG_" + std::to_string(10000 + k) + ".jpg");
    ASSERT_TRUE(writeSolutionFile(events, ::events(count)));
}

}  // namespace

TEST(PhototackSafety, OnlyTheGpsAndDroneTagsChange) {
    VEXAL_DATA_FILE(xmp, "drone/exiftool_XMP.jpg");
    VEXAL_DATA_FILE(gps, "drone/exiftool_GPS.jpg");
    VEXAL_DATA_FILE(extended, "drone/exiftool_ExtendedXMP.jpg");
    vexal::testing::TempDir dir;
    const std::string images = dir.file("images");
    fs::create_directories(images);
    // One photograph with the drone tags, the others as they are (capture
    // times set so that the order is known).
    const std::vector<std::pair<std::string, std::string>> photos = {
        {"a.jpg", xmp}, {"b.jpg", xmp}, {"c.jpg", gps}, {"d.jpg", extended}};
    for (std::size_t k = 0; k < photos.size(); ++k)
        makePhoto(photos[k].second, images + "/" + photos[k].first, "2024:05:01 10:00:0" + std::to_string(k), k == 0);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(writeSolutionFile(dir.file("events.pos"), events(photos.size())));

    std::vector<std::string> paths;
    for (const auto& [name, source] : photos) paths.push_back(images + "/" + name);
    const auto before = allTags(paths);
    const auto warnedBefore = warnings(paths);
    std::map<std::string, std::string> scans;
    for (const auto& [name, source] : photos) scans[name] = scanData(images + "/" + name);

    Phototack p;
    ASSERT_TRUE(p.stub);
    const RunOutcome outcome = run(*p.stub, request(dir.file("events.pos"), images, ""));
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error_message();
    ASSERT_FALSE(outcome.messages.empty());
    EXPECT_EQ(outcome.last().error_code(), Status::SUCCESS) << outcome.last().error_message();
    EXPECT_EQ(outcome.last().error_message(), "") << readFile(p.log);

    const std::set<std::string> mayChange = {
        "[GPS] GPSVersionID",   "[GPS] GPSLatitudeRef",  "[GPS] GPSLatitude",  "[GPS] GPSLongitudeRef",
        "[GPS] GPSLongitude",   "[GPS] GPSAltitudeRef",  "[GPS] GPSAltitude",  "[GPS] GPSTimeStamp",
        "[GPS] GPSDateStamp",   "[XMP-drone-dji] GPSLatitude", "[XMP-drone-dji] GPSLongitude",
        "[XMP-drone-dji] AbsoluteAltitude", "[XMP-drone-dji] RtkStdLat", "[XMP-drone-dji] RtkStdLon",
        "[XMP-drone-dji] RtkStdHgt", "[XMP-drone-dji] RtkFlag"};
    const auto afterAll = allTags(paths);
    const auto warnedAfter = warnings(paths);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::multiset<std::string>& was = before.at(path);
        const std::multiset<std::string>& after = afterAll.at(path);
        std::vector<std::string> gone, added;
        std::set_difference(was.begin(), was.end(), after.begin(), after.end(), std::back_inserter(gone));
        std::set_difference(after.begin(), after.end(), was.begin(), was.end(), std::back_inserter(added));
        for (const std::string& line : gone)
            EXPECT_TRUE(mayChange.count(tagName(line))) << "changed or lost: " << line;
        for (const std::string& line : added)
            EXPECT_TRUE(mayChange.count(tagName(line))) << "new: " << line;
        EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                                [](const std::string& line) { return tagName(line) == "[GPS] GPSVersionID"; }));
        if (warnedAfter.count(path)) {
            for (const std::string& w : warnedAfter.at(path))
                EXPECT_TRUE(warnedBefore.count(path) && warnedBefore.at(path).count(w)) << "new warning: " << w;
        }
    }
    for (const auto& [name, source] : photos) EXPECT_EQ(scanData(images + "/" + name), scans[name]) << name;
    // The written values, as exiftool reads them.
    const auto tags = readTags(images + "/a.jpg");
    EXPECT_EQ(tags.count("GPS:GPSLatitude") ? tags.at("GPS:GPSLatitude") : "", "47.123456");
    EXPECT_EQ(tags.count("XMP-drone-dji:GPSLatitude") ? tags.at("XMP-drone-dji:GPSLatitude") : "", "47.12345600");
    EXPECT_EQ(tags.count("XMP-drone-dji:RtkFlag") ? tags.at("XMP-drone-dji:RtkFlag") : "", "50");
    // The GPS fields the photograph had besides those stay.
    EXPECT_EQ(readTags(images + "/c.jpg")["GPS:GPSMapDatum"], "WGS84");

    // Tagging again gives the same bytes: the old GPS directory is not kept
    // as dead weight.
    std::map<std::string, std::string> once;
    for (const auto& [name, source] : photos) once[name] = readFile(images + "/" + name);
    const RunOutcome again = run(*p.stub, request(dir.file("events.pos"), images, ""));
    ASSERT_FALSE(again.messages.empty());
    EXPECT_EQ(again.last().error_code(), Status::SUCCESS);
    for (const auto& [name, source] : photos) EXPECT_EQ(readFile(images + "/" + name), once[name]) << name;
}

namespace {

// Photographs per folder: enough that a kill lands in the middle of tagging
// (the jobs before this change left damaged or missing photographs here),
// few enough that ten trials stay short.
constexpr std::size_t kCopies = 200;

// Fingerprint of the decoded pixels of a JPEG (libjpeg): equal pictures give
// equal texts whatever the metadata.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

std::string pixelHash(const std::string& path) {
    const std::string bytes = readFile(path);
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
    };
    std::string pixels;
    std::vector<unsigned char> row;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    row.resize(static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(info.output_components));
    while (info.output_scanline < info.output_height) {
        unsigned char* rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        pixels.append(reinterpret_cast<const char*>(row.data()), row.size());
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return std::to_string(pixels.size()) + ":" + std::to_string(std::hash<std::string>()(pixels));
}

// The temporary files of the job in a folder.
std::set<std::string> temporaryFiles(const std::string& folder) {
    static const std::regex pattern(R"(^\.phototack-(\d+)-[0-9a-f]{16}\.part$)");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (std::regex_match(entry.path().filename().string(), pattern)) names.insert(entry.path().filename().string());
    return names;
}

// The GPS time stamp of an event `milliseconds` after 10:00:00 UTC as EXIF
// stores it: three rationals, hours, minutes and seconds, the seconds with
// their fraction (0.001 s as 1/1000, a whole second as s/1).
std::vector<uint32_t> timeStampRationals(std::size_t milliseconds) {
    const auto ms = static_cast<uint32_t>(milliseconds);
    if (ms % 1000 == 0) return {10, 1, 0, 1, ms / 1000, 1};
    return {10, 1, 0, 1, ms, 1000};
}

// `tagged` (a whole tagged photograph whose time stamp holds `was`) with
// the time stamp `now`: the rationals in the byte order of its EXIF block.
std::string withTimeStamp(const std::string& tagged, const std::vector<uint32_t>& was, const std::vector<uint32_t>& now) {
    const std::size_t exif = tagged.find(std::string("Exif\0\0", 6));
    EXPECT_NE(exif, std::string::npos);
    if (exif == std::string::npos) return {};
    const bool bigEndian = tagged.compare(exif + 6, 2, "MM") == 0;
    const auto bytes = [bigEndian](const std::vector<uint32_t>& values) {
        std::string out;
        for (uint32_t v : values)
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<char>((v >> (bigEndian ? 24 - 8 * i : 8 * i)) & 0xff));
        return out;
    };
    const std::string from = bytes(was);
    const std::size_t at = tagged.find(from, exif);
    EXPECT_NE(at, std::string::npos) << "the time stamp is not in the photograph";
    if (at == std::string::npos) return {};
    EXPECT_EQ(tagged.find(from, at + 1), std::string::npos) << "the time stamp is not alone";
    std::string result = tagged;
    result.replace(at, from.size(), bytes(now));
    return result;
}

// A folder of kCopies photographs made from two drone JPEGs (one with the
// drone namespace), and the events for them.
struct Batch {
    vexal::testing::TempDir dir;
    std::map<std::string, std::string> original;  // name -> bytes
    std::map<std::string, std::string> tagged;    // name -> bytes after a whole job
    std::string events = dir.file("events.pos");

    void make(const std::string& folder) {
        fs::create_directories(folder);
        for (const auto& [name, bytes] : original) std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    }
};

void prepareBatch(Batch& b) {
    VEXAL_DATA_FILE(xmp, "drone/exiftool_XMP.jpg");
    VEXAL_DATA_FILE(gps, "drone/exiftool_GPS.jpg");
    makePhoto(xmp, b.dir.file("m0.jpg"), "2024:05:01 10:00:00", true);
    makePhoto(gps, b.dir.file("m1.jpg"), "2024:05:01 10:00:00", false);
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
    const std::string masters[2] = {readFile(b.dir.file("m0.jpg")), readFile(b.dir.file("m1.jpg"))};
    // Events 1 ms apart at one place: the photographs of a master are
    // tagged alike but for the milliseconds of their time stamps.
    std::vector<FixtureEpoch> epochs = events(kCopies);
    for (std::size_t k = 0; k < kCopies; ++k) {
        epochs[k] = epochs[0];
        epochs[k].time = gnsstime_add(epochs[0].time, 0.001 * static_cast<double>(k));
    }
    ASSERT_TRUE(writeSolutionFile(b.events, epochs));
    // What a whole job makes of each master.
    const std::string reference = b.dir.file("reference");
    fs::create_directories(reference);
    fs::copy_file(b.dir.file("m0.jpg"), reference + "/m0.jpg");
    fs::copy_file(b.dir.file("m1.jpg"), reference + "/m1.jpg");
    epochs.resize(2);
    ASSERT_TRUE(writeSolutionFile(b.dir.file("two.pos"), epochs));
    Phototack p;
    ASSERT_TRUE(p.stub);
    const RunOutcome outcome = run(*p.stub, request(b.dir.file("two.pos"), reference, ""));
    ASSERT_FALSE(outcome.messages.empty());
    ASSERT_EQ(outcome.last().error_code(), Status::SUCCESS) << readFile(p.log);
    ASSERT_EQ(outcome.last().error_message(), "Tagged 2 of 2 images\nsame capture time 2024-05-01 10:00:00: m0.jpg, m1.jpg");
    const std::string tagged[2] = {readFile(reference + "/m0.jpg"), readFile(reference + "/m1.jpg")};
    // Tagging changes no pixel.
    for (int m = 0; m < 2; ++m) {
        ASSERT_NE(tagged[m], masters[m]);
        const std::string name = "m" + std::to_string(m) + ".jpg";
        EXPECT_NE(pixelHash(b.dir.file(name)), "");
        EXPECT_EQ(pixelHash(reference + "/" + name), pixelHash(b.dir.file(name)));
    }
    // The time stamps keep their milliseconds, as exiftool reads them.
    EXPECT_EQ(readTags(reference + "/m0.jpg")["GPS:GPSTimeStamp"], "10:00:00");
    EXPECT_EQ(readTags(reference + "/m1.jpg")["GPS:GPSTimeStamp"], "10:00:00.001");
    char name[32];
    for (std::size_t k = 0; k < kCopies; ++k) {
        std::snprintf(name, sizeof name, "IMG_%05zu.jpg", k);
        b.original[name] = masters[k % 2];
        b.tagged[name] = withTimeStamp(tagged[k % 2], timeStampRationals(k % 2), timeStampRationals(k));
        ASSERT_FALSE(b.tagged[name].empty());
    }
}

// Starts a job and kills phototack at a random moment while it tags;
// returns the killed process's id.
pid_t runAndKill(const vexalstudio::GeotaggingRequest& r, std::mt19937& random) {
    Phototack p;
    EXPECT_TRUE(p.stub);
    if (!p.stub) return 0;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 60s);
    auto reader = p.stub->Run(&context, r);
    Status message;
    EXPECT_TRUE(reader->Read(&message)) << readFile(p.log);  // the first photograph is done
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 100000)(random)));
    ::kill(p.program->pid(), SIGKILL);
    while (reader->Read(&message)) {
    }
    reader->Finish();
    return p.program->pid();
}

// Kills phototack ten times while it tags, then lets a whole job run. Every
// photograph and every result always has its old or its whole new content;
// the temporary files of a killed job are gone after the next job.
void killWhileTagging(bool inPlace) {
    Batch b;
    prepareBatch(b);
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
    const std::string images = b.dir.file("images");
    const std::string results = inPlace ? images : b.dir.file("results");
    b.make(images);
    fs::create_directories(results);

    // The kill moments come from a fixed seed, replayable from the log;
    // VEXAL_TEST_SEED sets another one.
    unsigned seed = 20261218u;
    if (const char* text = std::getenv("VEXAL_TEST_SEED")) seed = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    std::printf("kill moments from seed %u (VEXAL_TEST_SEED=%u replays them)\n", seed, seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    static const std::regex counter(R"( \(\d+\)\.jpg$)");
    std::set<std::string> earlierLeftovers;
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const pid_t killed = runAndKill(request(b.events, images, inPlace ? "" : results), random);
        ASSERT_GT(killed, 0);
        // Leftovers of earlier trials were removed by this trial's job.
        const std::set<std::string> leftovers = temporaryFiles(results);
        std::set<std::string> copyList;
        for (const auto& entry : fs::directory_iterator(results)) {
            const std::string name = entry.path().filename().string();
            if (std::regex_match(name, std::regex(R"(^\.phototack-\d+\.copies$)"))) copyList.insert(name);
        }
        for (const std::string& name : leftovers) EXPECT_EQ(earlierLeftovers.count(name), 0u) << name;
        earlierLeftovers = leftovers;

        for (const auto& [name, bytes] : b.original) {
            const std::string now = readFile(images + "/" + name);
            ASSERT_TRUE(now == bytes || (inPlace && now == b.tagged[name])) << name << " is damaged";
            if (now != bytes) {
                std::ofstream(images + "/" + name, std::ios::binary) << bytes;  // as it was for the next trial
            }
        }
        if (!inPlace) {
            for (const auto& entry : fs::directory_iterator(results)) {
                const std::string name = entry.path().filename().string();
                if (leftovers.count(name) || copyList.count(name)) continue;
                // A job after a killed one replaces the copies that one made.
                EXPECT_FALSE(std::regex_search(name, counter)) << name << " is a second copy";
                const std::string base = std::regex_replace(name, counter, ".jpg");
                ASSERT_TRUE(readFile(entry.path().string()) == b.tagged[base]) << name << " is not a whole tagged copy";
            }
            EXPECT_EQ(copyList.size(), 1u) << "the killed job's list of its copies";
        }
    }
    // The next job in the folder removes what the killed jobs left, even
    // one that ends before its first photograph: the folders then hold the
    // photographs and results and nothing else.
    ASSERT_TRUE(writeSolutionFile(b.dir.file("one.pos"), events(1)));
    Phototack p;
    ASSERT_TRUE(p.stub);
    const RunOutcome outcome = run(*p.stub, request(b.dir.file("one.pos"), images, inPlace ? "" : results));
    ASSERT_FALSE(outcome.messages.empty());
    EXPECT_EQ(outcome.last().error_code(), Status::EVENTS_IMAGES_MISMATCH);
    for (const std::string& folder : std::set<std::string>{images, results}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            const bool photo = std::regex_search(name, std::regex(R"(^IMG_\d{5}( \(\d+\))?\.jpg$)"));
            EXPECT_TRUE(photo && (folder == results || b.original.count(name))) << "left in the folder: " << name;
        }
    }
}

}  // namespace

TEST(PhototackSafety, KilledWhileTaggingInPlaceLeavesEveryPhotographWhole) { killWhileTagging(true); }

TEST(PhototackSafety, KilledWhileCopyingLeavesNoHalfDoneResult) { killWhileTagging(false); }

TEST(PhototackSafety, ASymbolicLinkIsNotReplacedNorItsTargetChanged) {
    VEXAL_DATA_FILE(gps, "drone/exiftool_GPS.jpg");
    vexal::testing::TempDir dir;
    const std::string images = dir.file("images");
    fs::create_directories(images);
    fs::create_directories(dir.file("elsewhere"));
    makePhoto(gps, images + "/a.jpg", "2024:05:01 10:00:00", false);
    makePhoto(gps, dir.file("elsewhere/b.jpg"), "2024:05:01 10:00:01", false);
    if (HasFatalFailure() || IsSkipped()) return;
    fs::create_symlink(dir.file("elsewhere/b.jpg"), images + "/b.jpg");
    const std::string target = readFile(dir.file("elsewhere/b.jpg"));
    ASSERT_TRUE(writeSolutionFile(dir.file("events.pos"), events(2)));

    Phototack p;
    ASSERT_TRUE(p.stub);
    const RunOutcome outcome = run(*p.stub, request(dir.file("events.pos"), images, ""));
    ASSERT_FALSE(outcome.messages.empty());
    EXPECT_EQ(outcome.last().error_code(), Status::SUCCESS);
    EXPECT_EQ(outcome.last().error_message(), "Tagged 1 of 2 images\nskipped b.jpg: it is a symbolic link");
    EXPECT_TRUE(fs::is_symlink(images + "/b.jpg"));
    EXPECT_TRUE(readFile(dir.file("elsewhere/b.jpg")) == target);
    EXPECT_TRUE(logContains(p.log, "is a symbolic link: the photograph is not changed"));

    // Tagged as a copy, the photograph it points to is read like any other.
    const RunOutcome copies = run(*p.stub, request(dir.file("events.pos"), images, dir.file("results")));
    ASSERT_FALSE(copies.messages.empty());
    EXPECT_EQ(copies.last().error_code(), Status::SUCCESS);
    EXPECT_EQ(copies.last().error_message(), "");
    EXPECT_FALSE(fs::is_symlink(dir.file("results/b.jpg")));
}

namespace {

// A write lease on a file: another process that opens it waits in open()
// until the lease is let go (or the kernel's lease-break time, 45 s by
// default, runs out), which holds a job at a photograph for as long as a
// test needs. The lease's break signal is ignored while one is held.
class HeldFile {
public:
    explicit HeldFile(const std::string& path) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGIO, &ignore, &m_previous);
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // Refused (EAGAIN) while the file is open elsewhere.
        if (m_fd >= 0 && ::fcntl(m_fd, F_SETLEASE, F_WRLCK) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~HeldFile() {
        release();
        ::sigaction(SIGIO, &m_previous, nullptr);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool held() const { return m_fd >= 0; }
    // True once another process waits to open the file.
    bool wanted() const { return m_fd >= 0 && ::fcntl(m_fd, F_GETLEASE) != F_WRLCK; }
    void release() {
        if (m_fd < 0) return;
        ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    struct sigaction m_previous {};
};

// The copy of photograph k of a folder made by copiesOf.
std::string copyPath(const std::string& folder, std::size_t k) {
    return folder + "/IMG_" + std::to_string(10000 + k) + ".jpg";
}

// Holds a photograph of the `count` in `images` that the job tagging them as
// copies into `results` has not reached yet, and waits until the job waits
// for it; false when the job never came to one. The job tags the copies in
// name order and publishes each before it opens the next, so photograph k
// is held in time when, with the lease in place, the copy of k - 1 is not
// published yet; a later one is tried otherwise. One photograph stays after
// the held one, so that the job looks for an abort once more.
bool holdAheadOfTheJob(std::optional<HeldFile>& held, const std::string& images, const std::string& results,
                       std::size_t count) {
    held.reset();
    for (std::size_t k = count / 4; k + 1 < count && !held; k += std::max<std::size_t>(count / 8, 1)) {
        held.emplace(copyPath(images, k));
        if (!held->held() || fs::exists(copyPath(results, k - 1))) held.reset();
    }
    if (!held) return false;
    const auto until = Clock::now() + 30s;
    while (!held->wanted() && Clock::now() < until) std::this_thread::sleep_for(10ms);
    return held->wanted();
}

}  // namespace

TEST(PhototackSafety, OneJobAtATimeAndACancelledCallAbortsItsJob) {
    VEXAL_DATA_FILE(gps, "drone/exiftool_GPS.jpg");
    vexal::testing::TempDir dir;
    const std::string images = dir.file("images"), results = dir.file("results");
    fs::create_directories(results);
    copiesOf(gps, images, kCopies, dir.file("events.pos"));
    const auto resultCount = [&] {
        return std::distance(fs::directory_iterator(results), fs::directory_iterator());
    };

    Phototack p;
    ASSERT_TRUE(p.stub);
    google::protobuf::Empty empty;
    // A second Run while the first works (held at a photograph) is refused;
    // Abort stops the first, which takes its copies back.
    std::optional<HeldFile> held;
    const RunOutcome first = run(*p.stub, request(dir.file("events.pos"), images, results), [&] {
        EXPECT_TRUE(holdAheadOfTheJob(held, images, results, kCopies)) << "the job did not wait at a held photograph";
        const RunOutcome second = run(*p.stub, request(dir.file("events.pos"), images, results));
        EXPECT_EQ(second.status.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
        EXPECT_EQ(second.status.error_message(), "A geotagging job is already running. Wait for its result or call `Abort()`");
        EXPECT_TRUE(second.messages.empty());
        grpc::ClientContext c;
        EXPECT_TRUE(p.stub->Abort(&c, empty, &empty).ok());
        held.reset();
    });
    ASSERT_TRUE(first.status.ok());
    EXPECT_EQ(first.last().error_code(), Status::ABORT);
    EXPECT_EQ(resultCount(), 0);

    // A client that cancels its call aborts its job: the copies go and the
    // service takes the next job.
    {
        grpc::ClientContext context;
        auto reader = p.stub->Run(&context, request(dir.file("events.pos"), images, results));
        Status message;
        ASSERT_TRUE(reader->Read(&message));
        context.TryCancel();
        while (reader->Read(&message)) {
        }
        reader->Finish();
    }
    const auto deadline = Clock::now() + 10s;
    RunOutcome next;
    do {
        next = run(*p.stub, request(dir.file("none.pos"), images, results));
    } while (next.status.error_code() == grpc::StatusCode::FAILED_PRECONDITION && Clock::now() < deadline &&
             (std::this_thread::sleep_for(20ms), true));
    ASSERT_TRUE(next.status.ok()) << next.status.error_message();
    EXPECT_EQ(next.last().error_code(), Status::NO_FILE_OR_DIR);
    EXPECT_EQ(resultCount(), 0);
    EXPECT_TRUE(logContains(p.log, "Geotagging finished with result: [daravowrapper::geotagging::GeoTagger::Result = error:Abort"));
}

TEST(PhototackSafety, SpecialFilesAreRefusedAtOnce) {
    VEXAL_DATA_FILE(gps, "drone/exiftool_GPS.jpg");
    vexal::testing::TempDir dir;
    const std::string images = dir.file("images");
    fs::create_directories(images);
    fs::copy_file(gps, images + "/a.jpg");
    ASSERT_TRUE(writeSolutionFile(dir.file("events.pos"), events(1)));
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder");
    fs::create_directory(folder);

    Phototack p;
    ASSERT_TRUE(p.stub);
    struct Case {
        vexalstudio::GeotaggingRequest request;
        Status::ErrorCode code;
        std::string message;
    };
    const auto withDatabase = [&](const std::string& database) {
        vexalstudio::GeotaggingRequest r = request(dir.file("events.pos"), images, dir.file("results"));
        r.set_libmagic_database_path(database);
        return r;
    };
    const std::vector<Case> cases = {
        {request("/dev/zero", images, ""), Status::NO_FILE_OR_DIR, "'/dev/zero' is not a regular file"},
        {request(fifo, images, ""), Status::NO_FILE_OR_DIR, "'" + fifo + "' is not a regular file"},
        {request(folder, images, ""), Status::NO_FILE_OR_DIR, "'" + folder + "' is a directory"},
        {request(dir.file("events.pos"), dir.file("events.pos"), dir.file("results")), Status::NO_FILE_OR_DIR,
         "'" + dir.file("events.pos") + "' is not a directory"},
        {withDatabase("/dev/zero"), Status::FAILED_TO_SETUP_LIB_MAGIC,
         "Failed to setup magic library with '/dev/zero' database"},
        {withDatabase(fifo), Status::FAILED_TO_SETUP_LIB_MAGIC, "Failed to setup magic library with '" + fifo + "' database"},
        {withDatabase(folder), Status::FAILED_TO_SETUP_LIB_MAGIC, "Failed to setup magic library with '" + folder + "' database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        grpc::ClientContext context;
        // An answer within 2 s: anything that reads the file would hang.
        context.set_deadline(std::chrono::system_clock::now() + 2s);
        auto reader = p.stub->Run(&context, c.request);
        std::vector<Status> messages;
        for (Status m; reader->Read(&m);) messages.push_back(m);
        ASSERT_TRUE(reader->Finish().ok());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages.back().error().error_code(), c.code);
        EXPECT_EQ(messages.back().error().error_message(), c.message);
    }
    EXPECT_FALSE(fs::exists(dir.file("results/a.jpg")));
    const RunOutcome plain = run(*p.stub, request(dir.file("events.pos"), images, dir.file("results")));
    ASSERT_FALSE(plain.messages.empty());
    EXPECT_EQ(plain.last().error_code(), Status::SUCCESS);
}

// When the process that started phototack dies during a job, the job is
// aborted (its copies taken back) and the program exits.
TEST(PhototackSafety, ParentGoneMidJobAbortsItAndExits) {
    VEXAL_DATA_FILE(gps, "drone/exiftool_GPS.jpg");
    vexal::testing::TempDir dir;
    const std::string images = dir.file("images"), results = dir.file("results");
    constexpr std::size_t kPhotos = 1000;
    copiesOf(gps, images, kPhotos, dir.file("events.pos"));
    services::spawnery::ChildProcess parent;
    ASSERT_EQ(parent.start({"/bin/sleep", "60"}), 0);
    Phototack p(parent.pid());
    ASSERT_TRUE(p.stub);
    std::optional<HeldFile> held;
    bool jobWaited = false;
    const RunOutcome outcome = run(*p.stub, request(dir.file("events.pos"), images, results), [&] {
        // The job waits at the held photograph while its parent goes; the
        // server's shutdown comes after the job has been told to abort.
        jobWaited = holdAheadOfTheJob(held, images, results, kPhotos);
        parent.kill();
        if (jobWaited) {
            EXPECT_TRUE(logContains(p.log, "Shutting down the server", 30s));
        }
        held.reset();
    });
    EXPECT_TRUE(jobWaited) << "the job did not wait at a held photograph";
    p.stub.reset();  // a client that is done drops its connection
    EXPECT_EQ(p.program->waitExit(30s), 0);
    // The aborted job took its copies back. Its result may not reach the
    // client: the server's stop gives a call half a second before it cancels
    // it, and a loaded machine may need longer to take the copies back.
    EXPECT_TRUE(fs::is_empty(results));
    EXPECT_TRUE(logContains(p.log, "Geotagging finished with result: [daravowrapper::geotagging::GeoTagger::Result = error:Abort"));
    ASSERT_FALSE(outcome.messages.empty());
    if (outcome.status.ok()) {
        EXPECT_EQ(outcome.last().error_code(), Status::ABORT);
    } else {
        // Cancelled, or the connection dropped, by the server's stop.
        EXPECT_TRUE(outcome.status.error_code() == grpc::StatusCode::CANCELLED ||
                    outcome.status.error_code() == grpc::StatusCode::UNAVAILABLE)
            << outcome.status.error_code() << ": " << outcome.status.error_message();
        EXPECT_TRUE(outcome.messages.back().has_progress());
    }
    parent.wait(5s);
}
