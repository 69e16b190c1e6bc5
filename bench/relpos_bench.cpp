// Relative positioning through the post-processing driver: the UofC 1 Hz
// pair (nw2 rover, nw1 base), kinematic, forward and backward combined.
// Reports epochs per second of one filter pass (two passes per run) and the
// process's peak resident memory after the run.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/gnsstime.h"
#include "common/options.h"
#include "pos/hooks.h"
#include "pos/postpos.h"

namespace {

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

void BM_RelposKinematicCombined(benchmark::State& state) {
    const std::string dir = "relative/uofc_2007-324_nw1-nw2_1Hz/";
    const std::string rover = data_file(dir + "nw2_3240.07o"), base = data_file(dir + "nw1_3240.07o"),
                      nav = data_file(dir + "nw1_3240.07n");
    if (!std::ifstream(rover) || !std::ifstream(base) || !std::ifstream(nav)) {
        state.SkipWithError("test data missing (set VEXAL_TEST_DATA)");
        return;
    }
    char out[] = "/tmp/relpos_bench_XXXXXX";
    const int fd = mkstemp(out);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    procopt_t popt;
    popt.mode = POSMODE_KINEMATIC;
    popt.solution_type = SOLTYPE_COMBINED;
    popt.smoothing = SMOOTHING_OFF;
    popt.ref_pos = 0;
    const double n1[3] = {-1641900.6530563, -3664874.2919496, 4939969.4717936};
    for (int i = 0; i < 3; i++) popt.base_pos[i] = n1[i];
    solfmtopt_t sopt;
    auxfileopt_t fopt;
    const char* files[] = {rover.c_str(), base.c_str(), nav.c_str()};
    size_t epochs = 0;
    for (auto _ : state) {
        if (postpos(gnsstime_t{}, gnsstime_t{}, 0.0, -1.0, &popt, &sopt, &fopt, files, 3, out, "", "") !=
            POSTPOS_DONE) {
            state.SkipWithError(("postpos failed: " + hooks_last_message()).c_str());
            break;
        }
        epochs = count_epochs(out);
    }
    std::remove(out);
    // Two filter passes (forward and backward) per run.
    state.counters["epochs_per_pass"] = double(epochs);
    state.counters["pass_epochs/s"] =
        benchmark::Counter(double(epochs) * 2.0 * state.iterations(), benchmark::Counter::kIsRate);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_rss_MB"] = double(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_RelposKinematicCombined)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
