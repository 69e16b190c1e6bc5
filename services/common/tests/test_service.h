// A stand-in service for the frame tests: StopAndGo with trivial handlers.
// Run logs numbered steps, writes one progress message and an OK result (and
// a line to the "daravo" logger, as an engine run would); Shutdown fulfils the
// frame's promise.
#pragma once

#include "services/common/service_server.h"

#include <spdlog/spdlog.h>
#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <utility>

#include "stop_and_go.grpc.pb.h"

namespace services::testdouble {

class StopAndGoTestService final : public vexalstudio::StopAndGo::Service {
public:
    // Run logs "step 1" .. "step N" at info level, one call after the other.
    static constexpr int kSteps = 2000;

    explicit StopAndGoTestService(std::promise<void> shutdown) : m_shutdown(std::move(shutdown)) {}

    // A request naming a points file opens it first, waiting as long as the
    // opening waits (a FIFO nobody writes into: a job blocked where no abort
    // reaches).
    grpc::Status Run(grpc::ServerContext*, const vexalstudio::StopAndGoRequest* request,
                     grpc::ServerWriter<vexalstudio::Status>* writer) override {
        spdlog::trace("Run() called");
        if (const std::string& path = request->input_files().collected_points_file(); !path.empty()) {
            spdlog::info("opening {}", path);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
        if (auto daravo = spdlog::get("daravo")) daravo->info("run in process {}", ::getpid());
        for (int step = 1; step <= kSteps; ++step) spdlog::info("step {}", step);
        vexalstudio::Status progress;
        progress.mutable_progress()->set_value(0.5);
        progress.mutable_progress()->set_message("halfway");
        writer->Write(progress);
        vexalstudio::Status result;
        result.mutable_result()->set_value(vexalstudio::Status::Result::OK);
        writer->Write(result);
        return grpc::Status::OK;
    }

    grpc::Status Abort(grpc::ServerContext*, const google::protobuf::Empty*,
                       google::protobuf::Empty*) override {
        spdlog::trace("Abort() called");
        return grpc::Status::OK;
    }

    grpc::Status Result(grpc::ServerContext*, const google::protobuf::Empty*,
                        vexalstudio::StopAndGoResult*) override {
        spdlog::trace("Result() called");
        return grpc::Status::OK;
    }

    grpc::Status Shutdown(grpc::ServerContext*, const google::protobuf::Empty*,
                          google::protobuf::Empty*) override {
        spdlog::trace("Shutdown() called");
        return common::fulfilShutdown(m_shutdown);
    }

private:
    std::promise<void> m_shutdown;
};

}  // namespace services::testdouble
