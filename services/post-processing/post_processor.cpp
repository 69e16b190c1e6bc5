#include "services/post-processing/post_processor.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "common/input_notes.h"
#include "pos/hooks.h"
#include "pos/postpos.h"
#include "services/common/output_files.h"
#include "services/post-processing/base_position_check.h"
#include "services/post-processing/job_folders.h"
#include "services/post-processing/mrk_events.h"
#include "rinex/rinex_driver.h"
#include "services/post-processing/option_mapping.h"
#include "services/post-processing/relative_check.h"
#include "services/results/input_files.h"
#include "services/results/rinex_header_reader.h"

namespace fs = std::filesystem;

namespace daravowrapper::post {

namespace {

using SolutionFormat = SolutionOptions::SolutionFormat;
using DebugTraceLvl = SolutionOptions::DebugTraceLvl;
using PositioningMode = RoverSettings::PositioningMode;

JobResult failed(std::string message) { return JobResult{Status::Error, {}, std::move(message)}; }

// exists() on the entry itself (a dangling link counts), raising for status
// failures other than "not found".
bool entryExists(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        throw fs::filesystem_error("exists", path, error);
    return !error && fs::exists(status);
}

// exists() of the file a path names, raising for failures other than "not
// found".
bool fileExists(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(fs::path(path), error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        throw fs::filesystem_error("exists", fs::path(path), error);
    return !error && fs::exists(status);
}

bool usesBase(const PostProcessingConfig& config) {
    return config.roverSettings.posMode != PositioningMode::Single;
}

bool withTrace(const PostProcessingConfig& config) {
    return config.solutionOpts.debugTraceLvl != DebugTraceLvl::Off;
}

// The files the engine reads: rover, navigation, then base files.
std::vector<std::string> engineInputFiles(const PostProcessingConfig& config) {
    std::vector<std::string> files{config.inputFiles.roverLogFile};
    files.insert(files.end(), config.inputFiles.navFiles.begin(), config.inputFiles.navFiles.end());
    if (usesBase(config))
        files.insert(files.end(), config.inputFiles.baseLogFiles.begin(), config.inputFiles.baseLogFiles.end());
    return files;
}

bool inputFilesExist(const PostProcessingConfig& config) {
    for (const std::string& path : config.inputFiles.navFiles)
        if (!fileExists(path)) return false;
    if (!fileExists(config.inputFiles.roverLogFile)) return false;
    if (usesBase(config)) {
        for (const std::string& path : config.inputFiles.baseLogFiles)
            if (!fileExists(path)) return false;
    }
    return true;
}

// Why a rover or base file cannot give observations; no value when its
// header says it is a RINEX observation file.
std::optional<std::string> observationFileProblem(const std::string& path) {
    std::error_code error;
    if (fs::file_size(fs::u8path(path), error) == 0 && !error)
        return fmt::format("no observation data in '{}': the file is empty", path);
    daravowrapper::RinexHeaderReader header;
    if (!header || !readrnxheader(path.c_str(), header.get()))
        return fmt::format("no observation data in '{}': it is not a RINEX observation file", path);
    if (header.get()->file_type != 'O') {
        return fmt::format("no observation data in '{}': it is a RINEX file of type '{}', not an observation file",
                           path, header.get()->file_type);
    }
    return std::nullopt;
}

// The first input of the job that is no regular file or no observation file
// where one is needed, with the reason.
std::optional<std::string> inputProblem(const PostProcessingConfig& config) {
    std::vector<std::string> files = engineInputFiles(config);
    // A missing antenna or time-mark file is reported by its own step.
    for (const std::string* extra : {&config.additionalFiles.antexFile, &config.additionalFiles.timestampMrkFile}) {
        std::error_code error;
        if (!extra->empty() && fs::exists(fs::u8path(*extra), error)) files.push_back(*extra);
    }
    for (const std::string& path : files)
        if (std::optional<std::string> problem = inputFileProblem(path)) return problem;
    std::vector<std::string> observations{config.inputFiles.roverLogFile};
    if (usesBase(config))
        observations.insert(observations.end(), config.inputFiles.baseLogFiles.begin(),
                            config.inputFiles.baseLogFiles.end());
    for (const std::string& path : observations)
        if (std::optional<std::string> problem = observationFileProblem(path)) return problem;
    return std::nullopt;
}

JobFiles makeTemporaryFiles(const std::string& directory, const PostProcessingConfig& config) {
    const std::string base = (fs::path(directory) / fs::path(config.inputFiles.roverLogFile).stem()).string();
    JobFiles files;
    files.solutionFile = base + ".pos";
    files.eventsFile = base + "_events.pos";
    if (withTrace(config)) files.traceFile = base + ".pos.trace";
    return files;
}

// Creates the result directory when it is missing, then moves solution,
// events and trace; the first failure stops.
bool moveResults(const JobFiles& from, const JobFiles& to) {
    const fs::path parent = fs::path(to.solutionFile).parent_path();
    if (!parent.empty()) {
        std::error_code error;
        fs::create_directories(parent, error);
        if (error || !fs::is_directory(parent, error)) return false;
    }
    const std::pair<const std::string*, const std::string*> pairs[] = {
        {&from.solutionFile, &to.solutionFile},
        {&from.eventsFile, &to.eventsFile},
        {&from.traceFile, &to.traceFile},
    };
    for (const auto& [source, target] : pairs) {
        if (source->empty() || target->empty()) continue;
        if (!moveFile(*source, *target)) {
            spdlog::error("Failed to move '{}' to '{}'", *source, *target);
            return false;
        }
    }
    return true;
}

// Copies `from` into a new file `to` (never an existing one).
bool copyNew(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    std::FILE* out = std::fopen(to.c_str(), "wbx");
    if (!out) {
        std::fclose(in);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        if (n > 0 && std::fwrite(buffer.data(), 1, n, out) != n) {
            ok = false;
            break;
        }
        if (n < buffer.size()) {
            ok = !std::ferror(in);
            break;
        }
    }
    std::fclose(in);
    if (std::fclose(out) != 0) ok = false;
    if (!ok) ::unlink(to.c_str());
    return ok;
}

// What the engine's readers note about the job's inputs (files refused on
// the way, cut inside a record, epochs far from the rest): each text goes
// to the client once, as an engine message ("warning : ..." or
// "error : ..."); the first refusal ends the job with its text, and the
// engine is asked to stop at once.
class InputNotes {
public:
    InputNotes() {
        input_notes_set_callback([this](int kind, const char* text) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_sent.insert(text).second) return;
                if (kind == INPUT_NOTE_REFUSED && !m_refusal) m_refusal = std::string(text);
            }
            reportmessage("%s : %s", kind == INPUT_NOTE_REFUSED ? "error" : "warning", text);
            if (kind == INPUT_NOTE_REFUSED) hooks_set_abort(1);
        });
    }
    ~InputNotes() { input_notes_set_callback({}); }
    InputNotes(const InputNotes&) = delete;
    InputNotes& operator=(const InputNotes&) = delete;

    // The job's end when an input was refused.
    std::optional<JobResult> refused() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_refusal) return std::nullopt;
        return failed("Input file refused: " + *m_refusal);
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_sent;
    std::optional<std::string> m_refusal;
};

JobResult runJob(const PostProcessingConfig& given, const InputNotes& notes) {
    // The result directory as it will be made: no folder is created that
    // its path steps out of again.
    PostProcessingConfig config = given;
    config.resultFileInfo.dirPath = normalisedResultDirectory(config.resultFileInfo.dirPath);
    const InputFiles& inputs = config.inputFiles;

    // 1. Inputs.
    if (!inputFilesExist(config))
        return failed(fmt::format("One or more files do not exist: {}", toLogText(inputs)));
    const std::vector<std::string> inputList = engineInputFiles(config);
    for (const std::string& path : inputList) {
        // The driver expands keywords and wildcards in its input paths; the
        // file checked above must be the file it reads.
        if (const char c = expandedPathCharacter(path)) {
            return failed(fmt::format(
                "Input file paths must not contain '{}' (the engine would expand it): '{}'", c, path));
        }
    }
    if (const std::optional<std::string> invalid = services::post::invalidOption(config)) return failed(*invalid);
    // Files that could hang or mislead the engine: devices, FIFOs,
    // directories, and rover or base files without observations.
    if (const std::optional<std::string> problem = inputProblem(config)) return failed(*problem);
    // A relative job without base observations of the rover's time would
    // give single-point positions only.
    if (const std::optional<std::string> problem = services::post::relativeInputsProblem(config))
        return failed(*problem);
    if (const std::optional<std::string> far = services::post::baseTooFarFromItsFile(config)) return failed(*far);
    if (std::optional<JobResult> refused = notes.refused()) return *refused;
    if (inputList.size() > static_cast<size_t>(POSTPOS_MAX_INFILES))
        return failed(fmt::format("Too many input files: {} (at most {})", inputList.size(), POSTPOS_MAX_INFILES));
    const std::string& fileName = config.resultFileInfo.fileName;
    if (!fileName.empty() && !isPlainFileName(fileName))
        return failed(fmt::format("Result file name must be a plain file name without directories: '{}'", fileName));
    if (!config.additionalFiles.timestampMrkFile.empty() &&
        config.solutionOpts.solutionFmt == SolutionFormat::Enu) {
        return failed(fmt::format("MRK processing failed: {} ({})",
                                  "events from time marks need LLH, XYZ or NMEA solutions, not ENU",
                                  toString(EventsGenerationStatus::InvalidInputFiles)));
    }

    if (const std::optional<std::string> problem = resultDirectoryProblem(config)) return failed(*problem);

    // 2. Working directory.
    const std::optional<JobDirectory> workingDirectory = JobDirectory::create();
    if (!workingDirectory) return failed("Failed to create a temporary working directory");

    // 3. Names the engine writes.
    const JobFiles temporary = makeTemporaryFiles(workingDirectory->path(), config);
    if (const char c = expandedPathCharacter(temporary.solutionFile)) {
        return failed(fmt::format("The temporary working directory holds '{}', which the engine would expand: '{}'",
                                  c, workingDirectory->path()));
    }

    // 4. Engine options.
    std::string optionsError;
    const std::optional<services::post::EngineOptions> options =
        services::post::makeEngineOptions(config, optionsError);
    if (!options) return failed(optionsError);

    // 5.-7. The driver.
    std::vector<const char*> inputPointers;
    inputPointers.reserve(inputList.size());
    for (const std::string& path : inputList) inputPointers.push_back(path.c_str());
    const gnsstime_t start = toEngineTime(config.logCropOpts.startTime);
    const gnsstime_t end = toEngineTime(config.logCropOpts.endTime);
    hooks_clear_last_message();
    const int status = postpos(start, end, config.logCropOpts.timeInterval, -1.0, &options->processingOptions,
                               &options->solutionOptions, &options->fileOptions, inputPointers.data(),
                               static_cast<int>(inputPointers.size()), temporary.solutionFile.c_str(), nullptr,
                               nullptr);

    // 8. Driver result (an input refused while it was read ends the job
    // with its reason, the engine having been stopped for it).
    if (std::optional<JobResult> refused = notes.refused()) return *refused;
    if (status < 0) return failed("postpos() failed: " + hooks_last_message());
    if (status == POSTPOS_ABORTED) return JobResult{Status::Abort, {}, "postpos() aborted"};
    if (status != POSTPOS_DONE) return failed(fmt::format("unexpected status: {}", status));
    if (const std::optional<std::string> none = services::post::noRelativeSolution(config, temporary.solutionFile))
        return failed(*none);
    // A base that covers only part of the rover's time: the job ends well,
    // and its result says so.
    const std::string note = services::post::partialBaseNote(config, temporary.solutionFile).value_or("");

    // 9. Final names.
    const fs::path rover(inputs.roverLogFile);
    const std::string resultDirectory =
        config.resultFileInfo.dirPath.empty() ? rover.parent_path().string() : config.resultFileInfo.dirPath;
    const std::string name = fileName.empty() ? rover.stem().string() : fs::path(fileName).stem().string();
    const std::string extension = config.solutionOpts.solutionFmt == SolutionFormat::Nmea ? "nmea" : "pos";
    const std::optional<JobFiles> final = makeResultFiles(resultDirectory, name, extension, withTrace(config));
    if (!final)
        return failed(fmt::format("Failed to find free result file names for '{}' in '{}'", name, resultDirectory));

    // 10. Events from time marks.
    if (!config.additionalFiles.timestampMrkFile.empty()) {
        const EventsGenerationResult events = generateEventsFromMrk(
            config.additionalFiles.timestampMrkFile, temporary.solutionFile, temporary.eventsFile);
        if (events.status != EventsGenerationStatus::NoError)
            return failed(fmt::format("MRK processing failed: {} ({})", events.message, toString(events.status)));
    }

    // 11. Results. The engine writes an events file for every job: one
    // without events (no time marks given, none in the rover's log) is left
    // out.
    JobFiles results = *final;
    if (config.additionalFiles.timestampMrkFile.empty() && !holdsSolutionLines(temporary.eventsFile))
        results.eventsFile.clear();
    if (!moveResults(temporary, results)) return failed("Failed to move results to output directory");
    return JobResult{Status::Ok, SolutionFiles{results.solutionFile, results.eventsFile}, note};
}

}  // namespace

PostProcessor::PostProcessor(PostProcessingConfig config) : m_config(std::move(config)) {}

PostProcessor::~PostProcessor() {
    hooks_set_abort(0);
    hooks_set_message_callback({});
    hooks_set_progress_callback({});
}

void PostProcessor::setMessageCallback(std::function<void(const char*)> callback) {
    hooks_set_message_callback(std::move(callback));
}

void PostProcessor::setProgressCallback(std::function<void(double)> callback) {
    hooks_set_progress_callback(std::move(callback));
}

void PostProcessor::abort() { hooks_set_abort(1); }

JobResult PostProcessor::run() {
    try {
        const InputNotes notes;
        return runJob(m_config, notes);
    } catch (const std::exception& e) {
        // A file-system query that failed for another reason than "not
        // found", or memory exhausted: the job ends, with its reason.
        spdlog::error("Post-processing job failed unexpectedly: {}", e.what());
        return failed(fmt::format("Unexpected failure: {}", e.what()));
    }
}

gnsstime_t toEngineTime(int64_t nanoseconds) {
    gnsstime_t t{};
    if (nanoseconds == 0) return t;
    t.time = nanoseconds / 1000000000;
    t.fraction = static_cast<double>(nanoseconds / 1000000 - t.time * 1000) / 1000.0;
    return t;
}

bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

char expandedPathCharacter(const std::string& path) {
    for (const char c : path) {
        if (c == '%' || c == '*' || c == '?' || c == '[' || c == '\\') return c;
    }
    return 0;
}

std::optional<JobFiles> makeResultFiles(const std::string& directory, const std::string& name,
                                        const std::string& extension, bool trace) {
    const fs::path folder(directory);
    auto filesFor = [&](const std::string& stem) {
        JobFiles files;
        files.solutionFile = (folder / (stem + "." + extension)).string();
        files.eventsFile = (folder / (stem + "_events." + extension)).string();
        if (trace) files.traceFile = (folder / (stem + ".trace")).string();
        return files;
    };
    auto taken = [](const JobFiles& files) {
        return entryExists(files.solutionFile) || entryExists(files.eventsFile) ||
               (!files.traceFile.empty() && entryExists(files.traceFile));
    };

    JobFiles files = filesFor(name);
    if (!taken(files)) return files;

    // "{name}_{N}": no blanks or brackets for the scripts and tools that
    // read the results. The name is never searched for a counter of its own
    // ("nw2_3240" ends in digits that are no counter).
    for (long long counter = 1; counter <= INT_MAX; ++counter) {
        files = filesFor(fmt::format("{}_{}", name, counter));
        if (!taken(files)) return files;
    }
    return std::nullopt;
}

bool holdsSolutionLines(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file)) {
        const char first = line[0];
        found = first != '%' && first != '\n' && first != '\r' && first != '\0';
    }
    std::fclose(file);
    return found;
}

bool moveFile(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the no-replace rename: a hard link refuses
        // an existing target as well.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
        error = errno;
    }
    // Across file systems (or where links are not supported): a copy into a
    // new file, then the source goes.
    if (error != EXDEV && error != EPERM) return false;
    if (!copyNew(from, to)) return false;
    ::unlink(from.c_str());
    return true;
}

std::shared_ptr<spdlog::logger> daravoLogger() {
    static const std::shared_ptr<spdlog::logger> logger = [] {
        std::shared_ptr<spdlog::logger> found = spdlog::get("daravo");
        if (found) return found;
        spdlog::warn("'{}' logger is not registered, falling back to the default one", "daravo");
        return spdlog::default_logger();
    }();
    return logger;
}

void installEngineLogSink() {
    static std::once_flag once;
    std::call_once(once, [] {
        hooks_set_log_sink([](int level, const char* text) {
            const std::shared_ptr<spdlog::logger>& logger = daravoLogger();
            if (level == HOOKLOG_WARN) {
                logger->warn("{}", text);
            } else {
                logger->trace("{}", text);
            }
        });
    });
}

}  // namespace daravowrapper::post
