// Post-processing jobs run by the job runner in this process (the engine's
// own cost) and the same jobs through the real corvane program over
// loopback, with every progress and engine message streamed back and read
// by the client here. The difference is what the service adds.
//
// Jobs: the UofC 1 Hz pair (GPS) and the first quarter hour of the Rosalia
// 5 s pair (ROSA under canopy against ROSR; GPS, Galileo, BeiDou), both
// kinematic with the combined filter.
//
// One job at a time: BM_JobInProcess against BM_JobThroughCorvane.
// 32 UofC jobs at once: BM_JobsInProcess32 (32 processes, each running its
// job in process, as one engine runs per process) against
// BM_JobsThroughCorvane32 (32 corvane programs, one job each, the 32
// streams read by 32 client threads here). The programs start before the
// timed part; jobs_per_s is the throughput.
//
// VEXAL_BENCH_CORVANE names another corvane program to measure in place of
// the built one; with VEXAL_BENCH_CORVANE_BASELINE set, every corvane
// benchmark also runs against that program (suffix "_baseline"), so that two
// builds are compared in the same run (add
// --benchmark_enable_random_interleaving=true on a busy machine).
#include <benchmark/benchmark.h>

#include <grpcpp/grpcpp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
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

constexpr int kParallelJobs = 32;

std::string builtCorvane() {
    const char* program = std::getenv("VEXAL_BENCH_CORVANE");
    return program && *program ? program : CORVANE_PROGRAM;
}

enum Job { Uofc = 0, Rosalia = 1 };
const char* const kJobNames[] = {"UofC combined", "Rosalia combined"};
const std::string kRosalia = "relative/tuwien_rosalia_2025-001_5s/";

// The corvane tests' UofC job, kinematic and without a trace.
Request uofcRequest(const std::string& resultDir) {
    Request request = corvane_testing::uofcRequest(resultDir);
    request.mutable_rover_settings()->set_pos_mode(Request::RoverSettings::KINEMATIC);
    request.mutable_solution_opts()->set_debug_trace_lvl(Request::SolutionOptions::TRACE_OFF);
    return request;
}

// ROSA against ROSR from 00:00 to 00:15, the base at its header position.
Request rosaliaRequest(const std::string& resultDir) {
    Request request = uofcRequest(resultDir);
    auto* files = request.mutable_input_files();
    files->set_rover_log_file(vexal::testing::data_path(kRosalia + "ROSA01TUW_R_20250010000_15M_05S_AA.rnx"));
    files->set_base_log_files(0, vexal::testing::data_path(kRosalia + "ROSR01TUW_R_20250010000_15M_05S_AA.rnx"));
    files->set_navigation_files(0, vexal::testing::data_path(kRosalia + "rref001a00.25p"));
    request.mutable_base_settings()->set_pos_opt(Request::BaseSettings::RINEX_HEADER);
    request.mutable_base_settings()->mutable_ant_params()->set_type("");
    request.mutable_base_settings()->mutable_ant_params()->set_height(0.0);
    request.mutable_rover_settings()->mutable_ant_params()->set_type("");
    request.mutable_rover_settings()->mutable_ant_params()->set_height(0.0);
    request.mutable_pos_proc_opts()->set_nav_systems(1 | 8 | 32);  // GPS, Galileo, BeiDou
    return request;
}

Request jobRequest(int job, const std::string& resultDir) {
    return job == Rosalia ? rosaliaRequest(resultDir) : uofcRequest(resultDir);
}

// Processor time of the ended and reaped child processes (s).
double children_cpu_s() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

bool have_data(benchmark::State& state, int job) {
    const std::string rover = jobRequest(job, "").input_files().rover_log_file();
    if (fs::exists(rover)) return true;
    state.SkipWithError("test data missing (set VEXAL_TEST_DATA)");
    return false;
}

// A result folder emptied between runs.
struct ResultDir {
    std::string path;
    explicit ResultDir(const std::string& name = "corvane_bench_")
        : path(fs::temp_directory_path() / (name + std::to_string(getpid()))) {
        fs::create_directories(path);
    }
    ~ResultDir() { fs::remove_all(path); }
    void clear() {
        for (const auto& entry : fs::directory_iterator(path)) fs::remove_all(entry.path());
    }
    std::string sub(int i) const {
        const std::string dir = path + "/" + std::to_string(i);
        fs::create_directories(dir);
        return dir;
    }
};

// Runs a job in this process; true when it ended Ok.
bool runInProcess(const Request& request, size_t& reports) {
    daravowrapper::post::PostProcessor processor(services::post::toPostProcessingConfig(request));
    processor.setMessageCallback([&](const char*) { reports++; });
    processor.setProgressCallback([&](double) { reports++; });
    return processor.run().status == daravowrapper::Status::Ok;
}

// corvane started on its own log, and a stub on it. The log and the
// engine's daravo.log beside it go with their folder.
struct Service {
    std::unique_ptr<stopngo_testing::Program> program;
    std::unique_ptr<vexalstudio::PostProcessing::Stub> stub;

    Service(const std::string& corvane, const std::string& log) {
        program = std::make_unique<stopngo_testing::Program>(std::vector<std::string>{corvane, "--logfile", log});
        const int port = program->started() ? program->port() : 0;
        if (port > 0)
            stub = stopngo_testing::connectStub<vexalstudio::PostProcessing>("localhost:" + std::to_string(port));
    }
    // Runs one job and reads its stream; true when it ended Ok.
    bool run(const Request& request, size_t& messages) {
        grpc::ClientContext context;
        auto reader = stub->Run(&context, request);
        bool ok = false;
        for (vexalstudio::Status message; reader->Read(&message);) {
            messages++;
            ok = message.has_result() && message.result().value() == vexalstudio::Status::Result::OK;
        }
        return reader->Finish().ok() && ok;
    }
    // Asks the program to stop; true once it has ended.
    bool stop() {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
        google::protobuf::Empty empty;
        if (stub) stub->Shutdown(&context, empty, &empty);
        stub.reset();
        return program->waitExit(std::chrono::seconds(10)).has_value();
    }
};

void BM_JobInProcess(benchmark::State& state) {
    const int job = static_cast<int>(state.range(0));
    state.SetLabel(kJobNames[job]);
    if (!have_data(state, job)) return;
    ResultDir results;
    const Request request = jobRequest(job, results.path);
    size_t reports = 0;
    for (auto _ : state) {
        if (!runInProcess(request, reports)) {
            state.SkipWithError("job failed");
            break;
        }
        state.PauseTiming();
        results.clear();
        state.ResumeTiming();
    }
    state.counters["engine_reports"] = benchmark::Counter(double(reports), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_JobInProcess)->Arg(Uofc)->Arg(Rosalia)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void jobThroughCorvane(benchmark::State& state, const std::string& corvane) {
    const int job = static_cast<int>(state.range(0));
    state.SetLabel(kJobNames[job]);
    if (!have_data(state, job)) return;
    ResultDir results;
    const double children_before = children_cpu_s();
    // The program's logs outside the results, which are cleared after
    // every job.
    const ResultDir logs("corvane_bench_logs_");
    Service service(corvane, logs.path + "/corvane.log");
    if (!service.stub) {
        state.SkipWithError("corvane did not start");
        return;
    }
    const Request request = jobRequest(job, results.path);
    size_t messages = 0;
    for (auto _ : state) {
        if (!service.run(request, messages)) {
            state.SkipWithError("job failed");
            break;
        }
        state.PauseTiming();
        results.clear();
        state.ResumeTiming();
    }
    state.counters["stream_messages"] = benchmark::Counter(double(messages), benchmark::Counter::kAvgIterations);
    // The service's own processor time (all its threads), once it has ended.
    if (service.stop() && state.iterations() > 0)
        state.counters["service_cpu_ms_per_job"] = (children_cpu_s() - children_before) * 1e3 / double(state.iterations());
}

// 32 processes, each running one job in process.
void BM_JobsInProcess32(benchmark::State& state) {
    if (!have_data(state, Uofc)) return;
    ResultDir results;
    std::vector<Request> requests;
    for (int i = 0; i < kParallelJobs; i++) requests.push_back(jobRequest(Uofc, results.sub(i)));
    const double children_before = children_cpu_s();
    for (auto _ : state) {
        std::vector<pid_t> children;
        for (int i = 0; i < kParallelJobs; i++) {
            const pid_t pid = fork();
            if (pid == 0) {
                size_t reports = 0;
                _exit(runInProcess(requests[i], reports) ? 0 : 1);
            }
            if (pid > 0) children.push_back(pid);
        }
        int failed = kParallelJobs - static_cast<int>(children.size());
        for (pid_t pid : children) {
            int status = 0;
            if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) failed++;
        }
        if (failed > 0) {
            state.SkipWithError("a job failed");
            break;
        }
        state.PauseTiming();
        results.clear();
        for (int i = 0; i < kParallelJobs; i++) results.sub(i);
        state.ResumeTiming();
    }
    state.counters["jobs_per_s"] = benchmark::Counter(kParallelJobs, benchmark::Counter::kIsIterationInvariantRate);
    if (state.iterations() > 0)
        state.counters["cpu_ms_per_job"] =
            (children_cpu_s() - children_before) * 1e3 / double(state.iterations() * kParallelJobs);
}
BENCHMARK(BM_JobsInProcess32)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->ComputeStatistics("min", fastest);

// 32 corvane programs, one job each, read at the same time.
void jobsThroughCorvane32(benchmark::State& state, const std::string& corvane) {
    if (!have_data(state, Uofc)) return;
    ResultDir results;
    std::vector<Request> requests;
    for (int i = 0; i < kParallelJobs; i++) requests.push_back(jobRequest(Uofc, results.sub(i)));
    const double children_before = children_cpu_s();
    size_t messages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<Service>> services;
        for (int i = 0; i < kParallelJobs; i++) {
            services.push_back(std::make_unique<Service>(
                corvane, results.path + "/corvane_" + std::to_string(getpid()) + "_" + std::to_string(i) + ".log"));
            if (!services.back()->stub) break;
        }
        if (!services.back()->stub) {
            state.SkipWithError("corvane did not start");
            break;
        }
        state.ResumeTiming();
        std::atomic<int> failed{0};
        std::vector<size_t> counts(kParallelJobs, 0);
        std::vector<std::thread> clients;
        for (int i = 0; i < kParallelJobs; i++)
            clients.emplace_back([&, i] {
                if (!services[i]->run(requests[i], counts[i])) failed++;
            });
        for (std::thread& client : clients) client.join();
        state.PauseTiming();
        for (size_t c : counts) messages += c;
        for (auto& service : services) service->stop();
        results.clear();
        for (int i = 0; i < kParallelJobs; i++) results.sub(i);
        state.ResumeTiming();
        if (failed > 0) {
            state.SkipWithError("a job failed");
            break;
        }
    }
    state.counters["jobs_per_s"] = benchmark::Counter(kParallelJobs, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["stream_messages_per_job"] =
        benchmark::Counter(double(messages) / kParallelJobs, benchmark::Counter::kAvgIterations);
    if (state.iterations() > 0)
        state.counters["service_cpu_ms_per_job"] =
            (children_cpu_s() - children_before) * 1e3 / double(state.iterations() * kParallelJobs);
}

// The corvane benchmarks, for the built program and, when named, a baseline.
const bool registered = [] {
    struct Program {
        std::string suffix, path;
    };
    std::vector<Program> programs{{"", builtCorvane()}};
    if (const char* baseline = std::getenv("VEXAL_BENCH_CORVANE_BASELINE"); baseline && *baseline)
        programs.push_back({"_baseline", baseline});
    for (const Program& p : programs) {
        benchmark::RegisterBenchmark(("BM_JobThroughCorvane" + p.suffix).c_str(),
                                     [path = p.path](benchmark::State& s) { jobThroughCorvane(s, path); })
            ->Arg(Uofc)
            ->Arg(Rosalia)
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", fastest);
        benchmark::RegisterBenchmark(("BM_JobsThroughCorvane32" + p.suffix).c_str(),
                                     [path = p.path](benchmark::State& s) { jobsThroughCorvane32(s, path); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->ComputeStatistics("min", fastest);
    }
    return true;
}();

}  // namespace
