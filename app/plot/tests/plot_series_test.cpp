// Solution series and positions of the plot window.
#include <gtest/gtest.h>

#include <cmath>

#include "chart_frame.h"
#include "plot_test_support.h"
#include "plot_window_support.h"

using namespace plot_test;

namespace {

const double kN1[3] = {-1641900.6530563, -3664874.2919496, 4939969.4717936};

// Adds a solution `east` metres east of N1 (in N1's frame, by the test's own
// geodesy) at t0 + dt.
template <class Buffer>
void addEast(Buffer* buf, gnsstime_t t0, double dt, double east, int status) {
    const double lat = 51.079428128 * M_PI / 180.0, lon = -114.132860964 * M_PI / 180.0;
    const double e[3] = {-std::sin(lon), std::cos(lon), 0.0};
    const double p[3] = {kN1[0] + east * e[0], kN1[1] + east * e[1], kN1[2] + east * e[2]};
    (void)lat;
    addSolution(buf, gnsstime_add(t0, dt), p, status);
}

}  // namespace

TEST(PlotSeries, CountsOfPositionsRatesAndDifferences) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    for (int i = 0; i < 3; i++) plot->OPos[i] = kN1[i];
    const gnsstime_t t0 = gpst(2007, 11, 20, 19, 0, 0);
    struct Case {
        const char* what;
        std::vector<double> times;
        int positions, velocities, accelerations;
    };
    const Case cases[] = {{"one solution", {0.0}, 1, 0, 0},
                          {"60 s apart", {0.0, 60.0}, 2, 1, 0},
                          {"60.5 s apart", {0.0, 60.5}, 2, 0, 0},
                          {"same time", {0.0, 0.0}, 2, 0, 0},
                          {"three at 1 s", {0.0, 1.0, 2.0}, 3, 2, 1}};
    for (const Case& c : cases) {
        solbuf_t buf{};
        initsolbuf(&buf, 0, 0);
        for (double dt : c.times) addEast(&buf, t0, dt, dt, 1);
        EXPECT_EQ(plot->SolToPos(&buf, -1, 0, 0)->Count, c.positions) << c.what;
        EXPECT_EQ(plot->SolToPos(&buf, -1, 0, 1)->Count, c.velocities) << c.what;
        EXPECT_EQ(plot->SolToPos(&buf, -1, 0, 2)->Count, c.accelerations) << c.what;
        freesolbuf(&buf);
    }
    // A velocity of 1 m/s east, centred between its epochs.
    solbuf_t buf{};
    initsolbuf(&buf, 0, 0);
    addEast(&buf, t0, 0.0, 0.0, 1);
    addEast(&buf, t0, 60.0, 60.0, 1);
    const auto v = plot->SolToPos(&buf, -1, 0, 1);
    ASSERT_EQ(v->Count, 1);
    EXPECT_NEAR(v->X[0], 1.0, 1e-6);
    EXPECT_NEAR(v->Y[0], 0.0, 1e-6);
    EXPECT_NEAR(gnsstime_diff(v->Time[0], t0), 30.0, 1e-9);
    freesolbuf(&buf);
}

TEST(PlotSeries, DifferencePairsEpochs) {
    const gnsstime_t t0 = gpst(2007, 11, 20, 19, 0, 0);
    const struct {
        double offset;
        int status1, status2, quality;
        int count, pairQuality;
    } cases[] = {{0.02, 1, 1, 0, 1, 1}, {0.03, 1, 1, 0, 0, 0}, {0.0, 1, 2, 0, 1, 2}, {0.0, 1, 2, 1, 0, 0},
                 {0.0, 1, 2, 2, 1, 2}};
    for (const auto& c : cases) {
        SolutionSeries a(1, true), b(1, true);
        const double pa[3] = {1.0, 2.0, 3.0}, pb[3] = {0.5, 0.5, 0.5}, var[4] = {0.01, 0.02, 0.03, 0.001};
        a.Append(t0, pa, var, c.status1);
        b.Append(gnsstime_add(t0, c.offset), pb, var, c.status2);
        const auto d = a.Difference(b, c.quality);
        ASSERT_EQ(d->Count, c.count) << c.offset << " " << c.quality;
        if (!c.count) continue;
        EXPECT_EQ(d->Quality[0], c.pairQuality);
        EXPECT_DOUBLE_EQ(d->X[0], 0.5);
        EXPECT_DOUBLE_EQ(d->Z[0], 2.5);
        EXPECT_DOUBLE_EQ(d->VarX[0], 0.02);  // independent layers: variances add
    }
}

TEST(PlotSeries, FramesIntervalAndMovingOrigin) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    for (int i = 0; i < 3; i++) plot->OPos[i] = kN1[i];
    const gnsstime_t t0 = gpst(2007, 11, 20, 19, 0, 0);  // a whole minute of the week
    solbuf_t buf{};
    initsolbuf(&buf, 0, 0);
    // A baseline record keeps its east/north/up and its covariance.
    auto base = std::make_unique<solrec_t>();
    base->time = t0;
    base->type = 1;
    base->status = 2;
    base->pos_vel[0] = 3.0;
    base->pos_vel[1] = -4.0;
    base->pos_vel[2] = 5.0;
    base->pos_cov[0] = 0.25f;
    base->pos_cov[3] = 0.125f;
    addsol(&buf, base.get());
    auto series = plot->SolToPos(&buf, -1, 0, 0);
    ASSERT_EQ(series->Count, 1);
    EXPECT_EQ(series->X[0], 3.0);
    EXPECT_EQ(series->Z[0], 5.0);
    EXPECT_EQ(series->VarX[0], 0.25);
    EXPECT_EQ(series->CovXY[0], 0.125);
    EXPECT_EQ(plot->SolToPos(&buf, -1, 1, 0)->Count, 0);  // quality 1 wanted
    freesolbuf(&buf);

    // With the interval option at 10 s only epochs on a multiple of 10 s enter
    // the whole layer; the index mode ignores the interval.
    initsolbuf(&buf, 0, 0);
    for (int i = 0; i < 30; i++) addEast(&buf, t0, i, 0.0, 1);
    plot->TimeEna[2] = 1;
    plot->TimeInt = 10.0;
    EXPECT_EQ(plot->SolToPos(&buf, -1, 0, 0)->Count, 3);
    EXPECT_EQ(plot->SolToPos(&buf, 3, 0, 0)->Count, 3);
    plot->TimeEna[2] = 0;

    // A moving origin: 100 s after its epoch it has moved 100 * velocity.
    plot->OEpoch = t0;
    const double lon = -114.132860964 * M_PI / 180.0;
    for (int i = 0; i < 3; i++) plot->OVel[i] = 0.0;
    plot->OVel[0] = -std::sin(lon) * 0.01;  // 1 cm/s east
    plot->OVel[1] = std::cos(lon) * 0.01;
    double xyz[3];
    const solrec_t* at100 = getsol(&buf, 0);
    plot->SolToXyz(gnsstime_add(t0, 100.0), at100->pos_vel, 0, xyz);
    EXPECT_NEAR(xyz[0], -1.0, 1e-6);
    plot->SolToXyz(gnsstime_t{0, 0.0}, at100->pos_vel, 0, xyz);  // no time: fixed origin
    EXPECT_NEAR(xyz[0], 0.0, 1e-6);
    freesolbuf(&buf);
}

TEST(PlotSeries, PickingAndCentre) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    double rr[3];
    EXPECT_EQ(plot->GetCenterPos(rr), 0);  // no origin
    for (int i = 0; i < 3; i++) plot->OPos[i] = kN1[i];
    plot->PlotType = 7;
    EXPECT_EQ(plot->GetCenterPos(rr), 0);  // sky plot
    plot->PlotType = 0;
    ASSERT_EQ(plot->GetCenterPos(rr), 1);
    // Below the centre at height 0: on the ellipsoid under N1.
    double below[3];
    ecefFromGeodetic(51.079428128, -114.132860964, 0.0, below);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(rr[i], below[i], 1e-3);

    // MarkSize 5 at 0.1 m per pixel: points within 0.4 m of the pointer.
    plot->Disp->setFixedSize(201, 201);
    plot->UpdateSize();
    plot->TrackFrame->SetCenter(0.0, 0.0);
    plot->TrackFrame->SetScale(0.1, 0.1);
    plot->MarkSize = 5;
    const gnsstime_t t0 = gpst(2007, 11, 20, 19, 0, 0);
    addEast(&plot->SolData[0], t0, 0.0, 0.35, 1);
    addEast(&plot->SolData[0], t0, 1.0, 0.45, 2);
    QPoint centre;
    plot->TrackFrame->PosToPixel(0.0, 0.0, centre);
    EXPECT_EQ(plot->SearchPosIndex(centre.x(), centre.y(), 0), 0);
    plot->QFlag->setCurrentIndex(2);
    EXPECT_EQ(plot->SearchPosIndex(centre.x(), centre.y(), 0), -1);  // only the float one, 0.45 m away
    plot->QFlag->setCurrentIndex(0);
    double picked[3];
    EXPECT_TRUE(plot->PickSolutionPos(centre.x(), centre.y(), 0, picked));
    EXPECT_FALSE(plot->PickSolutionPos(centre.x(), centre.y(), 1, picked));
}

TEST(PlotSeries, TimeAxis) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    const gnsstime_t t = gpst(2007, 11, 20, 19, 0, 0);
    gnsstime_to_gpsweek(t, &plot->Week);
    const double x = plot->TimeToAxis(t);
    EXPECT_NEAR(plot->TimeToAxis(gnsstime_add(t, 604800.0)) - x, 604800.0, 1e-6);
    plot->TimeLabel = 2;  // UTC: 14 leap seconds behind GPS time in 2007
    EXPECT_NEAR(plot->TimeToAxis(t), x - 14.0, 1e-6);
    EXPECT_EQ(gnsstime_diff(plot->AxisToTime(plot->TimeToAxis(t)), t), 0.0);

    gnsstime_t ts, te;
    double tint;
    plot->TimeEna[1] = 1;
    plot->TimeEnd = t;
    plot->TimeInt = 5.0;
    plot->TimeSpan(&ts, &te, &tint);
    EXPECT_EQ(ts.time, 0);
    EXPECT_EQ(te.time, t.time);
    EXPECT_EQ(tint, 0.0);
}

TEST(PlotSeries, CovarianceIntoTheLocalFrame) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // Variance along ECEF x only, seen at N1: E = (-sin lon, cos lon, 0),
    // N = (-sin lat cos lon, -sin lat sin lon, cos lat).
    const double lat = 51.079428128 * M_PI / 180.0, lon = -114.132860964 * M_PI / 180.0;
    const float cov[6] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    double enu[4];
    plot->CovToXyz(kN1, cov, 0, enu);
    const double ex = -std::sin(lon), nx = -std::sin(lat) * std::cos(lon), ux = std::cos(lat) * std::cos(lon);
    EXPECT_NEAR(enu[0], ex * ex, 1e-6);
    EXPECT_NEAR(enu[1], nx * nx, 1e-6);
    EXPECT_NEAR(enu[2], ux * ux, 1e-6);
    EXPECT_NEAR(enu[3], ex * nx, 1e-6);
}

// A layer's whole series is kept between drawings: asked again with nothing
// changed it is the kept one; after each change of what it is made of (the
// origin, its motion, the interval option, quality, kind, the layer's
// records) it is the series made anew.
TEST(PlotSeries, KeptLayerSeriesFollowsWhatItIsMadeOf) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    for (int i = 0; i < 3; i++) plot->OPos[i] = kN1[i];
    const gnsstime_t t0 = gpst(2007, 11, 20, 19, 0, 0);
    plotsolbuf_t* layer = &plot->SolData[0];
    freesolbuf(layer);
    initsolbuf(layer, 0, 0);
    for (int i = 0; i < 40; i++) addEast(layer, t0, i, 0.5 * i, i % 3 == 0 ? 2 : 1);
    plot->SolutionsChanged(0);

    const auto expectFresh = [&](const char* step, int qflag, int type) {
        SCOPED_TRACE(step);
        const auto kept = plot->SolToPos(layer, -1, qflag, type);
        const auto fresh = plot->MakeSolPos(layer, -1, qflag, type, true);
        ASSERT_EQ(kept->Count, fresh->Count);
        for (int i = 0; i < fresh->Count; i++) {
            EXPECT_EQ(kept->X[i], fresh->X[i]) << i;
            EXPECT_EQ(kept->Y[i], fresh->Y[i]) << i;
            EXPECT_EQ(kept->Quality[i], fresh->Quality[i]) << i;
        }
        EXPECT_EQ(plot->SolToPos(layer, -1, qflag, type), kept) << "asked again";
    };
    expectFresh("first", 0, 0);
    const double shifted[3] = {kN1[0] + 10.0, kN1[1], kN1[2]};
    std::copy(shifted, shifted + 3, plot->OPos);
    expectFresh("origin moved", 0, 0);
    plot->OEpoch = t0;
    plot->OVel[2] = 0.05;
    expectFresh("origin in motion", 0, 0);
    plot->OEpoch = gnsstime_t{0, 0.0};
    plot->OVel[2] = 0.0;
    plot->TimeEna[2] = 1;
    plot->TimeInt = 5.0;
    expectFresh("interval", 0, 0);
    plot->TimeEna[2] = 0;
    expectFresh("fixes only", 2, 0);
    expectFresh("velocities", 0, 1);
    // A record changed in place, as a new read of the layer leaves it.
    plotsolrec_t* r = getsol(layer, 20);
    ASSERT_NE(r, nullptr);
    r->pos_vel[2] += 3.0;
    plot->SolutionsChanged(0);
    expectFresh("records changed", 0, 0);
    freesolbuf(layer);
}
