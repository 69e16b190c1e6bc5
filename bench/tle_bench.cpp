// Predicted satellite positions from two-line elements (tle_sat_position):
// calls per second over the 31 sets of the operational GPS TLE file, named
// "G01".."G32" through a name file as the plot window does, looked up by name
// and propagated to times spread over one day (as a visibility plot draws one
// call per satellite per epoch).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "nav/tle.h"

namespace {

std::string data_folder() {
    if (const char* env = std::getenv("VEXAL_TEST_DATA"); env && *env) return env;
    return std::string(VEXAL_SOURCE_DIR) + "/../shared/data";
}

// Loads the GPS set and names it from the PRNs in its name lines.
bool load_gps_set(tleset_t* tle, std::vector<std::string>* ids) {
    const std::string file = data_folder() + "/tle/gps-ops_2014-10-29.txt";
    std::ifstream in(file);
    std::string line, names;
    int prn = 0;
    while (std::getline(in, line)) {
        const size_t p = line.find("(PRN ");
        if (p != std::string::npos) {
            prn = std::atoi(line.c_str() + p + 5);
        } else if (prn && line.size() > 7 && line[0] == '1') {
            char id[8];
            std::snprintf(id, sizeof(id), "G%02d", prn);
            names += std::string(id) + " " + line.substr(2, 5) + "\n";
            ids->push_back(id);
            prn = 0;
        }
    }
    char name_file[] = "/tmp/tle-bench-XXXXXX";
    const int fd = mkstemp(name_file);
    if (fd < 0) return false;
    FILE* fp = fdopen(fd, "w");
    std::fputs(names.c_str(), fp);
    std::fclose(fp);
    const bool ok = tle_load_file(file.c_str(), tle) && tle_load_names(name_file, tle);
    std::remove(name_file);
    return ok && !ids->empty();
}

void BM_TleSatPosition(benchmark::State& state) {
    tleset_t tle = {};
    std::vector<std::string> ids;
    if (!load_gps_set(&tle, &ids)) {
        state.SkipWithError("test data missing or unreadable (set VEXAL_TEST_DATA)");
        std::free(tle.data);
        return;
    }
    const gnsstime_t start = gnsstime_from_calendar({2014, 10, 31, 0, 0, 0});
    double rs[6];
    int epoch = 0;
    for (auto _ : state) {
        const gnsstime_t t = gnsstime_add(start, 30.0 * (epoch++ % 2880));
        for (const std::string& id : ids) {
            benchmark::DoNotOptimize(tle_sat_position(t, id.c_str(), "", "", &tle, nullptr, rs));
            benchmark::DoNotOptimize(rs);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(ids.size()));
    std::free(tle.data);
}

}  // namespace

BENCHMARK(BM_TleSatPosition)->Unit(benchmark::kMicrosecond);
