#include "services/common/logging.h"

#include <fcntl.h>
#include <spdlog/async.h>
#include <spdlog/cfg/env.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace services::common {

namespace {

constexpr std::size_t kQueueSize = 8192;
// One worker: with several, two messages queued one after the other could be
// written in the opposite order.
constexpr std::size_t kWorkerThreads = 1;
constexpr const char* kDaravoLoggerName = "daravo";
constexpr const char* kDaravoLogFileName = "daravo.log";

// A log file sink that writes to a descriptor opened by openLogFile.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit LogFileSink(std::FILE* file) : m_file(file) {}
    ~LogFileSink() override { std::fclose(m_file); }
    LogFileSink(const LogFileSink&) = delete;
    LogFileSink& operator=(const LogFileSink&) = delete;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        std::fwrite(formatted.data(), 1, formatted.size(), m_file);
    }
    void flush_() override { std::fflush(m_file); }

private:
    std::FILE* m_file;
};

}  // namespace

std::FILE* openLogFile(const std::string& path, LogFileMode mode, std::string& error) {
    // No O_CREAT of folders, no symbolic link at the name, and O_NONBLOCK so
    // that a FIFO without a reader fails instead of blocking the start.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                      (mode == LogFileMode::Append ? O_APPEND : 0);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        const int code = errno;
        error = code == ELOOP ? "it is a symbolic link" : std::strerror(code);
        return nullptr;
    }
    const auto fail = [&](const char* reason) -> std::FILE* {
        error = reason;
        ::close(fd);
        return nullptr;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return fail("it is not a regular file");
    if (mode == LogFileMode::Truncate) {
        // Only a log of this user, with no other name, is emptied.
        if (info.st_uid != ::geteuid()) return fail("it belongs to another user");
        if (info.st_nlink > 1) return fail("it has other names (hard links)");
        if (::ftruncate(fd, 0) != 0) return fail(std::strerror(errno));
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return fail(std::strerror(errno));
    std::FILE* file = ::fdopen(fd, mode == LogFileMode::Append ? "a" : "w");
    if (file == nullptr) return fail(std::strerror(errno));
    return file;
}

namespace {

// The sink of a log file; null, with why in `problem`, when the file cannot
// be used.
std::shared_ptr<spdlog::sinks::sink> makeLogFileSink(const std::string& path, LogFileMode mode,
                                                     std::string& problem) {
    std::string error;
    std::FILE* file = openLogFile(path, mode, error);
    if (file == nullptr) {
        problem = "cannot open log file '" + path + "': " + error;
        return nullptr;
    }
    return std::make_shared<LogFileSink>(file);
}

}  // namespace

LoggingGuard::~LoggingGuard() {
    if (m_active) shutdownLogging();
}

LoggingGuard& LoggingGuard::operator=(LoggingGuard&& other) noexcept {
    if (this != &other) {
        if (m_active) shutdownLogging();
        m_active = other.m_active;
        m_problem = std::move(other.m_problem);
        other.m_active = false;
    }
    return *this;
}

std::string createDaravoLogger(const LoggingConfig& config) {
    if (spdlog::get(kDaravoLoggerName)) spdlog::drop(kDaravoLoggerName);
    const fs::path file = fs::path(config.logFilePath).parent_path() / kDaravoLogFileName;
    std::string problem;
    std::shared_ptr<spdlog::sinks::sink> sink = makeLogFileSink(file.string(), LogFileMode::Append, problem);
    // The engine's messages still reach someone: standard error, which the
    // service factory collects into its own log.
    if (!sink) sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    auto logger = std::make_shared<spdlog::logger>(kDaravoLoggerName, std::move(sink));
    spdlog::register_logger(logger);  // takes the library's current settings
    return problem;
}

void loadLogLevelsFromEnv() { spdlog::cfg::load_env_levels(); }

void shutdownLogging() {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    spdlog::shutdown();
}

LoggingGuard setupLogging(const LoggingConfig& config) {
    std::string problem;
    try {
        spdlog::init_thread_pool(kQueueSize, kWorkerThreads, [] {});

        std::vector<spdlog::sink_ptr> sinks = {
            std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic)};
        if (auto file = makeLogFileSink(config.logFilePath, LogFileMode::Truncate, problem)) sinks.push_back(file);

        if (spdlog::get(config.loggerName)) spdlog::drop(config.loggerName);
        auto logger = std::make_shared<spdlog::async_logger>(config.loggerName, sinks.begin(), sinks.end(),
                                                             spdlog::thread_pool(),
                                                             spdlog::async_overflow_policy::block);
        spdlog::set_default_logger(logger);

        // One reason is enough: a missing folder fails both files.
        const std::string daravoProblem = createDaravoLogger(config);
        if (problem.empty()) problem = daravoProblem;

        spdlog::set_pattern(config.pattern, spdlog::pattern_time_type::local);
        spdlog::set_level(config.level);
        spdlog::flush_on(config.flushLevel);
        spdlog::flush_every(std::chrono::seconds(5));

        loadLogLevelsFromEnv();
    } catch (...) {
        spdlog::shutdown();
        throw;
    }
    LoggingGuard guard;
    guard.m_active = true;
    guard.m_problem = std::move(problem);
    return guard;
}

}  // namespace services::common
