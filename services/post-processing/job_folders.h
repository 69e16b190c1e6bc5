// The folders of a post-processing job: the result directory, checked before
// the engine runs, and the job's private working directory with its lock.
#pragma once

#include <optional>
#include <string>

#include "services/post-processing/job_config.h"

namespace daravowrapper::post {

// Why the results of the job could not be written, found before any work is
// done: a relative result directory, a directory or file name longer than
// the system allows, or a result directory that is no directory, is not
// writable or cannot be created. No value when the results can be written.
std::optional<std::string> resultDirectoryProblem(const PostProcessingConfig& config);

// The result directory as it is then made: the part of `path` that does not
// exist yet is normalised on its own ("out/a/../dotdot" with "out" alone
// existing is "out/dotdot"), so that making the directory creates no folder
// that the path steps out of again; the existing part is left to the
// system (a ".." after a symbolic link there goes where the system takes
// it). An empty path stays empty.
std::string normalisedResultDirectory(const std::string& path);

// A job's working directory "PostProcessor-<hex>" inside corvane's own
// folder "corvane-<uid>" of the system's temporary directory, held by a lock
// on the file ".lock" inside it while the job runs. The object removes the
// directory (and the own folder when it is left empty) when it goes.
class JobDirectory {
public:
    // Removes stale working directories first (see removeStaleJobDirectories).
    // No value when no directory could be made.
    static std::optional<JobDirectory> create();
    JobDirectory(JobDirectory&& other) noexcept;
    JobDirectory& operator=(JobDirectory&&) = delete;
    JobDirectory(const JobDirectory&) = delete;
    JobDirectory& operator=(const JobDirectory&) = delete;
    ~JobDirectory();
    const std::string& path() const { return m_path; }

private:
    JobDirectory(std::string path, int lockFd) : m_path(std::move(path)), m_lockFd(lockFd) {}
    std::string m_path;
    int m_lockFd = -1;
};

// corvane's own folder in the system's temporary directory ("corvane-<uid>").
std::string jobDirectoryRoot();

// Removes the working directories in corvane's own folder that no running
// corvane holds: unchanged for a minute and their lock free (its holder
// ended, even when killed) or without a lock file. Returns how many were
// removed.
int removeStaleJobDirectories();

}  // namespace daravowrapper::post
