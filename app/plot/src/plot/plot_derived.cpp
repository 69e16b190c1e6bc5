// Derived observation data recomputed by the window: satellite directions
// and epochs after navigation data or receiver-position options changed,
// multipath after navigation data changed, and predicted visibility from
// two-line elements.
#include <QApplication>

#include <cstdlib>

#include "common/satellites.h"
#include "common/trace.h"
#include "derived_observations.h"
#include "geo/coordinates.h"
#include "plot/plot.h"

namespace {

constexpr int kMaxVisibilityEpochs = 16384;
constexpr int kFirstVisibilityCapacity = 4096;

// Shows a progress text when the whole percentage changes and lets the event
// loop run.
plotting::ComputationHooks progressHooks(Plot* plot, const QString& text) {
    plotting::ComputationHooks hooks;
    // The hook is called after this function has returned, so the last percentage shown lives on
    // the heap and is shared by copies of the hook. Starting at -1 lets 0 % be shown.
    auto last = std::make_shared<int>(-1);
    hooks.progress = [plot, text, last](int percentage) {
        if (percentage == *last) return;
        *last = percentage;
        plot->ShowMessage(text.arg(percentage));
        // Events handled here can redraw the plot in the middle of a computation, which is why the
        // callers raise DerivingData around it.
        QApplication::processEvents();
    };
    return hooks;
}

}  // namespace

// Rebuilds Az, El and IndexObs for the records in Obs. A count below 1 leaves them empty;
// otherwise its size does not matter, since the arrays are sized from Obs.n.
void Plot::UpdateObs(int nobs) {
    trace_log(3, "UpdateObs\n");
    ObsGeneration++;
    IndexObs.clear();
    Az.clear();
    El.clear();
    if (nobs < 1) return;
    // Full size before the computation starts, because a redraw in between indexes these arrays by
    // observation.
    Az.assign(static_cast<size_t>(Obs.n), 0.0);
    El.assign(static_cast<size_t>(Obs.n), 0.0);
    BeginLoading();
    ShowLegend({});

    plotting::DirectionSettings settings;
    settings.nav = &Nav;
    settings.tle = &TleData;
    settings.source = RcvPos;
    for (int i = 0; i < 3; i++) {
        settings.givenPosition[i] = OOPos[i];
        settings.headerPosition[i] = Sta.approx_position[i];
    }
    DerivingData++;
    plotting::computeDirections(Obs, settings, Az, El, IndexObs,
                                progressHooks(this, tr("updating azimuth/elevation... (%1%)")));
    DerivingData--;
    // Raised a second time because drawing during the computation stores results under the first
    // number. Without this step those half-finished results would match once DerivingData is back
    // at 0.
    ObsGeneration++;
    UpdateSatList();
    EndLoading();
}

void Plot::UpdateMp() {
    trace_log(3, "UpdateMp\n");
    if (Obs.n <= 0) return;
    ObsGeneration++;
    for (std::vector<double>& m : Mp) m.clear();
    Mp.clear();
    BeginLoading();
    ShowLegend({});
    // The same bracket as in UpdateObs: a counter stops kept results from being reused, and the
    // new generation afterwards discards those made meanwhile.
    DerivingData++;
    plotting::computeMultipath(Obs, &Nav, Mp, progressHooks(this, tr("updating multipath... (%1%)")));
    DerivingData--;
    ObsGeneration++;
    EndLoading();
}

void Plot::GenVisData() {
    trace_log(3, "GenVisData\n");
    ClearObsData();
    SimObs = 1;
    const gnsstime_t ts = TimeStart, te = TimeEnd;
    const double tint = TimeInt;
    double rr[3];
    geodetic_to_ecef(OOPos, rr);

    BeginLoading();
    ShowLegend({});
    ShowMessage(tr("generating satellite visibility..."));
    QApplication::processEvents();

    obsset_t visible{};
    int epochs = 0;
    // The epoch limit ends the loop even if the interval does not advance the time. Both ends
    // count: one day at 30 s gives 2881 epochs.
    for (gnsstime_t t = ts; gnsstime_diff(t, te) <= 0.0 && epochs < kMaxVisibilityEpochs;
         t = gnsstime_add(t, tint), epochs++) {
        for (int sat = 1; sat <= MAX_SAT; sat++) {
            char id[16];
            sat_to_id(sat, id);
            double rs[6], e[3], azel[2];
            if (!tle_sat_position(t, id, "", "", &TleData, nullptr, rs)) continue;
            // Satellites at or below the horizon leave no record.
            if (geo_range(rs, rr, e) <= 0.0 || azimuth_elevation(OOPos, e, azel) <= 0.0) continue;
            if (visible.n >= visible.nmax) {
                // Capacity doubles from 4096 to 8192, 16384 and so on, so growing stays cheap per
                // record.
                const int capacity = visible.nmax > 0 ? visible.nmax * 2 : kFirstVisibilityCapacity;
                void* grown = std::realloc(visible.data, sizeof(satobs_t) * static_cast<size_t>(capacity));
                if (!grown) {
                    // Out of memory: the records gathered so far are dropped.
                    free_obsset(&visible);
                    break;
                }
                visible.data = static_cast<satobs_t*>(grown);
                visible.nmax = capacity;
            }
            satobs_t& obs = visible.data[visible.n++];
            // Memory from realloc is not initialised, so the record is cleared before its fields
            // are set.
            obs = satobs_t{};
            obs.time = t;
            obs.sat = static_cast<uint8_t>(sat);
            obs.rcv = 0;
            obs.code[0] = 1;
        }
    }
    if (visible.n <= 0) {
        free_obsset(&visible);
        EndLoading();
        ShowMessage(tr("no satellite visibility"));
        return;
    }
    // Obs takes over the buffer, so visible must not be freed on this path.
    Obs = visible;
    UpdateObs(epochs);
    setWindowTitle(tr("Satellite Visibility (Predicted)"));
    ShowNewObservations();
}
