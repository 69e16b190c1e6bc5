/*
 * Starts a program through posix_spawn with its three standard streams on pipes and follows it
 * until waitpid() has collected its status. start() records the process id and the parent's pipe
 * ends; stdoutFd() and stderrFd() give references that readWithDeadline() can read from and set to
 * -1 at the end of the stream. Signalling and reaping share m_mutex, so no signal can slip in
 * between the reaping of a child and the note that it happened. wait() repeats tryWait() and holds
 * no lock while it sleeps.
 */
#include "services/spawnery/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace services::spawnery {

namespace {

using Clock = std::chrono::steady_clock;

// Writing -1 back makes a second call do nothing, so a number the system has since given to
// another descriptor is not closed by mistake.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int openPidDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// Closes both ends of a pipe pair that has not been handed out.
void closePair(int (&pair)[2]) {
    closeFd(pair[0]);
    closeFd(pair[1]);
}

}  // namespace

ReadStatus readWithDeadline(int& fd, std::string& out, std::chrono::milliseconds wait, std::size_t limit) {
    if (fd < 0) return ReadStatus::End;
    struct pollfd entry {};
    entry.fd = fd;
    entry.events = POLLIN;
    // A fixed end point, so an interrupted poll() resumes with only the rest: 500 ms interrupted
    // after 200 leaves about 300.
    const auto deadline = Clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The timeout must not go negative, which poll() takes as waiting without limit. With a
        // wait of 0 the descriptor is still checked once.
        const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return ReadStatus::TimedOut;
        if (ready < 0) {
            // close() may overwrite errno, so the cause of the failure is saved and put back for
            // the caller.
            const int error = errno;
            closeFd(fd);
            errno = error;
            return ReadStatus::Failed;
        }
        break;
    }
    char buffer[65536];
    // One call reads no more than the buffer holds, even when `limit` is larger.
    const std::size_t size = limit < sizeof buffer ? limit : sizeof buffer;
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
        return ReadStatus::Data;
    }
    if (n == 0) {
        closeFd(fd);
        return ReadStatus::End;
    }
    const int error = errno;
    closeFd(fd);
    errno = error;
    return ReadStatus::Failed;
}

ChildProcess::~ChildProcess() {
    // running() also reaps, so a child that has already ended is collected here and needs no
    // signal.
    if (running()) {
        kill();
        // Bounded: a child stuck in the kernel is left to the system rather
        // than blocking the factory.
        wait(std::chrono::milliseconds(1000));
    }
    closeFd(m_pidfd);
    closeFd(m_stdin);
    closeOutput();
}

void ChildProcess::closeOutput() {
    closeFd(m_stdout);
    closeFd(m_stderr);
}

int ChildProcess::start(const std::vector<std::string>& argv) {
    // m_pid is not reset after reaping, so an object starts at most one child successfully.
    if (m_pid > 0) return EBUSY;
    if (argv.empty() || argv.front().empty()) return ENOENT;

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    // Close-on-exec on every end: another thread may start a child at the
    // same time, and that child must not inherit our pipes (the output would
    // then never end).
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        // Pairs that were not made still hold -1, which closePair() skips.
        const int error = errno;
        closePair(in);
        closePair(out);
        closePair(err);
        return error;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry close-on-exec, so the standard streams stay open in the
    // new program while the original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Nothing else of the factory (listening sockets, log files) reaches
    // the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, mask;
    // Ignored signals and the signal mask survive exec, hence the reset of both. SIGKILL and
    // SIGSTOP are left out because their handling cannot be changed.
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);  // e.g. SIGPIPE ignored by gRPC
    posix_spawnattr_setsigmask(&attributes, &mask);
    // Group 0 means a new group named by the child's own id, so signals sent to the factory's
    // group do not reach it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    // posix_spawn wants non-const pointers ending in a null one; this copy supplies them and must
    // outlive the call.
    std::vector<std::string> arguments(argv);
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    // The parent drops the child's ends. If it kept out[1] or err[1], reading would never reach
    // the end of the stream after the child exits.
    closeFd(in[0]);
    closeFd(out[1]);
    closeFd(err[1]);
    if (result != 0) {
        closeFd(in[1]);
        closeFd(out[0]);
        closeFd(err[0]);
        return result;
    }

    // Members are set only after success, so a failed start leaves m_pid at -1 and start() may be
    // called again.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pid = pid;
    m_reaped = false;
    m_stdin = in[1];
    m_stdout = out[0];
    m_stderr = err[0];
    m_pidfd = openPidDescriptor(pid);  // -1 on kernels without it: wait() polls then
    return 0;
}

int ChildProcess::signal(int number) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pid <= 0 || m_reaped) return ESRCH;
    // Until it is reaped, the id cannot be given to another process.
    return ::kill(m_pid, number) == 0 ? 0 : errno;
}

int ChildProcess::terminate() { return signal(SIGTERM); }

int ChildProcess::kill() { return signal(SIGKILL); }

// The caller must hold m_mutex. WNOHANG keeps the call from blocking under the lock: waitpid()
// returns 0 while the child still runs.
bool ChildProcess::reapLocked() {
    if (m_pid <= 0) return false;
    if (m_reaped) return true;
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(m_pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == m_pid) {
        m_reaped = true;
        m_status = status;
    } else if (done < 0 && errno == ECHILD) {
        // Reaped elsewhere (should not happen); treat as gone.
        m_reaped = true;
    }
    return m_reaped;
}

bool ChildProcess::tryWait() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return reapLocked();
}

bool ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Checked before the time limit, so even a timeout of 0 reaps a child that has ended.
        if (tryWait()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        if (m_pidfd >= 0) {
            // The descriptor turns readable when the child ends.
            struct pollfd entry {};
            entry.fd = m_pidfd;
            entry.events = POLLIN;
            ::poll(&entry, 1, static_cast<int>(left.count()));
        } else {
            // Without a process descriptor the child is checked about every 10 ms, sooner when
            // less time is left.
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
}

bool ChildProcess::running() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pid > 0 && !reapLocked();
}

std::optional<int> ChildProcess::waitStatus() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_reaped) return std::nullopt;
    return m_status;
}

// On Linux a status of 256 gives "exit code 1" and 9 gives "signal 9"; other kinds of status show
// the raw number.
std::string describeWaitStatus(int status) {
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace services::spawnery
