// One geotagging job: pairs the photographs of a directory, in capture-time
// order, with the events of an events file and writes each event's position
// into its photograph's metadata, in place or into tagged copies.
#pragma once

#include "services/common/output_files.h"
#include "services/common/progress.h"
#include "services/geotagging/image_metadata.h"
#include "services/job_records/geotagging_config.h"
#include "services/results/solution_epochs.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace daravowrapper::geotagging {

std::string toString(const GeoTaggingConfig& config);

class CopyJournal;

class GeoTagger {
public:
    enum class Error : int {
        UnknownError = 0,
        Success = 1,
        Abort = 2,
        NoFileOrDir = 3,
        NoImagesFound = 4,
        EventsImagesMismatch = 5,
        ImageCopyFailed = 6,
        ImageTaggingFailed = 7,
        FailedToSetupLibMagic = 8,
    };
    struct Result {
        Error error = Error::UnknownError;
        std::string errorMessage;
    };

    explicit GeoTagger(GeoTaggingConfig config) : m_config(std::move(config)) {}

    // The whole job on the calling thread. File-system errors while testing
    // or creating directories or listing raise std::filesystem::filesystem_error.
    // Success carries "" when every photograph was tagged whole and no two
    // share a capture time; otherwise its first line is "Tagged <n> of
    // <total> images", or, when some were tagged in EXIF only, "Tagged <n>
    // of <total> images; <k> in EXIF only, their XMP cannot be read: <file
    // names, comma separated>". Below it stand one line per skipped
    // photograph, "skipped <file name>: <reason>", then one per capture time
    // that photographs share, "same capture time <YYYY-MM-DD hh:mm:ss[.f]>:
    // <file names, comma separated>" (paired with the events in file-name
    // order). ImageTaggingFailed "Couldn't tag any images, skipped <n> of
    // <n>" carries the same lines. A photograph whose capture time cannot be
    // read ends the job before any is written (a job of one photograph
    // needs none): ImageTaggingFailed
    // "Couldn't tag any images, no readable capture time in <k> of <total>",
    // then one line per such photograph, "no capture time in <file name>:
    // <reason>".
    Result run();
    void abort() { m_abort.exchange(true); }
    void setProgressCallback(std::function<void(const Progress&)> callback) { m_progress = std::move(callback); }

private:
    // `journal`: where copies are written down (copying jobs only).
    // `notes`: lines that go below the result's first line after those of
    // the skipped photographs.
    Result tagImages(const std::vector<std::string>& images, const std::vector<SolutionEpoch>& events,
                     const std::string& targetDir, CopyJournal* journal, const std::vector<std::string>& notes);
    void reportProgress(std::size_t done, std::size_t total);

    std::atomic<bool> m_abort{false};
    std::function<void(const Progress&)> m_progress;
    GeoTaggingConfig m_config;
};

const char* errorName(GeoTagger::Error error);
std::string toString(const GeoTagger::Result& result);

// Event time (ns since the GPS epoch, GPS time) as UTC ns since 1970, with
// the leap seconds of the time-zone database.
int64_t gpsToUtcNanoseconds(int64_t gpsNanoseconds);

TagRecord tagRecordOf(const SolutionEpoch& event);

// The first path, in list order, that does not exist; no value when all do.
// Raises std::filesystem::filesystem_error for failures other than "not found".
std::optional<std::string> firstMissingPath(const std::vector<std::string>& paths);

// The photographs of a directory: its regular files (no subdirectories) with
// a JPEG or TIFF extension, letter case ignored; the error of the listing.
FileList listImages(const std::string& directory);

// The sort key of a photograph: its capture time (getDateTimeOriginal of
// image_metadata.h), ns since 1970-01-01 UTC; no value, with the reason in
// plain words, when it is not a JPEG or has no readable capture time.
struct CaptureTime {
    std::optional<int64_t> time;
    std::string problem;
};
CaptureTime captureTimeOf(const std::string& path);

// Copies `source` into `targetDir` under a temporary name (photo_files.h)
// and gives the copy the owner's write permission. Returns the copy's path,
// empty with `error` set on failure. The job renames the copy to its result
// name once it is tagged.
std::string copyWithWritePermission(const std::string& source, const std::string& targetDir, std::error_code& error);

}  // namespace daravowrapper::geotagging
