// Observation plots: satellite visibility, sky plots, DOP, SNR and multipath.
// Until they are built they only trace.
#include "common/trace.h"
#include "plot/plot.h"

void Plot::DrawObs(QPainter& painter, int level) {
    (void)painter;
    trace_log(3, "DrawObs: level=%d\n", level);
}

void Plot::DrawSky(QPainter& painter, int level) {
    (void)painter;
    trace_log(3, "DrawSky: level=%d\n", level);
}

void Plot::DrawDop(QPainter& painter, int level) {
    (void)painter;
    trace_log(3, "DrawDop: level=%d\n", level);
}

void Plot::DrawSnr(QPainter& painter, int level) {
    (void)painter;
    trace_log(3, "DrawSnr: level=%d\n", level);
}

void Plot::DrawSnrE(QPainter& painter, int level) {
    (void)painter;
    trace_log(3, "DrawSnrE: level=%d\n", level);
}

void Plot::DrawSnrS(QPainter& painter, int level) {
    (void)painter;
    trace_log(3, "DrawSnrS: level=%d\n", level);
}
