// A small POSIX process layer for the factory's children: start a program
// from an argument vector (no shell) with its standard streams piped, read
// its output with a deadline, ask it to terminate (SIGTERM), kill it
// (SIGKILL) and wait for it with a time limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace services::spawnery {

// Outcome of one bounded read.
enum class ReadStatus {
    Data,     // bytes were appended
    End,      // the writing side was closed (the descriptor is closed too)
    TimedOut, // nothing arrived before the deadline
    Failed    // the read failed (errno kept); the descriptor is closed
};

// Waits up to `wait` for `fd` to become readable, then reads once (at most
// `limit` bytes) and appends to `out`. End and Failed close `fd` and set it
// to -1.
ReadStatus readWithDeadline(int& fd, std::string& out, std::chrono::milliseconds wait,
                            std::size_t limit = 65536);

class ChildProcess {
public:
    ChildProcess() = default;
    // A child that still runs when its object goes away is killed and
    // reaped (waiting at most 1000 ms); every descriptor is closed.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `argv[0]` (a path; no search of PATH) with `argv` as its
    // arguments, in the factory's working directory and environment, in a
    // process group of its own, with default signal dispositions and an
    // empty signal mask. Standard input, output and error are pipes; the
    // child inherits no other descriptor. Returns 0 or the errno of the
    // failure (e.g. ENOENT for a missing program, EACCES without permission).
    int start(const std::vector<std::string>& argv);

    pid_t pid() const { return m_pid; }

    // Read ends of the child's standard output and error (-1 once closed).
    // The owner of the reading (one thread at a time) may close them through
    // closeOutput().
    int& stdoutFd() { return m_stdout; }
    int& stderrFd() { return m_stderr; }
    void closeOutput();

    // SIGTERM / SIGKILL to the child. 0, or ESRCH when it has already been
    // reaped (a reaped id may belong to another process by now, so no signal
    // is sent then), or the errno of kill().
    int terminate();
    int kill();

    // Reaps the child if it has ended; true once it has been reaped.
    // Safe to call from several threads.
    bool tryWait();

    // Waits at most `timeout` for the child to end; true when it was reaped.
    bool wait(std::chrono::milliseconds timeout);

    // True when the child was started and has not been reaped yet.
    bool running();

    // The raw status from waitpid once reaped.
    std::optional<int> waitStatus();

private:
    int signal(int number);
    bool reapLocked();

    std::mutex m_mutex;  // guards m_reaped / m_status and every signal
    pid_t m_pid = -1;
    int m_pidfd = -1;    // process descriptor where the kernel offers one
    bool m_reaped = false;
    int m_status = 0;
    int m_stdin = -1;    // write end; never written, closed with the object
    int m_stdout = -1;
    int m_stderr = -1;
};

// "exit code N" or "signal N" for a waitpid status.
std::string describeWaitStatus(int status);

}  // namespace services::spawnery
