// End-to-end tests of the service frame: the test service program is started
// on loopback the way the factory starts the real services.
#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "child_process.h"
#include "stop_and_go.grpc.pb.h"
#include "test_service.h"
#include "test_data.h"

namespace fs = std::filesystem;
using services::testing::ChildProcess;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = VEXAL_TEST_SERVICE;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The port of the handshake line as the desktop program and the factory read
// it: host "localhost" or an IPv4 address, a colon, the port. 0 without one.
int handshakePort(const std::string& line) {
    static const std::regex pattern(R"((localhost|\d{1,3}(?:\.\d{1,3}){3}):(\d+))");
    std::smatch match;
    if (!std::regex_search(line, match, pattern)) return 0;
    return std::stoi(match[2].str());
}

std::unique_ptr<vexalstudio::StopAndGo::Stub> connect(int port) {
    auto channel = grpc::CreateChannel("localhost:" + std::to_string(port),
                                       grpc::InsecureChannelCredentials());
    if (!channel->WaitForConnected(std::chrono::system_clock::now() + 5s)) return nullptr;
    return vexalstudio::StopAndGo::NewStub(channel);
}

grpc::Status callShutdown(vexalstudio::StopAndGo::Stub& stub) {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 5s);
    google::protobuf::Empty request, response;
    return stub.Shutdown(&context, request, &response);
}

bool callRun(vexalstudio::StopAndGo::Stub& stub) {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 5s);
    auto reader = stub.Run(&context, vexalstudio::StopAndGoRequest());
    vexalstudio::Status status;
    bool gotResult = false;
    while (reader->Read(&status)) gotResult = gotResult || status.has_result();
    return reader->Finish().ok() && gotResult;
}

}  // namespace

TEST(ServiceProgram, AnnouncesItsPortServesAndStopsOnShutdown) {
    vexal::testing::TempDir dir;
    // No arguments at all: the default log file lands beside the program.
    ChildProcess service({kProgram});
    ASSERT_TRUE(service.started());
    const std::optional<std::string> line = service.firstStdoutLine(10s);
    ASSERT_TRUE(line) << service.stderrText();
    EXPECT_NE(line->find("[test-service] [I] Server listening on localhost:"), std::string::npos) << *line;
    const int port = handshakePort(*line);
    ASSERT_GT(port, 0) << *line;

    auto stub = connect(port);
    ASSERT_TRUE(stub) << "channel not ready within 5 s";
    EXPECT_TRUE(callRun(*stub));
    EXPECT_TRUE(callShutdown(*stub).ok());
    stub.reset();  // as the desktop program drops its client after Shutdown
    EXPECT_EQ(service.waitExit(10s), 0);
    EXPECT_NE(service.stdoutText().find("Shutting down the server"), std::string::npos);
    EXPECT_TRUE(fs::exists(fs::path(kProgram).parent_path() / "test-service.log"));
}

TEST(ServiceProgram, AnIpv6ListenAddressIsAnnouncedInBrackets) {
    for (const std::string& listen : {std::string("::1"), std::string("::ffff:127.0.0.1")}) {
        SCOPED_TRACE(listen);
        vexal::testing::TempDir dir;
        ChildProcess service({kProgram, "-f", dir.file("service.log"), "-l", listen});
        ASSERT_TRUE(service.started());
        const std::optional<std::string> line = service.firstStdoutLine(10s);
        ASSERT_TRUE(line) << service.stderrText();
        // "host:port" must be readable: the colons of the address are
        // inside the brackets.
        const std::regex pattern("Server listening on \\[" + std::regex_replace(listen, std::regex("\\."), "\\.") +
                                 "\\]:(\\d+)$");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(*line, match, pattern)) << *line;
        auto channel = grpc::CreateChannel("[" + listen + "]:" + match[1].str(), grpc::InsecureChannelCredentials());
        ASSERT_TRUE(channel->WaitForConnected(std::chrono::system_clock::now() + 5s));
        auto stub = vexalstudio::StopAndGo::NewStub(channel);
        EXPECT_TRUE(callShutdown(*stub).ok());
        stub.reset();
        channel.reset();
        EXPECT_EQ(service.waitExit(10s), 0);
    }
}

TEST(ServiceProgram, LogFileIsTruncatedPerStartAndDaravoLogAppended) {
    vexal::testing::TempDir dir;
    const std::string log = dir.file("logs/service.log");  // the directory is made
    const std::string daravo = dir.file("logs/daravo.log");
    fs::create_directories(dir.file("logs"));
    std::ofstream(daravo) << "earlier line\n";

    int ports[2] = {0, 0};
    pid_t pids[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        // The second run watches a live parent (this test) and logs at trace
        // level through SPDLOG_LEVEL.
        std::vector<std::string> args = {kProgram, "-f", log};
        std::vector<std::string> env;
        if (run == 1) {
            args.insert(args.end(), {"--parent", std::to_string(::getpid())});
            env.push_back("SPDLOG_LEVEL=trace");
        }
        ChildProcess service(args, env);
        ASSERT_TRUE(service.started());
        const std::optional<std::string> line = service.firstStdoutLine(10s);
        ASSERT_TRUE(line) << service.stderrText();
        ports[run] = handshakePort(*line);
        pids[run] = service.pid();
        auto stub = connect(ports[run]);
        ASSERT_TRUE(stub);
        ASSERT_TRUE(callRun(*stub));
        ASSERT_TRUE(callShutdown(*stub).ok());
        stub.reset();
        ASSERT_EQ(service.waitExit(10s), 0) << service.stderrText();
    }

    const std::string second = readFile(log);
    EXPECT_EQ(second.find(":" + std::to_string(ports[0]) + "\n"), std::string::npos) << second;
    EXPECT_NE(second.find("Server listening on localhost:" + std::to_string(ports[1])), std::string::npos);
    EXPECT_NE(second.find("[test-service] [T] Shutdown() called"), std::string::npos) << second;
    EXPECT_NE(second.find("Shutting down the server"), std::string::npos);

    // The log keeps the order of the calls.
    std::istringstream lines(second);
    std::string text;
    int expectedStep = 1;
    while (std::getline(lines, text)) {
        const std::size_t at = text.find("[I] step ");
        if (at == std::string::npos) continue;
        ASSERT_EQ(text.substr(at + 9), std::to_string(expectedStep)) << "lines out of order";
        ++expectedStep;
    }
    EXPECT_EQ(expectedStep, services::testdouble::StopAndGoTestService::kSteps + 1);

    const std::string all = readFile(daravo);
    EXPECT_EQ(all.rfind("earlier line\n", 0), 0u) << all;
    for (pid_t pid : pids)
        EXPECT_NE(all.find("[daravo] [I] run in process " + std::to_string(pid)), std::string::npos) << all;
}

TEST(ServiceProgram, CommandLinesThatEndTheProgramBeforeServing) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string stdoutHas;
        std::string stderrHas;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "The frame's test service", ""},
        {{"-h", "-l", "127.0.0.1", "-p", "1"}, 0, "--logfile", ""},
        {{"--bogus"}, 1, "", "Error parsing options: "},
        {{"-p", "notanumber"}, 1, "", "Error parsing options: "},
        {{"-p", "-5"}, 1, "", "Error parsing options: "},
        {{"-l"}, 1, "", "Error parsing options: "},
        {{"-l", "0.0.0.0"}, 1, "", "Refusing to listen on '0.0.0.0'"},
        {{"--listen", "192.168.1.10"}, 1, "", "local host only"},
        {{"-l", "example.com"}, 1, "", "Refusing to listen on 'example.com'"},
    };
    for (const Case& c : cases) {
        vexal::testing::TempDir dir;
        std::vector<std::string> args = {kProgram, "-f", dir.file("service.log")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildProcess service(args);
        ASSERT_TRUE(service.started());
        const std::string label = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(service.waitExit(10s), c.exitCode) << label << "\n" << service.stderrText();
        EXPECT_NE(service.stdoutText().find(c.stdoutHas), std::string::npos) << label;
        EXPECT_NE(service.stderrText().find(c.stderrHas), std::string::npos) << label;
        if (c.exitCode != 0) {
            EXPECT_EQ(service.stdoutText(), "") << label;
        }
        EXPECT_FALSE(fs::exists(dir.file("service.log"))) << label << ": no log file";
        EXPECT_FALSE(fs::exists(dir.file("daravo.log"))) << label;
    }
}

// A log that cannot be written never stops the program: it serves, logs on
// its console and says once, on standard error, why; it creates no folder,
// follows no symbolic link at a log's name and writes only into a regular
// file.
TEST(ServiceProgram, LogFilesThatCannotBeUsedLeaveTheConsoleAndTheServiceRuns) {
    vexal::testing::TempDir dir;
    const std::string precious(14000, 'p');
    std::ofstream(dir.file("victim.txt")) << precious;
    fs::create_symlink(dir.file("victim.txt"), dir.file("link.log"));
    ASSERT_EQ(::mkfifo(dir.file("fifo.log").c_str(), 0600), 0);
    fs::create_directories(dir.file("logs"));
    fs::create_symlink(dir.file("victim.txt"), dir.file("logs/daravo.log"));
    // A FIFO that someone reads is still no log file.
    ASSERT_EQ(::mkfifo(dir.file("read.log").c_str(), 0600), 0);
    const int reader = ::open(dir.file("read.log").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    struct Case {
        std::string log;
        std::string problem;  // the file named and why
    };
    const std::vector<Case> cases = {
        {"/dev/null/service.log", "'/dev/null/service.log': Not a directory"},
        {dir.file("missing/service.log"), "'" + dir.file("missing/service.log") + "': No such file or directory"},
        {dir.file("link.log"), "'" + dir.file("link.log") + "': it is a symbolic link"},
        {dir.file("fifo.log"), "'" + dir.file("fifo.log") + "': No such device or address"},  // nobody reads it
        {dir.file("read.log"), "'" + dir.file("read.log") + "': it is not a regular file"},
        {dir.file("logs/service.log"), "'" + dir.file("logs/daravo.log") + "': it is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        ChildProcess service({kProgram, "-f", c.log});
        ASSERT_TRUE(service.started());
        const std::optional<std::string> line = service.firstStdoutLine(10s);
        ASSERT_TRUE(line) << service.stderrText();
        auto stub = connect(handshakePort(*line));
        ASSERT_TRUE(stub) << *line;
        EXPECT_TRUE(callRun(*stub));
        EXPECT_TRUE(callShutdown(*stub).ok());
        stub.reset();
        EXPECT_EQ(service.waitExit(10s), 0) << service.stderrText();
        const std::string err = service.stderrText();
        EXPECT_NE(err.find("Logging to the console only: cannot open log file " + c.problem), std::string::npos) << err;
        EXPECT_EQ(err.find("Logging to the console only", err.find("Logging to the console only") + 1),
                  std::string::npos)
            << "said once: " << err;
        // The lines the file would have held are on the console.
        EXPECT_NE(service.stdoutText().find("[I] step 1"), std::string::npos) << service.stdoutText();
    }
    ::close(reader);
    EXPECT_EQ(readFile(dir.file("victim.txt")), precious);
    EXPECT_FALSE(fs::exists(dir.file("missing")));
    // Beside a refused daravo.log the service's own log is written.
    EXPECT_NE(readFile(dir.file("logs/service.log")).find("[I] step 1"), std::string::npos);
}

// The default log beside the program is no way around that: a symbolic
// link at its name is not followed (the file it names stays as it was).
TEST(ServiceProgram, ALinkAtTheDefaultLogNameIsNotFollowed) {
    vexal::testing::TempDir dir;
    const std::string program = dir.file("test-service");
    fs::copy_file(kProgram, program);
    const std::string precious(14000, 'p');
    std::ofstream(dir.file("victim.txt")) << precious;
    fs::create_symlink(dir.file("victim.txt"), dir.file("test-service.log"));
    ChildProcess service({program});
    ASSERT_TRUE(service.started());
    const std::optional<std::string> line = service.firstStdoutLine(10s);
    ASSERT_TRUE(line) << service.stderrText();
    auto stub = connect(handshakePort(*line));
    ASSERT_TRUE(stub);
    EXPECT_TRUE(callShutdown(*stub).ok());
    stub.reset();
    EXPECT_EQ(service.waitExit(10s), 0);
    EXPECT_NE(service.stderrText().find("Logging to the console only: cannot open log file '" +
                                        dir.file("test-service.log") + "': it is a symbolic link"),
              std::string::npos)
        << service.stderrText();
    EXPECT_EQ(readFile(dir.file("victim.txt")), precious);
}

TEST(ServiceProgram, StopsWhenItsParentGoes) {
    vexal::testing::TempDir dir;
    ChildProcess parent({"sleep", "60"});
    ASSERT_TRUE(parent.started());
    ChildProcess service({kProgram, "-f", dir.file("service.log"), "-p", std::to_string(parent.pid())});
    ASSERT_TRUE(service.started());
    ASSERT_TRUE(service.firstStdoutLine(10s)) << service.stderrText();

    // Still serving while the parent lives.
    EXPECT_FALSE(service.waitExit(1500ms).has_value());

    parent.kill(SIGKILL);
    parent.waitExit(5s);
    // The watch tests every second; the deadline leaves room for the
    // orderly stop on a loaded machine.
    EXPECT_EQ(service.waitExit(30s), 0) << service.stdoutText();
    const std::string log = readFile(dir.file("service.log"));
    EXPECT_NE(log.find("[E] Parent process tracking failed"), std::string::npos) << log;
    EXPECT_NE(log.find("Shutting down the server"), std::string::npos) << log;
}

// A job blocked where no abort reaches (here in the opening of a FIFO that
// nobody writes into) does not keep the program: Shutdown, SIGTERM and the
// parent's end each end it (within the stop deadline of 1.5 s; the bound
// here leaves room for a loaded machine), and the log says why.
TEST(ServiceProgram, AJobBlockedForGoodDoesNotKeepTheProgram) {
    for (const std::string how : {"Shutdown", "SIGTERM", "parent"}) {
        SCOPED_TRACE(how);
        vexal::testing::TempDir dir;
        const std::string fifo = dir.file("points.csv");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ChildProcess parent({"sleep", "60"});
        ASSERT_TRUE(parent.started());
        std::vector<std::string> argv{kProgram, "-f", dir.file("service.log")};
        if (how == "parent") argv.insert(argv.end(), {"-p", std::to_string(parent.pid())});
        ChildProcess service(argv);
        ASSERT_TRUE(service.started());
        const std::optional<std::string> line = service.firstStdoutLine(10s);
        ASSERT_TRUE(line) << service.stderrText();
        auto stub = connect(handshakePort(*line));
        ASSERT_TRUE(stub);
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + 60s);
        vexalstudio::StopAndGoRequest request;
        request.mutable_input_files()->set_collected_points_file(fifo);
        auto reader = stub->Run(&context, request);
        // The job is in its opening once the log says so.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (readFile(dir.file("service.log")).find("opening " + fifo) == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        ASSERT_NE(readFile(dir.file("service.log")).find("opening " + fifo), std::string::npos);
        if (how == "Shutdown") {
            EXPECT_TRUE(callShutdown(*stub).ok());
        } else if (how == "SIGTERM") {
            service.kill(SIGTERM);
        } else {
            parent.kill(SIGKILL);
            parent.waitExit(5s);
        }
        EXPECT_EQ(service.waitExit(30s), 0) << service.stdoutText();
        context.TryCancel();
        const std::string log = readFile(dir.file("service.log"));
        EXPECT_NE(log.find("The program did not stop within 1500 ms (a job does not end): it ends now"),
                  std::string::npos)
            << log;
    }
}

TEST(ServiceProgram, StopsAtOnceWhenTheParentIdNamesNoProcess) {
    vexal::testing::TempDir dir;
    pid_t freed;
    {
        ChildProcess quick({"true"});
        ASSERT_TRUE(quick.started());
        ASSERT_EQ(quick.waitExit(5s), 0);
        freed = quick.pid();
    }
    ChildProcess service({kProgram, "-f", dir.file("service.log"), "-p", std::to_string(freed)});
    ASSERT_TRUE(service.started());
    EXPECT_EQ(service.waitExit(5s), 0);
    EXPECT_NE(service.stdoutText().find("Server listening on localhost:"), std::string::npos);
    EXPECT_NE(service.stdoutText().find("Parent process tracking failed: No such process"),
              std::string::npos)
        << service.stdoutText();
}
