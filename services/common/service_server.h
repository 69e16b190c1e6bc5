// The gRPC server host of every service program.
//
// ServiceServer<ServiceImpl> creates a shutdown promise, keeps its future and
// constructs the service implementation with the promise moved into it
// (ServiceImpl(std::promise<void>)); the implementation's Shutdown handler
// fulfils it through fulfilShutdown(). start() binds the listen address with
// port 0 so that the system picks the port; waitForShutdown() blocks until
// the promise is fulfilled or the parent process is gone.
#pragma once

#include <grpcpp/server.h>
#include <grpcpp/support/status.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace grpc {
class Service;
}

namespace services {

namespace common {

// Fulfils the shutdown promise of a service. The first call answers OK;
// every later one leaves the shutdown under way alone and answers UNKNOWN
// with "Unexpected error in RPC handling". Safe from several handler threads.
grpc::Status fulfilShutdown(std::promise<void>& promise);

// True for the addresses a service may listen on: "localhost", an IPv4
// address in 127.0.0.0/8 and the IPv6 loopback "::1" (also in brackets).
// The services take file paths from any caller without authentication, so
// they never listen beyond the local host.
bool isLoopbackAddress(const std::string& host);

}  // namespace common

namespace detail {

struct StartedServer {
    std::unique_ptr<grpc::Server> server;  // null when nothing was bound
    int port = 0;
};

// Builds and starts a synchronous server with insecure credentials on
// `host`:0 with `service` registered. A server that bound no port is shut
// down again and not returned.
StartedServer startServer(const std::string& host, grpc::Service& service);

// Blocks until `shutdown` is ready, until SIGTERM arrives (once
// catchStopSignal has run: the factory stops its services so, and the
// program then stops as after Shutdown, its log written out) or, with a
// parent id, until that process is found gone (tested at once, then noticed
// as it ends through a process descriptor; Shutdown and SIGTERM are looked
// at every 100 ms).
void waitForShutdown(std::future<void>& shutdown, std::optional<std::uint64_t> parent);

// From now on SIGTERM ends waitForShutdown instead of the program.
void catchStopSignal();

// How long calls in progress may take to finish when the server stops (the
// answer to Shutdown itself, a job that has just been aborted writing its
// result); then every call still open is cancelled and every client
// connection closed.
constexpr std::chrono::milliseconds kShutdownGrace{500};

// How long the program may take to stop once it has been told to (Shutdown,
// SIGTERM, the parent gone): a job that does not end in that time (its
// thread blocked somewhere no abort reaches) does not keep the program.
constexpr std::chrono::milliseconds kStopDeadline{1500};

// From its construction the program ends within `deadline`: when the object
// still lives then, it logs that the stop took too long, writes out every
// log and ends the process with exit code 0 (a job's working files are left
// to the next job's sweep). Destroying it in time ends the watch.
class StopDeadline {
public:
    explicit StopDeadline(std::chrono::milliseconds deadline);
    ~StopDeadline();
    StopDeadline(const StopDeadline&) = delete;
    StopDeadline& operator=(const StopDeadline&) = delete;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Logs "Shutting down the server" and shuts `server` down: calls in progress
// get kShutdownGrace to finish, then the server cancels what is still open
// and drops the connections, so that a client keeping its channel (or an
// unread stream) open cannot hold the program.
void stopServer(grpc::Server* server);

}  // namespace detail

template <class ServiceImpl>
class ServiceServer {
public:
    explicit ServiceServer(std::string listenAddress) : m_listenAddress(std::move(listenAddress)) {
        std::promise<void> promise;
        m_shutdownFuture = promise.get_future();
        m_service = std::make_unique<ServiceImpl>(std::move(promise));
    }

    ~ServiceServer() {
        detail::stopServer(m_server.get());
        m_shutdownFuture = std::future<void>();
        m_service.reset();
        m_server.reset();
    }

    ServiceServer(const ServiceServer&) = delete;
    ServiceServer& operator=(const ServiceServer&) = delete;

    // Starts serving; returns the port that the system chose, or 0 when the
    // address could not be bound (then there is no server).
    int start() {
        detail::StartedServer started = detail::startServer(m_listenAddress, *m_service);
        m_server = std::move(started.server);
        return m_server ? started.port : 0;
    }

    void waitForShutdown(std::optional<std::uint64_t> parent) {
        detail::waitForShutdown(m_shutdownFuture, parent);
    }

    const std::string& listenAddress() const { return m_listenAddress; }
    ServiceImpl& service() { return *m_service; }

private:
    std::string m_listenAddress;
    std::unique_ptr<grpc::Server> m_server;
    std::unique_ptr<ServiceImpl> m_service;
    std::future<void> m_shutdownFuture;
};

}  // namespace services
