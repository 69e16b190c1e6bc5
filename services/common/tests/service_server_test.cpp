/*
 * Runs ServiceServer inside the test process and calls it through a real gRPC client on loopback.
 * The order is start, which returns the port, then waitForShutdown, which blocks its thread until
 * a Shutdown call arrives. Shutdown rests on a promise that can be fulfilled only once, so
 * repeated and competing requests are tested too.
 */
#include "services/common/service_server.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "test_service.h"

using services::ServiceServer;
using services::testdouble::StopAndGoTestService;

namespace {

std::unique_ptr<vexalstudio::StopAndGo::Stub> connect(int port) {
    auto channel = grpc::CreateChannel("localhost:" + std::to_string(port),
                                       grpc::InsecureChannelCredentials());
    if (!channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(5)))
        return nullptr;
    return vexalstudio::StopAndGo::NewStub(channel);
}

// The deadline makes a server that does not answer fail the call instead of hanging the test. A
// ClientContext serves one call only, so each call makes its own.
grpc::Status callShutdown(vexalstudio::StopAndGo::Stub& stub) {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
    google::protobuf::Empty request, response;
    return stub.Shutdown(&context, request, &response);
}

}  // namespace

TEST(ServiceServer, ShutdownEndsTheWaitOnceAndASecondShutdownIsAnError) {
    ServiceServer<StopAndGoTestService> server("localhost");
    const int port = server.start();
    ASSERT_GT(port, 0);
    auto stub = connect(port);
    ASSERT_TRUE(stub);

    // The watch of a live parent (this process) ends as soon as Shutdown
    // arrives, not after the parent goes.
    auto waiting = std::async(std::launch::async, [&server] {
        // This process outlives the test, so only Shutdown can end the wait. The future is
        // declared after server and its destructor blocks until this call returns, which keeps the
        // reference valid.
        server.waitForShutdown(static_cast<std::uint64_t>(::getpid()));
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

    const grpc::Status first = callShutdown(*stub);
    EXPECT_TRUE(first.ok()) << first.error_message();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);

    // The server object still exists and answers after the wait has ended; the promise is already
    // fulfilled, so this request gets an error status.
    const grpc::Status second = callShutdown(*stub);
    EXPECT_EQ(second.error_code(), grpc::StatusCode::UNKNOWN);
    EXPECT_EQ(second.error_message(), "Unexpected error in RPC handling");
}

TEST(ServiceServer, ShutdownRequestsFromSeveralThreadsSucceedExactlyOnce) {
    std::promise<void> promise;
    std::future<void> future = promise.get_future();
    std::vector<std::future<grpc::Status>> calls;
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async,
                                   [&promise] { return services::common::fulfilShutdown(promise); }));
    int ok = 0;
    // Here get() waits for each thread and would rethrow an exception, so the seven losers must
    // report a status, not throw.
    for (auto& call : calls) ok += call.get().ok() ? 1 : 0;
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST(ServiceServer, AnAddressThatCannotBeBoundGivesNoServerAndPortZero) {
    // 192.0.2.1 (documentation range) is not an address of this machine.
    ServiceServer<StopAndGoTestService> server("192.0.2.1");
    EXPECT_EQ(server.start(), 0);
    // Destroying a server that never started must not touch a missing server.
}
