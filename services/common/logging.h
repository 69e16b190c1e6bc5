// Logging of the service programs: an asynchronous default logger writing to
// the console and to the program's log file, and the "daravo" logger that
// receives the engine's messages in "daravo.log" beside it.
#pragma once

#include <spdlog/common.h>

#include <cstdio>
#include <string>
#include <utility>

namespace services::common {

struct LoggingConfig {
    std::string loggerName;   // name of the default logger ("%n" of the pattern)
    std::string logFilePath;  // absolute path of the program's log file (UTF-8)
    std::string pattern;      // every program passes "[%H:%M:%S.%e] [%n] [%^%L%$] %v"
    spdlog::level::level_enum level = spdlog::level::info;
    spdlog::level::level_enum flushLevel = spdlog::level::info;
};

// Ends the logging set-up when it goes away: flushes every logger, then shuts
// the logging library down (its worker writes what is still queued first).
class LoggingGuard {
public:
    LoggingGuard() = default;
    ~LoggingGuard();
    LoggingGuard(LoggingGuard&& other) noexcept
        : m_active(other.m_active), m_problem(std::move(other.m_problem)) {
        other.m_active = false;
    }
    LoggingGuard& operator=(LoggingGuard&& other) noexcept;
    LoggingGuard(const LoggingGuard&) = delete;
    LoggingGuard& operator=(const LoggingGuard&) = delete;

    // Why a log file could not be opened ("cannot open log file '<path>':
    // <reason>"); empty when both files are written.
    const std::string& problem() const { return m_problem; }

private:
    friend LoggingGuard setupLogging(const LoggingConfig& config);
    bool m_active = false;
    std::string m_problem;
};

enum class LogFileMode { Truncate, Append };

// Opens a log file for writing without creating folders and without
// following a symbolic link at its name. The file is created when missing;
// an existing one must be a regular file (a FIFO or device fails at once,
// without blocking). Truncate empties an existing file only when this user
// owns it and it has no other name; Append writes at its end. Null (with the
// reason in `error`) when the file cannot be used.
std::FILE* openLogFile(const std::string& path, LogFileMode mode, std::string& error);

// Sets up the loggers once per process, before anything else is logged: the
// asynchronous default logger (console sink on standard output, coloured only
// on a terminal, and a file sink on the log file opened by openLogFile with
// Truncate), the "daravo"
// logger, pattern, level and flush level for all of them, a flush every 5 s,
// then the levels named by SPDLOG_LEVEL. The default logger's messages are
// written by one worker thread, so lines keep the order of the calls; a full
// queue (8192 messages) makes the caller wait. A log file that cannot be
// opened never stops the program: the default logger then writes to the
// console alone, "daravo" to standard error, and the guard's problem() says
// why. Raises spdlog::spdlog_ex only when the library itself fails (it is
// shut down again first).
LoggingGuard setupLogging(const LoggingConfig& config);

// Creates and registers the synchronous logger "daravo" writing to
// "daravo.log" in the directory of the configuration's log file, appending
// (opened by openLogFile); to standard error when that file cannot be used.
// Returns why it could not ("cannot open log file '<path>': <reason>"), or
// an empty text.
std::string createDaravoLogger(const LoggingConfig& config);

// Applies SPDLOG_LEVEL (spdlog's syntax, e.g. "trace" or "daravo=debug")
// when it is set and not empty.
void loadLogLevelsFromEnv();

// Flushes every logger and shuts the logging library down.
void shutdownLogging();

}  // namespace services::common
