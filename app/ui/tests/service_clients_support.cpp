#include "service_clients_support.h"

#include <dirent.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace clients_testing {

namespace {

// The file's bytes; empty when it cannot be read, also when it goes away
// while it is read (a /proc entry of a process that ends meanwhile).
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    try {
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

// The parent id and state letter of a process, from /proc.
bool processStat(const std::string& pid, int& parent, char& state) {
    const std::string stat = readFile("/proc/" + pid + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2;
}

}  // namespace

ServiceRun::ServiceRun(const std::string& executable, const std::vector<std::string>& environment) {
    start(executable, environment);
}

void ServiceRun::start(const std::string& executable, const std::vector<std::string>& environment) {
    log = dir.file(fs::path(executable).filename().string() + ".log");
    // Its temporary files go into the test's folder too: a service that a
    // test kills leaves them where the test removes them.
    const std::string tmp = dir.file("tmp");
    fs::create_directory(tmp);
    std::vector<std::string> argv = {"/usr/bin/env", "SPDLOG_LEVEL=trace", "TMPDIR=" + tmp};
    argv.insert(argv.end(), environment.begin(), environment.end());
    // With this process as its parent, a program ends with the test even
    // when the test is killed.
    argv.insert(argv.end(), {executable, "--logfile", log, "--parent", std::to_string(::getpid())});
    program = std::make_unique<stopngo_testing::Program>(argv);
    const int port = program->started() ? program->port() : 0;
    if (port > 0) address = QStringLiteral("localhost:%1").arg(port);
}

std::string writeSpawneryCopy(const std::string& dir, const ServiceTable& table) {
    const std::string program = dir + "/spawnery";
    fs::copy_file(VEXAL_SPAWNERY, program);
    nlohmann::json services = nlohmann::json::object();
    for (const auto& [type, executable] : table)
        services[type] = {{"executable", executable},
                          {"host", "localhost"},
                          {"logs_dir", ""},
                          {"arg_keys", {{"channel", "--listen"}, {"logfile", "--logfile"}, {"parent", "--parent"}}}};
    vexal::testing::write_file(dir + "/services.json", services.dump(2));
    return program;
}

SpawneryRun::SpawneryRun(const ServiceTable& table, const std::vector<std::string>& environment) {
    start(writeSpawneryCopy(dir.path(), table), environment);
}

std::set<int> childrenOf(int parent) {
    std::set<int> children;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return children;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (processStat(name, ppid, state) && ppid == parent) children.insert(std::stoi(name));
    }
    ::closedir(proc);
    return children;
}

bool allGone(const std::set<int>& pids, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        bool gone = true;
        for (int pid : pids) {
            int ppid = 0;
            char state = 0;
            // A zombie has ended; its parent just has not reaped it.
            if (processStat(std::to_string(pid), ppid, state) && state != 'Z') gone = false;
        }
        if (gone) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace clients_testing
