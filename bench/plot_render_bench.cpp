// Drawing the plot window's plots into a 1124 x 662 image:
//  - solution plots: RenderPlot of "Gnd Trk" and "Position" for a day of
//    1 Hz solutions (the 86 400 epochs of plot_load_bench, built in memory:
//    positions around Calgary, covariances, every ninth epoch float), at the
//    full level and at the fast level used while the view is dragged. The
//    window keeps a layer's series between drawings: these are the frames
//    after the first;
//  - observation plots: "Sat Vis", "Skyplot", "DOP/NSat", "SNR/MP/EL",
//    "SNR/MP-EL" and "MP-Skyplot" at the full level and at the dragging
//    level for plot_load_bench's day of 30 s multi-GNSS observations, read
//    as the window reads them (directions from a single-point solution per
//    epoch); the SNR and multipath plots show L1C. The window keeps the
//    SNR/multipath panels' series as images while the view stays: the frames
//    after the first lay them over the plot. BM_RenderObservationDayMoved
//    draws them anew every frame (over time the view moved by a pixel,
//    against elevation, whose axes are fixed, the images forgotten).
// Targets: a dragged frame within 16 ms (60 frames per second), a full one
// within 50 ms. Run with --benchmark_repetitions and read the _min rows: the
// machine is shared, and the fastest run is the one least disturbed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "chart_frame.h"
#include "plot/plot.h"
#include "plot_bench_data.h"
#include "plot_bench_support.h"
#include "plot_window_bench_support.h"

namespace {

constexpr int kSolutions = plotbench::kDaySolutions;

using plotbench::application;
using plotbench::fastest;

// A hidden window holding the day in layer 1, laid out for the image size.
Plot& window() {
    application();  // first: the window goes before the application at exit
    static std::unique_ptr<Plot> plot;
    if (plot) return *plot;
    plot = std::make_unique<Plot>();
    plotbench::loadDaySolutions(*plot);
    plot->Disp->setFixedSize(1124, 662);
    plot->UpdateColor();
    plot->UpdateSatMask();
    plot->UpdateOrigin();
    plot->UpdateSize();
    plot->BtnSol1->setChecked(true);
    plot->FitTime();
    return *plot;
}

// state.range(0): plot type; state.range(1): level (1 full, 0 dragging).
void BM_RenderSolutionDay(benchmark::State& state) {
    Plot& plot = window();
    plot.UpdateType(static_cast<int>(state.range(0)));
    plot.UpdateTime();
    plot.Drag = state.range(1) ? 0 : 1;
    QImage image(1124, 662, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(plot.CColor[0]);
        QPainter painter(&image);
        plot.RenderPlot(painter);
    }
    plot.Drag = 0;
    state.SetItemsProcessed(state.iterations() * kSolutions);
}

// The whole-day position series alone, made anew as after a change of the
// data or the origin (state.range(0): with variances).
void BM_SolutionSeriesDay(benchmark::State& state) {
    Plot& plot = window();
    for (auto _ : state) {
        const auto s = plot.MakeSolPos(&plot.SolData[0], -1, 0, 0, state.range(0) != 0);
        benchmark::DoNotOptimize(s->X[kSolutions - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kSolutions);
}

// A second hidden window holding the observation day, laid out for the image
// size; null when the day cannot be built or read.
Plot* observationWindow() {
    application();
    static std::unique_ptr<Plot> plot;
    static bool tried = false;
    if (tried) return plot.get();
    tried = true;
    const std::string file = plotbench::observationDay();
    if (file.empty()) return nullptr;
    plot = std::make_unique<Plot>();
    plot->Disp->setFixedSize(1124, 662);
    plot->UpdateColor();
    plot->UpdateSatMask();
    plot->UpdateOrigin();
    plot->UpdateSize();
    bool finished = false;
    QObject::connect(plot.get(), &Plot::LoadingFinished, [&finished] { finished = true; });
    const QString obs = QString::fromStdString(file);
    plot->ReadObsRnx({obs, obs.left(obs.size() - 1) + QLatin1Char('p')});
    while (!finished) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(plot.get(), &Plot::LoadingFinished, nullptr, nullptr);
    const int l1c = plot->ObsType2->findText(QStringLiteral("L1C"));
    if (plot->IndexObs.size() != 24 * 120 + 1 || plot->Nav.n == 0 || l1c < 0) {
        plot.reset();
        return nullptr;
    }
    plot->ObsType2->setCurrentIndex(l1c);
    return plot.get();
}

// state.range(0): plot type 6..11; state.range(1): level (1 full, 0 dragging).
void BM_RenderObservationDay(benchmark::State& state) {
    Plot* plot = observationWindow();
    if (!plot) {
        state.SkipWithError("could not read the observation day (Rosalia data missing?)");
        return;
    }
    plot->UpdateType(static_cast<int>(state.range(0)));
    plot->UpdateTime();
    plot->Drag = state.range(1) ? 0 : 1;
    QImage image(1124, 662, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(plot->CColor[0]);
        QPainter painter(&image);
        plot->RenderPlot(painter);
    }
    plot->Drag = 0;
    state.SetItemsProcessed(state.iterations() * plot->Obs.n);
}

// As BM_RenderObservationDay, with every frame drawn anew: over time the
// view moved by a pixel between frames (back and forth, as a slow drag),
// against elevation (fixed axes) the kept series images forgotten, as after
// a change of the data. The frames of BM_RenderObservationDay repeat the
// view and lay the series kept from the first frame over the plot.
void BM_RenderObservationDayMoved(benchmark::State& state) {
    Plot* plot = observationWindow();
    if (!plot) {
        state.SkipWithError("could not read the observation day (Rosalia data missing?)");
        return;
    }
    const int type = static_cast<int>(state.range(0));
    plot->UpdateType(type);
    plot->UpdateTime();
    plot->Drag = state.range(1) ? 0 : 1;
    QImage image(1124, 662, QImage::Format_RGB32);
    int frame = 0;
    for (auto _ : state) {
        if (type == 9) {
            const double step = (frame++ % 2 == 0 ? 1.0 : -1.0) * plot->StackFrames[0]->ScaleX;
            for (ChartFrame* f : plot->StackFrames) f->SetCenter(f->CenterX + step, f->CenterY);
        } else {
            plot->DropSeriesLayers();
        }
        image.fill(plot->CColor[0]);
        QPainter painter(&image);
        plot->RenderPlot(painter);
    }
    plot->Drag = 0;
    plot->UpdateTime();
    state.SetItemsProcessed(state.iterations() * plot->Obs.n);
}

// Resident and peak resident size of this process in MB (/proc/self/status).
double processMemory(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::char_traits<char>::length(key)) / 1024.0;
    }
    return 0.0;
}

void BM_DayMemory(benchmark::State& state) {
    application();
    const std::string file = plotbench::folder().empty() ? std::string() : plotbench::folder() + "/memory.pos";
    if (file.empty() || !plotbench::writeSolutionDay(file)) {
        state.SkipWithError("could not write the solution day");
        return;
    }
    const double before = processMemory("VmRSS:");
    double rss = 0.0, peak = 0.0;
    int solutions = 0;
    for (auto _ : state) {
        Plot plot;
        plot.Disp->setFixedSize(1124, 662);
        plot.UpdateSize();
        bool finished = false;
        QObject::connect(&plot, &Plot::LoadingFinished, [&finished] { finished = true; });
        plot.ReadSol({QString::fromStdString(file)}, 0);
        while (!finished) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // What the load leaves for the event loop's next turn.
        QApplication::processEvents();
        plot.UpdateType(0);
        QImage image(1124, 662, QImage::Format_RGB32);
        {
            QPainter painter(&image);
            plot.RenderPlot(painter);
        }
        rss = processMemory("VmRSS:");
        peak = processMemory("VmHWM:");
        solutions = plot.SolData[0].n;
    }
    state.counters["rss_MB"] = rss;
    state.counters["peak_MB"] = peak;
    state.counters["day_MB"] = rss - before;
    state.counters["solutions"] = solutions;
}

}  // namespace

BENCHMARK(BM_DayMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderObservationDay)
    ->ArgNames({"type", "level"})
    ->ArgsProduct({benchmark::CreateDenseRange(6, 11, 1), {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_RenderObservationDayMoved)
    ->ArgNames({"type", "level"})
    ->ArgsProduct({{9, 10}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_RenderSolutionDay)
    ->ArgNames({"type", "level"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_SolutionSeriesDay)
    ->ArgName("variances")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
