// A corvane program of a test's own and the calls the corvane tests make on
// it, shared by the program tests and the hostile-input tests.
#pragma once

#include <grpcpp/grpcpp.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "post_processing.grpc.pb.h"
#include "service_program.h"
#include "test_data.h"

namespace corvane_testing {

inline const std::string kCorvane = CORVANE_PROGRAM;

// What a Run call gave: its status and every message in order.
struct RunOutcome {
    grpc::Status status;
    std::vector<vexalstudio::Status> messages;

    const vexalstudio::Status* last() const { return messages.empty() ? nullptr : &messages.back(); }
    bool endedWith(vexalstudio::Status::Result::ResultType type) const {
        return last() && last()->has_result() && last()->result().value() == type;
    }
    std::string errorMessage() const { return last() && last()->has_result() ? last()->result().error_message() : ""; }
    // Every progress text, one a line.
    std::string progressTexts() const {
        std::string all;
        for (const auto& m : messages)
            if (m.has_progress() && !m.progress().message().empty()) all += m.progress().message() + "\n";
        return all;
    }
};

// corvane with its log and its temporary folder (TMPDIR) in a private
// folder, so that the job's working directories can be watched; with
// `parent`, it watches that process as its parent.
struct Corvane {
    vexal::testing::TempDir dir;
    std::string log = dir.file("post-processing.log");
    std::string tmp = dir.file("tmp");
    std::unique_ptr<stopngo_testing::Program> program;
    std::unique_ptr<vexalstudio::PostProcessing::Stub> stub;

    explicit Corvane(std::optional<pid_t> parent = std::nullopt) {
        std::filesystem::create_directory(tmp);
        std::vector<std::string> argv{"/usr/bin/env", "TMPDIR=" + tmp, kCorvane, "--logfile", log};
        if (parent) argv.insert(argv.end(), {"--parent", std::to_string(*parent)});
        program = std::make_unique<stopngo_testing::Program>(argv);
        const int port = program->started() ? program->port() : 0;
        if (port > 0)
            stub = stopngo_testing::connectStub<vexalstudio::PostProcessing>("localhost:" + std::to_string(port));
    }

    // A whole Run call; `onMessage` sees every message as it arrives.
    RunOutcome run(const vexalstudio::PostProcessingRequest& request,
                   std::chrono::seconds limit = std::chrono::seconds(600),
                   const std::function<void(const vexalstudio::Status&)>& onMessage = {}) {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + limit);
        RunOutcome outcome;
        auto reader = stub->Run(&context, request);
        for (vexalstudio::Status message; reader->Read(&message);) {
            if (onMessage) onMessage(message);
            outcome.messages.push_back(message);
        }
        outcome.status = reader->Finish();
        return outcome;
    }

    grpc::Status result(vexalstudio::PostProcessingResult* response) {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
        google::protobuf::Empty empty;
        return stub->Result(&context, empty, response);
    }
    grpc::Status call(grpc::Status (vexalstudio::PostProcessing::Stub::*method)(
        grpc::ClientContext*, const google::protobuf::Empty&, google::protobuf::Empty*)) {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
        google::protobuf::Empty request, response;
        return (stub.get()->*method)(&context, request, &response);
    }
    grpc::Status abort() { return call(&vexalstudio::PostProcessing::Stub::Abort); }
    grpc::Status shutdown() { return call(&vexalstudio::PostProcessing::Stub::Shutdown); }
};

}  // namespace corvane_testing

#define START_CORVANE(name)                           \
    corvane_testing::Corvane name;                    \
    ASSERT_TRUE(name.program->started()) << corvane_testing::kCorvane; \
    ASSERT_NE(name.stub, nullptr) << "no handshake:\n" << name.program->output()

#define UOFC_FILES                                                        \
    VEXAL_DATA_FILE(roverFile, corvane_testing::kUofc + "nw2_3240.07o"); \
    VEXAL_DATA_FILE(baseFile, corvane_testing::kUofc + "nw1_3240.07o");  \
    VEXAL_DATA_FILE(navFile, corvane_testing::kUofc + "nw1_3240.07n");   \
    VEXAL_DATA_FILE(antexFile, "precise/antex/igs05_1627_I05.ATX")
