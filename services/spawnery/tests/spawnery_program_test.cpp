// End-to-end runs of the built spawnery: a private copy of the program in a
// temporary directory with its own "services.json", real service programs
// as children, calls over loopback, bounded waits, and a check that no
// process is left behind.
#include "services/spawnery/child_process.h"

#include <dirent.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "post_processing.grpc.pb.h"
#include "spawnery_api.grpc.pb.h"
#include "stop_and_go.grpc.pb.h"
#include "test_data.h"

namespace fs = std::filesystem;
using services::spawnery::ChildProcess;
using services::spawnery::ReadStatus;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Spec = vexalstudio::ServiceSpecification;

namespace {

#ifdef SPAWNERY_CORVANE
// The program and the service type are chosen together: callAbort() needs a stub for a service
// that the started program implements, or the call ends in UNIMPLEMENTED.
const std::string kPostProcessingProgram = SPAWNERY_CORVANE;
using PostProcessingService = vexalstudio::PostProcessing;
#else
// Until corvane is built, the frame's test service stands in for it.
const std::string kPostProcessingProgram = SPAWNERY_TEST_SERVICE;
using PostProcessingService = vexalstudio::StopAndGo;
#endif

// Maps all three argument names, so a child gets its host, its log path and its parent's id on the
// command line. With logs_dir empty, only the log path of the request can yield a log switch. The
// text isn't escaped, so `executable` must hold no quotes or backslashes.
std::string tableEntry(const std::string& executable) {
    return R"({"executable": ")" + executable + R"(", "host": "localhost", "logs_dir": "",
               "arg_keys": {"channel": "--listen", "logfile": "--logfile", "parent": "--parent"}})";
}

// The whole file, or "" where it cannot be read. A /proc entry of a process
// that ends while it is read fails with ESRCH, which the stream reports by
// throwing: such a process is gone, not a fault of the test.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    try {
        // Reads up to the end instead of asking for the size first, because files under /proc
        // report a size of 0.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

// Ids of the processes whose parent is `parent`.
std::set<pid_t> childrenOf(pid_t parent) {
    std::set<pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return children;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        // Process folders have purely numeric names; this also keeps std::stol below from meeting
        // anything else.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readFile("/proc/" + name + "/stat");
        // The command name stands in parentheses and may itself hold spaces or parentheses, so the
        // fields are counted from the last one. In "812 (a) b) S 700" the text after it is " S
        // 700": state S, parent 700.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        // Both fields must parse, or the line is skipped. Zombies count as children too, because
        // they keep their parent's id until they are reaped.
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.insert(static_cast<pid_t>(std::stol(name)));
    }
    ::closedir(proc);
    return children;
}

// A zombie counts as gone: it has stopped running and only waits to be reaped, which for an orphan
// is up to the process that adopted it.
bool processGone(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    const std::size_t close = stat.rfind(')');
    // The state letter stands two places after the closing parenthesis, behind a space. Text with
    // no parenthesis, or cut off before the letter, counts as still running.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Polls every 20 ms until no process is left or the time is up. The check comes before the
// deadline test, so even a zero timeout looks once. An empty set yields true at once.
bool allGone(const std::set<pid_t>& pids, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        bool gone = true;
        for (pid_t pid : pids) gone = gone && processGone(pid);
        if (gone) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// One run of a private copy of spawnery. Its output is read all the time;
// whatever happens, the destructor leaves neither spawnery nor a child of it.
class SpawneryRun {
public:
    // `table`: the contents of "services.json"; no value: no file.
    explicit SpawneryRun(const std::optional<std::string>& table, std::optional<pid_t> parent = std::nullopt) {
        m_program = m_dir.file("spawnery");
        // The program reads the services.json beside itself, so each run needs a copy of its own
        // to have its own table.
        fs::copy_file(SPAWNERY_PROGRAM, m_program);
        if (table) std::ofstream(m_dir.file("services.json")) << *table;
        m_log = m_dir.file("spawnery.log");
        // The log path is given explicitly, which keeps the log in the temporary folder where
        // log() reads it.
        std::vector<std::string> argv = {m_program, "--logfile", m_log};
        if (parent) {
            argv.push_back("--parent");
            argv.push_back(std::to_string(*parent));
        }
        m_startError = m_process.start(argv);
        // The reader starts only for a running process, which is why the destructor asks whether
        // the thread is joinable.
        if (m_startError == 0) m_reader = std::thread([this] { readOutput(); });
    }

    ~SpawneryRun() {
        // Collected before spawnery is killed: once it's dead, its children belong to another
        // process and can no longer be found by their parent's id.
        std::set<pid_t> leftovers = childrenOf(m_process.pid());
        if (m_process.running()) {
            m_process.kill();
            m_process.wait(5s);
        }
        for (pid_t pid : leftovers) ::kill(pid, SIGKILL);
        // The reader returns only after both streams have ended, so it's joined after the kill. It
        // uses m_process and the mutex, so it must finish before the members are destroyed.
        if (m_reader.joinable()) m_reader.join();
    }

    bool started() const { return m_startError == 0; }
    pid_t pid() const { return m_process.pid(); }
    const vexal::testing::TempDir& dir() const { return m_dir; }
    std::string log() const { return readFile(m_log); }
    std::string output() {
        std::lock_guard<std::mutex> lock(m_outputMutex);
        return m_output;
    }

    // The handshake line, waiting up to 10 s.
    std::optional<std::string> handshake() {
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            const std::string text = output();
            const std::size_t at = text.find("Server listening on ");
            // Waits for the line break as well, since a line read in two pieces could show only
            // part of the port. When the text isn't there yet, `at` is npos and this search fails
            // too.
            const std::size_t end = text.find('\n', at);
            if (at != std::string::npos && end != std::string::npos) {
                // Goes back to the start of the line, to include the log prefix. For "a\nServer
                // listening on x\n" `at` is 2, `begin` is 1 and `end` is 23, so 21 characters from
                // position 2 are returned. On the first line there is no earlier break and the
                // result starts at 0.
                const std::size_t begin = text.rfind('\n', at);
                return text.substr(begin == std::string::npos ? 0 : begin + 1,
                                   end - (begin == std::string::npos ? 0 : begin + 1));
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    // The first line on standard output.
    std::string firstLine() {
        const std::string text = output();
        return text.substr(0, text.find('\n'));
    }

    // Connects to the port of the handshake.
    bool connect() {
        const std::optional<std::string> line = handshake();
        if (!line) return false;
        // The three dots close the line, so the pattern also proves that the port was read in
        // full.
        static const std::regex pattern(R"(Server listening on localhost:(\d+)\.\.\.$)");
        std::smatch match;
        if (!std::regex_search(*line, match, pattern)) return false;
        auto channel = grpc::CreateChannel("localhost:" + match[1].str(), grpc::InsecureChannelCredentials());
        if (!channel->WaitForConnected(std::chrono::system_clock::now() + 5s)) return false;
        m_stub = vexalstudio::Spawnery::NewStub(channel);
        return true;
    }

    // Takes the type as a plain number so a test can send one outside the enum, such as 7. Needs a
    // successful connect() before it. Each call has its own context and the stub may be shared, so
    // two threads can call this at once.
    grpc::Status create(int type, const std::string& logFile, vexalstudio::ServerAddress* address) {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + 30s);
        Spec request;
        request.set_service_type(static_cast<Spec::ServiceType>(type));
        request.set_log_file_path(logFile);
        return m_stub->CreateService(&context, request, address);
    }

    // Asks spawnery to shut down, then closes the connection as a client
    // that is done would (an idle connection that nobody polls would hold
    // up the server's orderly shutdown).
    grpc::Status shutdown() {
        grpc::Status status;
        {
            // The context ends with this block. It holds on to the channel, so if it lived on,
            // dropping the stub in disconnect() wouldn't close the connection.
            grpc::ClientContext context;
            context.set_deadline(std::chrono::system_clock::now() + 10s);
            google::protobuf::Empty request, response;
            status = m_stub->Shutdown(&context, request, &response);
        }
        disconnect();
        return status;
    }

    // The stub holds the last reference to the channel, as connect() kept none. Calls need a new
    // connect() after this.
    void disconnect() { m_stub.reset(); }

    // Exit code once spawnery ended within `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout) {
        // No value stands for two cases: spawnery still runs after `timeout`, or it was ended by a
        // signal. A test that expects 0 therefore fails on a crash as well as on a hang.
        if (!m_process.wait(timeout)) return std::nullopt;
        const std::optional<int> status = m_process.waitStatus();
        if (!status || !WIFEXITED(*status)) return std::nullopt;
        return WEXITSTATUS(*status);
    }

private:
    // Runs on the reader thread until both descriptors are negative. Both streams are read,
    // because a full error pipe would block spawnery, but just the standard output is kept.
    void readOutput() {
        int& out = m_process.stdoutFd();
        int& err = m_process.stderrFd();
        while (out >= 0 || err >= 0) {
            for (int* fd : {&out, &err}) {
                std::string chunk;
                // The short deadline makes the loop alternate between the streams, so a quiet one
                // holds up the other for about 10 ms. Comparing the pointers tells which stream
                // the chunk came from.
                if (*fd >= 0 && services::spawnery::readWithDeadline(*fd, chunk, 10ms) == ReadStatus::Data &&
                    fd == &out) {
                    std::lock_guard<std::mutex> lock(m_outputMutex);
                    m_output += chunk;
                }
            }
        }
    }

    // Declared first and so destroyed last: the program, its table and its log lie in this folder.
    vexal::testing::TempDir m_dir;
    std::string m_program;
    std::string m_log;
    ChildProcess m_process;
    // 0 after a successful start, otherwise an error number; -1 until the start was tried.
    int m_startError = -1;
    std::thread m_reader;
    std::mutex m_outputMutex;
    std::string m_output;
    // Null before connect() and after disconnect().
    std::unique_ptr<vexalstudio::Spawnery::Stub> m_stub;
};

// Calls the service at `address` once; true when it answered at all.
template <class Service>
grpc::Status callAbort(const vexalstudio::ServerAddress& address) {
    auto channel = grpc::CreateChannel(address.host() + ":" + std::to_string(address.port()),
                                       grpc::InsecureChannelCredentials());
    auto stub = Service::NewStub(channel);
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 5s);
    // The call waits for the connection instead of failing at once with UNAVAILABLE; the deadline
    // of 5 s bounds that wait.
    context.set_wait_for_ready(true);
    google::protobuf::Empty request, response;
    return stub->Abort(&context, request, &response);
}

}  // namespace

TEST(SpawneryProgram, StartsServicesThatAnswerAndStopsThemAllOnShutdown) {
    const std::string table = "{\"post-processing\": " + tableEntry(kPostProcessingProgram) +
                              ", \"stop-and-go\": " + tableEntry(SPAWNERY_TEST_SERVICE) + "}";
    SpawneryRun run(table);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.connect()) << run.output();
    // With a table that loads cleanly, the handshake is the first line.
    EXPECT_NE(run.firstLine().find("[spawnery] [I] Server listening on localhost:"), std::string::npos)
        << run.firstLine();
    const std::string ppLog = run.dir().file("pp.log");
    const std::string sgLog = run.dir().file("sg.log");

    // Two requests at once, each gets its own child.
    vexalstudio::ServerAddress pp, sg;
    auto first = std::async(std::launch::async, [&] { return run.create(Spec::POST_PROCESSING, ppLog, &pp); });
    auto second = std::async(std::launch::async, [&] { return run.create(Spec::STOP_AND_GO, sgLog, &sg); });
    // Both calls are finished before any result is read, as `pp` and `sg` are written on the other
    // threads.
    const grpc::Status ppStatus = first.get();
    const grpc::Status sgStatus = second.get();
    ASSERT_TRUE(ppStatus.ok()) << ppStatus.error_message() << "\n" << run.log();
    ASSERT_TRUE(sgStatus.ok()) << sgStatus.error_message() << "\n" << run.log();
    EXPECT_EQ(pp.host(), "localhost");
    EXPECT_EQ(sg.host(), "localhost");
    EXPECT_GT(pp.port(), 0);
    EXPECT_GT(sg.port(), 0);
    EXPECT_NE(pp.port(), sg.port());

    // The children serve where the factory said, and write the logs asked for.
    const grpc::Status ppCall = callAbort<PostProcessingService>(pp);
    EXPECT_NE(ppCall.error_code(), grpc::StatusCode::UNAVAILABLE) << ppCall.error_message();
    EXPECT_NE(ppCall.error_code(), grpc::StatusCode::UNIMPLEMENTED) << ppCall.error_message();
    const grpc::Status sgCall = callAbort<vexalstudio::StopAndGo>(sg);
    EXPECT_TRUE(sgCall.ok()) << sgCall.error_message();
    EXPECT_TRUE(fs::exists(ppLog));
    EXPECT_TRUE(fs::exists(sgLog));

    // Taken while spawnery lives; after its end the children could no longer be found through
    // their parent.
    const std::set<pid_t> children = childrenOf(run.pid());
    EXPECT_EQ(children.size(), 2u);

    EXPECT_TRUE(run.shutdown().ok());
    EXPECT_EQ(run.waitExit(15s), 0);
    EXPECT_TRUE(allGone(children, 2s));
    const std::string log = run.log();
    // The child's parent argument is spawnery's own id, and the switches follow the name order of
    // arg_keys.
    EXPECT_NE(log.find("Starting service '" + kPostProcessingProgram + " --listen localhost --logfile " + ppLog +
                       " --parent " + std::to_string(run.pid()) + "'"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Shutting down the server"), std::string::npos) << log;
}

TEST(SpawneryProgram, AnswersFailedRequestsWithTheirStatusAndLeavesNoChild) {
    // The entries make requests fail at different stages: converter can't start, post-processing
    // exits before giving an address, and geotagging has no entry. Stop-and-go is valid, so its
    // request can fail only over the log path.
    const std::string table = "{\"converter\": " + tableEntry("no-such-program") +
                              ", \"post-processing\": " + tableEntry(SPAWNERY_CHILD_STDERR_EXIT) +
                              ", \"stop-and-go\": " + tableEntry(SPAWNERY_TEST_SERVICE) + "}";
    SpawneryRun run(table);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.connect()) << run.output();
    const std::string logFile = run.dir().file("child.log");

    struct Row {
        int type;
        std::string logFile;
        grpc::StatusCode code;
        std::string message;
    };
    const std::vector<Row> rows = {
        {Spec::UNKNOWN, logFile, grpc::StatusCode::INVALID_ARGUMENT, "Unknown service type '0'"},
        {7, logFile, grpc::StatusCode::INVALID_ARGUMENT, "Unknown service type '7'"},
        {Spec::GEOTAGGING, logFile, grpc::StatusCode::INTERNAL, "Couldn't get settings of service type '4'"},
        {Spec::CONVERTER, logFile, grpc::StatusCode::INTERNAL, "Couldn't create service process"},
        {Spec::POST_PROCESSING, logFile, grpc::StatusCode::INTERNAL, "Couldn't get server address"},
        {Spec::STOP_AND_GO, "logs/child.log", grpc::StatusCode::INVALID_ARGUMENT,
         "Log file path must be absolute: 'logs/child.log'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        vexalstudio::ServerAddress address;
        const grpc::Status status = run.create(row.type, row.logFile, &address);
        EXPECT_EQ(status.error_code(), row.code);
        EXPECT_EQ(status.error_message(), row.message);
        EXPECT_EQ(address.port(), 0);
        // A child that has ended but wasn't reaped would still be listed, so an empty set means
        // that it has been reaped too.
        EXPECT_TRUE(childrenOf(run.pid()).empty());
    }
    EXPECT_FALSE(fs::exists(run.dir().file("logs")));

    const std::string log = run.log();
    EXPECT_NE(log.find("[W] Failed to start service executable: No such file or directory"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[W] Couldn't get service process output: engine settings are missing: cannot start"),
              std::string::npos)
        << log;
    for (const Row& row : rows) EXPECT_NE(log.find("[W] " + row.message), std::string::npos) << row.message;

    EXPECT_TRUE(run.shutdown().ok());
    EXPECT_EQ(run.waitExit(15s), 0);
}

TEST(SpawneryProgram, LogPathsThatCouldHarmOtherFilesAreRefused) {
    SpawneryRun run("{\"stop-and-go\": " + tableEntry(SPAWNERY_TEST_SERVICE) + "}");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.connect()) << run.output();
    const vexal::testing::TempDir& dir = run.dir();
    // A known content shows afterwards whether a refused request touched the file.
    const std::string precious(14000, 'p');
    std::ofstream(dir.file("notes.txt")) << precious;
    std::ofstream(dir.file("victim.txt")) << precious;
    // Following the link would write to victim.txt, so both the link and its target are checked at
    // the end.
    fs::create_symlink(dir.file("victim.txt"), dir.file("link.log"));
    ASSERT_EQ(::mkfifo(dir.file("fifo.log").c_str(), 0600), 0);
    fs::create_directories(dir.file("folder.log"));

    struct Row {
        std::string path;
        std::string message;
    };
    const std::vector<Row> rows = {
        {dir.file("notes.txt"), "Log file path must name a \".log\" file: '" + dir.file("notes.txt") + "'"},
        {dir.file("new/child.log"), "Log file folder does not exist: '" + dir.file("new") + "'"},
        {"child.log", "Log file path must be absolute: 'child.log'"},
        {dir.file("link.log"), "Log file path names something other than a regular file: '" + dir.file("link.log") + "'"},
        {dir.file("fifo.log"), "Log file path names something other than a regular file: '" + dir.file("fifo.log") + "'"},
        {dir.file("folder.log"), "Log file path names something other than a regular file: '" + dir.file("folder.log") + "'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        vexalstudio::ServerAddress address;
        const grpc::Status status = run.create(Spec::STOP_AND_GO, row.path, &address);
        EXPECT_EQ(status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
        EXPECT_EQ(status.error_message(), row.message);
        EXPECT_TRUE(childrenOf(run.pid()).empty());
    }
    EXPECT_EQ(readFile(dir.file("notes.txt")), precious);
    EXPECT_EQ(readFile(dir.file("victim.txt")), precious);
    EXPECT_FALSE(fs::exists(dir.file("new")));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.log")));

    // A log of an earlier run is started anew.
    std::ofstream(dir.file("old.log")) << precious;
    vexalstudio::ServerAddress address;
    ASSERT_TRUE(run.create(Spec::STOP_AND_GO, dir.file("old.log"), &address).ok()) << run.log();
    EXPECT_TRUE(callAbort<vexalstudio::StopAndGo>(address).ok());
    // Looks for a run of 100, since a single 'p' can occur in the new log's own text.
    EXPECT_EQ(readFile(dir.file("old.log")).find(std::string(100, 'p')), std::string::npos);
    EXPECT_TRUE(run.shutdown().ok());
    EXPECT_EQ(run.waitExit(15s), 0);
}

TEST(SpawneryProgram, WithoutATableItStillAnnouncesItselfAndRefusesEveryType) {
    SpawneryRun run(std::nullopt);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.connect()) << run.output();
    // The table's warnings come before the handshake.
    EXPECT_NE(run.handshake()->find("[spawnery] [I] Server listening on localhost:"), std::string::npos);

    for (int type = Spec::CONVERTER; type <= Spec::GEOTAGGING; ++type) {
        vexalstudio::ServerAddress address;
        const grpc::Status status = run.create(type, run.dir().file("x.log"), &address);
        EXPECT_EQ(status.error_code(), grpc::StatusCode::INTERNAL);
        // The type is named as the caller asked for it.
        EXPECT_EQ(status.error_message(), "Couldn't get settings of service type '" + std::to_string(type) + "'");
    }
    EXPECT_TRUE(run.shutdown().ok());
    EXPECT_EQ(run.waitExit(15s), 0);
    const std::string log = run.log();
    EXPECT_NE(log.find("[W] No such file: '" + run.dir().file("services.json") + "'"), std::string::npos) << log;
    EXPECT_NE(log.find("[E] Failed to load services settings"), std::string::npos) << log;
}

TEST(SpawneryProgram, AChildIgnoringSigtermIsKilledAfterTheGraceTime) {
    SpawneryRun run("{\"geotagging\": " + tableEntry(SPAWNERY_CHILD_IGNORE_TERM) + "}");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.connect()) << run.output();
    vexalstudio::ServerAddress address;
    const grpc::Status status = run.create(Spec::GEOTAGGING, run.dir().file("geo.log"), &address);
    ASSERT_TRUE(status.ok()) << status.error_message() << "\n" << run.log();
    const std::set<pid_t> children = childrenOf(run.pid());
    ASSERT_EQ(children.size(), 1u);

    // The grace time of 3 s, then the kill (3.01 s measured): the upper
    // bound, ten times that, only catches a stop that never kills.
    const auto stopping = Clock::now();
    EXPECT_TRUE(run.shutdown().ok());
    // Waits longer than the 40 s allowed below, so a slow stop is measured rather than reported as
    // no exit.
    EXPECT_EQ(run.waitExit(60s), 0);
    const auto took = Clock::now() - stopping;
    EXPECT_GE(took, 2900ms);
    EXPECT_LT(took, 40s);
    EXPECT_TRUE(allGone(children, 2s));
    EXPECT_NE(run.log().find("still runs 3000 ms after SIGTERM; killing it"), std::string::npos) << run.log();
}

TEST(SpawneryProgram, EndsWithItsChildrenWhenItsParentGoes) {
    ChildProcess parent;
    ASSERT_EQ(parent.start({"/bin/sleep", "60"}), 0);
    // Spawnery is told to watch the sleep process, although this test started it; killing the
    // sleep then leaves the test running.
    SpawneryRun run("{\"stop-and-go\": " + tableEntry(SPAWNERY_TEST_SERVICE) + "}", parent.pid());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.connect()) << run.output();
    vexalstudio::ServerAddress address;
    ASSERT_TRUE(run.create(Spec::STOP_AND_GO, run.dir().file("sg.log"), &address).ok()) << run.log();
    const std::set<pid_t> children = childrenOf(run.pid());
    ASSERT_EQ(children.size(), 1u);

    // The parent's connection ends with it. Nothing else asks spawnery to
    // stop: its log tells that it noticed the parent's end by itself. The
    // watch looks every second; the deadlines leave room for a loaded
    // machine.
    run.disconnect();
    parent.kill();
    // Reaps the process as well; an unreaped zombie would keep its id in use.
    ASSERT_TRUE(parent.wait(5s));
    EXPECT_EQ(run.waitExit(30s), 0);
    EXPECT_TRUE(allGone(children, 10s));
    EXPECT_NE(run.log().find("[E] Parent process tracking failed"), std::string::npos) << run.log();
}

TEST(SpawneryProgram, AChattyChildKeepsServing) {
    SpawneryRun run("{\"stop-and-go\": " + tableEntry(SPAWNERY_CHILD_CHATTY) + "}");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.connect()) << run.output();
    vexalstudio::ServerAddress address;
    ASSERT_TRUE(run.create(Spec::STOP_AND_GO, run.dir().file("chatty.log"), &address).ok()) << run.log();

    // The child answers OK only once it has written all of its 1.5 MiB.
    grpc::Status status;
    const auto deadline = Clock::now() + 20s;
    // Each call may take 5 s by itself, and a failed one is tried again after 50 ms until 20 s
    // have passed.
    do {
        status = callAbort<vexalstudio::StopAndGo>(address);
        if (!status.ok()) std::this_thread::sleep_for(50ms);
    } while (!status.ok() && Clock::now() < deadline);
    EXPECT_TRUE(status.ok()) << status.error_message();

    const std::set<pid_t> children = childrenOf(run.pid());
    EXPECT_TRUE(run.shutdown().ok());
    EXPECT_EQ(run.waitExit(15s), 0);
    EXPECT_TRUE(allGone(children, 2s));
    EXPECT_NE(run.log().find("out: chatty child: all written"), std::string::npos);
}

TEST(SpawneryProgram, HelpDescribesTheFactoryAndCreatesNoLog) {
    vexal::testing::TempDir dir;
    const std::string program = dir.file("spawnery");
    fs::copy_file(SPAWNERY_PROGRAM, program);
    // Started directly, as SpawneryRun always passes --logfile and this run must show that help
    // alone creates no log.
    ChildProcess help;
    ASSERT_EQ(help.start({program, "--help"}), 0);
    std::string out;
    // The call in the condition does the work; the loop ends with the first result other than
    // Data, at the latest after 5 s of silence.
    while (help.stdoutFd() >= 0 && services::spawnery::readWithDeadline(help.stdoutFd(), out, 5s) == ReadStatus::Data) {
    }
    ASSERT_TRUE(help.wait(5s));
    ASSERT_TRUE(help.waitStatus());
    EXPECT_EQ(WEXITSTATUS(*help.waitStatus()), 0);
    EXPECT_NE(out.find("A simple service which is responsible for creating other computing services"),
              std::string::npos)
        << out;
    EXPECT_FALSE(fs::exists(dir.file("spawnery.log")));
}
