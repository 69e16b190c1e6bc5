// The frame that every service program runs from main():
//
//   int main(int argc, char** argv) {
//       return services::runServiceProgram<services::stopngo::StopAndGoServiceImpl>(
//           argc, argv, {"stop-and-go", "The stop-and-go server app", "stop-and-go.log"});
//   }
//
// Command line ("l,listen", "p,parent", "f,logfile", "h,help"), logging,
// crash reporting, the server on a system-chosen port, the handshake line
// "Server listening on {host}:{port}" on standard output, the wait for
// Shutdown, SIGTERM or the parent to go, and an orderly stop.
#pragma once

#include "services/common/arguments.h"
#include "services/common/logging.h"
#include "services/common/service_server.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace services {

struct ProgramInfo {
    std::string name;            // option parser's program name and logger name
    std::string description;     // shown in the help text
    std::string logFileName;     // default log file, beside the executable
    std::string handshakeSuffix; // the factory announces itself with "..."
    // How long the stop may take before the program ends regardless
    // (detail::StopDeadline); 0 for none (the factory, whose stop waits for
    // its children within their own grace times).
    std::chrono::milliseconds stopDeadline = detail::kStopDeadline;
};

struct ProgramOptions {
    std::string listen;
    std::optional<std::uint64_t> parent;
    std::string logFile;
};

namespace detail {

// Services with jobs offer abortJobs(): abort the running job and any that
// starts later.
template <class T, class = void>
struct HasAbortJobs : std::false_type {};
template <class T>
struct HasAbortJobs<T, std::void_t<decltype(std::declval<T&>().abortJobs())>> : std::true_type {};

// Parses the command line. Returns the options, or sets `exitCode` and
// returns no value when the program ends here: 0 after the help text, 1 after
// a parse error, an unreadable value or a listen address beyond the local
// host (the reason goes to standard error).
std::optional<ProgramOptions> parseCommandLine(int argc, char** argv, const ProgramInfo& info,
                                               int& exitCode);

// Logging set-up for the program. A log file that cannot be opened leaves
// the console alone, with "Logging to the console only: <why>" on standard
// error; no value (and the reason there) only when the logging library
// itself fails.
std::optional<common::LoggingGuard> startLogging(const ProgramInfo& info,
                                                 const ProgramOptions& options);

// Crash reporting with "sentry-settings.json" beside the executable.
void startCrashReporting();

// The handshake's host: an IPv6 address in brackets ("[::1]"), so that a
// client can tell it from the port.
std::string handshakeHost(const std::string& listen);

}  // namespace detail

template <class ServiceImpl>
int runServiceProgram(int argc, char** argv, const ProgramInfo& info) {
    const common::Utf8Arguments arguments = common::utf8Arguments(argc, argv);

    int exitCode = 0;
    const std::optional<ProgramOptions> options = detail::parseCommandLine(argc, argv, info, exitCode);
    if (!options) return exitCode;

    std::optional<common::LoggingGuard> logging = detail::startLogging(info, *options);
    if (!logging) return 1;

    detail::startCrashReporting();
    // The factory stops a service with SIGTERM: it stops as after Shutdown.
    detail::catchStopSignal();

    {
        // Outlives the server: its stop waits for the calls in progress.
        std::optional<detail::StopDeadline> deadline;
        ServiceServer<ServiceImpl> server(options->listen);
        const int port = server.start();
        if (port <= 0) {
            spdlog::error("Failed to start the server: cannot listen on {}", options->listen);
            exitCode = 1;
        } else {
            spdlog::info("Server listening on {}:{}{}", detail::handshakeHost(options->listen), port,
                         info.handshakeSuffix);
            server.waitForShutdown(options->parent);
            // Whatever ended the wait (Shutdown, SIGTERM or the parent
            // gone), a job still at work is aborted, so that the server's
            // stop, which waits for its call, follows within moments and
            // nothing is left half-written; a job that does not end (blocked
            // where no abort reaches) does not hold the program beyond the
            // deadline.
            if (info.stopDeadline.count() > 0) deadline.emplace(info.stopDeadline);
            if constexpr (detail::HasAbortJobs<ServiceImpl>::value) server.service().abortJobs();
        }
    }
    logging.reset();
    return exitCode;
}

}  // namespace services
