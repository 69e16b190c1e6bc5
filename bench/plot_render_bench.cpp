// Drawing the plot window's solution plots: RenderPlot of "Gnd Trk" and
// "Position" for a day of 1 Hz solutions (the 86 400 epochs of
// plot_load_bench, built in memory: positions around Calgary, covariances,
// every ninth epoch float) into a 1124 x 662 image, at the full level and at
// the fast level used while the view is dragged. Every drawing builds its
// series anew, as the window does.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>

#include "geo/constants.h"
#include "geo/coordinates.h"
#include "plot/plot.h"

namespace {

constexpr int kSolutions = 86400;

QApplication& application() {
    static int argc = 1;
    static char name[] = "plot_render_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static QApplication app(argc, argv);
    }
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

// A hidden window holding the day in layer 1, laid out for the image size.
Plot& window() {
    application();  // first: the window goes before the application at exit
    static std::unique_ptr<Plot> plot;
    if (plot) return *plot;
    plot = std::make_unique<Plot>();
    freesolbuf(&plot->SolData[0]);
    initsolbuf(&plot->SolData[0], 0, 0);
    std::unique_ptr<solrec_t> s(new solrec_t());
    const gnsstime_t t0 = gnsstime_from_gpsweek(2347, 259200.0);
    for (int i = 0; i < kSolutions; i++) {
        *s = solrec_t{};
        s->time = gnsstime_add(t0, i);
        const double geo[3] = {(51.08 + 1e-7 * (i % 1000)) * D2R, -114.13 * D2R, 1116.6 + 0.01 * (i % 50)};
        geodetic_to_ecef(geo, s->pos_vel);
        const float cov[6] = {0.0004f, 0.0009f, 0.0016f, 0.0001f, -0.0002f, 0.00005f};
        for (int k = 0; k < 6; k++) s->pos_cov[k] = cov[k];
        s->status = static_cast<uint8_t>(i % 9 == 0 ? 2 : 1);
        s->nsat = 10;
        s->ratio = 6.5f;
        addsol(&plot->SolData[0], s.get());
    }
    plot->Week = 2347;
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

// The whole-day position series alone (state.range(0): with variances).
void BM_SolutionSeriesDay(benchmark::State& state) {
    Plot& plot = window();
    for (auto _ : state) {
        const auto s = plot.SolToPos(&plot.SolData[0], -1, 0, 0, state.range(0) != 0);
        benchmark::DoNotOptimize(s->X[kSolutions - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kSolutions);
}

}  // namespace

BENCHMARK(BM_RenderSolutionDay)
    ->ArgNames({"type", "level"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_SolutionSeriesDay)->ArgName("variances")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
