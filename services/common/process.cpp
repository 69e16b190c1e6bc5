/*
 * Watches another process and turns errno into text. openProcess prefers a process descriptor and
 * falls back to the bare id, and isProcessAlive polls or probes according to what the handle
 * holds. Reasons for failure travel in errno, so lastErrorMessage has to run on the same thread
 * before another call changes it.
 */
#include "services/common/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

namespace services::common {

namespace {

void closeDescriptor(int fd) { ::close(fd); }

int openPidDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    // Reports the same error as a kernel lacking the call, so openProcess takes its fallback in
    // both cases.
    errno = ENOSYS;
    return -1;
#endif
}

// strerror_r comes in a GNU form (returns the text) and a POSIX form (fills
// the buffer); these overloads take either.
[[maybe_unused]] const char* errorText(const char* result, const char*) { return result; }
[[maybe_unused]] const char* errorText(int result, const char* buffer) {
    return result == 0 ? buffer : nullptr;
}

}  // namespace

ScopedHandle& ScopedHandle::operator=(ScopedHandle&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before the new one is taken over; without the
        // self-assignment test this would close the very value being moved.
        reset();
        m_closer = other.m_closer;
        m_value = other.release();
    }
    return *this;
}

int ScopedHandle::release() noexcept {
    const int value = m_value;
    m_value = -1;
    return value;
}

void ScopedHandle::reset() noexcept {
    if (m_value >= 0 && m_closer != nullptr) m_closer(m_value);
    m_value = -1;
}

ProcessHandle openProcess(std::uint64_t pid) {
    ProcessHandle handle;
    // Id 0 would make kill address the caller's own process group, and an id above INT_MAX does
    // not fit pid_t.
    if (pid == 0 || pid > static_cast<std::uint64_t>(INT_MAX)) {
        handle.openError = ESRCH;
        return handle;
    }
    const pid_t id = static_cast<pid_t>(pid);
    const int fd = openPidDescriptor(id);
    if (fd >= 0) {
        handle.descriptor = ScopedHandle(fd, closeDescriptor);
        handle.pid = id;
        return handle;
    }
    if (errno == ENOSYS) {
        // Kernel without process descriptors: watch the bare id.
        if (::kill(id, 0) == 0 || errno == EPERM) {
            handle.pid = id;
            return handle;
        }
    }
    // Holds the error of the descriptor call or, after the fallback, that of kill.
    handle.openError = errno;
    return handle;
}

bool isProcessAlive(const ProcessHandle& process, std::chrono::milliseconds wait) {
    if (process.pid < 0) {
        errno = process.openError;
        return false;
    }
    if (process.descriptor.valid()) {
        struct pollfd entry {};
        entry.fd = process.descriptor.get();
        entry.events = POLLIN;
        // The end time is fixed once, so a signal does not extend the wait: interrupted 300 ms
        // into 1000 ms, the next poll gets at most 700 ms.
        const auto until = std::chrono::steady_clock::now() + wait;
        int ready;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (ready >= 0 || errno != EINTR) break;
        }
        if (ready == 0) return true;  // time-out: still running
        if (ready > 0) errno = 0;     // the descriptor turns readable when the process ends
        return false;
    }
    if (wait.count() > 0) std::this_thread::sleep_for(wait);
    // Signal 0 delivers nothing and only checks the id; EPERM means that the process exists but
    // may not be signalled.
    if (::kill(static_cast<pid_t>(process.pid), 0) == 0 || errno == EPERM) return true;
    return false;
}

std::optional<std::string> lastErrorMessage() {
    // Saved first, because later library calls may change errno.
    const int code = errno;
    if (code == 0) return std::string();
    char buffer[256] = {};
    const char* text = errorText(::strerror_r(code, buffer, sizeof buffer), buffer);
    if (text == nullptr || *text == '\0') return std::nullopt;
    return std::string(text);
}

std::uint64_t currentProcessId() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace services::common
