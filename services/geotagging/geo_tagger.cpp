/*
 * Carries out a geotagging job from its settings to tagged photographs. run checks the folders and
 * files, reads the events, sorts the photographs by capture time and hands both lists to
 * tagImages, which pairs them by index. When copying, each photograph goes through a temporary
 * copy that is tagged and then published; otherwise the photograph itself is tagged. The image
 * factory must be set up before a photograph is opened, and the two lists must have equal length
 * before pairing. A failed or aborted copying job takes back the copies it has published, while a
 * photograph that cannot be tagged is skipped and reported.
 */
#include "services/geotagging/geo_tagger.h"

#include "services/common/output_files.h"
#include "services/geotagging/photo_files.h"
#include "services/results/input_files.h"
#include "services/results/image_extensions.h"

#include <date/tz.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace daravowrapper::geotagging {

namespace {

// An events file holds one short line per photograph.
constexpr std::uintmax_t kMaxEventsFileBytes = std::uintmax_t(1) << 30;

}  // namespace

std::string toString(const GeoTaggingConfig& c) {
    return fmt::format(
        "[daravowrapper::geotagging::GeoTaggingConfig = eventsFilePath:'{}', imageDirPath:'{}', resultsDirPath:'{}']",
        c.eventsFilePath, c.imageDirPath, c.resultsDirPath);
}

// The switch has no default, so a compiler that warns about unhandled enumerators points out one
// added without a name. A value outside the enumeration, made by a cast, gives the empty text.
const char* errorName(GeoTagger::Error error) {
    switch (error) {
        case GeoTagger::Error::UnknownError: return "UnknownError";
        case GeoTagger::Error::Success: return "Success";
        case GeoTagger::Error::Abort: return "Abort";
        case GeoTagger::Error::NoFileOrDir: return "NoFileOrDir";
        case GeoTagger::Error::NoImagesFound: return "NoImagesFound";
        case GeoTagger::Error::EventsImagesMismatch: return "EventsImagesMismatch";
        case GeoTagger::Error::ImageCopyFailed: return "ImageCopyFailed";
        case GeoTagger::Error::ImageTaggingFailed: return "ImageTaggingFailed";
        case GeoTagger::Error::FailedToSetupLibMagic: return "FailedToSetupLibMagic";
    }
    return "";
}

std::string toString(const GeoTagger::Result& r) {
    return fmt::format("[daravowrapper::geotagging::GeoTagger::Result = error:{}, errorMessage:'{}']",
                       errorName(r.error), r.errorMessage);
}

int64_t gpsToUtcNanoseconds(int64_t gpsNanoseconds) {
    using namespace std::chrono;
    // GPS time has no leap seconds and counts from 1980-01-06, so both the epoch and the leap
    // seconds change here. Example: 1200000000 s of GPS time is 1200000000 + 315964800 - 18 =
    // 1515964782 s since 1970, 18 being the leap seconds between the two scales in 2018.
    const date::gps_time<nanoseconds> gps{nanoseconds(gpsNanoseconds)};
    const date::utc_time<nanoseconds> utc = date::clock_cast<date::utc_clock>(gps);
    const auto sys = date::utc_clock::to_sys(utc);  // inside a leap second: the last instant before it
    return sys.time_since_epoch().count();
}

TagRecord tagRecordOf(const SolutionEpoch& e) {
    TagRecord r;
    r.latitude = e.latitude;
    r.longitude = e.longitude;
    r.height = e.height;
    r.time = gpsToUtcNanoseconds(e.time);
    // The event carries variances and the tag record standard deviations, hence the roots: a
    // variance of 0.0004 becomes a deviation of 0.02.
    r.eastDeviation = std::sqrt(e.varEast);
    r.northDeviation = std::sqrt(e.varNorth);
    r.upDeviation = std::sqrt(e.varUp);
    r.quality = e.quality;
    return r;
}

// Success is told by `error` alone: it is clear when a path is returned and set whenever the
// result is empty. On failure no temporary file is meant to stay behind.
std::string copyWithWritePermission(const std::string& source, const std::string& targetDir, std::error_code& error) {
    error.clear();
    const std::string temporary = temporaryPhotoPath(targetDir);
    if (!fs::copy_file(source, temporary, fs::copy_options::none, error)) {
        // copy_file can return false without an error code. The caller looks only at `error`, so
        // it must be set here, or an empty path would be taken for a finished copy.
        if (!error) error = std::make_error_code(std::errc::file_exists);
        return {};
    }
    // The copy takes over the permissions of its source, so a copy of a read-only photograph could
    // not be written by the tagger. Only the owner's write bit is added, for example 0444 becomes
    // 0644; the other bits stay.
    const fs::perms perms = fs::status(temporary, error).permissions();
    if (!error && (perms & fs::perms::owner_write) == fs::perms::none)
        fs::permissions(temporary, fs::perms::owner_write, fs::perm_options::add, error);
    if (error) {
        // A separate error code, because remove clears the one it is given when it succeeds and
        // the reason of the failure would be lost.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return {};
    }
    return temporary;
}

namespace {

// A failed removal is only logged, so cleaning up neither raises nor replaces the error the job is
// about to return. A file that is already gone is no error.
void removeFile(const std::string& path) {
    std::error_code error;
    fs::remove(path, error);
    if (error) spdlog::warn("Failed to remove '{}', '{}'", path, error.message());
}

// The factory opens the photograph and the tagger visits it through accept, then holds the
// outcome. Any code other than 0 makes tagImages skip the photograph; `reason` is what the job's
// result quotes, `message` goes to the log only.
TagResult tagImage(const std::string& path, const SolutionEpoch& event) {
    std::unique_ptr<Image> image = ImageFactory::instance().create(path);
    if (!image) return {1, "File doesn't exist or is not supported", false, "it is not a JPEG photograph"};
    impl::ImageTagger tagger(tagRecordOf(event));
    image->accept(tagger);
    return tagger.result();
}

bool exists(const std::string& path) { return fs::exists(fs::path(path)); }  // raises on real errors

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
    return out;
}

// A first line and the lines below it.
std::string withLines(std::string first, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) first += "\n" + line;
    return first;
}

// "2015-07-31 14:01:00", with the fraction of the second where there is one.
std::string captureTimeText(int64_t nanoseconds) {
    // Formatting nanoseconds gives nine decimals, which are then trimmed: "14:01:00.250000000"
    // becomes "14:01:00.25", and "14:01:00.000000000" loses its zeros, then its point. The search
    // for the point ends the trimming before the zeros of the seconds themselves are eaten.
    std::string text = date::format("%F %T", date::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(nanoseconds)));
    while (text.back() == '0' && text.find('.') != std::string::npos) text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

std::optional<std::string> firstMissingPath(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        if (!exists(path)) return path;
    return std::nullopt;
}

FileList listImages(const std::string& directory) {
    const std::vector<std::string> extensions = imageExtensions(ImageKind::All);
    return listFiles(directory, std::set<std::string>(extensions.begin(), extensions.end()));
}

CaptureTime captureTimeOf(const std::string& path) {
    std::unique_ptr<Image> image = ImageFactory::instance().create(path);
    if (!image) return {std::nullopt, "it is not a JPEG photograph"};
    impl::ImageMetadataReader reader;
    image->accept(reader);
    return {reader.captureTime(), reader.problem()};
}

// Everything that can refuse the job as a whole is checked before tagImages touches the first
// photograph. The order matters: the target must be a folder before leftovers are removed from it,
// and the factory must be set up before captureTimeOf opens a photograph.
GeoTagger::Result GeoTagger::run() {
    // Without a results folder the photographs are tagged in place.
    const std::string targetDir = m_config.resultsDirPath.empty() ? m_config.imageDirPath : m_config.resultsDirPath;
    if (!exists(targetDir)) fs::create_directories(fs::path(targetDir));
    if (!exists(targetDir)) return {Error::NoFileOrDir, targetDir};
    if (!fs::is_directory(fs::path(targetDir))) return {Error::NoFileOrDir, fmt::format("'{}' is not a directory", targetDir)};

    if (const std::optional<std::string> missing = firstMissingPath({m_config.eventsFilePath, m_config.imageDirPath}))
        return {Error::NoFileOrDir, *missing};
    // The events file must end (a FIFO or a device would not) and the
    // photographs lie in a folder.
    if (const std::optional<std::string> problem = inputFileProblem(m_config.eventsFilePath, kMaxEventsFileBytes))
        return {Error::NoFileOrDir, *problem};
    if (!fs::is_directory(fs::path(m_config.imageDirPath)))
        return {Error::NoFileOrDir, fmt::format("'{}' is not a directory", m_config.imageDirPath)};
    removeLeftovers(targetDir);
    // Copies written down by a job killed in this folder are replaced by
    // this job's copies of the same photographs.
    std::optional<CopyJournal> journal;
    // tagImages makes the same comparison to choose between copying and tagging in place, so a
    // journal exists exactly when copies are made. Keep the two conditions alike.
    if (m_config.imageDirPath != targetDir) journal.emplace(targetDir);

    if (!ImageFactory::instance().setup(m_config.libmagicDatabasePath))
        return {Error::FailedToSetupLibMagic,
                fmt::format("Failed to setup magic library with '{}' database", m_config.libmagicDatabasePath)};

    const std::vector<SolutionEpoch> events = readSolutionEpochs(m_config.eventsFilePath);

    const FileList listing = listImages(m_config.imageDirPath);
    if (listing.error) {
        spdlog::error("No images found in '{}': {}", m_config.imageDirPath, listing.error.message());
        return {Error::NoImagesFound, {}};
    }
    // tagImages reads events[i] for each photograph without a range check, so equal counts are its
    // precondition. The message gives the events first: "5,4" means five events and four
    // photographs.
    if (events.size() != listing.files.size())
        return {Error::EventsImagesMismatch, fmt::format("{},{}", events.size(), listing.files.size())};

    // Each photograph's capture time is read once. Photographs pair with the
    // events in capture order, so one whose time cannot be read would shift
    // the pairs of every later one: the job stops before it writes any. A
    // single photograph pairs with the single event whatever its time.
    struct Keyed {
        // Capture time in nanoseconds, or 0 for a single photograph without a readable time, where
        // no order is needed.
        int64_t key;
        std::string path;
    };
    std::vector<Keyed> keyed;
    std::vector<std::pair<std::string, std::string>> unreadable;  // file name, reason
    keyed.reserve(listing.files.size());
    for (const std::string& path : listing.files) {
        const CaptureTime time = captureTimeOf(path);
        if (time.time || listing.files.size() == 1) {
            keyed.push_back({time.time.value_or(0), path});
        } else {
            spdlog::error("No capture time in '{}': {}", path, time.problem);
            unreadable.emplace_back(fileName(path), time.problem);
        }
    }
    if (!unreadable.empty()) {
        // Sorted by file name, so the report does not depend on the order of the listing.
        std::sort(unreadable.begin(), unreadable.end());
        std::vector<std::string> lines;
        for (const auto& [name, problem] : unreadable) lines.push_back(fmt::format("no capture time in {}: {}", name, problem));
        return {Error::ImageTaggingFailed,
                withLines(fmt::format("Couldn't tag any images, no readable capture time in {} of {}",
                                      unreadable.size(), listing.files.size()),
                          lines)};
    }
    // Ties go by file name, and the result says which photographs they are.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // std::sort does not keep the order of equal elements, so without the second key
        // photographs of the same time could pair differently from run to run.
        if (a.key != b.key) return a.key < b.key;
        return fileName(a.path) < fileName(b.path);
    });
    std::vector<std::string> notes;
    // Walks over runs of equal keys, which the sort has made adjacent. Keys 10, 20, 20, 30 give
    // the runs [0,1), [1,3) and [3,4); only the second has more than one photograph and yields a
    // note.
    for (std::size_t i = 0; i < keyed.size();) {
        std::size_t end = i + 1;
        while (end < keyed.size() && keyed[end].key == keyed[i].key) ++end;
        if (end - i > 1) {
            std::vector<std::string> names;
            for (std::size_t k = i; k < end; ++k) names.push_back(fileName(keyed[k].path));
            const std::string time = captureTimeText(keyed[i].key);
            spdlog::warn("Photographs share the capture time {}, they are paired with the events in file-name order: {}",
                         time, joined(names, ", "));
            notes.push_back(fmt::format("same capture time {}: {}", time, joined(names, ", ")));
        }
        i = end;
    }
    std::vector<std::string> images;
    // The paths are moved out, so `keyed` must not be used after this; the notes above needed its
    // paths and are complete by now.
    for (Keyed& k : keyed) images.push_back(std::move(k.path));

    return tagImages(images, events, targetDir, journal ? &*journal : nullptr, notes);
}

// Expects `images` in pairing order and as many events as images: images[i] gets the position of
// events[i].
GeoTagger::Result GeoTagger::tagImages(const std::vector<std::string>& images, const std::vector<SolutionEpoch>& events,
                                       const std::string& targetDir, CopyJournal* journal,
                                       const std::vector<std::string>& notes) {
    const bool inPlace = m_config.imageDirPath == targetDir;
    std::vector<std::string> created;  // tagged copies of this run
    // Takes back only published copies. In place `created` stays empty, so photographs already
    // tagged keep their tags after an abort.
    const auto rollback = [&created] {
        for (const std::string& path : created) removeFile(path);
        created.clear();
    };
    std::size_t skipped = 0;
    std::vector<std::string> skippedLines;  // "skipped <file name>: <reason>"
    std::vector<std::string> exifOnly;  // file names of photographs whose XMP could not be read
    const std::size_t total = images.size();
    for (std::size_t i = 0; i < total; ++i) {
        // Looked at once before each photograph, so the one in work is finished first, and an
        // abort during the last one no longer changes the result.
        if (m_abort.load()) {
            rollback();
            return {Error::Abort, {}};
        }
        std::string destination = images[i];
        if (!inPlace) {
            // The copy is made and tagged under a temporary name; only a
            // complete tagged copy gets its result name.
            std::error_code error;
            destination = copyWithWritePermission(images[i], targetDir, error);
            if (error) {
                spdlog::error("Failed to copy an image '{}' to '{}' with write perms: {}", images[i], targetDir,
                              error.message());
                rollback();
                return {Error::ImageCopyFailed, fmt::format("{},{}", images[i], targetDir)};
            }
        }
        const TagResult result = tagImage(destination, events[i]);
        if (result.code == 0 && result.exifOnly) {
            spdlog::warn("{} is tagged in EXIF only: its XMP packet cannot be read", images[i]);
            exifOnly.push_back(fileName(images[i]));
        }
        if (result.code != 0) {
            // A skipped photograph still uses up its event, so the pairs after it do not shift.
            spdlog::warn("Skipping {}, reason: {} ({})", images[i], result.message, result.reason);
            skippedLines.push_back(fmt::format("skipped {}: {}", fileName(images[i]), result.reason));
            ++skipped;
            if (!inPlace) removeFile(destination);
        } else if (!inPlace) {
            std::error_code error;
            const std::string wanted = (fs::path(targetDir) / fs::path(images[i]).filename()).string();
            const std::string published = journal ? journal->publish(destination, wanted, error)
                                                  : publishUnderFreeName(destination, wanted, error);
            if (error) {
                spdlog::error("Failed to copy an image '{}' to '{}' with write perms: {}", images[i], targetDir,
                              error.message());
                // The temporary copy is not in `created` yet, so rollback would miss it.
                removeFile(destination);
                rollback();
                return {Error::ImageCopyFailed, fmt::format("{},{}", images[i], targetDir)};
            }
            // The name that publishing returned is recorded, not `wanted`, so rollback removes the
            // file this run really made.
            created.push_back(published);
        }
        // Skipped photographs count too, so the progress reaches 1.0 at the end of the loop.
        reportProgress(i + 1, total);
    }
    std::vector<std::string> lines = skippedLines;
    lines.insert(lines.end(), notes.begin(), notes.end());
    // Holds for an empty list as well, since 0 equals 0: a job without photographs does not end in
    // Success.
    if (skipped == total)
        return {Error::ImageTaggingFailed,
                withLines(fmt::format("Couldn't tag any images, skipped {} of {}", skipped, total), lines)};
    // Photographs tagged in EXIF only count as tagged: of 10 with 1 skipped and 2 in EXIF only,
    // the line begins "Tagged 9 of 10 images; 2 in EXIF only".
    if (!exifOnly.empty())
        return {Error::Success, withLines(fmt::format("Tagged {} of {} images; {} in EXIF only, their XMP cannot be read: {}",
                                                      total - skipped, total, exifOnly.size(), joined(exifOnly, ", ")),
                                          lines)};
    if (lines.empty()) return {Error::Success, {}};
    return {Error::Success, withLines(fmt::format("Tagged {} of {} images", total - skipped, total), lines)};
}

void GeoTagger::reportProgress(std::size_t done, std::size_t total) {
    Progress progress;
    // The test avoids dividing by zero; otherwise the value is a fraction, 0.25 for 1 of 4.
    progress.value = total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total);
    progress.message = fmt::format("Tagged images {} of {}", done, total);
    progress.indeterminate = false;
    // The callback is optional and runs on the job's own thread, so a slow one holds up the
    // tagging.
    if (m_progress) m_progress(progress);
}

}  // namespace daravowrapper::geotagging
