// A busy tick of the plot window's real-time input: a file input over the
// day of 1 Hz solutions of plot_load_bench (86 400 LLH lines, about 12 MB),
// one timer tick from a fresh connection (it reads and decodes the tick's
// budget of the file and feeds the input monitor), with the monitor hidden
// or shown. The window is hidden; the connection is made and closed outside
// the timing.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "dialogs/console.h"
#include "plot/plot.h"
#include "plot_bench_data.h"
#include "plot_bench_support.h"
#include "plot_window_bench_support.h"

namespace {

const std::string& solutionDay() {
    static std::string path;
    if (!path.empty() || plotbench::folder().empty()) return path;
    const std::string file = plotbench::folder() + "/realtime-day.pos";
    if (plotbench::writeSolutionDay(file)) path = file;
    return path;
}

// state.range(0): 1 when the input monitor is shown.
void BM_RealtimeFileTick(benchmark::State& state) {
    plotbench::application();
    const std::string& file = solutionDay();
    if (file.empty()) {
        state.SkipWithError("could not write the solution day");
        return;
    }
    auto plot = std::make_unique<Plot>();
    if (state.range(0)) plot->MenuMonitor1Click();
    int solutions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        plot->ConnectPath(QString::fromStdString("file://" + file), 0);
        plot->Connect();
        state.ResumeTiming();
        plot->TimerTimer();
        state.PauseTiming();
        solutions = plot->SolData[0].n;
        plot->Disconnect();
        state.ResumeTiming();
    }
    state.counters["solutions"] = solutions;
}

}  // namespace

BENCHMARK(BM_RealtimeFileTick)->ArgName("monitor")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
