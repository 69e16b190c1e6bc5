// Shared by the benchmarks that draw a hidden plot window: the widgets
// application they run in and the day of solutions loaded into layer 1.
#pragma once

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "plot/plot.h"
#include "plot_bench_support.h"

namespace plotbench {

// The machine is shared: of --benchmark_repetitions the fastest run is the
// one least disturbed by other work (the "min" statistic).
inline double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The process's application, made on the first call (offscreen unless the
// environment names a platform).
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "plot_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static QApplication app(argc, argv);
    }
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

// Puts the day's solutions (10 satellites each) into layer 1 of the window.
inline void loadDaySolutions(Plot& plot) {
    freesolbuf(&plot.SolData[0]);
    initsolbuf(&plot.SolData[0], 0, 0);
    std::unique_ptr<solrec_t> s(new solrec_t());
    for (int i = 0; i < kDaySolutions; i++) {
        daySolution(i, 10, s.get());
        addsol(&plot.SolData[0], s.get());
    }
    plot.Week = 2347;
}

}  // namespace plotbench
