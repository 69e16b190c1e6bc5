// The command line of the service programs. cxxopts is heavy to compile, so it
// lives in this one file.
#include "services/common/service_main.h"

#include "services/common/paths.h"

#include <cxxopts.hpp>
#include <faultline/client.h>

#include <exception>
#include <filesystem>
#include <iostream>

#ifndef VEXAL_CRASH_REPORT_DSN
#define VEXAL_CRASH_REPORT_DSN ""
#endif

namespace fs = std::filesystem;

namespace services::detail {

namespace {

constexpr const char* kLogPattern = "[%H:%M:%S.%e] [%n] [%^%L%$] %v";
constexpr const char* kCrashReportSettings = "sentry-settings.json";

// Reads a text option; a value that cannot be read ends the program with 1.
std::optional<std::string> readText(const cxxopts::ParseResult& result, const std::string& name) {
    try {
        return result[name].as<std::string>();
    } catch (const std::exception& e) {
        std::cerr << "Failed to get value of '" << name << "': " << e.what() << std::endl;
        return std::nullopt;
    }
}

// The log beside the executable. Only the folder is resolved: a symbolic
// link at the log's own name must stay a link, which the log's opening then
// refuses (resolved, it would name the file it points to, and that file
// would be emptied and written).
std::string defaultLogFile(const std::string& name) {
    return (fs::path(common::executableRelativePath(".")) / name).string();
}

}  // namespace

std::optional<ProgramOptions> parseCommandLine(int argc, char** argv, const ProgramInfo& info,
                                               int& exitCode) {
    cxxopts::Options parser(info.name, info.description);
    parser.add_options()
        ("l,listen", "The server listening IP", cxxopts::value<std::string>()->default_value("localhost"))
        ("p,parent", "The parent process ID", cxxopts::value<std::uint64_t>())
        ("f,logfile", "A path for the server log",
         cxxopts::value<std::string>()->default_value(defaultLogFile(info.logFileName)))
        ("h,help", "Prints this message");

    cxxopts::ParseResult result;
    try {
        result = parser.parse(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "Error parsing options: " << e.what() << std::endl;
        exitCode = 1;
        return std::nullopt;
    }

    if (result.count("help") != 0) {
        std::cout << parser.help() << std::endl;
        exitCode = 0;
        return std::nullopt;
    }

    ProgramOptions options;
    const std::optional<std::string> listen = readText(result, "listen");
    const std::optional<std::string> logFile = readText(result, "logfile");
    if (!listen || !logFile) {
        exitCode = 1;
        return std::nullopt;
    }
    options.listen = *listen;
    options.logFile = *logFile;
    try {
        if (result.count("parent") != 0) options.parent = result["parent"].as<std::uint64_t>();
    } catch (const std::exception&) {
        options.parent.reset();
    }

    if (!common::isLoopbackAddress(options.listen)) {
        std::cerr << "Refusing to listen on '" << options.listen
                  << "': the service accepts calls from the local host only; use localhost, "
                     "an address in 127.0.0.0/8 or ::1"
                  << std::endl;
        exitCode = 1;
        return std::nullopt;
    }
    return options;
}

std::optional<common::LoggingGuard> startLogging(const ProgramInfo& info, const ProgramOptions& options) {
    common::LoggingConfig config;
    config.loggerName = info.name;
    config.pattern = kLogPattern;
    config.level = spdlog::level::info;
    config.flushLevel = spdlog::level::info;
    try {
        config.logFilePath = fs::absolute(fs::path(options.logFile)).string();
        common::LoggingGuard guard = common::setupLogging(config);
        // A log that cannot be written never stops a job: the program logs
        // on its console (the service factory keeps a child's lines in its
        // own log) and says once, on standard error, why.
        if (!guard.problem().empty())
            std::cerr << "Logging to the console only: " << guard.problem() << std::endl;
        return guard;
    } catch (const std::exception& e) {
        std::cerr << "Failed to set up logging to '" << options.logFile << "': " << e.what() << std::endl;
        return std::nullopt;
    }
}

std::string handshakeHost(const std::string& listen) {
    const bool bareIpv6 = listen.find(':') != std::string::npos && listen.front() != '[';
    return bareIpv6 ? "[" + listen + "]" : listen;
}

void startCrashReporting() {
    sentry::Client::setup(kCrashReportSettings, VEXAL_CRASH_REPORT_DSN);
    sentry::Client::run();
}

}  // namespace services::detail
