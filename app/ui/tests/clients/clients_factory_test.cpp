// The clients factory's connection wait, and what every job client does with
// its calls' ends, against small services in this process: shutdown once and
// its time limit, and a stream message that carries nothing.
#include "clients/impl/clients_factory_impl.h"
#include "clients/post_processing_client.h"
#include "clients/stop_and_go_client.h"
#include "desktop_test_support.h"
#include "service_clients_support.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "post_processing.grpc.pb.h"
#include "stop_and_go.grpc.pb.h"

using namespace clients;
using namespace clients_testing;
using desktop_testing::LogRecorder;
using Clock = std::chrono::steady_clock;
using Empty = google::protobuf::Empty;

namespace {

// A port nothing listens on (just released by the system).
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// A gRPC server in this process serving `service` on localhost.
class LocalServer {
public:
    explicit LocalServer(grpc::Service& service, int port = 0) {
        grpc::ServerBuilder builder;
        builder.AddListeningPort("localhost:" + std::to_string(port), grpc::InsecureServerCredentials(), &m_port);
        builder.RegisterService(&service);
        m_server = builder.BuildAndStart();
    }
    ~LocalServer() {
        if (m_server) m_server->Shutdown(std::chrono::system_clock::now());
    }
    QString address() const { return QStringLiteral("localhost:%1").arg(m_port); }

private:
    int m_port = 0;
    std::unique_ptr<grpc::Server> m_server;
};

// Counts Shutdown calls; with `wedged`, each Shutdown blocks until release().
class CountingStopAndGo final : public vexalstudio::StopAndGo::Service {
public:
    explicit CountingStopAndGo(bool wedged = false) : m_wedged(wedged) {}
    grpc::Status Shutdown(grpc::ServerContext*, const Empty*, Empty*) override {
        ++shutdowns;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_released.wait(lock, [this] { return !m_wedged || m_release; });
        return grpc::Status::OK;
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_release = true;
        m_released.notify_all();
    }
    std::atomic<int> shutdowns{0};

private:
    const bool m_wedged;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
};

// Sends one progress message, then a message with neither part, then a
// result that the client must not read.
class EmptyStatusPostProcessing final : public vexalstudio::PostProcessing::Service {
public:
    grpc::Status Run(grpc::ServerContext*, const vexalstudio::PostProcessingRequest*,
                     grpc::ServerWriter<vexalstudio::Status>* writer) override {
        vexalstudio::Status message;
        message.mutable_progress()->set_value(0.5);
        writer->Write(message);
        writer->Write(vexalstudio::Status());
        message.mutable_result()->set_value(vexalstudio::Status::Result::OK);
        writer->Write(message);
        return grpc::Status::OK;
    }
    grpc::Status Result(grpc::ServerContext*, const Empty*, vexalstudio::PostProcessingResult*) override {
        ++results;
        return grpc::Status::OK;
    }
    grpc::Status Shutdown(grpc::ServerContext*, const Empty*, Empty*) override { return grpc::Status::OK; }
    std::atomic<int> results{0};
};

}  // namespace

TEST(ClientsFactory, NoListenerGivesNoClientAfterTheConnectionLimit) {
    const QString address = QStringLiteral("localhost:%1").arg(freePort());
    LogRecorder logs;
    impl::ClientsFactoryImpl factory;
    const auto start = Clock::now();
    EXPECT_EQ(factory.createPostProcessingClient(address), nullptr);
    const auto took = Clock::now() - start;
    // The factory gives up at its 5 s connection limit; the upper bound only
    // catches a wait without limit (5 x the limit, for loaded machines).
    EXPECT_GE(took, 4900ms);
    EXPECT_LT(took, 25s);
    EXPECT_EQ(logs.texts(QtWarningMsg, "ClientsFactory"),
              QStringList{QStringLiteral("Failed to establish connection with \"%1\"").arg(address)});
}

TEST(ClientsFactory, AServiceListeningLaterGivesAClientBeforeTheLimit) {
    const int port = freePort();
    CountingStopAndGo service;
    std::unique_ptr<LocalServer> server;
    std::thread starter([&] {
        std::this_thread::sleep_for(2s);
        server = std::make_unique<LocalServer>(service, port);
    });
    LogRecorder logs;
    impl::ClientsFactoryImpl factory;
    const auto start = Clock::now();
    std::unique_ptr<StopAndGoClient> client = factory.createStopAndGoClient(QStringLiteral("localhost:%1").arg(port));
    const auto took = Clock::now() - start;
    starter.join();
    // A client at all, and no warning, means it came before the 5 s limit.
    ASSERT_NE(client, nullptr);
    EXPECT_GE(took, 2s);
    EXPECT_TRUE(logs.texts(QtWarningMsg, "ClientsFactory").isEmpty());
    client.reset();
    EXPECT_EQ(service.shutdowns, 1);
}

TEST(JobClients, ShutdownRunsOnceAndAWedgedServiceCannotHoldItBeyondTheLimit) {
    CountingStopAndGo answering;
    CountingStopAndGo wedged(/*wedged=*/true);
    LocalServer answeringServer(answering);
    LocalServer wedgedServer(wedged);
    impl::ClientsFactoryImpl factory;

    std::unique_ptr<StopAndGoClient> client = factory.createStopAndGoClient(answeringServer.address());
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->shutdown());
    EXPECT_EQ(client->shutdownState(), ServiceClient::ShutdownState::ShutDown);
    client.reset();
    EXPECT_EQ(answering.shutdowns, 1);

    LogRecorder logs;
    client = factory.createStopAndGoClient(wedgedServer.address());
    ASSERT_NE(client, nullptr);
    const auto start = Clock::now();
    EXPECT_FALSE(client->shutdown());
    const auto took = Clock::now() - start;
    // The shutdown call's 10 s deadline; the upper bound only catches a wait
    // without limit (5 x the deadline, for loaded machines).
    EXPECT_GE(took, 9900ms);
    EXPECT_LT(took, 50s);
    EXPECT_EQ(client->shutdownState(), ServiceClient::ShutdownState::ShutdownFailed);
    EXPECT_EQ(logs.texts(QtWarningMsg, "StopAndGoClient"),
              QStringList{"Couldn't shutdown the service: \"Deadline Exceeded\""});
    client.reset();
    EXPECT_EQ(wedged.shutdowns, 1);
    wedged.release();
}

TEST(JobClients, AStatusWithoutProgressOrResultEndsTheJobQuietly) {
    EmptyStatusPostProcessing service;
    LocalServer server(service);
    impl::ClientsFactoryImpl factory;
    std::unique_ptr<PostProcessingClient> client = factory.createPostProcessingClient(server.address());
    ASSERT_NE(client, nullptr);
    JobSignals<PostProcessingClient, PostProcessingClient::PostProcResult> events(client.get());
    LogRecorder logs;
    client->run({});
    ASSERT_TRUE(events.waitProgress());
    // The task ends with the cancelled call; shutdown waits for it.
    EXPECT_TRUE(client->shutdown());
    settle(200ms);
    EXPECT_EQ(events.order, QStringList{"progress"});
    EXPECT_EQ(logs.texts(QtWarningMsg, "PostProcessingClient"),
              (QStringList{"Status has neither Progress nor Result", "Progress tracking failed"}));
    EXPECT_EQ(service.results, 0);
}
