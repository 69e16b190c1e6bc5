// How the geotagging job writes photographs so that a job killed at any
// moment loses nothing: every new content is written to a temporary file in
// the photograph's own folder, flushed to disk and then renamed onto its
// name in one step. Temporary files carry one recognisable name,
// ".phototack-<process id>-<16 hex digits>.part"; a later job removes those
// of processes that have ended.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace daravowrapper::geotagging {

// A new temporary file name in `folder` for this process.
std::string temporaryPhotoPath(const std::string& folder);

// The process id in a temporary file name; no value for any other name.
std::optional<pid_t> temporaryPhotoOwner(const std::string& fileName);

// Removes the temporary files that ended processes left in `folder`
// (regular files only). Returns how many were removed.
int removeLeftovers(const std::string& folder);

// Writes `bytes` to a temporary file beside `path` with the permissions of
// `mode`, flushes it to disk and renames it onto `path`: `path` then holds
// either its old or its new content, never a part. `readsBack`, when given,
// is asked about the temporary file once it is on disk; false keeps the old
// content (std::errc::io_error). The temporary file is removed on failure.
std::error_code replaceFileAtomically(const std::string& path, const std::string& bytes, mode_t mode,
                                      const std::function<bool(const std::string& written)>& readsBack = {});

// Renames `temporary` to `wanted`, or to the first free copy-counter name of
// it ("name (1).jpg", ...) when `wanted` exists; never replaces a file.
// Returns the final path; empty with `error` set on failure.
std::string publishUnderFreeName(const std::string& temporary, const std::string& wanted, std::error_code& error);

// The copies a job publishes in a results folder, written down as it makes
// them in ".phototack-<process id>.copies" (one line per copy: device, inode,
// size and modification time in ns, then the file name), a list the job
// removes when it ends. A job killed on the way leaves its list: the next job
// in the folder takes it over, and a copy it makes of the same photograph
// replaces that earlier copy (when it is still as the killed job left it)
// instead of taking a "(1)" name beside it.
class CopyJournal {
public:
    // Takes over the lists of ended jobs in `folder` (and removes them).
    explicit CopyJournal(std::string folder);
    ~CopyJournal();
    CopyJournal(const CopyJournal&) = delete;
    CopyJournal& operator=(const CopyJournal&) = delete;

    // Renames `temporary` to `wanted`: over a copy a killed job made there,
    // else as publishUnderFreeName does. The copy is then written down.
    std::string publish(const std::string& temporary, const std::string& wanted, std::error_code& error);

private:
    struct Identity {
        unsigned long long device = 0, inode = 0;
        long long size = 0, modified = 0;
        bool operator==(const Identity& o) const {
            return device == o.device && inode == o.inode && size == o.size && modified == o.modified;
        }
    };
    static std::optional<Identity> identityOf(const std::string& path);
    void write(const std::string& name, const Identity& id);

    std::string m_folder;
    std::string m_path;  // this job's list
    int m_fd = -1;
    std::vector<std::pair<std::string, Identity>> m_inherited;  // copies of killed jobs
};

}  // namespace daravowrapper::geotagging
