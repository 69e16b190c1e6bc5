// A stand-in conversion service for the tests of the desktop program's
// conversion client: RinexConverter on the service frame. The suite has no
// converter of its own, so this one only copies: Run reports progress in
// kSteps steps (kStepMs apart), then writes two copies of the input log into
// the output folder, named as converted RINEX would be ("<stem>.obs" and
// "<stem>.nav", unique names when taken), and ends with OK. A missing output
// folder is made when its parent exists; a missing input, or an output folder
// that can't be made, ends with ERROR; Abort / a cancelled call / Shutdown
// with ABORT. Result lists the written files in that order; with the environment
// variable VEXAL_TEST_CONVERTER_RESULT=fail it answers INTERNAL instead.
#pragma once

#include "services/common/output_files.h"
#include "services/common/service_server.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "converter.grpc.pb.h"

namespace services::testdouble {

class RinexConverterTestService final : public vexalstudio::RinexConverter::Service {
public:
    static constexpr int kSteps = 20;
    static constexpr int kStepMs = 50;

    explicit RinexConverterTestService(std::promise<void> shutdown) : m_shutdown(std::move(shutdown)) {}

    grpc::Status Run(grpc::ServerContext* context, const vexalstudio::ConversionRequest* request,
                     grpc::ServerWriter<vexalstudio::Status>* writer) override {
        spdlog::trace("Run() called");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_running) return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "A conversion is already running");
            m_running = true;
            m_started = true;
            m_outputs.clear();
            m_ok = false;
            if (!m_shutdownRequested) m_abort = false;
        }
        const std::string input = request->input_file_config().file_path();
        const std::string outputDir = request->conv_config().output_dir_path();
        spdlog::info("Conversion request received: input '{}', format {}, output folder '{}'", input,
                     static_cast<int>(request->input_file_config().format()), outputDir);

        namespace fs = std::filesystem;
        std::error_code error;
        vexalstudio::Status result;
        auto* outcome = result.mutable_result();
        if (!fs::is_regular_file(input, error)) {
            outcome->set_value(vexalstudio::Status::Result::ERROR);
            outcome->set_error_message("Input file doesn't exist: '" + input + "'");
        } else if (!fs::is_directory(outputDir, error) &&
                   (!fs::is_directory(fs::path(outputDir).parent_path(), error) ||
                    !fs::create_directory(outputDir, error))) {
            // A new output folder is made beside its parent (the desktop
            // program names one "rinex_<log name>" beside the log).
            outcome->set_value(vexalstudio::Status::Result::ERROR);
            outcome->set_error_message("Output folder can't be made: '" + outputDir + "'");
        } else {
            bool aborted = false;
            for (int step = 0; step < kSteps && !aborted; ++step) {
                aborted = m_abort || context->IsCancelled();
                if (aborted) break;
                vexalstudio::Status progress;
                progress.mutable_progress()->set_value(static_cast<double>(step) / kSteps);
                progress.mutable_progress()->set_message("Converting " + fs::path(input).filename().string());
                writer->Write(progress);
                std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
            }
            aborted = aborted || m_abort || context->IsCancelled();
            if (aborted) {
                outcome->set_value(vexalstudio::Status::Result::ABORT);
                outcome->set_error_message("Conversion aborted");
            } else {
                std::vector<std::string> written;
                std::string failure;
                const std::string stem = (fs::path(outputDir) / fs::path(input).stem()).string();
                for (const char* extension : {".obs", ".nav"}) {
                    const auto target = daravowrapper::makeUniquePath(stem + extension);
                    if (!target || !fs::copy_file(input, *target, error)) {
                        failure = "Couldn't write '" + stem + extension + "'";
                        break;
                    }
                    written.push_back(*target);
                }
                if (failure.empty()) {
                    outcome->set_value(vexalstudio::Status::Result::OK);
                    m_outputs = written;
                } else {
                    for (const std::string& file : written) fs::remove(file, error);
                    outcome->set_value(vexalstudio::Status::Result::ERROR);
                    outcome->set_error_message(failure);
                }
            }
        }
        spdlog::info("Conversion finished: {} {}", static_cast<int>(outcome->value()), outcome->error_message());
        {
            // Before the result goes out: a client asks for it at once.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ok = outcome->value() == vexalstudio::Status::Result::OK;
            m_running = false;
        }
        writer->Write(result);
        return grpc::Status::OK;
    }

    grpc::Status Abort(grpc::ServerContext*, const google::protobuf::Empty*, google::protobuf::Empty*) override {
        spdlog::trace("Abort() called");
        m_abort = true;
        return grpc::Status::OK;
    }

    grpc::Status Result(grpc::ServerContext*, const google::protobuf::Empty*,
                        vexalstudio::ConversionResult* response) override {
        spdlog::trace("Result() called");
        const char* knob = std::getenv("VEXAL_TEST_CONVERTER_RESULT");
        if (knob != nullptr && std::string(knob) == "fail")
            return grpc::Status(grpc::StatusCode::INTERNAL, "Result withheld for the test");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_started) return grpc::Status(grpc::StatusCode::ABORTED, "Converter isn't initialized yet. Call `Run()` first");
        if (m_running || !m_ok)
            return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION,
                                "Conversion wasn't successful, so there's no result to return");
        for (const std::string& file : m_outputs) response->add_output_files(file);
        return grpc::Status::OK;
    }

    grpc::Status Shutdown(grpc::ServerContext*, const google::protobuf::Empty*, google::protobuf::Empty*) override {
        spdlog::trace("Shutdown() called");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shutdownRequested = true;
        }
        m_abort = true;
        return common::fulfilShutdown(m_shutdown);
    }

private:
    std::promise<void> m_shutdown;
    std::atomic<bool> m_abort{false};
    std::mutex m_mutex;
    bool m_running = false;
    bool m_started = false;
    bool m_ok = false;
    bool m_shutdownRequested = false;
    std::vector<std::string> m_outputs;
};

}  // namespace services::testdouble
