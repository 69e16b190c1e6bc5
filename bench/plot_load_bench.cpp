// Loading the plot window's data in the background, wall time from the
// request to the `finished` signal:
//  - solutions: SolutionReaderQueue::enqueue of a day of 1 Hz solutions
//    (86 400 LLH lines written with the solution writer) and its status file
//    (10 satellites per epoch, "$SAT" lines of the status writer's format);
//  - observations: RinexReader::read of a day of 30 s multi-GNSS
//    observations, built from the Rosalia reference receiver's hour
//    (2025-01-01 00:00-01:00) thinned to 30 s and repeated 24 times an hour
//    apart, its navigation data moved alike (the orbits keep their
//    earth-fixed geometry), written with the RINEX writers; directions from
//    a single-point solution per epoch (the window's default) or from the
//    header position.
// The files are written once, into a temporary folder removed at exit.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "async/rinex_reader.h"
#include "async/solution_reader.h"
#include "common/gnsstime.h"
#include "common/options.h"
#include "common/satellites.h"
#include "rinex/rinex.h"
#include "solution/solstat.h"
#include "solution/solution_out.h"
#include "plot_bench_support.h"

namespace {

constexpr int kSolutions = plotbench::kDaySolutions;
constexpr int kStatusSatellites = 10;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "plot_load_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

std::string data_folder() {
    if (const char* env = std::getenv("VEXAL_TEST_DATA"); env && *env) return env;
    return std::string(VEXAL_SOURCE_DIR) + "/../shared/data";
}

// A private folder, removed with its files at exit.
const std::string& folder() {
    static std::string path;
    if (!path.empty()) return path;
    char name[] = "/tmp/plot_load_benchXXXXXX";
    if (!mkdtemp(name)) return path;
    path = name;
    std::atexit([] {
        const std::string cmd = "rm -rf '" + path + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
    });
    return path;
}

// ---------------------------------------------------------------- solutions

// A day of 1 Hz solutions around Calgary and its status file; the path of
// the solution file, empty on failure.
std::string solutionDay() {
    static std::string path;
    if (!path.empty() || folder().empty()) return path;
    const std::string file = folder() + "/day.pos";
    FILE* fp = std::fopen(file.c_str(), "w");
    FILE* st = std::fopen((file + ".stat").c_str(), "w");
    if (!fp || !st) return path;
    solfmtopt_t opt = solfmtopt_default;
    std::vector<char> buf(SOL_OUT_BUFSIZE);
    outsolheads(buf.data(), &opt);
    std::fputs(buf.data(), fp);
    std::unique_ptr<solrec_t> s(new solrec_t());
    for (int i = 0; i < kSolutions; i++) {
        plotbench::daySolution(i, kStatusSatellites, s.get());
        outsols(buf.data(), s.get(), nullptr, &opt);
        std::fputs(buf.data(), fp);
        int week;
        const double tow = gnsstime_to_gpsweek(s->time, &week);
        for (int k = 0; k < kStatusSatellites; k++) {
            char id[8];
            sat_to_id(1 + 3 * k, id);
            std::fprintf(st, SOLSTAT_SAT_FORMAT, week, tow, id, 1, 36.0 * k, 15.0 + 7.0 * k, 0.3 - 0.05 * k,
                         0.002 * k, 1, 42.0, 1, 0, 100 + i % 500, 0, 0, 0, 0.0, 0.0, 0.0, 0.0);
        }
    }
    const bool ok = std::fclose(fp) == 0 && std::fclose(st) == 0;
    if (ok) path = file;
    return path;
}

void BM_SolutionDayEnqueueToFinished(benchmark::State& state) {
    application();
    const std::string file = solutionDay();
    if (file.empty()) {
        state.SkipWithError("could not write the solution day");
        return;
    }
    for (auto _ : state) {
        auto queue = std::make_unique<async::SolutionReaderQueue>();
        QEventLoop loop;
        QObject::connect(queue.get(), &async::SolutionReaderQueue::finished, &loop, &QEventLoop::quit);
        queue->enqueue(0, async::SolutionReadRequest(), {QString::fromStdString(file)});
        loop.exec();
        state.PauseTiming();
        {
            const async::SolutionReadResult r = queue->takeResult(0);
            if (r.status != 0 || r.solutions.n != kSolutions ||
                r.statuses.n != kSolutions * kStatusSatellites) {
                state.SkipWithError("the day was not read whole");
            }
        }
        queue.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSolutions);
}
BENCHMARK(BM_SolutionDayEnqueueToFinished)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---------------------------------------------------------------- observations

int rinexRow(int sys) {
    switch (sys) {
    case SYS_GPS: return RNX_SYS_GPS;
    case SYS_GLO: return RNX_SYS_GLO;
    case SYS_GAL: return RNX_SYS_GAL;
    case SYS_QZS: return RNX_SYS_QZS;
    case SYS_SBS: return RNX_SYS_SBS;
    case SYS_CMP: return RNX_SYS_CMP;
    case SYS_IRN: return RNX_SYS_IRN;
    default: return -1;
    }
}

// The Rosalia hour thinned to 30 s, repeated 24 times; the path of the
// observation file (the navigation file lies beside it), empty on failure.
std::string observationDay() {
    static std::string path;
    static bool tried = false;
    if (tried) return path;
    tried = true;
    if (folder().empty()) return path;
    const std::string dir = data_folder() + "/relative/tuwien_rosalia_2025-001_5s/";
    obsset_t hour{};
    std::unique_ptr<navdata_t> nav(new navdata_t());
    stainfo_t station;
    init_stainfo(&station);
    for (const char* q : {"00", "15", "30", "45"}) {
        const std::string obs = dir + "ROSR01TUW_R_2025001" + (std::string("00") + q) + "_15M_05S_AA.rnx";
        const std::string navFile = dir + "rref001a" + q + ".25p";
        if (readrnx(obs.c_str(), 1, "", &hour, nav.get(), &station) <= 0 ||
            readrnx(navFile.c_str(), 1, "", nullptr, nav.get(), nullptr) <= 0) {
            free_obsset(&hour);
            free_navdata(nav.get(), NAV_ALL);
            return path;
        }
    }
    sortobs(&hour);
    uniqnav(nav.get());

    // Observation types per system: pseudorange, phase, Doppler and SNR of
    // every code the records carry.
    std::unique_ptr<rnxoutopt_t> opt(new rnxoutopt_t());
    opt->version = 3.04;
    opt->interval = 30.0;
    opt->systems = SYS_GPS | SYS_GLO | SYS_GAL | SYS_QZS | SYS_SBS | SYS_CMP | SYS_IRN;
    std::snprintf(opt->marker_name, sizeof opt->marker_name, "%s", station.marker_name);
    for (int k = 0; k < 3; k++) opt->approx_position[k] = station.approx_position[k];
    std::set<int> codes[RNX_NUM_SYS];
    for (int i = 0; i < hour.n; i++) {
        const int row = rinexRow(sat_to_system(hour.data[i].sat, nullptr));
        if (row < 0) continue;
        for (int j = 0; j < OBS_NUM_SLOTS; j++)
            if (hour.data[i].code[j]) codes[row].insert(hour.data[i].code[j]);
    }
    for (int row = 0; row < RNX_NUM_SYS; row++) {
        int n = 0;
        for (const int code : codes[row]) {
            for (const char kind : {'C', 'L', 'D', 'S'}) {
                if (n >= RNX_MAX_OBSTYPE) break;
                std::snprintf(opt->obs_types[row][n++], 4, "%c%s", kind, obscode_to_text(uint8_t(code), nullptr));
            }
        }
        opt->obs_type_count[row] = n;
    }
    const gnsstime_t start = hour.data[0].time;
    opt->time_first = start;
    opt->time_last = gnsstime_add(start, 24 * 3600.0 - 30.0);

    const std::string obsFile = folder() + "/rosr0010.25o";
    const std::string navFile = folder() + "/rosr0010.25p";
    FILE* fo = std::fopen(obsFile.c_str(), "w");
    FILE* fn = std::fopen(navFile.c_str(), "w");
    bool ok = fo && fn && outrnxobsh(fo, opt.get(), nav.get()) && outrnxnavh(fn, opt.get(), nav.get());
    for (int k = 0; k < 24 && ok; k++) {
        const double shift = 3600.0 * k;
        for (int first = 0; first < hour.n && ok;) {
            int end = first + 1;
            while (end < hour.n && gnsstime_diff(hour.data[end].time, hour.data[first].time) <= 0.025) end++;
            double tow = gnsstime_to_gpsweek(hour.data[first].time, nullptr);
            if (std::fabs(std::remainder(tow, 30.0)) < 0.01) {
                std::vector<satobs_t> epoch(hour.data + first, hour.data + end);
                for (satobs_t& o : epoch) o.time = gnsstime_add(o.time, shift);
                ok = outrnxobsb(fo, opt.get(), epoch.data(), int(epoch.size()), 0, 0) == 1;
            }
            first = end;
        }
        // The same orbits an hour later in the earth-fixed frame: the node
        // moves with the earth's rotation.
        for (int i = 0; i < nav->n && ok; i++) {
            kepleph_t e = nav->eph[i];
            e.toe = gnsstime_add(e.toe, shift);
            e.toc = gnsstime_add(e.toc, shift);
            e.ttr = gnsstime_add(e.ttr, shift);
            e.toe_sow += shift;
            e.omega0 += OMEGA_EARTH * shift;
            ok = outrnxknavb(fn, opt.get(), &e) == 1 || !(sat_to_system(e.sat, nullptr) & opt->systems);
        }
        for (int i = 0; i < nav->ng && ok; i++) {
            gloeph_t g = nav->geph[i];
            g.toe = gnsstime_add(g.toe, shift);
            g.tof = gnsstime_add(g.tof, shift);
            ok = outrnxgnavb(fn, opt.get(), &g) == 1;
        }
        for (int i = 0; i < nav->ns && ok; i++) {
            sbaseph_t s = nav->seph[i];
            s.t0 = gnsstime_add(s.t0, shift);
            s.tof = gnsstime_add(s.tof, shift);
            ok = outrnxhnavb(fn, opt.get(), &s) == 1;
        }
    }
    if (fo && std::fclose(fo) != 0) ok = false;
    if (fn && std::fclose(fn) != 0) ok = false;
    free_obsset(&hour);
    free_navdata(nav.get(), NAV_ALL);
    if (ok) path = obsFile;
    return path;
}

void BM_ObservationDayReadToFinished(benchmark::State& state) {
    application();
    const std::string file = observationDay();
    if (file.empty()) {
        state.SkipWithError("could not build the observation day (Rosalia data missing?)");
        return;
    }
    async::RinexReadRequest request;
    request.receiverPositionSource = static_cast<int>(state.range(0));
    int64_t observations = 0;
    for (auto _ : state) {
        auto reader = std::make_unique<async::RinexReader>();
        QEventLoop loop;
        QObject::connect(reader.get(), &async::RinexReader::finished, &loop, &QEventLoop::quit);
        reader->read(request, {QString::fromStdString(file)});
        loop.exec();
        state.PauseTiming();
        const std::vector<int> epochs = reader->epochStartIndexes();
        if (reader->status() != async::RinexReader::Finished || epochs.size() != 24 * 120 + 1) {
            state.SkipWithError("the day was not read whole");
        }
        observations = epochs.empty() ? 0 : epochs.back();
        reader.reset();
        state.ResumeTiming();
    }
    state.counters["observations"] = double(observations);
    state.SetItemsProcessed(state.iterations() * observations);
}
BENCHMARK(BM_ObservationDayReadToFinished)
    ->Arg(0)
    ->Arg(2)
    ->ArgName("receiver_source")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
