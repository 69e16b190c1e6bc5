// Compact RINEX decoding speed: MB of RINEX text produced per second, on the
// real RINEX 4 file KMS300DNK (CRINEX 3.0, 49 satellites, 30 s).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/hatanaka.h"

namespace {

const char* const CRX_FILE = "rinex/obs_v4/KMS300DNK_R_20221591000_01H_30S_MO.crx";

// An empty VEXAL_TEST_DATA counts as unset, so the path then falls back to the source tree.
std::string data_folder() {
    if (const char* env = std::getenv("VEXAL_TEST_DATA"); env && *env) return env;
    return std::string(VEXAL_SOURCE_DIR) + "/../shared/data";
}

// Returns an empty string both for a file that cannot be opened and for an empty one; the caller
// treats either as missing data.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Output callback for hatanaka_decode: user points to a size_t total, and the text itself is
// dropped, so no storing or writing is timed.
int count_bytes(const char* data, size_t size, void* user) {
    benchmark::DoNotOptimize(data);
    *static_cast<size_t*>(user) += size;
    return 1;
}

void BM_HatanakaDecode(benchmark::State& state) {
    const std::string path = data_folder() + "/" + CRX_FILE;
    const std::string crx = read_all(path);
    if (crx.empty()) {
        state.SkipWithError(("test data missing: " + path + " (set VEXAL_TEST_DATA)").c_str());
        return;
    }
    // Never reset between iterations, because both rates below need the total over the whole run.
    size_t produced = 0;
    char message[HATANAKA_MSG_LEN];
    for (auto _ : state) {
        if (hatanaka_decode(crx.data(), crx.size(), count_bytes, &produced, message) != 1) {
            state.SkipWithError(message);
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(produced));
    // Decimal megabytes: 5,000,000 bytes in 2 s show as 2.5.
    state.counters["rinex_MB_per_s"] = benchmark::Counter(
        static_cast<double>(produced) / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_HatanakaDecode)->Unit(benchmark::kMicrosecond);
