// One post-processing job, the UofC 1 Hz pair kinematic and combined, run
// twice: by the job runner in this process (the engine's own cost), and
// through the real corvane program over loopback, with every progress and
// engine message streamed back. The difference is what the service adds.
#include <benchmark/benchmark.h>

#include <grpcpp/grpcpp.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "post_processing.grpc.pb.h"
#include "service_program.h"
#include "services/post-processing/job_config.h"
#include "services/post-processing/post_processor.h"
#include "test_data.h"
#include "uofc_request.h"

namespace {

// The machine is shared: with --benchmark_repetitions the fastest run is the
// one least disturbed by other work.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

namespace fs = std::filesystem;
using Request = vexalstudio::PostProcessingRequest;

// The corvane tests' UofC job, kinematic and without a trace.
Request uofc_request(const std::string& result_dir) {
    Request request = corvane_testing::uofcRequest(result_dir);
    request.mutable_rover_settings()->set_pos_mode(Request::RoverSettings::KINEMATIC);
    request.mutable_solution_opts()->set_debug_trace_lvl(Request::SolutionOptions::TRACE_OFF);
    return request;
}

// Processor time of the ended and reaped child processes (s).
double children_cpu_s() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

bool have_data(benchmark::State& state) {
    if (fs::exists(vexal::testing::data_path(corvane_testing::kUofc + "nw2_3240.07o"))) return true;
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
BENCHMARK(BM_JobInProcess)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_JobThroughCorvane(benchmark::State& state) {
    if (!have_data(state)) return;
    ResultDir results;
    const double children_before = children_cpu_s();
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
    // The service's own processor time (all its threads), once it has ended.
    if (corvane.waitExit(std::chrono::seconds(10)) && state.iterations() > 0)
        state.counters["service_cpu_ms_per_job"] = (children_cpu_s() - children_before) * 1e3 / double(state.iterations());
    fs::remove(log);
}
BENCHMARK(BM_JobThroughCorvane)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace
