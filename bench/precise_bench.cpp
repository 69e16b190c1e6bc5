// Precise products: SP3 reading speed (MB/s) and precise satellite states
// per second, on the real CODE multi-GNSS 5-minute SP3 file of 2025-01-01
// (289 epochs, 122 satellites).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "nav/navdata.h"
#include "nav/precise.h"

namespace {

// Measures how fast an SP3 file is parsed and how fast one satellite's state is then computed from
// it. Both benchmarks locate the file through sp3_path() and keep the products in a NavSet, which
// frees them when it goes out of scope. A missing file ends either benchmark with a skip message
// before its timing loop starts.
const char* const SP3_FILE = "precise/rosalia_2025-001/COD0MGXFIN_20250010000_01D_05M_ORB.SP3";

std::string sp3_path() {
    const char* env = std::getenv("VEXAL_TEST_DATA");
    return (env && *env ? std::string(env) : std::string(VEXAL_SOURCE_DIR) + "/../shared/data") +
           "/" + SP3_FILE;
}

struct NavSet {
    std::unique_ptr<navdata_t> nav = std::make_unique<navdata_t>();
    ~NavSet() { free_navdata(nav.get(), NAV_ALL); }
};

void BM_ReadSp3(benchmark::State& state) {
    const std::string path = sp3_path();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        state.SkipWithError(("test data missing: " + path + " (set VEXAL_TEST_DATA)").c_str());
        return;
    }
    for (auto _ : state) {
        // A fresh set per iteration makes each read start from empty tables; releasing them is
        // timed too.
        NavSet set;
        benchmark::DoNotOptimize(readpephs(path.c_str(), set.nav.get(), 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * st.st_size);
}
BENCHMARK(BM_ReadSp3)->Unit(benchmark::kMillisecond);

void BM_PreciseState(benchmark::State& state) {
    NavSet set;
    if (readpephs(sp3_path().c_str(), set.nav.get(), 0) != 1) {
        state.SkipWithError("SP3 file missing or unreadable (set VEXAL_TEST_DATA)");
        return;
    }
    const navdata_t* nav = set.nav.get();
    const gnsstime_t t0 = nav->peph[0].time;
    const int sat = sat_from_id("G05");
    double rs[6], dts[2], var;
    double t = 3600.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(peph2pos(gnsstime_add(t0, t), sat, nav, 0, rs, dts, &var));
        t += 7.3;
        // Query times sweep from 3600 s to 80000 s after the first epoch in 7.3 s steps, then
        // restart, staying inside the 86400 s that 289 five-minute epochs span.
        if (t > 80000.0) t = 3600.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreciseState);

}  // namespace
