// A service program started by the factory: its start from a table entry,
// the handshake that reads its listening address from its output, the
// draining of its output into the factory's log afterwards, and its stop.
#pragma once

#include "services/spawnery/child_process.h"
#include "services/spawnery/service_table.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "spawnery_api.pb.h"

namespace services::spawnery {

// How long a child may take to print its address.
constexpr std::chrono::milliseconds kHandshakeTimeout{10000};
// Stop sequence: SIGTERM, wait; SIGKILL, wait.
constexpr std::chrono::milliseconds kTerminateGrace{3000};
constexpr std::chrono::milliseconds kKillGrace{1000};
// Error output of a child kept for the report of a failed start (the tail).
constexpr std::size_t kStderrReportLimit = 4096;

struct ServerAddress {
    std::string host;
    std::int32_t port = 0;
};

// The address in one line of a child's output: "localhost" or a dotted IPv4
// address, a colon, a port of 1 to 65535, anywhere in the line and not part
// of a longer number. No value when the line holds none.
std::optional<ServerAddress> findServerAddress(const std::string& line);

// Owns one started child. Destroying it stops the child: SIGTERM and a wait
// of up to 3000 ms; if it still runs, SIGKILL and a wait of up to 1000 ms;
// then the pipes are released. A child that has ended is only released.
class ServiceProcess {
public:
    ServiceProcess() = default;
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Starts the program; 0 or the errno of the failure.
    int start(const std::vector<std::string>& argv);

    pid_t pid() const { return m_process.pid(); }
    const std::string& name() const { return m_name; }
    bool running() { return m_process.running(); }

    // Reads whole lines of the child's standard output until one holds an
    // address (findServerAddress) or `timeout` passes; error output is read
    // meanwhile. Lines before the address are written to the log. On success
    // the child's output keeps being read into the log from then on, so it
    // never blocks on a full pipe. No value (after a warning that carries the
    // child's error output when it ended) when there is no address.
    std::optional<ServerAddress> readServerAddress(std::chrono::milliseconds timeout = kHandshakeTimeout);

    // The error output collected so far (its last kStderrReportLimit bytes),
    // reading what is waiting for at most `wait`; no value when the error
    // output cannot be read. Used only before the handshake has succeeded.
    std::optional<std::string> readProcessStderr(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

    // Runs the stop sequence now (the destructor does the same).
    void stop();

private:
    void startDraining(std::string pendingOut);
    void drain();
    void logLine(bool fromStderr, const std::string& line);
    void keepStderr(const std::string& bytes);

    ChildProcess m_process;
    std::string m_name;          // file name of the program, for the log
    std::string m_stderrText;    // error output before the handshake (tail)
    std::string m_stderrLine;    // unfinished line of error output
    bool m_stderrFailed = false;
    std::thread m_drainThread;
    int m_wake[2] = {-1, -1};    // written by stop() to end the draining
    bool m_stopped = false;
};

// Builds the command line of `settings` (the request decides the log file,
// even when its path is empty), logs "Starting service '{}'" and starts the
// child. No value (after the warning "Failed to start service executable:
// {}") when it cannot be started.
std::unique_ptr<ServiceProcess> startServiceProcess(const ServiceSettings& settings,
                                                    const vexalstudio::ServiceSpecification& request);

// Free-function forms of the handshake and the error read.
std::optional<ServerAddress> readServerAddress(ServiceProcess& child,
                                               std::chrono::milliseconds timeout = kHandshakeTimeout);
std::optional<std::string> readProcessStderr(ServiceProcess& child);

}  // namespace services::spawnery
