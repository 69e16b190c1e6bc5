// A service program started from an argument vector for the end-to-end
// tests, its output collected all the time; killed when the object goes away.
// Beside it, the client side: a stub connected to a service's address.
#pragma once

#include <grpcpp/grpcpp.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "services/spawnery/child_process.h"

namespace stopngo_testing {

// True once the file at `path` holds `text`: a program's log lines reach the
// file from its logger's own thread, so this waits (at most `timeout`).
inline bool logContains(const std::string& path, const std::string& text,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    do {
        std::ifstream in(path, std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (content.find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// A stub of `Service` at `address` ("host:port"); null when the channel did
// not connect within 5 s.
template <class Service>
std::unique_ptr<typename Service::Stub> connectStub(const std::string& address) {
    auto channel = grpc::CreateChannel(address, grpc::InsecureChannelCredentials());
    if (!channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(5))) return nullptr;
    return Service::NewStub(channel);
}

class Program {
public:
    explicit Program(const std::vector<std::string>& argv) {
        m_startError = m_process.start(argv);
        if (m_startError == 0) m_reader = std::thread([this] { readOutput(); });
    }
    ~Program() {
        if (m_process.running()) {
            m_process.kill();
            m_process.wait(std::chrono::seconds(5));
        }
        if (m_reader.joinable()) m_reader.join();
    }

    bool started() const { return m_startError == 0; }
    pid_t pid() const { return m_process.pid(); }
    std::string output() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_output;
    }

    // The port of the "Server listening on localhost:N" line, waiting up to 10 s.
    int port() {
        static const std::regex pattern(R"(Server listening on localhost:(\d+))");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = output();
            std::smatch match;
            if (std::regex_search(text, match, pattern)) return std::stoi(match[1].str());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    std::optional<int> waitExit(std::chrono::milliseconds timeout) {
        if (!m_process.wait(timeout)) return std::nullopt;
        const std::optional<int> status = m_process.waitStatus();
        if (!status || !WIFEXITED(*status)) return std::nullopt;
        return WEXITSTATUS(*status);
    }

private:
    void readOutput() {
        int& out = m_process.stdoutFd();
        int& err = m_process.stderrFd();
        while (out >= 0 || err >= 0) {
            for (int* fd : {&out, &err}) {
                std::string chunk;
                if (*fd >= 0 && services::spawnery::readWithDeadline(*fd, chunk, std::chrono::milliseconds(10)) ==
                                      services::spawnery::ReadStatus::Data) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_output += chunk;
                }
            }
        }
    }

    services::spawnery::ChildProcess m_process;
    int m_startError = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::string m_output;
};

}  // namespace stopngo_testing
