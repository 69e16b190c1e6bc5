/*
 * Spawns a program with its output on two pipes and collects the text without a reader thread.
 * firstStdoutLine and waitExit both loop over pump, which polls the open pipes and appends to
 * m_out and m_err, so the texts grow only during those calls. A descriptor of -1 means closed, and
 * m_exited means that the process has been reaped and its pid must not be used again.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace services::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Resetting the caller's descriptor makes a second close harmless and takes the pipe out of the
// next poll.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads once from `fd` into `text`; closes it at the end of the stream.
void readSome(int& fd, std::string& text) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted or empty read leaves the pipe open for the next round; other errors count as
    // the end of the stream.
    if (n > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        closeFd(fd);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnvironment) {
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child; dup2 clears the flag on the
    // copies that become its stdout and stderr.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    std::vector<std::string> arguments(argv);
    std::vector<char*> argp;
    for (std::string& a : arguments) argp.push_back(a.data());
    argp.push_back(nullptr);

    // The strings are all in place before pointers to them are taken, since a growing vector would
    // move them.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    if (::posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0) m_pid = pid;
    // The parent's write ends are closed next; while one stayed open, the read ends would never
    // report the end of the stream.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    m_outFd = out[0];
    m_errFd = err[0];
    if (m_pid <= 0) {
        closeFd(m_outFd);
        closeFd(m_errFd);
    }
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_exited) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
    }
    closeFd(m_outFd);
    closeFd(m_errFd);
}

void ChildProcess::kill(int signal) {
    if (m_pid > 0 && !m_exited) ::kill(m_pid, signal);
}

void ChildProcess::pump(std::chrono::milliseconds wait) {
    struct pollfd fds[2];
    nfds_t count = 0;
    if (m_outFd >= 0) fds[count++] = {m_outFd, POLLIN, 0};
    if (m_errFd >= 0) fds[count++] = {m_errFd, POLLIN, 0};
    // With both pipes closed there is nothing to poll; the sleep keeps waitExit from spinning
    // until the process ends.
    if (count == 0) {
        ::usleep(static_cast<useconds_t>(wait.count()) * 1000);
        return;
    }
    if (::poll(fds, count, static_cast<int>(wait.count())) <= 0) return;
    for (nfds_t i = 0; i < count; ++i) {
        // Any event leads to a read, not just POLLIN: a hang-up has to be read to be seen as the
        // end of the stream.
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == m_outFd)
            readSome(m_outFd, m_out);
        else
            readSome(m_errFd, m_err);
    }
}

std::optional<std::string> ChildProcess::firstStdoutLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Searched before the time is checked, so a line already received is returned even with a
        // zero timeout. The text is not consumed; a later call gives the same line.
        const std::size_t end = m_out.find('\n');
        if (end != std::string::npos) return m_out.substr(0, end);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || m_outFd < 0) return std::nullopt;
        pump(std::min(left, std::chrono::milliseconds(50)));
    }
}

// Pumping between the checks keeps a child from blocking on a full pipe and never ending. After
// the exit, draining may add up to about 2 s to the timeout; it is bounded because a grandchild
// can hold the pipes open.
std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    while (!m_exited) {
        const pid_t done = ::waitpid(m_pid, &m_status, WNOHANG);
        if (done == m_pid) {
            m_exited = true;
            break;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        pump(std::chrono::milliseconds(20));
    }
    // Collect what is left in the pipes (they end with the program).
    const auto drainUntil = Clock::now() + std::chrono::seconds(2);
    while ((m_outFd >= 0 || m_errFd >= 0) && Clock::now() < drainUntil) pump(std::chrono::milliseconds(20));
    if (WIFEXITED(m_status)) return WEXITSTATUS(m_status);
    return std::nullopt;
}

}  // namespace services::testing
