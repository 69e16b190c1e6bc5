/*
 * Runs one child from start to stop on top of ChildProcess. startServiceProcess() builds the
 * arguments and launches the program, and readServerAddress() then polls both output pipes until a
 * line holds an address. On success it hands the pipes, with the bytes already read, to a thread
 * set up by startDraining(), which logs the output until both pipes end or stop() wakes it through
 * the m_wake pipe. Until that handover the calling thread alone reads the pipes; afterwards the
 * thread does, and stop() joins it before closing them.
 */
#include "services/spawnery/service_process.h"

#include "services/spawnery/service_args.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <regex>
#include <system_error>

namespace services::spawnery {

namespace {

using Clock = std::chrono::steady_clock;

// A line longer than this is written to the log in pieces and never taken
// for the handshake.
constexpr std::size_t kLineLimit = 16384;
// After the child's standard output ended, how long its error output may
// still take to end.
constexpr std::chrono::milliseconds kStderrAfterEnd{1000};
// When the draining is told to stop, at most this much is still read.
constexpr std::size_t kFinalReadLimit = 4u << 20;

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += ' ';
        text += part;
    }
    return text;
}

// Time left for a poll, never negative, because poll() takes a negative timeout as an endless
// wait. The cast cuts fractions, so 0.9 ms left gives 0 and counts as expired.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Takes the first complete line out of `buffer` (without "\n" or "\r\n").
std::optional<std::string> takeLine(std::string& buffer) {
    // For "a\r\nb" this returns "a" and leaves "b" in the buffer. A blank line gives an empty
    // string, not an empty optional, so loops over takeLine() do not stop at it.
    const std::size_t end = buffer.find('\n');
    if (end == std::string::npos) return std::nullopt;
    std::string line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

std::optional<ServerAddress> findServerAddress(const std::string& line) {
    // Host: "localhost" or four groups of one to three digits; port: one to
    // five digits. The address must not continue a longer word or number on
    // either side, so "1234.5.6.7:80" or "localhost:123456" give nothing.
    static const std::regex pattern(
        R"((?:^|[^0-9A-Za-z.])(localhost|([0-9]{1,3}\.){3}[0-9]{1,3}):([0-9][0-9]{0,4})(?![0-9]))",
        std::regex::ECMAScript);
    std::smatch match;
    auto begin = line.cbegin();
    while (std::regex_search(begin, line.cend(), match, pattern)) {
        // The pattern lets at most five digits through, so stol cannot overflow. In
        // "localhost:70000 localhost:5000" the first port is above 65535, the search resumes right
        // behind it and port 5000 is returned.
        const long port = std::stol(match[3].str());
        if (port >= 1 && port <= 65535) return ServerAddress{match[1].str(), static_cast<std::int32_t>(port)};
        begin = match[3].second;  // an impossible port: look further along the line
    }
    return std::nullopt;
}

ServiceProcess::~ServiceProcess() { stop(); }

int ServiceProcess::start(const std::vector<std::string>& argv) {
    if (!argv.empty()) {
        // "/opt/bin/converter" gives the name "converter"; without a slash the whole text is the
        // name. With an empty argv the name stays empty and the result is left to ChildProcess.
        const std::size_t slash = argv.front().find_last_of('/');
        m_name = slash == std::string::npos ? argv.front() : argv.front().substr(slash + 1);
    }
    return m_process.start(argv);
}

void ServiceProcess::logLine(bool fromStderr, const std::string& line) {
    // The child's text is passed as an argument, not as the format string, so braces in it are
    // printed as they are.
    spdlog::info("{}[{}] {}: {}", m_name, m_process.pid(), fromStderr ? "err" : "out", line);
}

void ServiceProcess::keepStderr(const std::string& bytes) {
    m_stderrText += bytes;
    // Drops the oldest bytes first: 4000 kept bytes plus 200 new ones make 4200, so the first 104
    // go and 4096 remain.
    if (m_stderrText.size() > kStderrReportLimit)
        m_stderrText.erase(0, m_stderrText.size() - kStderrReportLimit);
}

std::optional<std::string> ServiceProcess::readProcessStderr(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    int& err = m_process.stderrFd();
    // Reads until a status other than Data comes back. All rounds share one deadline, so a child
    // that keeps writing cannot extend the wait by a full period each time.
    while (err >= 0) {
        std::string chunk;
        const ReadStatus status =
            readWithDeadline(err, chunk, std::chrono::milliseconds(millisecondsLeft(deadline)));
        if (status == ReadStatus::Data) keepStderr(chunk);
        if (status == ReadStatus::Failed) m_stderrFailed = true;
        if (status != ReadStatus::Data) break;
    }
    // A read failure gives no value only when nothing was collected; text that arrived before the
    // failure is still returned.
    if (m_stderrFailed && m_stderrText.empty()) return std::nullopt;
    return m_stderrText;
}

// Each round works in a fixed order: take the complete lines, then check for the end of the
// output, then for the timeout, and only then poll. An address that arrived just before the child
// ended or the time ran out is therefore still found.
std::optional<ServerAddress> ServiceProcess::readServerAddress(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    int& out = m_process.stdoutFd();
    int& err = m_process.stderrFd();
    std::string pending;     // standard output not yet forming a whole line
    bool overlong = false;   // the current line passed kLineLimit
    bool anyOutput = false;

    for (;;) {
        while (std::optional<std::string> line = takeLine(pending)) {
            const bool wasOverlong = overlong;
            overlong = false;
            // The end of an overlong line is logged but not searched, since its beginning has
            // already been logged and cleared and a match in the remainder could be a fragment.
            if (!wasOverlong) {
                if (std::optional<ServerAddress> address = findServerAddress(*line)) {
                    spdlog::info("Service '{}' (process {}) listens on {}:{}", m_name, m_process.pid(),
                                 address->host, address->port);
                    // Output read past the address line moves on to the draining thread; otherwise
                    // those bytes would be missing from the log.
                    startDraining(std::move(pending));
                    return address;
                }
            }
            logLine(false, *line);
        }
        if (pending.size() > kLineLimit) {
            logLine(false, pending);
            pending.clear();
            overlong = true;
        }

        if (out < 0) {
            // The output ended before an address came: the child has ended
            // or closed it. Its error output tells why.
            if (!pending.empty()) logLine(false, pending);
            // Waits for the shorter of the two limits: with 300 ms of the timeout left at most 300
            // ms, with 5000 ms left at most 1000 ms.
            const std::optional<std::string> text = readProcessStderr(
                std::min(kStderrAfterEnd, std::chrono::milliseconds(millisecondsLeft(deadline))));
            const std::string reason = text ? trimmed(*text) : std::string();
            spdlog::warn("Couldn't get service process output: {}",
                         reason.empty() ? std::string("process is dead") : reason);
            return std::nullopt;
        }

        const int wait = millisecondsLeft(deadline);
        if (wait == 0) {
            const std::string reason = trimmed(m_stderrText);
            if (!anyOutput)
                spdlog::warn("Service process output is empty after {} ms", timeout.count());
            else
                spdlog::warn("Couldn't find <host>:<port> in service process output within {} ms",
                             timeout.count());
            if (!reason.empty()) spdlog::warn("Service process error output: {}", reason);
            return std::nullopt;
        }

        struct pollfd entries[2];
        nfds_t count = 0;
        entries[count++] = {out, POLLIN, 0};
        // Error output is polled along with standard output so that a child writing many messages
        // before its address does not block on a full pipe.
        if (err >= 0) entries[count++] = {err, POLLIN, 0};
        const int ready = ::poll(entries, count, wait);
        if (ready < 0 && errno != EINTR) {
            spdlog::warn("Couldn't get service process output: {}", errorText(errno));
            return std::nullopt;
        }
        // An interrupted or expired poll goes back to the top, where the remaining time is
        // computed anew.
        if (ready <= 0) continue;
        // Any event counts, not just POLLIN: poll() also reports a hang-up or an error, and the
        // read has to run then for the end of the stream to be noticed.
        if (entries[0].revents != 0) {
            const std::size_t before = pending.size();
            readWithDeadline(out, pending, std::chrono::milliseconds(0));
            anyOutput = anyOutput || pending.size() > before;
        }
        if (count > 1 && entries[1].revents != 0) {
            std::string chunk;
            if (readWithDeadline(err, chunk, std::chrono::milliseconds(0)) == ReadStatus::Failed)
                m_stderrFailed = true;
            keepStderr(chunk);
        }
    }
}

void ServiceProcess::startDraining(std::string pendingOut) {
    // O_CLOEXEC keeps the wake pipe out of programs the factory executes later.
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        m_wake[0] = m_wake[1] = -1;
        spdlog::warn("Couldn't read the output of service '{}' (process {}): {}", m_name,
                     m_process.pid(), errorText(errno));
        return;
    }
    // The error output collected before the handshake goes to the log too.
    m_stderrLine = std::move(m_stderrText);
    // A moved-from string has unspecified content, so it is cleared explicitly.
    m_stderrText.clear();
    // The thread uses this object's members through the captured pointer, so it must be joined
    // before the object goes away; stop(), which the destructor calls, does that.
    m_drainThread = std::thread([this, out = std::move(pendingOut)]() mutable {
        std::string pending = std::move(out);
        int& stdoutFd = m_process.stdoutFd();
        int& stderrFd = m_process.stderrFd();

        // Logs the complete lines and keeps an unfinished one for the next read, unless it has
        // passed kLineLimit or `all` asks for the rest.
        const auto flushLines = [this](std::string& buffer, bool fromStderr, bool all) {
            while (std::optional<std::string> line = takeLine(buffer)) logLine(fromStderr, *line);
            if (buffer.size() > kLineLimit || (all && !buffer.empty())) {
                logLine(fromStderr, buffer);
                buffer.clear();
            }
        };

        bool woken = false;
        while (!woken && (stdoutFd >= 0 || stderrFd >= 0)) {
            // Flushing comes before the poll because that poll has no timeout: lines left over
            // from the handshake would otherwise wait in the buffer until the child wrote again.
            flushLines(pending, false, false);
            flushLines(m_stderrLine, true, false);
            struct pollfd entries[3];
            nfds_t count = 0;
            entries[count++] = {m_wake[0], POLLIN, 0};
            if (stdoutFd >= 0) entries[count++] = {stdoutFd, POLLIN, 0};
            if (stderrFd >= 0) entries[count++] = {stderrFd, POLLIN, 0};
            if (::poll(entries, count, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (entries[0].revents != 0) woken = true;
            // Entry 0 is the wake pipe, so the outputs start at index 1; which stream an entry
            // belongs to is told by its descriptor, as either may be absent.
            for (nfds_t i = 1; i < count; ++i) {
                if (entries[i].revents == 0) continue;
                if (entries[i].fd == stdoutFd)
                    readWithDeadline(stdoutFd, pending, std::chrono::milliseconds(0));
                else
                    readWithDeadline(stderrFd, m_stderrLine, std::chrono::milliseconds(0));
            }
        }

        if (woken) {
            // Stopping: take what the pipes still hold, without waiting.
            std::size_t taken = 0;
            for (int* fd : {&stdoutFd, &stderrFd}) {
                std::string& buffer = fd == &stdoutFd ? pending : m_stderrLine;
                // The limit of 4194304 bytes is shared by both streams. It keeps a process that
                // still writes to the pipes from holding up the join in stop() without end.
                while (*fd >= 0 && taken < kFinalReadLimit) {
                    const std::size_t before = buffer.size();
                    if (readWithDeadline(*fd, buffer, std::chrono::milliseconds(0)) != ReadStatus::Data) break;
                    taken += buffer.size() - before;
                    flushLines(buffer, fd == &stderrFd, false);
                }
            }
        }
        flushLines(pending, false, true);
        flushLines(m_stderrLine, true, true);
        // When woken, the thread leaves the child's exit to stop(), which has already waited for
        // it.
        if (woken) return;

        // Both outputs ended: reap the child once it has ended, so that a
        // finished service leaves no zombie behind while the factory runs.
        for (;;) {
            if (m_process.tryWait()) {
                const std::optional<int> status = m_process.waitStatus();
                spdlog::info("Service '{}' (process {}) ended with {}", m_name, m_process.pid(),
                             status ? describeWaitStatus(*status) : std::string("unknown status"));
                return;
            }
            struct pollfd wake {m_wake[0], POLLIN, 0};
            // Serves as the pause between two checks: the child's exit is looked for about every
            // 100 ms, and a byte from stop() ends the loop at once.
            if (::poll(&wake, 1, 100) > 0) return;
        }
    });
}

void ServiceProcess::stop() {
    // Makes a second call harmless, as when stop() was called explicitly and the destructor calls
    // it again.
    if (m_stopped) return;
    m_stopped = true;
    if (m_process.pid() > 0 && m_process.running()) {
        // The child is ended before the thread is woken, so its last output is still drained
        // during the grace period and a full pipe does not keep it from exiting.
        m_process.terminate();
        if (!m_process.wait(kTerminateGrace)) {
            spdlog::warn("Service '{}' (process {}) still runs {} ms after SIGTERM; killing it", m_name,
                         m_process.pid(), kTerminateGrace.count());
            m_process.kill();
            if (!m_process.wait(kKillGrace))
                spdlog::warn("Service '{}' (process {}) did not end within {} ms of SIGKILL", m_name,
                             m_process.pid(), kKillGrace.count());
        }
    }
    if (m_drainThread.joinable()) {
        const char signal = 1;
        // Retried after a signal, because without this byte the join below could wait forever on a
        // thread sitting in poll().
        while (::write(m_wake[1], &signal, 1) < 0 && errno == EINTR) {
        }
        m_drainThread.join();
    }
    // Closed only after the join, since the thread polls m_wake[0]; the child's pipes follow for
    // the same reason.
    for (int& fd : m_wake) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    m_process.closeOutput();
}

std::unique_ptr<ServiceProcess> startServiceProcess(const ServiceSettings& settings,
                                                    const vexalstudio::ServiceSpecification& request) {
    // The request always decides the log file; an empty path means the
    // child's own default.
    const ServiceArgsBuilder builder(
        settings, {{ServiceArgsBuilder::ArgumentKind::LogFile, request.log_file_path()}});
    const std::vector<std::string> arguments = builder.build();
    spdlog::info("Starting service '{}'", joined(arguments));

    auto child = std::make_unique<ServiceProcess>();
    // On failure the unique_ptr releases the object on return, and stop() skips the signals when
    // there is no valid pid.
    if (const int error = child->start(arguments); error != 0) {
        spdlog::warn("Failed to start service executable: {}", errorText(error));
        return nullptr;
    }
    return child;
}

std::optional<ServerAddress> readServerAddress(ServiceProcess& child, std::chrono::milliseconds timeout) {
    return child.readServerAddress(timeout);
}

std::optional<std::string> readProcessStderr(ServiceProcess& child) { return child.readProcessStderr(); }

}  // namespace services::spawnery
