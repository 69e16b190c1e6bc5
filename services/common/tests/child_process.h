// A program started for a test, with its standard output and error piped.
// Every wait is bounded; a child still running when the object goes away is
// killed and reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace services::testing {

class ChildProcess {
public:
    // Starts `argv[0]` with the arguments; `extraEnvironment` entries
    // ("NAME=value") are added to the test's environment.
    explicit ChildProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& extraEnvironment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // The first line of standard output (without its line end), or no value
    // when none arrived within `timeout` or the output ended first.
    std::optional<std::string> firstStdoutLine(std::chrono::milliseconds timeout);

    // The exit code once the program has ended, no value when it still runs
    // after `timeout` (or ended by a signal). Reads the pipes meanwhile.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);

    void kill(int signal);

    const std::string& stdoutText() const { return m_out; }
    const std::string& stderrText() const { return m_err; }

private:
    // Reads what the pipes hold, waiting at most `wait` for something.
    void pump(std::chrono::milliseconds wait);

    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    bool m_exited = false;
    int m_status = 0;
    std::string m_out;
    std::string m_err;
};

}  // namespace services::testing
