// Solution plots: ground track, position/velocity/acceleration series,
// satellite count and residuals. Until they are built they only trace.
#include "common/trace.h"
#include "plot/plot.h"

void Plot::DrawTrk(QPainter& painter, int level) {
    (void)painter;
    trace_log(3, "DrawTrk: level=%d\n", level);
}

void Plot::DrawSol(QPainter& painter, int level, int kind) {
    (void)painter;
    (void)kind;
    trace_log(3, "DrawSol: level=%d\n", level);
}

void Plot::DrawNsat(QPainter& painter, int level) {
    (void)painter;
    trace_log(3, "DrawNsat: level=%d\n", level);
}

void Plot::DrawRes(QPainter& painter, int level) {
    (void)painter;
    trace_log(3, "DrawRes: level=%d\n", level);
}
