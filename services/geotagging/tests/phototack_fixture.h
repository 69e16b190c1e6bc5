// Shared pieces of the end-to-end tests of phototack: the program on
// loopback, a job run to its end, photographs made from real drone JPEGs
// with exiftool, and exiftool's reading of what was written.
#pragma once

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "geotagging.grpc.pb.h"
#include "run_tool.h"
#include "service_program.h"
#include "test_data.h"

namespace phototack_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using stopngo_testing::connectStub;
using stopngo_testing::logContains;
using stopngo_testing::Program;
using geotagging_testing::runTool;
using Status = vexalstudio::GeotaggingStatus;

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The entropy-coded image data: everything from the first start-of-scan
// marker on. Metadata edits must leave it as it was.
inline std::string scanData(const std::string& path) {
    const std::string bytes = readFile(path);
    const std::size_t sos = bytes.find("\xFF\xDA");
    return sos == std::string::npos ? std::string() : bytes.substr(sos);
}

struct Phototack {
    vexal::testing::TempDir dir;
    std::string log = dir.file("geotagging.log");
    std::unique_ptr<Program> program;
    std::unique_ptr<vexalstudio::Geotagging::Stub> stub;
    explicit Phototack(std::optional<pid_t> parent = std::nullopt) {
        std::vector<std::string> argv{PHOTOTACK_PROGRAM, "--logfile", log};
        if (parent) argv.insert(argv.end(), {"--parent", std::to_string(*parent)});
        program = std::make_unique<Program>(argv);
        const int port = program->started() ? program->port() : 0;
        if (port > 0) stub = connectStub<vexalstudio::Geotagging>("localhost:" + std::to_string(port));
    }
};

struct RunOutcome {
    grpc::Status status;
    std::vector<Status> messages;
    const Status::ErrorResponse& last() const { return messages.back().error(); }
};

inline vexalstudio::GeotaggingRequest request(const std::string& events, const std::string& images,
                                       const std::string& results) {
    vexalstudio::GeotaggingRequest r;
    r.set_events_file_path(events);
    r.set_image_directory_path(images);
    r.set_results_directory_path(results);
    return r;
}

// Runs a job; `onFirstProgress` is called once, when the first progress
// message arrives.
inline RunOutcome run(vexalstudio::Geotagging::Stub& stub, const vexalstudio::GeotaggingRequest& r,
               const std::function<void()>& onFirstProgress = {}) {
    RunOutcome outcome;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 120s);
    auto reader = stub.Run(&context, r);
    Status message;
    bool first = true;
    while (reader->Read(&message)) {
        if (first && message.has_progress() && onFirstProgress) {
            first = false;
            onFirstProgress();
        }
        outcome.messages.push_back(message);
    }
    outcome.status = reader->Finish();
    return outcome;
}

inline const char* const kDroneTags[] = {"-XMP-drone-dji:GpsLatitude=1.5",  "-XMP-drone-dji:GpsLongitude=2.5",
                                  "-XMP-drone-dji:AbsoluteAltitude=+3.000", "-XMP-drone-dji:RtkStdLat=0.9",
                                  "-XMP-drone-dji:RtkStdLon=0.9", "-XMP-drone-dji:RtkStdHgt=0.9",
                                  "-XMP-drone-dji:RtkFlag=16"};

// A photograph made from a real drone JPEG with the capture time set (EXIF
// and XMP), with or without the drone namespace's tags.
inline void makePhoto(const std::string& source, const std::string& path, const std::string& captureTime, bool drone) {
    fs::copy_file(source, path);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    std::vector<std::string> argv = {"/usr/bin/exiftool", "-m", "-q", "-overwrite_original",
                                     "-ExifIFD:DateTimeOriginal=" + captureTime,
                                     "-XMP-exif:DateTimeOriginal=" + captureTime};
    if (drone)
        for (const char* tag : kDroneTags) argv.push_back(tag);
    argv.push_back(path);
    int status = -1;
    runTool(argv, &status);
    ASSERT_EQ(status, 0) << path;
}

// exiftool's reading, "Group:Tag" -> value.
inline std::map<std::string, std::string> readTags(const std::string& path) {
    const std::string out = runTool({"/usr/bin/exiftool", "-a", "-n", "-G1", "-s", "-XMP-drone-dji:all", "-GPS:all", path});
    std::map<std::string, std::string> tags;
    std::istringstream lines(out);
    std::string line;
    static const std::regex pattern(R"(^\[([^\]]+)\]\s+(\S+)\s*:\s?(.*)$)");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, pattern)) tags[m[1].str() + ":" + m[2].str()] = m[3].str();
    }
    return tags;
}

inline double number(const std::map<std::string, std::string>& tags, const std::string& key) {
    const auto it = tags.find(key);
    if (it == tags.end()) {
        ADD_FAILURE() << "missing " << key;
        return NAN;
    }
    return std::stod(it->second);
}

// exiftool's output for several files, line by line under each file's path.
inline std::map<std::string, std::vector<std::string>> exiftoolLines(std::vector<std::string> argv,
                                                                     const std::vector<std::string>& paths,
                                                                     std::chrono::seconds limit = std::chrono::seconds(60)) {
    argv.insert(argv.begin(), "/usr/bin/exiftool");
    argv.insert(argv.end(), paths.begin(), paths.end());
    std::map<std::string, std::vector<std::string>> lines;
    std::istringstream out(runTool(argv, nullptr, limit));
    std::string current = paths.size() == 1 ? paths[0] : std::string();
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("======== ", 0) == 0) {
            current = line.substr(9);
        } else {
            lines[current].push_back(line);
        }
    }
    return lines;
}

// exiftool's whole reading of files, one "[Group] Tag: value" line each,
// without the file system's own properties and the values exiftool derives.
inline std::map<std::string, std::multiset<std::string>> allTags(const std::vector<std::string>& paths) {
    std::map<std::string, std::multiset<std::string>> tags;
    for (const auto& [path, lines] : exiftoolLines({"-a", "-G1", "-s", "-n"}, paths)) {
        for (const std::string& line : lines) {
            if (line.rfind("[", 0) != 0) continue;
            if (line.rfind("[System]", 0) == 0 || line.rfind("[Composite]", 0) == 0 || line.rfind("[ExifTool]", 0) == 0)
                continue;
            tags[path].insert(line);
        }
    }
    return tags;
}

// exiftool's warnings when it checks the files.
inline std::map<std::string, std::set<std::string>> warnings(const std::vector<std::string>& paths) {
    std::map<std::string, std::set<std::string>> found;
    for (const auto& [path, lines] : exiftoolLines({"-validate", "-warning", "-a", "-s"}, paths))
        for (const std::string& line : lines)
            if (line.rfind("Warning", 0) == 0) found[path].insert(line);
    return found;
}

// "[Group] Tag" of a line.
inline std::string tagName(const std::string& line) {
    std::istringstream words(line.substr(0, line.find(" : ")));
    std::string group, tag;
    words >> group >> tag;
    return group + " " + tag;
}

}  // namespace phototack_testing
