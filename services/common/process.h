// Process handles of the parent watch and the text of the last system error.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace services::common {

// Owns one operating-system descriptor and the function that releases it;
// the function runs when the holder ends with a valid descriptor.
class ScopedHandle {
public:
    using Closer = void (*)(int);

    ScopedHandle() noexcept = default;
    ScopedHandle(int value, Closer closer) noexcept : m_closer(closer), m_value(value) {}
    ~ScopedHandle() { reset(); }

    ScopedHandle(ScopedHandle&& other) noexcept : m_closer(other.m_closer), m_value(other.release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept;
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    int get() const noexcept { return m_value; }
    bool valid() const noexcept { return m_value >= 0; }
    int release() noexcept;
    void reset() noexcept;

private:
    Closer m_closer = nullptr;
    int m_value = -1;
};

// A process opened for watching. Where the kernel offers process descriptors
// the watch holds one, so a process id reused by a later process is never
// taken for the watched one; otherwise it falls back to the bare id.
struct ProcessHandle {
    ScopedHandle descriptor;  // process descriptor (pidfd), invalid when not held
    std::int64_t pid = -1;    // the watched id; -1 when the process could not be opened
    int openError = 0;        // errno of a failed open
};

// Opens process `pid` for watching. A process that does not exist (or an id
// outside the system's range) gives a handle that is not open; nothing is
// raised.
ProcessHandle openProcess(std::uint64_t pid);

// True while the process has not ended. A handle that is not open reports
// false and leaves the reason for lastErrorMessage(); a process that ended
// leaves no error (errno 0). With a wait, a held process descriptor is
// watched for up to that long and the answer comes as soon as the process
// ends; without a descriptor the bare id is looked at once, after the wait.
bool isProcessAlive(const ProcessHandle& process, std::chrono::milliseconds wait = std::chrono::milliseconds(0));

// Text of the calling thread's last system error (errno): an empty text when
// there is none, no value when the system has no text for it.
std::optional<std::string> lastErrorMessage();

// Id of the running process; the factory passes it to its children as their
// parent.
std::uint64_t currentProcessId();

}  // namespace services::common
