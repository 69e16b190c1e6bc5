// Small service programs that misbehave in one way each, started by the
// factory in the tests. The behaviour is chosen at build time
// (SPAWNERY_TEST_CHILD):
//   1  writes a message to its error output and exits with 3
//   2  serves and ignores SIGTERM
//   3  serves and writes 1.5 MiB to its standard output after its address
// The serving ones understand the frame's switches (--listen, --logfile,
// --parent), write "pid N" to the log file, announce
// "Server listening on {host}:{port}" and answer StopAndGo.Abort (OK once
// the writing is over) and Shutdown. Every one ends after 120 s at the
// latest, so a failed test leaves nothing running.
#include "services/common/service_server.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "stop_and_go.grpc.pb.h"

namespace {

std::atomic<bool> g_writingDone{false};

class ChildService final : public vexalstudio::StopAndGo::Service {
public:
    explicit ChildService(std::promise<void> shutdown) : m_shutdown(std::move(shutdown)) {}

    grpc::Status Abort(grpc::ServerContext*, const google::protobuf::Empty*, google::protobuf::Empty*) override {
        if (!g_writingDone) return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "still writing");
        return grpc::Status::OK;
    }

    grpc::Status Shutdown(grpc::ServerContext*, const google::protobuf::Empty*, google::protobuf::Empty*) override {
        return services::common::fulfilShutdown(m_shutdown);
    }

private:
    std::promise<void> m_shutdown;
};

}  // namespace

int main(int argc, char** argv) {
    ::alarm(120);
    std::string listen = "localhost";
    std::string logFile;
    std::optional<std::uint64_t> parent;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--listen" || option == "-l") listen = argv[i + 1];
        if (option == "--logfile" || option == "-f") logFile = argv[i + 1];
        if (option == "--parent" || option == "-p") parent = std::strtoull(argv[i + 1], nullptr, 10);
    }
    if (!logFile.empty()) std::ofstream(logFile) << "pid " << ::getpid() << "\n";

#if SPAWNERY_TEST_CHILD == 1
    std::fprintf(stderr, "engine settings are missing: cannot start\n");
    return 3;
#else
#if SPAWNERY_TEST_CHILD == 2
    ::signal(SIGTERM, SIG_IGN);
#endif
    services::ServiceServer<ChildService> server(listen);
    const int port = server.start();
    if (port <= 0) return 1;
    std::printf("[00:00:00.000] [test-child] [I] Server listening on %s:%d\n", listen.c_str(), port);
    std::fflush(stdout);
#if SPAWNERY_TEST_CHILD == 3
    const std::string line(63, 'x');
    for (int i = 0; i < 24 * 1024; ++i) std::printf("%s\n", line.c_str());
    std::printf("chatty child: all written\n");
    std::fflush(stdout);
#endif
    g_writingDone = true;
    server.waitForShutdown(parent);
    return 0;
#endif
}
