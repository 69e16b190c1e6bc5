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

#include "plot_bench_data.h"
#include "plot_bench_support.h"

namespace {

using plotbench::folder;
using plotbench::observationDay;

constexpr int kSolutions = plotbench::kDaySolutions;
constexpr int kStatusSatellites = plotbench::kDayStatusSatellites;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "plot_load_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

// ---------------------------------------------------------------- solutions

// A day of 1 Hz solutions around Calgary and its status file; the path of
// the solution file, empty on failure.
std::string solutionDay() {
    static std::string path;
    if (!path.empty() || folder().empty()) return path;
    const std::string file = folder() + "/day.pos";
    if (plotbench::writeSolutionDay(file)) path = file;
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
