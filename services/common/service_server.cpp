/*
 * Hosts a gRPC service on a port the system picks and decides when the program stops. startServer
 * binds whatever host it is given, so isLoopbackAddress has to be asked beforehand.
 * waitForShutdown then blocks until the service's promise is fulfilled, SIGTERM has set a
 * process-wide flag or the parent is gone. stopServer ends the calls, while a StopDeadline watches
 * from a second thread in case that hangs. catchStopSignal must run before the wait, or SIGTERM
 * kills the program outright.
 */
#include "services/common/service_server.h"

#include "services/common/logging.h"
#include "services/common/process.h"

#include <arpa/inet.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <cstring>

namespace services {

namespace common {

grpc::Status fulfilShutdown(std::promise<void>& promise) {
    try {
        // A promise can be set once; the second set_value throws, which tells a repeated call
        // without a flag or lock of our own.
        promise.set_value();
    } catch (const std::future_error&) {
        return grpc::Status(grpc::StatusCode::UNKNOWN, "Unexpected error in RPC handling");
    }
    return grpc::Status::OK;
}

bool isLoopbackAddress(const std::string& host) {
    std::string lower(host);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "localhost") return true;

    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;

    std::string v6text = host;
    if (v6text.size() >= 2 && v6text.front() == '[' && v6text.back() == ']')
        v6text = v6text.substr(1, v6text.size() - 2);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, v6text.c_str(), &v6) == 1) {
        if (std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0) return true;
        // ::ffff:127.x.x.x
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        return std::memcmp(v6.s6_addr, mapped, sizeof mapped) == 0 && v6.s6_addr[12] == 127;
    }
    return false;
}

}  // namespace common

namespace detail {

namespace {

// "host:0", with an IPv6 literal put in brackets.
std::string bindAddress(const std::string& host) {
    // "::1" becomes "[::1]:0"; unbracketed, the port's colon could not be told from the address's
    // own.
    const bool bareIpv6 = host.find(':') != std::string::npos && !host.empty() && host.front() != '[';
    return (bareIpv6 ? "[" + host + "]" : host) + ":0";
}

}  // namespace

StartedServer startServer(const std::string& host, grpc::Service& service) {
    StartedServer started;
    grpc::ServerBuilder builder;
    // BuildAndStart writes the chosen port through this pointer, so the port can be checked only
    // after that call.
    builder.AddListeningPort(bindAddress(host), grpc::InsecureServerCredentials(), &started.port);
    builder.RegisterService(&service);
    started.server = builder.BuildAndStart();
    if (started.server && started.port <= 0) {
        started.server->Shutdown();
        started.server.reset();
    }
    if (!started.server) started.port = 0;
    return started;
}

namespace {

// The handler only stores this flag, because logging is not allowed inside a signal handler; the
// waiting loops poll it. It is never cleared, so any later wait returns at once.
std::atomic<bool> stopSignalled{false};

void onStopSignal(int) { stopSignalled.store(true); }

// Whether SIGTERM has come (said in the log once).
bool stopSignalArrived() {
    if (!stopSignalled.load()) return false;
    spdlog::info("SIGTERM received");
    return true;
}

}  // namespace

void catchStopSignal() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

void waitForShutdown(std::future<void>& shutdown, std::optional<std::uint64_t> parent) {
    if (!shutdown.valid()) return;
    if (!parent) {
        // Looks at the signal every 100 ms.
        while (shutdown.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            if (stopSignalArrived()) return;
        }
        return;
    }
    const common::ProcessHandle process = common::openProcess(*parent);
    for (;;) {
        // Does not wait here, since the pause of each round is in isProcessAlive. Being tested
        // first, a Shutdown that coincides with the parent's end returns without the error below.
        if (shutdown.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return;
        if (stopSignalArrived()) return;
        // Wakes as soon as the parent ends (with a process descriptor), and
        // looks at Shutdown again every 100 ms.
        if (!common::isProcessAlive(process, std::chrono::milliseconds(100))) {
            const std::optional<std::string> reason = common::lastErrorMessage();
            if (reason && !reason->empty())
                spdlog::error("{}: {}", "Parent process tracking failed", *reason);
            else
                spdlog::error("Parent process tracking failed");
            return;
        }
    }
}

struct StopDeadline::State {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watch;
};

StopDeadline::StopDeadline(std::chrono::milliseconds deadline) : m_state(std::make_unique<State>()) {
    State* state = m_state.get();
    state->watch = std::thread([state, deadline] {
        std::unique_lock<std::mutex> lock(state->mutex);
        // The predicate covers spurious wake-ups and a finish that came before this thread began
        // to wait. When it returns false the mutex is still held, so a destructor arriving now
        // blocks until the process ends.
        if (state->done.wait_for(lock, deadline, [state] { return state->finished; })) return;
        spdlog::error("The program did not stop within {} ms (a job does not end): it ends now", deadline.count());
        // The loggers write from a thread of their own: their queue is
        // written out before the end.
        common::shutdownLogging();
        // _exit skips the stdio flush and the static destructors, which could wait for the blocked
        // job; buffered output is therefore flushed by hand.
        std::fflush(nullptr);
        ::_exit(0);
    });
}

StopDeadline::~StopDeadline() {
    {
        // Set under the mutex, or the notification could fall between the watch's test and its
        // sleep and be lost.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->finished = true;
    }
    m_state->done.notify_all();
    // The watch uses State through a raw pointer, so it must have ended before m_state is freed.
    m_state->watch.join();
}

void stopServer(grpc::Server* server) {
    spdlog::info("Shutting down the server");
    if (server != nullptr) server->Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
}

}  // namespace detail

}  // namespace services
