// Helpers of the faultline tests: running a program in a fresh process with
// its output captured, and reading what the reporter wrote.
#pragma once

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace faultline_test {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;  // as from waitpid
    std::string out;
    std::string err;
    pid_t pid = -1;

    bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    std::vector<std::string> outLines() const {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs argv[0] (a full path) with `env` added to this process's environment,
// in `cwd` when given; standard output and error go to files in `scratch`.
inline RunResult runProgram(const std::vector<std::string>& argv, const std::string& scratch,
                            const std::map<std::string, std::string>& env = {},
                            const std::string& cwd = {}) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!env.count(name)) envText.push_back(entry);
    }
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = argv;
    for (auto& a : argText) args.push_back(a.data());
    args.push_back(nullptr);

    const std::string outPath = scratch + "/run.out", errPath = scratch + "/run.err";
    const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    RunResult result;
    result.pid = ::fork();
    if (result.pid == 0) {
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(outFd);
    ::close(errFd);
    ::waitpid(result.pid, &result.status, 0);
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    return result;
}

// Names of the files in `dir` that end with `suffix`.
inline std::set<std::string> filesEndingWith(const std::string& dir, const std::string& suffix) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.insert(name);
    }
    return names;
}

// An event file parsed with its keys in file order.
inline nlohmann::ordered_json readEvent(const std::string& path) {
    return nlohmann::ordered_json::parse(slurp(path));
}

inline std::string validDsn() {
    return std::string("https://0a1b2c3d@o42.") + FAULTLINE_INGEST_DOMAIN + "/7";
}

}  // namespace faultline_test
