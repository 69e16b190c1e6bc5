// Satellite states of one epoch (satposs, broadcast ephemerides): time per
// epoch of 40 observations against a full day of mixed navigation data.
//
// The day is built from the hour of real mixed navigation data of the Rosalia
// reference receiver (four 15-minute files: GPS, GLONASS, Galileo I/NAV and
// F/NAV, BeiDou, SBAS), repeated 24 times one hour apart, so that every
// satellite has records all day as in a daily merged navigation file. The
// epoch is the first 40 observations (GPS, GLONASS, Galileo, QZSS, BeiDou) of
// the receiver's epoch 00:10:00, moved to 12:10:00.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/options.h"
#include "nav/ephemeris.h"
#include "nav/navdata.h"
#include "rinex/rinex.h"

namespace {

constexpr int EPOCH_OBS = 40;
constexpr int DAY_HOURS = 24;

std::string data_folder() {
    if (const char* env = std::getenv("VEXAL_TEST_DATA"); env && *env) return env;
    return std::string(VEXAL_SOURCE_DIR) + "/../shared/data";
}

template <typename T>
void repeat_hourly(T*& data, int32_t& n, int32_t& nmax, void (*shift)(T&, int)) {
    const int hour = n;
    T* day = static_cast<T*>(std::calloc(static_cast<size_t>(hour) * DAY_HOURS + 1, sizeof(T)));
    for (int k = 0; k < DAY_HOURS; k++) {
        for (int i = 0; i < hour; i++) {
            day[k * hour + i] = data[i];
            shift(day[k * hour + i], k);
        }
    }
    std::free(data);
    data = day;
    n = nmax = hour * DAY_HOURS;
}

void shift_eph(kepleph_t& e, int k) {
    const double dt = 3600.0 * k;
    e.toe = gnsstime_add(e.toe, dt);
    e.toc = gnsstime_add(e.toc, dt);
    e.ttr = gnsstime_add(e.ttr, dt);
    e.toe_sow += dt;
    e.iode += 1024 * k;  // distinct records for the de-duplication
}

void shift_geph(gloeph_t& g, int k) {
    g.toe = gnsstime_add(g.toe, 3600.0 * k);
    g.tof = gnsstime_add(g.tof, 3600.0 * k);
}

void shift_seph(sbaseph_t& s, int k) {
    s.t0 = gnsstime_add(s.t0, 3600.0 * k);
    s.tof = gnsstime_add(s.tof, 3600.0 * k);
}

struct Fixture {
    std::unique_ptr<navdata_t> nav{new navdata_t()};
    obsset_t obs{};
    std::vector<satobs_t> epoch;
    bool ok = false;

    Fixture() {
        const std::string dir = data_folder() + "/relative/tuwien_rosalia_2025-001_5s/";
        if (readrnx((dir + "rref001a*.25p").c_str(), 1, "", nullptr, nav.get(), nullptr) != 1) return;
        repeat_hourly(nav->eph, nav->n, nav->nmax, shift_eph);
        repeat_hourly(nav->geph, nav->ng, nav->ngmax, shift_geph);
        repeat_hourly(nav->seph, nav->ns, nav->nsmax, shift_seph);
        uniqnav(nav.get());

        if (readrnx((dir + "ROSR01TUW_R_20250010000_15M_05S_AA.rnx").c_str(), 1, "", &obs, nullptr,
                    nullptr) != 1) {
            return;
        }
        sortobs(&obs);
        const gnsstime_t t = gnsstime_from_calendar({2025, 1, 1, 0, 10, 0});
        for (int i = 0; i < obs.n && static_cast<int>(epoch.size()) < EPOCH_OBS; i++) {
            if (gnsstime_diff(obs.data[i].time, t) != 0.0) continue;
            epoch.push_back(obs.data[i]);
            epoch.back().time = gnsstime_add(t, 12 * 3600.0);
        }
        ok = static_cast<int>(epoch.size()) == EPOCH_OBS;
    }
    ~Fixture() {
        free_obsset(&obs);
        free_navdata(nav.get(), NAV_ALL);
    }
};

void BM_SatpossDay(benchmark::State& state) {
    static Fixture fx;
    if (!fx.ok) {
        state.SkipWithError("test data missing or unreadable (set VEXAL_TEST_DATA)");
        return;
    }
    double rs[6 * EPOCH_OBS], dts[2 * EPOCH_OBS], var[EPOCH_OBS];
    int svh[EPOCH_OBS];
    const gnsstime_t teph = fx.epoch[0].time;
    for (auto _ : state) {
        satposs(teph, fx.epoch.data(), EPOCH_OBS, fx.nav.get(), EPHOPT_BROADCAST, rs, dts, var, svh);
        benchmark::DoNotOptimize(rs);
        benchmark::ClobberMemory();
    }
    int with_state = 0;
    for (int i = 0; i < EPOCH_OBS; i++) with_state += svh[i] == 0 && rs[6 * i] != 0.0;
    state.counters["records"] = fx.nav->n + fx.nav->ng + fx.nav->ns;
    state.counters["satellites"] = with_state;
    state.counters["epochs/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SatpossDay)->Unit(benchmark::kMicrosecond);

}  // namespace
