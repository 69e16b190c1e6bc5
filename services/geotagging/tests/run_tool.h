// Runs an outside tool (exiftool, file) from an argument vector with a
// bounded wait and gives its standard output.
#pragma once

#include "services/spawnery/child_process.h"

#include <chrono>
#include <string>
#include <vector>

namespace geotagging_testing {

inline std::string runTool(const std::vector<std::string>& argv, int* exitStatus = nullptr,
                           std::chrono::seconds limit = std::chrono::seconds(60)) {
    using namespace std::chrono_literals;
    services::spawnery::ChildProcess process;
    if (process.start(argv) != 0) return {};
    std::string out, err;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while ((process.stdoutFd() >= 0 || process.stderrFd() >= 0) && std::chrono::steady_clock::now() < deadline) {
        if (process.stdoutFd() >= 0) services::spawnery::readWithDeadline(process.stdoutFd(), out, 10ms);
        if (process.stderrFd() >= 0) services::spawnery::readWithDeadline(process.stderrFd(), err, 10ms);
    }
    process.wait(10s);
    if (exitStatus) *exitStatus = process.waitStatus().value_or(-1);
    return out;
}

}  // namespace geotagging_testing
