// The plot item's paint at 1600 x 900: a plot item over a hidden plot window
// holding a day of 1 Hz solutions (the 86 400 epochs of plot_render_bench),
// painted into an image with the item's antialiased painter, ground track and
// position plot, at full detail and as drawn while the view is dragged.
// Targets: a dragged frame within 16 ms (60 frames per second), a full one
// within 50 ms; read the _min rows of --benchmark_repetitions.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <memory>

#include "plot/plot.h"
#include "plot_bench_support.h"
#include "plot_window_bench_support.h"
#include "plotting/impl/csv_to_pos_conv_wrapper_impl.h"
#include "plotting/impl/plot_puppeteer_impl.h"
#include "plotting/plots_friend.h"
#include "plotting/ruv_aruz.h"

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 900;

using plotbench::application;
using plotbench::fastest;

struct PaintedDay {
    Plot* plot = nullptr;
    std::unique_ptr<plotting::impl::PlotPuppeteerImpl> puppeteer;
    std::unique_ptr<plotting::RuvAruz> item;
};

// The item and its plot window with the day in layer 1, sized as the item.
PaintedDay& paintedDay() {
    application();  // first: the item goes before the application at exit
    static PaintedDay day;
    if (day.item) return day;
    auto window = std::make_unique<Plot>();
    day.plot = window.get();
    plotbench::loadDaySolutions(*day.plot);
    day.plot->BtnSol1->setChecked(true);
    auto puppeteer =
        std::make_unique<plotting::impl::PlotPuppeteerImpl>(std::make_unique<plotting::PlotsFriend>(std::move(window)));
    plotting::PlotPuppeteer* bridge = puppeteer.get();
    day.item = std::make_unique<plotting::RuvAruz>(
        std::unique_ptr<plotting::PlotPuppeteer>(puppeteer.release()),
        std::make_unique<plotting::impl::CsvToPosConvWrapperImpl>());
    day.item->setSize(QSizeF(kWidth, kHeight));
    bridge->resize(QSize(kWidth, kHeight));  // what the item hands over before a frame
    day.plot->FitTime();
    return day;
}

// state.range(0): plot type (0 ground track, 1 position); state.range(1):
// 1 full detail, 0 dragging.
void BM_PaintDay(benchmark::State& state) {
    PaintedDay& day = paintedDay();
    day.plot->UpdateType(static_cast<int>(state.range(0)));
    day.plot->UpdateTime();
    day.plot->Drag = state.range(1) ? 0 : 1;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, day.item->antialiasing());
        day.item->paint(&painter);
    }
    day.plot->Drag = 0;
    state.SetItemsProcessed(state.iterations() * plotbench::kDaySolutions);
}

BENCHMARK(BM_PaintDay)
    ->ArgNames({"type", "full"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

}  // namespace
