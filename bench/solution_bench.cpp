// Solution writing: 100 000 LLH solutions of a kinematic track formatted as
// text lines (items = lines), into a buffer and through a file. The reading
// side is solution_read_bench.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "geo/coordinates.h"
#include "solution/solution_out.h"

namespace {

// Times the solution writers on one fixed set of records held in memory. Both benchmarks fetch the
// records from track() and their options from llh_options() before the timing loop, so neither
// setup is measured. One loop formats into a reused buffer, the other writes a header and the
// records to a temporary file.
constexpr int NUM_SOLUTIONS = 100000;

// A 1 Hz track around Calgary with covariances and velocities filled in.
const std::vector<solrec_t>& track() {
    // The lambda runs on the first call only; later calls return the same vector.
    static const std::vector<solrec_t> sols = [] {
        std::vector<solrec_t> v(NUM_SOLUTIONS);
        const gnsstime_t t0 = gnsstime_from_gpsweek(2108, 100000.0);
        for (int i = 0; i < NUM_SOLUTIONS; i++) {
            solrec_t& s = v[static_cast<size_t>(i)];
            s = solrec_t{};
            s.time = gnsstime_add(t0, i * 1.0);
            // Latitude climbs 0.1 degrees over the whole track, while height cycles from 1116.60
            // to 1117.59 m every 100 records, so the printed digits keep changing.
            const double geo[3] = {(51.08 + 1e-6 * i) * D2R, (-114.13 + 2e-6 * std::sin(i * 1e-3)) * D2R,
                                   1116.6 + 0.01 * (i % 100)};
            geodetic_to_ecef(geo, s.pos_vel);
            s.pos_vel[3] = 0.12;
            s.pos_vel[4] = -0.34;
            s.pos_vel[5] = 0.56;
            const float cov[6] = {0.0004f, 0.0009f, 0.0016f, 0.0001f, -0.0002f, 0.00005f};
            for (int k = 0; k < 6; k++) s.pos_cov[k] = s.vel_cov[k] = cov[k];
            // Records 0, 7, 14 and so on get status 2, the others 1.
            s.status = static_cast<uint8_t>(i % 7 == 0 ? 2 : 1);
            s.nsat = 12;
            s.age = 1.0f;
            s.ratio = 8.5f;
        }
        return v;
    }();
    return sols;
}

solfmtopt_t llh_options(bool velocity) {
    solfmtopt_t opt = solfmtopt_default;
    opt.format = SOLFORMAT_LLH;
    opt.out_velocity = velocity ? 1 : 0;
    return opt;
}

void BM_FormatLlhLines(benchmark::State& state) {
    const std::vector<solrec_t>& sols = track();
    const solfmtopt_t opt = llh_options(state.range(0) != 0);
    std::vector<char> buf(SOL_OUT_BUFSIZE);
    int64_t bytes = 0;
    for (auto _ : state) {
        // Each call writes from the start of buf, so a line overwrites the one before; the
        // returned lengths add up over all iterations, which is why bytes is not multiplied by the
        // iteration count below.
        for (const solrec_t& s : sols) bytes += outsols(buf.data(), &s, nullptr, &opt);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations() * NUM_SOLUTIONS);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_FormatLlhLines)->Arg(0)->Arg(1)->ArgName("velocity")->Unit(benchmark::kMillisecond);

void BM_WriteLlhFile(benchmark::State& state) {
    const std::vector<solrec_t>& sols = track();
    const solfmtopt_t opt = llh_options(false);
    for (auto _ : state) {
        FILE* fp = std::tmpfile();
        if (!fp) {
            state.SkipWithError("no temporary file");
            break;
        }
        outsolhead(fp, &opt);
        for (const solrec_t& s : sols) outsol(fp, &s, nullptr, &opt);
        // Closing inside the loop makes the flush of buffered text part of the measured time, and
        // also deletes the temporary file.
        std::fclose(fp);
    }
    state.SetItemsProcessed(state.iterations() * NUM_SOLUTIONS);
}
BENCHMARK(BM_WriteLlhFile)->Unit(benchmark::kMillisecond);

}  // namespace
