/*
 * Puts finished photographs in place by renaming temporary files, and recognises what ended jobs
 * left behind by the process id in the file name. replaceFileAtomically overwrites a known path,
 * while publishUnderFreeName gives way to existing files. CopyJournal sits on top of the latter:
 * its constructor reads the lists of ended jobs, publish() checks a wanted name against them, and
 * the destructor drops this job's own list. Failures travel as std::error_code taken from errno,
 * so errno has to be read before another system call can change it.
 */
#include "services/geotagging/photo_files.h"

#include "services/common/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace daravowrapper::geotagging {

namespace {

// Shared by the code that builds names and the code that recognises them; after a change, files
// left under the former name are no longer found.
constexpr const char* kPrefix = ".phototack-";
constexpr const char* kSuffix = ".part";

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

// A single write may take only part of the bytes, so the loop goes on from `done`. A call
// interrupted by a signal is repeated; on another failure errno is left for the caller.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Renames without replacing an existing file.
int renameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    // EINVAL and ENOSYS mean that the flag or the call is not supported here, so the link below is
    // tried. Any other error, EEXIST above all, goes back to the caller in errno.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    // File systems without it: a new link fails on an existing name.
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    return 0;
}

}  // namespace

std::string temporaryPhotoPath(const std::string& folder) {
    // One generator per thread, so concurrent callers need no lock.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char name[64];
    // Zero padding keeps the random part at exactly 16 digits, which temporaryPhotoOwner insists
    // on.
    std::snprintf(name, sizeof name, "%s%ld-%016" PRIx64 "%s", kPrefix, static_cast<long>(::getpid()),
                  static_cast<uint64_t>(generator()), kSuffix);
    return (fs::path(folder) / name).string();
}

std::optional<pid_t> temporaryPhotoOwner(const std::string& fileName) {
    const std::size_t prefix = std::strlen(kPrefix), suffix = std::strlen(kSuffix);
    // The 18 is the shortest middle part: one pid digit, the dash and 16 hex digits.
    if (fileName.size() < prefix + suffix + 18 || fileName.compare(0, prefix, kPrefix) != 0 ||
        fileName.compare(fileName.size() - suffix, suffix, kSuffix) != 0)
        return std::nullopt;
    const std::string middle = fileName.substr(prefix, fileName.size() - prefix - suffix);
    const std::size_t dash = middle.find('-');
    // For ".phototack-4321-00000000000000ff.part" the middle has 21 characters and the dash is at
    // 4, which leaves 21 - 4 - 1 = 16. Ten digits are enough for INT32_MAX.
    if (dash == std::string::npos || dash == 0 || dash > 10 || middle.size() - dash - 1 != 16) return std::nullopt;
    for (std::size_t i = 0; i < middle.size(); i++) {
        const char c = middle[i];
        if (i < dash ? !std::isdigit(static_cast<unsigned char>(c)) : (i > dash && !std::isxdigit(static_cast<unsigned char>(c))))
            return std::nullopt;
    }
    const long pid = std::strtol(middle.substr(0, dash).c_str(), nullptr, 10);
    if (pid <= 0 || pid > INT32_MAX) return std::nullopt;
    return static_cast<pid_t>(pid);
}

int removeLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<pid_t> owner = temporaryPhotoOwner(entry->d_name);
        if (!owner) continue;
        // Signal 0 only tests whether the process exists. EPERM means that it does but belongs to
        // another user, so the file is kept in that case too.
        if (*owner == ::getpid() || ::kill(*owner, 0) == 0 || errno == EPERM) continue;  // still at work
        struct stat info {};
        // Looks at the entry itself rather than a link's target, so symbolic links and directories
        // with a matching name stay.
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
            ++removed;
            spdlog::info("Removed '{}' left by an interrupted job", (fs::path(folder) / entry->d_name).string());
        }
    }
    ::closedir(dir);
    return removed;
}

std::error_code replaceFileAtomically(const std::string& path, const std::string& bytes, mode_t mode,
                                      const std::function<bool(const std::string& written)>& readsBack) {
    const std::string temporary = temporaryPhotoPath(fs::path(path).parent_path().string());
    // O_EXCL makes an already existing name an error instead of writing into that file. The mask
    // drops the file type bits, so a full st_mode can be passed: 0100644 becomes 0644.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (fd < 0) return lastError();
    std::error_code error;
    // The umask may have narrowed the mode given to open, hence fchmod. The data is flushed before
    // the rename below, so that the name does not come to point at content not yet on disk.
    if (::fchmod(fd, mode & 07777) != 0 || !writeAll(fd, bytes) || ::fdatasync(fd) != 0) error = lastError();
    // close can report a late write error; it counts only when no earlier error is held, so the
    // first cause is the one returned.
    if (::close(fd) != 0 && !error) error = lastError();
    if (!error && readsBack && !readsBack(temporary)) error = std::make_error_code(std::errc::io_error);
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = lastError();
    if (error) ::unlink(temporary.c_str());
    return error;
}

std::string publishUnderFreeName(const std::string& temporary, const std::string& wanted, std::error_code& error) {
    error.clear();
    std::string candidate = wanted;
    // A name proposed by makeUniquePath can be taken by another process before the rename, so each
    // proposal is tried and EEXIST asks for the next. On failure the temporary file stays for the
    // caller to deal with.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (renameNoReplace(temporary.c_str(), candidate.c_str()) == 0) return candidate;
        if (errno != EEXIST) {
            error = lastError();
            return {};
        }
        std::optional<std::string> next;
        try {
            next = makeUniquePath(candidate);
        } catch (const fs::filesystem_error& e) {
            error = e.code();
            return {};
        }
        if (!next) break;
        candidate = *next;
    }
    error = std::make_error_code(std::errc::file_exists);
    return {};
}

namespace {

// Differs from kSuffix, so removeLeftovers passes over the lists and leaves them to CopyJournal.
constexpr const char* kListSuffix = ".copies";

// The process id of a copy list's name ".phototack-<pid>.copies".
std::optional<pid_t> copyListOwner(const std::string& name) {
    const std::size_t prefix = std::strlen(kPrefix), suffix = std::strlen(kListSuffix);
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kListSuffix) != 0)
        return std::nullopt;
    const std::string digits = name.substr(prefix, name.size() - prefix - suffix);
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    if (pid <= 0 || pid > INT32_MAX) return std::nullopt;
    return static_cast<pid_t>(pid);
}

}  // namespace

std::optional<CopyJournal::Identity> CopyJournal::identityOf(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link put in place of a copy has no identity and
    // cannot match one.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    Identity id;
    id.device = info.st_dev;
    id.inode = info.st_ino;
    id.size = info.st_size;
    id.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return id;
}

CopyJournal::CopyJournal(std::string folder) : m_folder(std::move(folder)) {
    m_path = (fs::path(m_folder) / (std::string(kPrefix) + std::to_string(::getpid()) + kListSuffix)).string();
    DIR* dir = ::opendir(m_folder.c_str());
    if (dir != nullptr) {
        std::vector<std::string> lists;
        while (const dirent* entry = ::readdir(dir)) {
            const std::optional<pid_t> owner = copyListOwner(entry->d_name);
            if (!owner || *owner == ::getpid() || ::kill(*owner, 0) == 0 || errno == EPERM) continue;
            lists.push_back((fs::path(m_folder) / entry->d_name).string());
        }
        ::closedir(dir);
        for (const std::string& list : lists) {
            struct stat info {};
            if (::lstat(list.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            std::FILE* in = std::fopen(list.c_str(), "r");
            if (in == nullptr) continue;
            char line[4096];
            while (std::fgets(line, sizeof line, in)) {
                Identity id;
                int used = 0;
                // %n stores where the file name starts, since the name may contain spaces and
                // cannot be read with %s. `used` stays 0 when the four numbers are not all there.
                if (std::sscanf(line, "%llu %llu %lld %lld %n", &id.device, &id.inode, &id.size, &id.modified,
                                &used) != 4 || used <= 0)
                    continue;
                std::string name(line + used);
                if (!name.empty() && name.back() == '\n') name.pop_back();
                // Only a plain name in this folder, as the killed job left it.
                if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") continue;
                const std::optional<Identity> now = identityOf((fs::path(m_folder) / name).string());
                // A file edited or replaced since then differs in inode, size or time and is not
                // taken over. The same check sorts out several lines for one name: only the one
                // describing the present file counts.
                if (now && *now == id) m_inherited.emplace_back(name, id);
            }
            std::fclose(in);
            ::unlink(list.c_str());
        }
    }
    // The copies taken over stay known should this job be killed too.
    for (const auto& [name, id] : m_inherited) write(name, id);
}

CopyJournal::~CopyJournal() {
    // A killed process does not get here, which is what leaves its list for the next job. Without
    // a descriptor no list was created.
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
}

void CopyJournal::write(const std::string& name, const Identity& id) {
    // A line break in the name would split the entry, so such a copy goes unrecorded.
    if (name.find('\n') != std::string::npos) return;
    // The list is created with the first entry, so a job that publishes nothing leaves no file.
    // After a failed open m_fd stays -1 and the next entry tries again.
    if (m_fd < 0) {
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            spdlog::warn("Failed to write the list of copies '{}': {}", m_path, std::strerror(errno));
            return;
        }
    }
    char head[128];
    std::snprintf(head, sizeof head, "%llu %llu %lld %lld ", id.device, id.inode, id.size, id.modified);
    writeAll(m_fd, head + name + "\n");
}

std::string CopyJournal::publish(const std::string& temporary, const std::string& wanted, std::error_code& error) {
    error.clear();
    // The copy is written down before its rename (which keeps its inode,
    // size and time), so that a job killed right after the rename leaves it
    // known; a line for a name the rename did not take matches nothing.
    const std::optional<Identity> id = identityOf(temporary);
    const std::string name = fs::path(wanted).filename().string();
    const auto inherited = std::find_if(m_inherited.begin(), m_inherited.end(),
                                        [&](const auto& entry) { return entry.first == name; });
    // Overwriting needs all three: a listed name, the journal's own folder and a file still
    // identical to the listed one. Otherwise the copy takes the path that never replaces.
    if (inherited != m_inherited.end() && fs::path(wanted).parent_path() == fs::path(m_folder) &&
        identityOf(wanted) == std::optional<Identity>(inherited->second)) {
        if (id) write(name, *id);
        if (::rename(temporary.c_str(), wanted.c_str()) != 0) {
            error = lastError();
            return {};
        }
        spdlog::info("Replaced '{}', a copy left by an interrupted job", wanted);
        // An entry serves once; a second photograph of the same name in this job gets a counter
        // name instead of replacing the first.
        m_inherited.erase(inherited);
        return wanted;
    }
    struct stat info {};
    // Written ahead only if the name looks free; an existing file means that the copy will
    // probably get another name.
    if (id && ::lstat(wanted.c_str(), &info) != 0) write(name, *id);
    const std::string published = publishUnderFreeName(temporary, wanted, error);
    if (error) return {};
    // A counter name such as "name (1).jpg" is known only after the rename, so its line follows
    // it.
    if (id && published != wanted) write(fs::path(published).filename().string(), *id);
    return published;
}

}  // namespace daravowrapper::geotagging
