// RINEX observation reading speed: MB of RINEX text and observation records
// per second, from the file into an obsset_t (header and body), on the four
// 15-minute RINEX 3.04 files of the Rosalia reference receiver (seven
// systems, 5 s) and on a 2.1 MB RINEX 2.11 file of the UofC pair (GPS, 1 Hz).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rinex/rinex.h"

namespace {

std::string data_folder() {
    if (const char* env = std::getenv("VEXAL_TEST_DATA"); env && *env) return env;
    return std::string(VEXAL_SOURCE_DIR) + "/../shared/data";
}

long file_size(const std::string& path) {
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return -1;
    std::fseek(fp, 0, SEEK_END);
    const long size = std::ftell(fp);
    std::fclose(fp);
    return size;
}

// Header and body of one file appended to obs; false when it cannot be read.
bool read_file(const std::string& path, obsset_t* obs, navdata_t* nav) {
    FILE* fp = std::fopen(path.c_str(), "r");
    if (!fp) return false;
    static rnx_obstypes_t tobs;
    std::memset(tobs, 0, sizeof tobs);
    stainfo_t sta;
    init_stainfo(&sta);
    double ver;
    char type;
    int sys, tsys = RNX_TSYS_GPS;
    int stat = readrnxh(fp, obs, &ver, &type, &sys, &tsys, tobs, nav, &sta);
    if (stat == 1) stat = readrnxobs(fp, {0, 0}, {0, 0}, 0.0, "", 1, ver, &tsys, tobs, obs, &sta);
    std::fclose(fp);
    return stat == 1;
}

void read_files(benchmark::State& state, const std::vector<std::string>& files) {
    std::vector<std::string> paths;
    int64_t bytes = 0;
    for (const auto& f : files) {
        paths.push_back(data_folder() + "/" + f);
        const long size = file_size(paths.back());
        if (size < 0) {
            state.SkipWithError(("test data missing: " + paths.back() + " (set VEXAL_TEST_DATA)").c_str());
            return;
        }
        bytes += size;
    }
    auto nav = std::make_unique<navdata_t>();
    int64_t records = 0;
    double set_mb = 0.0;
    for (auto _ : state) {
        obsset_t obs = {};
        for (const auto& p : paths) {
            if (!read_file(p, &obs, nav.get())) {
                state.SkipWithError(("cannot read " + p).c_str());
                free_obsset(&obs);
                return;
            }
        }
        records += obs.n;
        set_mb = static_cast<double>(obs.n) * sizeof(satobs_t) / 1e6;
        benchmark::DoNotOptimize(obs.data);
        free_obsset(&obs);
    }
    state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["set_MB"] = set_mb;
}

void BM_ReadRosalia4x15min(benchmark::State& state) {
    read_files(state, {"relative/tuwien_rosalia_2025-001_5s/ROSR01TUW_R_20250010000_15M_05S_AA.rnx",
                       "relative/tuwien_rosalia_2025-001_5s/ROSR01TUW_R_20250010015_15M_05S_AA.rnx",
                       "relative/tuwien_rosalia_2025-001_5s/ROSR01TUW_R_20250010030_15M_05S_AA.rnx",
                       "relative/tuwien_rosalia_2025-001_5s/ROSR01TUW_R_20250010045_15M_05S_AA.rnx"});
}

void BM_ReadUofcRinex2(benchmark::State& state) {
    read_files(state, {"relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07o"});
}

}  // namespace

BENCHMARK(BM_ReadRosalia4x15min)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadUofcRinex2)->Unit(benchmark::kMillisecond);
