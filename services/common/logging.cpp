#include "services/common/logging.h"

#include <spdlog/async.h>
#include <spdlog/cfg/env.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace services::common {

namespace {

constexpr std::size_t kQueueSize = 8192;
// One worker: with several, two messages queued one after the other could be
// written in the opposite order.
constexpr std::size_t kWorkerThreads = 1;
constexpr const char* kDaravoLoggerName = "daravo";
constexpr const char* kDaravoLogFileName = "daravo.log";

}  // namespace

LoggingGuard::~LoggingGuard() {
    if (m_active) shutdownLogging();
}

LoggingGuard& LoggingGuard::operator=(LoggingGuard&& other) noexcept {
    if (this != &other) {
        if (m_active) shutdownLogging();
        m_active = other.m_active;
        other.m_active = false;
    }
    return *this;
}

void createDaravoLogger(const LoggingConfig& config) {
    if (spdlog::get(kDaravoLoggerName)) spdlog::drop(kDaravoLoggerName);
    const fs::path file = fs::path(config.logFilePath).parent_path() / kDaravoLogFileName;
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false);
    auto logger = std::make_shared<spdlog::logger>(kDaravoLoggerName, std::move(sink));
    spdlog::register_logger(logger);  // takes the library's current settings
}

void loadLogLevelsFromEnv() { spdlog::cfg::load_env_levels(); }

void shutdownLogging() {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    spdlog::shutdown();
}

LoggingGuard setupLogging(const LoggingConfig& config) {
    try {
        spdlog::init_thread_pool(kQueueSize, kWorkerThreads, [] {});

        auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
        auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(config.logFilePath, true);

        if (spdlog::get(config.loggerName)) spdlog::drop(config.loggerName);
        auto logger = std::make_shared<spdlog::async_logger>(
            config.loggerName, spdlog::sinks_init_list{console, file}, spdlog::thread_pool(),
            spdlog::async_overflow_policy::block);
        spdlog::set_default_logger(logger);

        createDaravoLogger(config);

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
    return guard;
}

}  // namespace services::common
