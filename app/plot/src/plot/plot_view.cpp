// View fitting and scaling: the data span of every frame, the layout of the
// frames on the drawing surface, the plot origin and the current epochs.
#include <QFileInfo>
#include <QFontInfo>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

#include "chart_frame.h"
#include "common/trace.h"
#include "dialogs/plot_opt_dialog.h"
#include "dialogs/ref_dialog.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "math/matrix.h"
#include "plot/plot.h"

namespace {

// Qt's fuzzy equality of two doubles.
bool fuzzyEqual(double a, double b) {
    // The tolerance is relative to the smaller magnitude: values near 600000 match within about
    // 6e-7, while zero matches only zero itself.
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

// FitRange passes an inverted range (1e8, -1e8), so the first value below 1e8 in size replaces
// both ends and later ones only push them apart.
void widen(double* range, double value) {
    range[0] = std::min(range[0], value);
    range[1] = std::max(range[1], value);
}

void widen(double* xr, double* yr, double* zr, const SolutionSeries& s) {
    for (int i = 0; i < s.Count; i++) {
        widen(xr, s.X[i]);
        widen(yr, s.Y[i]);
        widen(zr, s.Z[i]);
    }
}

// Moves index to the entry nearest in time to t (0.025 s) within [0, n - 1]:
// forward while the entry is earlier, backward while it is later.
template <typename TimeAt>
void alignIndex(int& index, int n, gnsstime_t t, TimeAt timeAt) {
    // An index that is already outside the series is left alone, so timeAt is never called with an
    // invalid entry here.
    if (n <= 0 || index < 0 || index >= n) return;
    const double d = gnsstime_diff(timeAt(index), t);
    if (d < -EPOCH_TOLERANCE) {
        while (index < n && gnsstime_diff(timeAt(index), t) < -EPOCH_TOLERANCE) index++;
    } else if (d > EPOCH_TOLERANCE) {
        while (index >= 0 && gnsstime_diff(timeAt(index), t) > EPOCH_TOLERANCE) index--;
    }
    // The loops may step one past either end, and this brings the index back. With entries at 0,
    // 1, 2 and 3 s and index 0, t = 2 stops at index 2, while t = 10 runs to 4 and is set back to
    // 3.
    index = std::max(0, std::min(index, n - 1));
}

}  // namespace

// Fits the time axis of the three stacked frames and the full frame to the current solution layer
// and the observations together. Only the first and last records are looked at, so both buffers
// must be in time order. The vertical limits stay as they are.
void Plot::FitTime() {
    trace_log(3, "FitTime\n");
    // Starts inverted, so that a plot without data or time limits ends in the start > end case
    // below and gets -300 to 300 s.
    double start = 604800.0, end = 0.0;
    plotsolbuf_t* sol = &SolData[CurrentLayer()];
    const plotsolrec_t* first = getsol(sol, 0);
    // An empty layer asks for index -1 here; getsol answers null for it and the layer is skipped.
    const plotsolrec_t* last = getsol(sol, sol->n - 1);
    if (first && last) {
        start = std::min(start, TimeToAxis(first->time));
        end = std::max(end, TimeToAxis(last->time));
    }
    if (Obs.n > 0) {
        start = std::min(start, TimeToAxis(Obs.data[0].time));
        end = std::max(end, TimeToAxis(Obs.data[Obs.n - 1].time));
    }
    // An enabled time limit replaces the data's end outright, even where it lies outside the data.
    if (TimeEna[0]) start = TimeToAxis(TimeStart);
    if (TimeEna[1]) end = TimeToAxis(TimeEnd);

    double xl[2] = {start, end};
    // A single epoch would give an axis of zero width, so it is shown at the right edge of a 300 s
    // span: an epoch at 1000 s gives 700 to 1000.
    if (fuzzyEqual(start, end)) {
        xl[0] = start - 300.0;
        xl[1] = start;
    } else if (start > end) {
        xl[0] = -300.0;
        xl[1] = 300.0;
    }
    ChartFrame* frames[] = {StackFrames[0], StackFrames[1], StackFrames[2], FullFrame};
    for (ChartFrame* frame : frames) {
        double xs[2], ys[2];
        // Each frame's own vertical limits are read and handed back, because SetLimits takes both
        // axes at once.
        frame->GetLimits(xs, ys);
        frame->SetLimits(xl, ys);
    }
}

// Fits the value axes to the solutions whose buttons are checked. With all set, the track frame
// and the stacked frames are both fitted; otherwise just those the current plot type calls for.
// The time axis is not changed.
void Plot::FitRange(int all) {
    trace_log(3, "FitRange: all=%d\n", all);
    double xr[2] = {1e8, -1e8}, yr[2] = {1e8, -1e8}, zr[2] = {1e8, -1e8};
    MenuFixHoriz->setChecked(false);
    // Plot types 2 and 3 ask SolToPos for kinds 1 and 2; the other types, the track among them,
    // use kind 0.
    const int kind = PlotType - 1 == 1 || PlotType - 1 == 2 ? PlotType - 1 : 0;
    const int qflag = QFlag->currentIndex();
    if (BtnSol1->isChecked()) widen(xr, yr, zr, *SolToPos(&SolData[0], -1, qflag, kind));
    if (BtnSol2->isChecked()) widen(xr, yr, zr, *SolToPos(&SolData[1], -1, qflag, kind));
    if (BtnSol12->isChecked()) {
        // Both layers are taken with quality 0 and the filter goes to the difference instead,
        // since there it applies to the worse status of each pair, which is not known until the
        // epochs are matched.
        const auto s1 = SolToPos(&SolData[0], -1, 0, kind);
        const auto s2 = SolToPos(&SolData[1], -1, 0, kind);
        widen(xr, yr, zr, *SolDifference(s1, s2, qflag));
    }
    // A margin of 5 % of the span on each side (at least 5 cm, so that a
    // single point gets a range), so that the outermost marks lie whole
    // inside the frame instead of on its edges.
    for (double* r : {xr, yr, zr}) {
        // A span of 10 m is widened by 0.5 m on each side, while a single point at 2.00 gets the
        // minimum and becomes 1.95 to 2.05.
        const double margin = std::max(0.05, 0.05 * (r[1] - r[0]));
        r[0] -= margin;
        r[1] += margin;
    }
    if (all || PlotType == 0) {
        TrackFrame->SetLimits(xr, yr);
        double sx, sy;
        TrackFrame->GetScale(sx, sy);
        // SetLimits may leave the axes with different scales. Giving both the larger one keeps
        // east and north in proportion.
        TrackFrame->SetScale(std::max(sx, sy), std::max(sx, sy));
    }
    if (all || (PlotType >= 0 && PlotType <= 3) || PlotType == 5) {
        double xl[2], yl[2];
        // The time limits of the first frame go to all three, which keeps the stacked panes on one
        // common time axis.
        StackFrames[0]->GetLimits(xl, yl);
        StackFrames[0]->SetLimits(xl, xr);
        StackFrames[1]->SetLimits(xl, yr);
        StackFrames[2]->SetLimits(xl, zr);
    }
}

// Sets fixed value ranges instead of fitting them to data. The range argument acts on the track
// frame and on plot types 1 to 3; the other types take their own constants or the MaxDop and MaxMP
// settings. The stacked frames are set whatever the type.
void Plot::SetRange(int all, double range) {
    trace_log(3, "SetRange: all=%d range=%.3f\n", all, range);
    double xl[2] = {-range, range}, yl[2] = {-range, range};
    if (all || PlotType == 0) {
        TrackFrame->SetLimits(xl, yl);
        double sx, sy;
        TrackFrame->GetScale(sx, sy);
        TrackFrame->SetScale(std::max(sx, sy), std::max(sx, sy));
    }
    double ranges[3][2];
    if (PlotType >= 1 && PlotType <= 3) {
        for (auto& r : ranges) {
            r[0] = -range;
            r[1] = range;
        }
    } else if (PlotType == 4) {
        const double r[3][2] = {{0.0, MaxDop}, {0.0, 10.0}, {0.0, 20.0}};
        // The 3 by 2 tables are contiguous, so all six doubles are copied in one go, a low and
        // high pair for each pane.
        std::copy(&r[0][0], &r[0][0] + 6, &ranges[0][0]);
    } else if (PlotType >= 9) {
        const double r[3][2] = {{10.0, 60.0}, {-MaxMP, MaxMP}, {0.0, 90.0}};
        std::copy(&r[0][0], &r[0][0] + 6, &ranges[0][0]);
    } else {
        const double r[3][2] = {{-10.0, 10.0}, {-0.1, 0.1}, {0.0, 90.0}};
        std::copy(&r[0][0], &r[0][0] + 6, &ranges[0][0]);
    }
    double xs[2], ys[2];
    StackFrames[0]->GetLimits(xs, ys);
    for (int i = 0; i < 3; i++) StackFrames[i]->SetLimits(xs, ranges[i]);
}

// Moves the four time-based frames to the same horizontal centre, each keeping its vertical one.
// Skipping a frame would put its time axis out of step with the rest.
void Plot::SetCentX(double c) {
    trace_log(3, "SetCentX: c=%.3f:\n", c);
    ChartFrame* frames[] = {FullFrame, StackFrames[0], StackFrames[1], StackFrames[2]};
    for (ChartFrame* frame : frames) {
        double x, y;
        frame->GetCenter(x, y);
        frame->SetCenter(c, y);
    }
}

void Plot::SetScaleX(double s) {
    trace_log(3, "SetScaleX: s=%.3f:\n", s);
    ChartFrame* frames[] = {FullFrame, StackFrames[0], StackFrames[1], StackFrames[2]};
    for (ChartFrame* frame : frames) {
        double sx, sy;
        frame->GetScale(sx, sy);
        frame->SetScale(s, sy);
    }
}

// Takes degrees and works only on the track plot. The point is put at height 0, turned into ECEF
// and then into the plot's local axes, of which the first two place the centre.
void Plot::CenterTrackOn(double latitude, double longitude) {
    if (PlotType != 0) return;
    const double pos[3] = {latitude * D2R, longitude * D2R, 0.0};
    double rr[3], enu[3];
    geodetic_to_ecef(pos, rr);
    SolToXyz(gnsstime_t{0, 0.0}, rr, 0, enu);
    TrackFrame->SetCenter(enu[0], enu[1]);
    UpdatePlot();
}

void Plot::UpdateType(int type) {
    trace_log(3, "UpdateType: type=%d\n", type);
    // Stored before the range is chosen, because FitRange and SetRange both read PlotType to
    // decide which frames to set.
    PlotType = type;
    if (AutoScale && PlotType >= 0 && PlotType <= 3 && (SolData[0].n > 0 || SolData[1].n > 0)) {
        FitRange(0);
    } else {
        SetRange(0, YRange);
    }
    UpdatePlotType();
}

// Takes the time of the current epoch, from the observations for plot types 6 and up and from the
// current layer otherwise, and moves the other indices to that time. Without a valid current epoch
// it returns early and leaves the indices unchanged.
void Plot::UpdateTime() {
    trace_log(3, "UpdateTime\n");
    // The last entry of IndexObs is not counted as an epoch: five entries give four epochs,
    // numbered 0 to 3.
    const int epochs = IndexObs.empty() ? 0 : static_cast<int>(IndexObs.size()) - 1;
    const auto obsTime = [this](int k) { return Obs.data[IndexObs[k]].time; };
    gnsstime_t t;
    {
        // The scroll bar only shows the current epoch here.
        const QSignalBlocker block(TimeScroll);
        if (PlotType >= 6) {
            if (epochs <= 0) return;
            // The maximum is kept at 1 or more, so the bar has a range even with a single epoch.
            TimeScroll->setMaximum(std::max(epochs - 1, 1));
            TimeScroll->setValue(ObsIndex);
            if (ObsIndex < 0 || ObsIndex >= epochs) return;
            t = obsTime(ObsIndex);
        } else {
            const int sel = CurrentLayer();
            TimeScroll->setMaximum(std::max(SolData[sel].n - 1, 1));
            TimeScroll->setValue(SolIndex[sel]);
            const plotsolrec_t* sol = getsol(&SolData[sel], SolIndex[sel]);
            if (!sol) return;
            t = sol->time;
        }
    }
    for (int i = 0; i < 2; i++) {
        plotsolbuf_t* buf = &SolData[i];
        // A layer whose index points at no record is passed over, which also keeps the lambda
        // below from dereferencing null.
        if (!getsol(buf, SolIndex[i])) continue;
        alignIndex(SolIndex[i], buf->n, t, [buf](int k) { return getsol(buf, k)->time; });
    }
    if (ObsIndex <= epochs - 1) alignIndex(ObsIndex, epochs, t, obsTime);
}

// The reverse of UpdateTime: the bar's value becomes the current index, using the same split at
// plot type 6, and the plot is redrawn.
void Plot::TimeScrollChange() {
    trace_log(3, "TimeScrollChange\n");
    const int value = TimeScroll->value();
    if (PlotType >= 6) {
        ObsIndex = value;
    } else {
        SolIndex[CurrentLayer()] = value;
    }
    UpdatePlot();
}

void Plot::UpdateSize() {
    trace_log(3, "UpdateSize\n");
    const int w = Disp->width(), h = Disp->height();
    int p = Disp->font().pixelSize();
    // Qt reports a pixel size of -1 for a font set in points; QFontInfo then gives the size really
    // in use.
    if (p <= 0) p = QFontInfo(Disp->font()).pixelSize();

    TrackFrame->SetArea(QPoint(0, 0), QPoint(w, h));
    SkyFrame->SetArea(QPoint(0, 0), QPoint(w, h));
    double sx, sy;
    SkyFrame->GetScale(sx, sy);
    SkyFrame->SetScale(std::max(sx, sy), std::max(sx, sy));

    // The margins for the axis labels grow with the font: 12 pixels give 51 on the left and 21 at
    // the bottom.
    const int left = 3 * p + 15, top = 5, right = 8, bottom = static_cast<int>(1.5 * p) + 3;
    FullFrame->SetArea(QPoint(left, top), QPoint(w - right, h - bottom));

    QPushButton* panes[] = {BtnOn1, BtnOn2, BtnOn3};
    const auto layOut = [&](ChartFrame* const* frames, int count) {
        int n = 0;
        for (int i = 0; i < count; i++) n += panes[i]->isChecked() ? 1 : 0;
        // With no pane switched on the frames keep their old areas, and the division below is
        // never reached with zero.
        if (n == 0) return;
        // Integer division shares out the height: with h = 400, a 12 pixel font and three panes,
        // (400 - 5 - 21) / 3 gives 124 each and leaves 2 pixels over.
        const int height = (h - top - bottom) / n;
        int y = top;
        for (int i = 0; i < count; i++) {
            if (!panes[i]->isChecked()) continue;
            frames[i]->SetArea(QPoint(left, y), QPoint(w - right, y + height));
            y += height;
        }
    };
    layOut(StackFrames, 3);
    // The pair of frames shares the first two pane buttons with the stack; the third has no effect
    // on it.
    layOut(SnrElFrames, 2);
}

// Works out the new origin in local variables and stores it at the end, so an early return leaves
// the previous origin, velocity and epoch in place. A position still at zero means that the chosen
// source gave nothing, and the first solution is tried instead.
void Plot::UpdateOrigin() {
    trace_log(3, "UpdateOrigin\n");
    double p[3] = {0.0, 0.0, 0.0}, v[3] = {0.0, 0.0, 0.0};
    gnsstime_t e{0, 0.0};
    const auto fromGeodetic = [&p](double latDeg, double lonDeg, double height) {
        const double pos[3] = {latDeg * D2R, lonDeg * D2R, height};
        geodetic_to_ecef(pos, p);
    };
    const auto firstSolution = [this, &p]() {
        const plotsolrec_t* sol = getsol(&SolData[0], 0);
        // Only type 0 records are used, since their pos_vel is taken directly as an ECEF position.
        if (!sol || sol->type != 0) return false;
        for (int i = 0; i < 3; i++) p[i] = sol->pos_vel[i];
        return true;
    };
    // A local copy, so falling back from a missing reference position does not change the user's
    // setting.
    int origin = Origin;
    if (origin == 4) {
        if (vector_norm(SolData[0].ref_pos, 3) > 0.0) {
            for (int i = 0; i < 3; i++) p[i] = SolData[0].ref_pos[i];
        } else {
            origin = 0;
        }
    }
    if (origin == 0) {
        if (!firstSolution()) return;
    } else if (origin == 1) {
        const plotsolrec_t* sol = getsol(&SolData[0], SolData[0].n - 1);
        if (!sol || sol->type != 0) return;
        for (int i = 0; i < 3; i++) p[i] = sol->pos_vel[i];
    } else if (origin == 2) {
        int n = 0;
        double sum[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < SolData[0].n; k++) {
            const plotsolrec_t* sol = getsol(&SolData[0], k);
            if (sol->type != 0) continue;
            for (int i = 0; i < 3; i++) sum[i] += sol->pos_vel[i];
            n++;
        }
        if (n > 0) {
            for (int i = 0; i < 3; i++) p[i] = sum[i] / n;
        }
    } else if (origin == 3) {
        if (!FitPos(e, p, v)) return;
    } else if (origin == 5) {
        geodetic_to_ecef(OOPos, p);
    } else if (origin == 6) {
        const QStringList& files = SolFiles[CurrentLayer()];
        if (!files.isEmpty()) {
            // The station is the first four characters of the file name in upper case:
            // abcd0010.pos gives ABCD.
            const QString station = QFileInfo(files.first()).baseName().left(4).toUpper();
            ReadStationPosition(PlotOptDlg->refDialog->StationFile, station, p);
        }
    } else if (origin == 7) {
        fromGeodetic(MapLat, MapLon, 0.0);
    } else if (origin == 8) {
        // The middle of the map bounds, passed on without D2R because they are already in radians.
        const double pos[3] = {(Gis.bound[0] + Gis.bound[1]) / 2.0, (Gis.bound[2] + Gis.bound[3]) / 2.0, 0.0};
        geodetic_to_ecef(pos, p);
    } else if (origin >= 9 && origin < 9 + 99) {
        const double* w = PntPos[origin - 9];
        fromGeodetic(w[0], w[1], w[2]);
    }
    if (vector_norm(p, 3) <= 0.0 && !firstSolution()) return;
    OEpoch = e;
    for (int i = 0; i < 3; i++) {
        OPos[i] = p[i];
        OVel[i] = v[i];
    }
}

// Fits a straight line, position plus velocity times t, to each coordinate by least squares.
// Returns 1 on success and 0 otherwise; at least two different epochs are needed for a unique
// line.
int Plot::FitPos(gnsstime_t& epoch, double* pos, double* vel) {
    trace_log(3, "FitPos\n");
    if (SolData[0].n <= 0) return 0;
    double normal[3][4] = {}, rhs[3][2] = {};
    for (int k = 0; k < SolData[0].n; k++) {
        const plotsolrec_t* sol = getsol(&SolData[0], k);
        if (sol->type != 0) continue;
        // A zero epoch means not set, and the first usable record supplies it. Times are counted
        // from there, so pos is the position at that epoch.
        if (epoch.time == 0) epoch = sol->time;
        const double t = gnsstime_diff(sol->time, epoch);
        for (int j = 0; j < 3; j++) {
            const double x = sol->pos_vel[j];
            // The normal matrix is {n, sum t, sum t, sum t*t}. For x = 1, 3, 5 at t = 0, 1, 2 it
            // is {3, 3, 3, 5} with right side {9, 13}, which gives position 1 and velocity 2.
            normal[j][0] += 1.0;
            normal[j][1] += t;
            normal[j][2] += t;
            normal[j][3] += t * t;
            rhs[j][0] += x;
            rhs[j][1] += x * t;
        }
    }
    for (int j = 0; j < 3; j++) {
        double x[2];
        if (matrix_solve("N", normal[j], rhs[j], 2, 1, x)) return 0;
        pos[j] = x[0];
        vel[j] = x[1];
    }
    return 1;
}
