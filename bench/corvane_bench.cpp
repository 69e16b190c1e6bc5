// One post-processing job, the UofC 1 Hz pair kinematic and combined, run
// twice: by the job runner in this process (the engine's own cost), and
// through the real corvane program over loopback, with every progress and
// engine message streamed back. The difference is what the service adds.
#include <benchmark/benchmark.h>

#include <grpcpp/grpcpp.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "post_processing.grpc.pb.h"
#include "service_program.h"
#include "services/post-processing/job_config.h"
#include "services/post-processing/post_processor.h"

namespace {

namespace fs = std::filesystem;
using Request = vexalstudio::PostProcessingRequest;

std::string data_file(const std::string& name) {
    const char* env = std::getenv("VEXAL_TEST_DATA");
    return (env && *env ? std::string(env) : std::string(VEXAL_SOURCE_DIR) + "/../shared/data") + "/" + name;
}

// nw2 against nw1 at the N1 pillar, GPS, kinematic, forward and backward
// combined, LLH output without a trace.
Request uofc_request(const std::string& result_dir) {
    const std::string dir = "relative/uofc_2007-324_nw1-nw2_1Hz/";
    Request request;
    auto* files = request.mutable_input_files();
    files->set_rover_log_file(data_file(dir + "nw2_3240.07o"));
    files->add_base_log_files(data_file(dir + "nw1_3240.07o"));
    files->add_navigation_files(data_file(dir + "nw1_3240.07n"));
    auto* base = request.mutable_base_settings();
    base->set_pos_opt(Request::BaseSettings::LAT_LON_HGT);
    base->mutable_receiver_pos()->set_axis_1(51.079428128);
    base->mutable_receiver_pos()->set_axis_2(-114.132860964);
    base->mutable_receiver_pos()->set_axis_3(1116.617);
    base->mutable_ant_params()->set_height(1.771);
    auto* rover = request.mutable_rover_settings();
    rover->set_pos_mode(Request::RoverSettings::KINEMATIC);
    rover->mutable_ant_params()->set_height(1.289);
    request.mutable_result_file_info()->set_dir_path(result_dir);
    auto* options = request.mutable_pos_proc_opts();
    options->set_filter_type(Request::PostProcessingOptions::COMBINED);
    options->set_elevation_mask(15.0);
    options->set_nav_systems(1);
    options->mutable_ambiguity_res()->set_gps_ar(Request::PostProcessingOptions::AmbiguityResolution::FIX_AND_HOLD);
    options->mutable_ambiguity_res()->set_glonass_ar(Request::PostProcessingOptions::AmbiguityResolution::GLO_OFF);
    options->mutable_ambiguity_res()->set_bds_ar(Request::PostProcessingOptions::AmbiguityResolution::BDS_OFF);
    auto* solution = request.mutable_solution_opts();
    solution->set_sol_format(Request::SolutionOptions::LLH);
    solution->set_time_format(Request::SolutionOptions::GPST);
    solution->set_lat_lon_format(Request::SolutionOptions::DEGREES);
    solution->set_static_mode_sol(Request::SolutionOptions::ALL);
    solution->set_debug_trace_lvl(Request::SolutionOptions::TRACE_OFF);
    return request;
}

bool have_data(benchmark::State& state) {
    if (fs::exists(data_file("relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o"))) return true;
    state.SkipWithError("test data missing (set VEXAL_TEST_DATA)");
    return false;
}

// A result folder emptied between runs.
struct ResultDir {
    std::string path = fs::temp_directory_path() / ("corvane_bench_" + std::to_string(getpid()));
    ResultDir() { fs::create_directories(path); }
    ~ResultDir() { fs::remove_all(path); }
    void clear() {
        for (const auto& entry : fs::directory_iterator(path)) fs::remove_all(entry.path());
    }
};

void BM_JobInProcess(benchmark::State& state) {
    if (!have_data(state)) return;
    ResultDir results;
    size_t messages = 0;
    for (auto _ : state) {
        daravowrapper::post::PostProcessor processor(services::post::toPostProcessingConfig(uofc_request(results.path)));
        processor.setMessageCallback([&](const char*) { messages++; });
        processor.setProgressCallback([&](double) { messages++; });
        if (processor.run().status != daravowrapper::Status::Ok) {
            state.SkipWithError("job failed");
            break;
        }
        state.PauseTiming();
        results.clear();
        state.ResumeTiming();
    }
    state.counters["engine_reports"] = benchmark::Counter(double(messages), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_JobInProcess)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_JobThroughCorvane(benchmark::State& state) {
    if (!have_data(state)) return;
    ResultDir results;
    const std::string log = results.path + "/../corvane_bench_" + std::to_string(getpid()) + ".log";
    stopngo_testing::Program corvane({CORVANE_PROGRAM, "--logfile", log});
    const int port = corvane.started() ? corvane.port() : 0;
    auto stub = port > 0 ? stopngo_testing::connectStub<vexalstudio::PostProcessing>("localhost:" + std::to_string(port))
                         : nullptr;
    if (!stub) {
        state.SkipWithError("corvane did not start");
        return;
    }
    const Request request = uofc_request(results.path);
    size_t messages = 0;
    for (auto _ : state) {
        grpc::ClientContext context;
        auto reader = stub->Run(&context, request);
        bool ok = false;
        for (vexalstudio::Status message; reader->Read(&message);) {
            messages++;
            ok = message.has_result() && message.result().value() == vexalstudio::Status::Result::OK;
        }
        if (!reader->Finish().ok() || !ok) {
            state.SkipWithError("job failed");
            break;
        }
        state.PauseTiming();
        results.clear();
        state.ResumeTiming();
    }
    state.counters["stream_messages"] = benchmark::Counter(double(messages), benchmark::Counter::kAvgIterations);
    grpc::ClientContext context;
    google::protobuf::Empty empty;
    stub->Shutdown(&context, empty, &empty);
    corvane.waitExit(std::chrono::seconds(10));
    fs::remove(log);
}
BENCHMARK(BM_JobThroughCorvane)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
