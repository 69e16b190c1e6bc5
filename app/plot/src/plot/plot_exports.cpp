// Exports of DOP, SNR/multipath, the elevation mask and waypoints. Until they
// are built they only trace.
#include "common/trace.h"
#include "plot/plot.h"

void Plot::SaveDop(const QString& file) {
    (void)file;
    trace_log(3, "SaveDop\n");
}

void Plot::SaveSnrMp(const QString& file) {
    (void)file;
    trace_log(3, "SaveSnrMp\n");
}

void Plot::SaveElMask(const QString& file) {
    (void)file;
    trace_log(3, "SaveElMask\n");
}

void Plot::SaveGpxWaypoints(const QString& file) {
    (void)file;
    trace_log(3, "SaveGpxWaypoints\n");
}
