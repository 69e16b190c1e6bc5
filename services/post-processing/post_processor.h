// The job runner of the post-processing service: one job from the checks of
// its inputs to its results in the result directory.
//
// run() checks the input files, works in a private directory
// "PostProcessor-<hex>" under the system's temporary directory, runs the
// engine's driver there, rebuilds the events file from a time-mark file when
// the job names one, and moves solution, events and trace files into the
// result directory under names that carry one common copy counter
// ("x (2).pos", "x (2)_events.pos", "x (2).trace"). The working directory is
// removed whatever the outcome.
//
// The engine reports through process-wide hooks (abort flag, message and
// progress callbacks), so one job runs per process at a time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/gnsstime.h"
#include "services/post-processing/job_config.h"

namespace spdlog {
class logger;
}

namespace daravowrapper::post {

using JobResult = daravowrapper::Result<daravowrapper::SolutionFiles>;

// Paths of the files of one job; an empty traceFile means no trace.
struct JobFiles {
    std::string solutionFile;
    std::string eventsFile;
    std::string traceFile;
};

class PostProcessor {
public:
    explicit PostProcessor(PostProcessingConfig config);
    // Clears the abort flag and both engine callbacks.
    ~PostProcessor();
    PostProcessor(const PostProcessor&) = delete;
    PostProcessor& operator=(const PostProcessor&) = delete;

    // Engine callbacks of the job (replace earlier ones): every engine
    // message as text, and the fraction (0 to 1) of the processed span.
    void setMessageCallback(std::function<void(const char*)> callback);
    void setProgressCallback(std::function<void(double)> callback);

    // Runs the whole job on the calling thread. Failures come back as Error
    // (or Abort) results with an English text, never as exceptions; an Ok
    // result's text is empty or a note on the result (a base covering only
    // part of the rover's time).
    JobResult run();

    // Asks the running engine to stop at its next message; from any thread.
    void abort();

    const PostProcessingConfig& config() const { return m_config; }

private:
    PostProcessingConfig m_config;
};

// Nanoseconds since 1970 as an engine time with millisecond resolution; 0
// stays the unset time.
gnsstime_t toEngineTime(int64_t nanoseconds);

// True for a result file name that stays inside the result directory: not
// empty, no '/', not "." or "..", no NUL.
bool isPlainFileName(const std::string& name);

// The first character of `path` that the engine's driver would expand ('%'
// keywords, glob(3) wildcards and escapes), or 0 when it reads the path
// literally.
char expandedPathCharacter(const std::string& path);

// Final names of a job's files in `directory` for the name `name` (without
// extension): "{name}.{ext}", "{name}_events.{ext}" and, with `withTrace`,
// "{name}.trace"; when any of them exists, the first counter N from 1 for
// which none of "{name}_{N}..." exists.
// No value when no free counter is left. Raises
// std::filesystem::filesystem_error for status queries that fail other than
// with "not found".
std::optional<JobFiles> makeResultFiles(const std::string& directory, const std::string& name,
                                        const std::string& extension, bool withTrace);

// Moves `from` to `to` without ever replacing an existing `to`: a rename,
// or a copy and removal of the source across file systems. False on failure
// (nothing is replaced then).
bool moveFile(const std::string& from, const std::string& to);

// The file holds at least one line that is no header comment ('%') and not
// blank; false for a file that cannot be read.
bool holdsSolutionLines(const std::string& path);

// The "daravo" logger the engine's messages go to (the default logger, with
// a warning, when the program registered none).
std::shared_ptr<spdlog::logger> daravoLogger();

// Routes the engine hooks' log lines to daravoLogger(); once per process.
void installEngineLogSink();

}  // namespace daravowrapper::post
