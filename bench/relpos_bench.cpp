// Relative positioning through the post-processing driver, kinematic,
// forward and backward combined: the UofC 1 Hz pair (nw2 rover, nw1 base,
// GPS) and the Rosalia 5 s pair (ROSA rover under canopy, ROSR base, GPS +
// Galileo + BeiDou, one hour in four files each). Reports epochs per second
// of one filter pass (two passes per run). A third benchmark measures the
// memory a combined run keeps per epoch beyond a forward run of the same
// data: the heap in use is sampled at the engine's reports (every one of
// which comes from within a pass), and the difference of the two peaks is
// divided by the number of epochs. The single-point benchmark runs the
// Rosalia reference receiver alone (one hour, 5 s, GPS + Galileo + BeiDou,
// and every system) through the same driver.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "common/satellites.h"
#include "pos/hooks.h"
#include "pos/postpos.h"

namespace {

// The machine is shared: with --benchmark_repetitions the fastest run is the
// one least disturbed by other work.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

std::string data_file(const std::string& name) {
    const char* env = std::getenv("VEXAL_TEST_DATA");
    return (env && *env ? std::string(env) : std::string(VEXAL_SOURCE_DIR) + "/../shared/data") + "/" + name;
}

size_t count_epochs(const std::string& path) {
    std::ifstream in(path);
    size_t n = 0;
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '%') n++;
    return n;
}

struct Job {
    std::vector<std::string> files;
    procopt_t popt;
    solfmtopt_t sopt;
    auxfileopt_t fopt;
    std::string out;

    Job() {
        char path[] = "/tmp/relpos_bench_XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0) {
            close(fd);
            out = path;
        }
        popt.mode = POSMODE_KINEMATIC;
        popt.solution_type = SOLTYPE_COMBINED;
        popt.smoothing = SMOOTHING_OFF;
    }
    ~Job() {
        if (out.empty()) return;
        std::remove(out.c_str());
        // The driver writes the camera events beside the solution, a file
        // of its own even when there are none.
        std::remove((out + "_events.pos").c_str());
    }
    bool ready(benchmark::State& state) const {
        if (out.empty()) {
            state.SkipWithError("no temporary file");
            return false;
        }
        for (const auto& f : files) {
            if (f.find('*') == std::string::npos && !std::ifstream(f)) {
                state.SkipWithError("test data missing (set VEXAL_TEST_DATA)");
                return false;
            }
        }
        return true;
    }
    int run() const {
        std::vector<const char*> p;
        for (const auto& f : files) p.push_back(f.c_str());
        return postpos(gnsstime_t{}, gnsstime_t{}, 0.0, -1.0, &popt, &sopt, &fopt, p.data(), static_cast<int>(p.size()),
                       out.c_str(), "", "");
    }
};

Job uofc_job() {
    const std::string dir = "relative/uofc_2007-324_nw1-nw2_1Hz/";
    Job job;
    job.files = {data_file(dir + "nw2_3240.07o"), data_file(dir + "nw1_3240.07o"), data_file(dir + "nw1_3240.07n")};
    job.popt.ref_pos = 0;
    const double n1[3] = {-1641900.6530563, -3664874.2919496, 4939969.4717936};
    for (int i = 0; i < 3; i++) job.popt.base_pos[i] = n1[i];
    return job;
}

Job rosalia_job() {
    const std::string dir = data_file("relative/tuwien_rosalia_2025-001_5s/");
    Job job;
    job.files = {dir + "ROSA01TUW_R_2025001*_15M_05S_AA.rnx", dir + "ROSR01TUW_R_2025001*_15M_05S_AA.rnx",
                 dir + "rref001a*.25p"};
    job.popt.navsys = SYS_GPS | SYS_GAL | SYS_CMP;
    job.popt.ref_pos = 3;
    return job;
}

// Runs the job; `passes` filter passes per run (two for forward and
// backward combined).
void run_passes(benchmark::State& state, const Job& job, int passes = 2) {
    if (!job.ready(state)) return;
    size_t epochs = 0;
    for (auto _ : state) {
        if (job.run() != POSTPOS_DONE) {
            state.SkipWithError(("postpos failed: " + hooks_last_message()).c_str());
            break;
        }
        epochs = count_epochs(job.out);
    }
    state.counters["epochs_per_pass"] = double(epochs);
    state.counters["pass_epochs/s"] =
        benchmark::Counter(double(epochs) * passes * state.iterations(), benchmark::Counter::kIsRate);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_rss_MB"] = double(ru.ru_maxrss) / 1024.0;
}

void BM_RelposKinematicCombined(benchmark::State& state) { run_passes(state, uofc_job()); }
BENCHMARK(BM_RelposKinematicCombined)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_RelposRosaliaCombined(benchmark::State& state) { run_passes(state, rosalia_job()); }
BENCHMARK(BM_RelposRosaliaCombined)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// Single-point solutions of ROSR, forward: arg 0 GPS + Galileo + BeiDou,
// arg 1 every system.
void BM_SinglePointRosalia(benchmark::State& state) {
    const std::string dir = data_file("relative/tuwien_rosalia_2025-001_5s/");
    Job job;
    job.files = {dir + "ROSR01TUW_R_2025001*_15M_05S_AA.rnx", dir + "rref001a*.25p"};
    job.popt.mode = POSMODE_SINGLE;
    job.popt.solution_type = SOLTYPE_FORWARD;
    job.popt.navsys = state.range(0) ? SYS_ALL & ~SYS_LEO : SYS_GPS | SYS_GAL | SYS_CMP;
    run_passes(state, job, 1);
}
BENCHMARK(BM_SinglePointRosalia)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// Heap bytes in use: the arenas' allocated blocks and the mapped ones.
size_t heap_in_use() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// The largest heap in use seen at the engine's reports during a run.
size_t peak_heap_of(const Job& job) {
    size_t peak = 0, reports = 0;
    hooks_set_message_callback([&](const char*) {
        if (reports++ % 16 == 0) peak = std::max(peak, heap_in_use());
    });
    const int r = job.run();
    hooks_set_message_callback(nullptr);
    return r == POSTPOS_DONE ? peak : 0;
}

void BM_CombinedRunMemory(benchmark::State& state) {
    Job combined = uofc_job();
    if (!combined.ready(state)) return;
    Job forward = uofc_job();
    forward.popt.solution_type = SOLTYPE_FORWARD;
    double per_epoch = 0.0;
    size_t epochs = 0;
    for (auto _ : state) {
        const size_t f = peak_heap_of(forward);
        const size_t c = peak_heap_of(combined);
        epochs = count_epochs(combined.out);
        if (!f || !c || !epochs) {
            state.SkipWithError("postpos failed");
            break;
        }
        per_epoch = (double(c) - double(f)) / double(epochs);
    }
    state.counters["epochs"] = double(epochs);
    state.counters["combined_extra_B_per_epoch"] = per_epoch;
}
BENCHMARK(BM_CombinedRunMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
