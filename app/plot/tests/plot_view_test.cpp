// View fitting and scaling, control states, satellite filters and the tool
// bar slots.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QToolButton>

#include <cmath>

#include "chart_frame.h"
#include "common/satellites.h"
#include "dialogs/plot_opt_dialog.h"
#include "dialogs/ref_dialog.h"
#include "plot_drawing_support.h"
#include "plot_test_support.h"
#include "plot_window_support.h"
#include "trace_capture.h"

using namespace plot_test;

namespace {

// Lower limit first, upper limit second, for each axis.
struct Limits {
    double x[2], y[2];
};

// Returns a copy, so limits taken before a call can be compared with those after it.
Limits limits(const ChartFrame* frame) {
    Limits l;
    frame->GetLimits(l.x, l.y);
    return l;
}

// The text names the case in the failure message, since one test checks several ranges through
// this helper.
void expectRange(const double* r, double lo, double hi, const char* what) {
    EXPECT_NEAR(r[0], lo, 1e-6) << what;
    EXPECT_NEAR(r[1], hi, 1e-6) << what;
}

// N1 of the UofC data set (its README).
const double kN1[3] = {-1641900.6530563, -3664874.2919496, 4939969.4717936};

}  // namespace

// Takes one plot through three states in turn: no data, a single solution, and a time span set by
// the user. Each step builds on what the one before left in the plot.
TEST(PlotView, FitTimeSpans) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->FitTime();
    expectRange(limits(plot->StackFrames[1]).x, -300.0, 300.0, "no data");

    const gnsstime_t t = gpst(2007, 11, 20, 19, 0, 0);
    addSolution(&plot->SolData[0], t, kN1, 1);
    // addSolution fills just the solution buffer, so the plot's week is set here, before the time
    // is turned into an axis value.
    gnsstime_to_gpsweek(t, &plot->Week);
    const double axis = plot->TimeToAxis(t);
    plot->FitTime();
    for (ChartFrame* f : {plot->StackFrames[0], plot->StackFrames[2], plot->FullFrame}) {
        // A single solution has no duration, so the axis gets 300 s that end on it.
        expectRange(limits(f).x, axis - 300.0, axis, "single solution");
    }
    // The span's flags win over the data.
    plot->TimeEna[0] = plot->TimeEna[1] = 1;
    plot->TimeStart = gnsstime_add(t, -3600.0);
    plot->TimeEnd = gnsstime_add(t, 7200.0);
    double xs[2], ys[2];
    // Read first because SetLimits takes both axes: the x limits are handed back as they were and
    // only y changes.
    plot->StackFrames[1]->GetLimits(xs, ys);
    const double y0[2] = {-2.0, 3.0};
    // An uneven range that no fit would give by chance, so the last check shows that FitTime
    // leaves y alone.
    plot->StackFrames[1]->SetLimits(xs, y0);
    plot->FitTime();
    expectRange(limits(plot->StackFrames[1]).x, axis - 3600.0, axis + 7200.0, "span");
    expectRange(limits(plot->StackFrames[1]).y, -2.0, 3.0, "y kept");
}

TEST(PlotView, FitRangeAndSetRange) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->UpdateSize();
    const Limits track = limits(plot->TrackFrame);
    // Checked beforehand so that the test can see FitRange clear it, which happens even when there
    // is nothing to fit.
    plot->MenuFixHoriz->setChecked(true);
    plot->FitRange(1);  // no layer checked: frames unchanged, fix-horizontal unchecked
    EXPECT_FALSE(plot->MenuFixHoriz->isChecked());
    expectRange(limits(plot->TrackFrame).x, track.x[0], track.x[1], "unchanged");

    addSolution(&plot->SolData[0], gpst(2007, 11, 20, 19, 0, 0), kN1, 1);
    // With the origin on the solution itself all three components are zero, and the fit falls back
    // to 0.05 m either side.
    for (int i = 0; i < 3; i++) plot->OPos[i] = kN1[i];
    plot->BtnSol1->setChecked(true);
    plot->FitRange(1);
    for (int i = 0; i < 3; i++) expectRange(limits(plot->StackFrames[i]).y, -0.05, 0.05, "one point");

    const struct {
        int type;
        // Lower and upper y limit of the three stacked frames. In this table only type 1 takes the
        // 5.0 passed below; the other types show ranges of their own.
        double ranges[3][2];
    } cases[] = {{1, {{-5, 5}, {-5, 5}, {-5, 5}}},
                 {4, {{0, 30}, {0, 10}, {0, 20}}},
                 {6, {{-10, 10}, {-0.1, 0.1}, {0, 90}}},
                 {9, {{10, 60}, {-10, 10}, {0, 90}}}};
    for (const auto& c : cases) {
        plot->PlotType = c.type;
        // The first call widens the ground track and the second, with 0, must leave it wide. Had
        // the 5.0 reached the track, its upper limit would be far below the 900 checked in the
        // loop.
        plot->SetRange(1, 1000.0);  // ground track to +-1000 m
        plot->SetRange(0, 5.0);
        for (int i = 0; i < 3; i++) expectRange(limits(plot->StackFrames[i]).y, c.ranges[i][0], c.ranges[i][1], "stack");
        // Type 0 only (or all) touches the ground track.
        EXPECT_GT(limits(plot->TrackFrame).y[1], 900.0);
    }
}

// The fitted ranges hold every point with room for its mark: a 100 m
// square walk (height 0 to 3 m) lies inside the ground track and inside
// each position panel, well away from the edges, with equal track scales.
TEST(PlotView, FittedRangesHoldEveryPointInsideTheFrames) {
    vexal::testing::TempDir dir;
    auto plot = sizedPlot(dir, 800, 600);
    setOriginN1(*plot);
    std::vector<LocalSolution> walk;
    // The first corner is repeated at the end so that side + 1 is valid for the fourth side.
    const double corners[5][2] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}, {0, 0}};  // east, north
    for (int side = 0; side < 4; side++) {
        // 25 steps of 4 m per side; a stops at 24/25, so a corner is written once, as the start of
        // the next side. That makes 100 solutions at 0 to 99 s.
        for (int k = 0; k < 25; k++) {
            const double a = k / 25.0;
            const double e = corners[side][0] + a * (corners[side + 1][0] - corners[side][0]);
            const double n = corners[side][1] + a * (corners[side + 1][1] - corners[side][1]);
            // The height alternates between 0 and 3 m, so the up panel has points at both of its
            // extremes along the whole walk.
            walk.push_back({double(side * 25 + k), e, n, 3.0 * ((side * 25 + k) % 2), 1});
        }
    }
    setLayer(*plot, 0, gpst(2021, 6, 1, 10, 0, 0), walk);
    for (const int type : {0, 1}) {
        SCOPED_TRACE(type);
        plot->UpdateType(type);
        plot->FitTime();
        plot->FitRange(0);
        // Measures the distance in pixels from a point to the edges of its frame: 10 across and 8
        // up and down leave room for the mark. The position panels skip the horizontal check
        // because FitTime may put an epoch right on the edge, as it does with a single solution.
        const auto expectInside = [](const ChartFrame* frame, double x, double y, bool checkX, const char* what) {
            QPoint p, a, b;
            frame->PosToPixel(x, y, p);
            frame->GetArea(a, b);
            if (checkX) {
                EXPECT_GE(p.x() - a.x(), 10) << what << " " << x << "," << y;
                EXPECT_GE(b.x() - p.x(), 10) << what << " " << x << "," << y;
            }
            EXPECT_GE(p.y() - a.y(), 8) << what << " " << x << "," << y;
            EXPECT_GE(b.y() - p.y(), 8) << what << " " << x << "," << y;
        };
        for (const LocalSolution& s : walk) {
            // Has to start from the same time as the setLayer call above, since s.t counts seconds
            // from there.
            const double t = plot->TimeToAxis(gnsstime_add(gpst(2021, 6, 1, 10, 0, 0), s.t));
            if (type == 0) expectInside(plot->TrackFrame, s.e, s.n, true, "track");
            else {
                expectInside(plot->StackFrames[0], t, s.e, false, "east");
                expectInside(plot->StackFrames[1], t, s.n, false, "north");
                expectInside(plot->StackFrames[2], t, s.u, false, "up");
            }
        }
    }
    double sx, sy;
    plot->TrackFrame->GetScale(sx, sy);
    EXPECT_DOUBLE_EQ(sx, sy);
}

TEST(PlotView, UpdateTimeAlignsEpochs) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    const gnsstime_t t0 = gpst(2007, 11, 20, 19, 0, 0);
    for (int i = 0; i < 10; i++) addSolution(&plot->SolData[0], gnsstime_add(t0, i), kN1, 1);
    // Layer 2 runs 0.02 s behind layer 1, so its epochs never match exactly and the alignment
    // needs a tolerance.
    for (int i = 0; i < 10; i++) addSolution(&plot->SolData[1], gnsstime_add(t0, i + 0.02), kN1, 1);
    plot->BtnSol2->setChecked(true);  // layer 2 is the reference
    plot->SolIndex[1] = 4;
    // Deliberately away from 4, so the check fails if UpdateTime leaves the other layer where it
    // was.
    plot->SolIndex[0] = 8;
    plot->UpdateTime();
    EXPECT_EQ(plot->SolIndex[0], 4);  // 0.02 s off: the same epoch
    // Ten epochs in the reference layer are numbered 0 to 9, and the scroll bar follows the index
    // of that layer.
    EXPECT_EQ(plot->TimeScroll->maximum(), 9);
    EXPECT_EQ(plot->TimeScroll->value(), 4);
}

TEST(PlotView, UpdateSizeLaysOutPanes) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->Disp->setFixedSize(800, 600);
    plot->UpdateColor();
    plot->UpdateSize();
    const int p = plot->Font.pixelSize();  // 12
    // With a 12 pixel font the left margin is 36 + 15 = 51 and the bottom margin 18 + 3 = 21.
    const int left = 3 * p + 15, bottom = int(1.5 * p) + 3;
    QPoint a, b;
    plot->FullFrame->GetArea(a, b);
    EXPECT_EQ(a, QPoint(left, 5));
    EXPECT_EQ(b, QPoint(800 - 8, 600 - bottom));
    // The height left for the panes is 600 - 5 - 21 = 574, or 191 each after integer division, so
    // the third one starts at 5 + 382 = 387.
    const int h = (600 - 5 - bottom) / 3;
    plot->StackFrames[2]->GetArea(a, b);
    EXPECT_EQ(a, QPoint(left, 5 + 2 * h));
    // Panes switched off keep their places; the others share the height.
    plot->BtnOn2->setChecked(false);
    plot->UpdateSize();
    plot->StackFrames[2]->GetArea(a, b);
    // Two panes share the 574 pixels, 287 each, which moves the third one up to 292.
    EXPECT_EQ(a, QPoint(left, 5 + (600 - 5 - bottom) / 2));
    QPoint a1, b1;
    plot->StackFrames[1]->GetArea(a1, b1);
    // The hidden second pane still starts at 5 + 191 = 196, where the three-pane layout put it.
    EXPECT_EQ(a1, QPoint(left, 5 + h));
    plot->BtnOn1->setChecked(false);
    plot->BtnOn3->setChecked(false);
    // Read after all panes are switched off and before UpdateSize. With no pane left there is
    // nothing to divide the height by, and the layout must stay as it was.
    plot->StackFrames[0]->GetArea(a1, b1);
    plot->UpdateSize();
    plot->StackFrames[0]->GetArea(a, b);
    EXPECT_EQ(a, a1);
    EXPECT_EQ(b, b1);

    // A display resized by the layout alone (the window keeps its size) is
    // laid out again when the plot is next drawn.
    plot->Disp->setFixedSize(1000, 700);
    plot->RenderBuff();
    plot->FullFrame->GetArea(a, b);
    EXPECT_EQ(b, QPoint(1000 - 8, 700 - bottom));
    plot->SkyFrame->GetArea(a, b);
    // The sky frame has no margins and reaches the corner of the display, whereas the full frame
    // stops 8 pixels short on the right and 21 at the bottom.
    EXPECT_EQ(b, QPoint(1000, 700));
}

// Gives each kind of origin a source with its own coordinates, so that taking the wrong source
// shows up as a wrong position.
TEST(PlotView, OriginKinds) {
    VEXAL_DATA_FILE(snx, "precise/sinex_bias/ESA0OPSFIN_20241850000_01D_01D_SOL.SNX");
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    const gnsstime_t t0 = gpst(2007, 11, 20, 19, 0, 0);
    double e1[3];
    ecefFromGeodetic(51.0, -114.0, 1000.0, e1);
    const double e2[3] = {e1[0] + 10.0, e1[1] - 20.0, e1[2] + 30.0};
    addSolution(&plot->SolData[0], t0, e1, 1);
    // 100 s and an offset of (10, -20, 30) m after the first solution give the line fit a velocity
    // of (0.1, -0.2, 0.3) m/s.
    addSolution(&plot->SolData[0], gnsstime_add(t0, 100.0), e2, 1);
    for (int i = 0; i < 3; i++) plot->SolData[0].ref_pos[i] = kN1[i];
    // The file name begins with the station code that origin 6 looks up in the station file. It is
    // in small letters here and in capitals in the SINEX file.
    plot->SolFiles[0] = QStringList{"/somewhere/algo_x.pos"};
    plot->PlotOptDlg->refDialog->StationFile = QString::fromStdString(snx);
    // OOPos holds radians, as the conversion below shows, while the map centre and the waypoints
    // are in degrees.
    plot->OOPos[0] = 0.5;
    plot->OOPos[1] = 0.25;
    plot->OOPos[2] = 100.0;
    plot->MapLat = 45.0;
    plot->MapLon = 10.0;
    plot->PntPos[0][0] = -33.0;
    plot->PntPos[0][1] = 151.0;
    plot->PntPos[0][2] = 50.0;

    double oo[3], map[3], wp[3], gis[3];
    ecefFromGeodetic(0.5 * 180 / M_PI, 0.25 * 180 / M_PI, 100.0, oo);
    ecefFromGeodetic(45.0, 10.0, 0.0, map);
    ecefFromGeodetic(-33.0, 151.0, 50.0, wp);
    ecefFromGeodetic(0.0, 0.0, 0.0, gis);  // no shapefile: the centre of empty bounds
    // ALGO's STAX, STAY, STAZ lines of the SINEX file.
    const double algo[3] = {0.918129060687255E+06, -.434607134086066E+07, 0.456197792336394E+07};
    const double mean[3] = {(e1[0] + e2[0]) / 2, (e1[1] + e2[1]) / 2, (e1[2] + e2[2]) / 2};
    const struct {
        // 0 and 1 are the first and last solution, 2 their mean, 3 the fitted line at the first
        // epoch, 4 the reference position. 200, far past the others, gives the first solution;
        // coming right after 9 it cannot be a value left from the case before.
        int origin;
        const double* expected;
    } cases[] = {{0, e1}, {1, e2}, {2, mean}, {3, e1}, {4, kN1}, {5, oo}, {6, algo}, {7, map}, {8, gis}, {9, wp},
                 {200, e1}};
    for (const auto& c : cases) {
        plot->Origin = c.origin;
        plot->UpdateOrigin();
        for (int i = 0; i < 3; i++) EXPECT_NEAR(plot->OPos[i], c.expected[i], 1e-3) << c.origin;
    }
    // The straight-line fit gives the velocity and its epoch.
    plot->Origin = 3;
    plot->UpdateOrigin();
    // 10 m and 30 m in 100 s. The x and z components are checked, and the epoch of the fit is that
    // of the first solution.
    EXPECT_NEAR(plot->OVel[0], 0.1, 1e-9);
    EXPECT_NEAR(plot->OVel[2], 0.3, 1e-9);
    EXPECT_EQ(plot->OEpoch.time, t0.time);
}

TEST(PlotView, OriginKeptWithoutAPosition) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // Values no origin computed from the data could give, so the exact comparison below proves
    // that OPos was not written.
    const double previous[3] = {1.0, 2.0, 3.0};
    for (int i = 0; i < 3; i++) plot->OPos[i] = previous[i];
    const double enu[3] = {5.0, 1.0, 0.0};
    // The last argument makes this a baseline solution in east, north and up, which has no
    // position on the earth to take an origin from.
    addSolution(&plot->SolData[0], gpst(2007, 11, 20, 19, 0, 0), enu, 1, 1);
    for (int origin : {2, 0, 3}) {  // baselines only; a fit needs two epochs
        plot->Origin = origin;
        plot->UpdateOrigin();
        for (int i = 0; i < 3; i++) EXPECT_EQ(plot->OPos[i], previous[i]) << origin;
    }
}

TEST(PlotControls, SatelliteMask) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    const int g01 = sat_from_id("G01"), r01 = sat_from_id("R01"), r02 = sat_from_id("R02");
    const struct {
        // Navigation systems in use, the list of exceptions, and the satellite whose mask is
        // checked; masked 1 means left out.
        int navsys;
        const char* exsats;
        int sat;
        int masked;
    } cases[] = {{255, "G01 +G01", g01, 0}, {255, "+G01 G01", g01, 1}, {SYS_GPS, "+R01", r01, 0},
                 {SYS_GPS, "+R01", r02, 1},  {255, "X99 G01", g01, 1},  {255, "", g01, 0}};
    for (const auto& c : cases) {
        plot->NavSys = c.navsys;
        plot->ExSats = c.exsats;
        // The list is worked through in order and the last word on a satellite wins: "G01 +G01"
        // keeps it, "+G01 G01" drops it. A plus also brings in a satellite of a system that is
        // off, as R01 with GPS alone, but not its neighbour R02. The unknown X99 is passed over
        // without ending the list.
        plot->UpdateSatMask();
        // Satellite numbers start at 1 and the mask at 0.
        EXPECT_EQ(plot->SatMask[c.sat - 1], c.masked) << c.exsats << " " << c.sat;
    }
}

TEST(PlotControls, SatelliteSelection) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // Added by hand so that setCurrentText finds them; in a box that is not editable it does
    // nothing for a text the list does not hold.
    plot->SatList->addItems({"S", "G05", "X"});
    const struct {
        const char* text;
        const char* id;
        int selected;
    } cases[] = {{"S", "S20", 1}, {"S", "G05", 0}, {"G05", "G05", 1}, {"G05", "G06", 0}, {"X", "G05", 0},
                 {"ALL", "C05", 1}};
    for (const auto& c : cases) {
        plot->SatList->setCurrentText(c.text);
        plot->UpdateSatSel();
        // A system letter selects that whole system, a satellite id just that one, and ALL
        // everything. "X" is neither a system nor a satellite and selects nothing.
        EXPECT_EQ(plot->SatSel[sat_from_id(c.id) - 1], c.selected) << c.text << " " << c.id;
    }
}

// Calls UpdateEnable after each change of state, since setting the members directly does not
// refresh the controls.
TEST(PlotControls, EnableStates) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->UpdateEnable();
    for (QWidget* w : {static_cast<QWidget*>(plot->BtnFitHoriz), static_cast<QWidget*>(plot->BtnFitVert),
                       static_cast<QWidget*>(plot->BtnFixCent), static_cast<QWidget*>(plot->BtnFixHoriz)}) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
    // isVisibleTo asks whether the control would show if the plot window did, so the answer does
    // not depend on the window being on screen.
    EXPECT_FALSE(plot->BtnAnimate->isVisibleTo(plot.get()));
    EXPECT_FALSE(plot->TimeScroll->isVisibleTo(plot.get()));
    EXPECT_TRUE(plot->MenuReload->isVisible());

    plot->BtnSol1->setChecked(true);
    plot->MenuShowTrack->setChecked(true);
    plot->UpdateEnable();
    EXPECT_TRUE(plot->BtnFitHoriz->isEnabled());
    EXPECT_TRUE(plot->BtnAnimate->isVisibleTo(plot.get()));

    plot->ConnectState = 1;
    plot->UpdateEnable();
    // While connected to a stream the file and port entries are blocked, and Reload is hidden as
    // well as disabled; Disconnect must stay usable.
    for (QAction* a : {plot->MenuOpenSol1, plot->MenuOpenObs, plot->MenuReload, plot->MenuPort}) {
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    }
    EXPECT_FALSE(plot->MenuReload->isVisible());
    EXPECT_TRUE(plot->MenuDisconnect->isEnabled());

    // Selectors by plot type.
    const struct {
        int type;
        // The columns follow the order of the checks below. Each row names the selectors a plot
        // type shows, so one left over from the previous type fails too.
        bool qflag, obsType, obsType2, frqType, dopType, satList;
    } cases[] = {{0, true, true, false, false, false, false},  {5, false, true, false, true, false, true},
                 {8, false, false, false, false, true, true},  {10, false, false, true, false, false, true}};
    for (const auto& c : cases) {
        plot->PlotType = c.type;
        plot->UpdateEnable();
        EXPECT_EQ(plot->QFlag->isVisibleTo(plot.get()), c.qflag) << c.type;
        EXPECT_EQ(plot->ObsType->isVisibleTo(plot.get()), c.obsType) << c.type;
        EXPECT_EQ(plot->ObsType2->isVisibleTo(plot.get()), c.obsType2) << c.type;
        EXPECT_EQ(plot->FrqType->isVisibleTo(plot.get()), c.frqType) << c.type;
        EXPECT_EQ(plot->DopType->isVisibleTo(plot.get()), c.dopType) << c.type;
        EXPECT_EQ(plot->SatList->isVisibleTo(plot.get()), c.satList) << c.type;
    }
}

TEST(PlotToolBar, Slots) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    int cycle[3];
    for (int& c : cycle) {
        // Three clicks go once round the settings, 1, 2 and back to 0, which also shows that a new
        // plot starts at 0.
        plot->BtnMessage2Click();
        c = plot->PointInfoType;
    }
    EXPECT_EQ(cycle[0], 1);
    EXPECT_EQ(cycle[1], 2);
    EXPECT_EQ(cycle[2], 0);

    plot->BtnSol1->setChecked(true);
    plot->BtnSol2->setChecked(true);
    plot->BtnSol12->setChecked(true);
    // The slot is called directly because setChecked does not emit clicked. With all three buttons
    // down, the call must release the combined button and leave the single ones; further down the
    // combined one releases both singles.
    plot->BtnSol1Click();
    EXPECT_TRUE(plot->BtnSol1->isChecked());
    EXPECT_TRUE(plot->BtnSol2->isChecked());
    EXPECT_FALSE(plot->BtnSol12->isChecked());
    plot->BtnSol12->setChecked(true);
    plot->BtnSol12Click();
    EXPECT_FALSE(plot->BtnSol1->isChecked());
    EXPECT_FALSE(plot->BtnSol2->isChecked());

    plot->BtnRangeListClick();
    EXPECT_TRUE(plot->RangeList->isVisible());
    QPoint expected = plot->BtnRangeList->mapToGlobal(plot->BtnRangeList->pos());
    expected += QPoint(-plot->BtnRangeList->width(), plot->BtnRangeList->height());
    EXPECT_EQ(plot->RangeList->pos(), expected);
    // The same button closes the list again on the second click.
    plot->BtnRangeListClick();
    EXPECT_FALSE(plot->RangeList->isVisible());

    // Connect while not connected, disconnect while connected.
    for (int state : {0, 1}) {
        plot->ConnectState = state;
        // Made anew in each pass, so the count covers this click alone. The click is told by the
        // name of the slot it leads to in the trace.
        TraceCapture trace(3);
        plot->BtnConnectClick();
        EXPECT_EQ(trace.count(state ? "MenuDisconnectClick" : "MenuConnectClick"), 1) << state;
    }
    plot->ConnectState = 0;

    // A range from the list sets the y range.
    plot->PlotType = 1;
    // Selecting the row does not apply it; the range changes with the RangeListClick call that
    // follows.
    plot->RangeList->setCurrentRow(7);  // "10"
    plot->RangeListClick();
    // The chosen value is kept in the plot as well as applied to the frames, here as 10 either
    // side of zero.
    EXPECT_EQ(plot->YRange, 10.0);
    expectRange(limits(plot->StackFrames[0]).y, -10.0, 10.0, "range list");
    EXPECT_FALSE(plot->RangeList->isVisible());
}

TEST(PlotOverlays, StationPositions) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // The station name is the last word of a line, so "a word ABCD" is found as ABCD. Lines that
    // start with % or # are skipped, even after a blank, a line with too few numbers is ignored,
    // and a carriage return at the end does not become part of the name.
    vexal::testing::write_file(dir.file("list.pos"),
                               "% latitude longitude height name\n"
                               " # 1.0 2.0 3.0 XXXX\n"
                               "51.5 -0.1 45.0 a word ABCD\n"
                               "10.0 20.0 FEW\n"
                               "-33.25 151.5 12.5 EFGH\r\n");
    // PART has no STAZ line, so it never becomes a full position; NEXT has all three and must be
    // found after it.
    vexal::testing::write_file(dir.file("partial.snx"),
                               "%=SNX 2.02\n"
                               "   244 STAX   PART  A    1 24:185:43182 m    2 0.918129060687255E+06 .102318E-02\n"
                               "   245 STAY   PART  A    1 24:185:43182 m    2 -.434607134086066E+07 .246508E-02\n"
                               "   246 STAX   NEXT  A    1 24:185:43182 m    2 0.100000000000000E+07 .246228E-02\n"
                               "   247 STAY   NEXT  A    1 24:185:43182 m    2 0.200000000000000E+07 .246228E-02\n"
                               "   248 STAZ   NEXT  A    1 24:185:43182 m    2 0.300000000000000E+07 .246228E-02\n");
    double abcd[3], efgh[3];
    ecefFromGeodetic(51.5, -0.1, 45.0, abcd);
    ecefFromGeodetic(-33.25, 151.5, 12.5, efgh);
    // The same values as rr starts with below: a station that is not found must leave the caller's
    // array as it was.
    const double untouched[3] = {7.0, 8.0, 9.0}, next[3] = {1e6, 2e6, 3e6};
    const struct {
        std::string file;
        const char* station;
        const double* expected;
    } cases[] = {{dir.file("list.pos"), "ABCD", abcd},       {dir.file("list.pos"), "EFGH", efgh},
                 {dir.file("list.pos"), "XXXX", untouched},  {dir.file("list.pos"), "FEW", untouched},
                 {dir.file("partial.snx"), "PART", untouched}, {dir.file("partial.snx"), "NEXT", next},
                 {dir.file("missing.snx"), "ABCD", untouched}};
    for (const auto& c : cases) {
        // Set again for each case, so a position found earlier cannot pass for a result of this
        // one.
        double rr[3] = {7.0, 8.0, 9.0};
        plot->ReadStationPosition(QString::fromStdString(c.file), c.station, rr);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(rr[i], c.expected[i], 1e-3) << c.file << " " << c.station;
    }
}

TEST(PlotMenu, SelectorsAndVisibility) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // A selector text that names no plot type keeps the type but redraws.
    plot->PlotType = 2;
    // Attached before the selector is touched, so the count of refresh requests covers the change
    // of entry made below.
    SignalLog log(plot.get());
    plot->PlotTypeS->addItem("no such type");
    // The new entry is the last one. Selecting it changes the current index, which is what drives
    // the plot's handler.
    plot->PlotTypeS->setCurrentIndex(plot->PlotTypeS->count() - 1);
    EXPECT_EQ(plot->PlotType, 2);
    EXPECT_EQ(log.count("RefreshRequested"), 1);
    plot->PlotTypeS->addItem("NSat");
    plot->PlotTypeS->setCurrentIndex(plot->PlotTypeS->count() - 1);
    // The known text "NSat" is turned into plot type 4, so the type follows the text of the entry
    // and not its place in the list.
    EXPECT_EQ(plot->PlotType, 4);

    // The visibility analysis needs a given receiver position.
    plot->RcvPos = 0;
    // With RcvPos at 0 no position is given, so the analysis ends with a message to the user.
    plot->MenuVisAnaClick();
    EXPECT_EQ(plot->Message1->text(), "specify Receiver Position as Lat/Lon/Hgt");
}
