// How the geotagging job writes photographs so that a job killed at any
// moment loses nothing: every new content is written to a temporary file in
// the photograph's own folder, flushed to disk and then renamed onto its
// name in one step. Temporary files carry one recognisable name,
// ".phototack-<process id>-<16 hex digits>.part"; a later job removes those
// of processes that have ended.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <system_error>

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
// either its old or its new content, never a part. The temporary file is
// removed on failure.
std::error_code replaceFileAtomically(const std::string& path, const std::string& bytes, mode_t mode);

// Renames `temporary` to `wanted`, or to the first free copy-counter name of
// it ("name (1).jpg", ...) when `wanted` exists; never replaces a file.
// Returns the final path; empty with `error` set on failure.
std::string publishUnderFreeName(const std::string& temporary, const std::string& wanted, std::error_code& error);

}  // namespace daravowrapper::geotagging
