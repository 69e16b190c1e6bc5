// Solutions written by the solution writer and read back by the solution
// reader, one table row per format, angle form, separator, time form and
// column set: time, position, status, satellite count, standard deviations,
// age, ratio and velocity survive to the printed resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "solution/solution_in.h"
#include "solution/solution_out.h"
#include "test_data.h"

namespace {

using vexal::testing::TempDir;

constexpr double PI_ = 3.14159265358979323846;

// Three rovers and a base (latitude, longitude in degrees, ellipsoidal height
// in m): Calgary pillar N1, Sydney, a point south-west of 0/0 whose latitude
// and longitude have zero degrees; base Calgary pillar N2. ECEF and local
// east/north/up at the base from GeographicLib CartConvert -p 9 (and -l).
struct Point {
    double lat, lon, h;
    double ecef[3];
    double enu[3];  // rover relative to the base, in the base's local frame
};
const Point ROVERS[3] = {
    {51.079428128,
     -114.132860964,
     1116.617,
     {-1641900.653056297, -3664874.291949552, 4939969.471793605},
     {-2.968521794, 0.001224816, 0.031999310}},
    {-33.856784420,
     151.215297610,
     25.4321,
     {-4646987.884678852, 2553087.747141024, -3533279.861098078},
     {-5284680.032262437, -1864287.041674680, -9385423.645183960}},
    {-0.5,
     -0.25,
     -12.3456,
     {6377822.707807733, -27828.677946402, -55286.342545430},
     {5831779.733681757, 1995174.011269472, -8031577.360875485}},
};
const double BASE[3] = {-1641897.936153193, -3664875.488162705, 4939969.446128096};

// Rows of E are the east, north and up unit vectors at lat/lon (degrees).
void enu_axes(double lat_deg, double lon_deg, double E[3][3]) {
    const double p = lat_deg * PI_ / 180, l = lon_deg * PI_ / 180;
    const double e[3][3] = {{-std::sin(l), std::cos(l), 0.0},
                            {-std::sin(p) * std::cos(l), -std::sin(p) * std::sin(l), std::cos(p)},
                            {std::cos(p) * std::cos(l), std::cos(p) * std::sin(l), std::sin(p)}};
    std::memcpy(E, e, sizeof e);
}

// Full symmetric matrix of a record covariance {00, 11, 22, 01, 12, 20}.
void full(const float* c, double M[3][3]) {
    const double m[3][3] = {{c[0], c[3], c[5]}, {c[3], c[1], c[4]}, {c[5], c[4], c[2]}};
    std::memcpy(M, m, sizeof m);
}

void pack(const double M[3][3], float* c) {
    c[0] = static_cast<float>(M[0][0]);
    c[1] = static_cast<float>(M[1][1]);
    c[2] = static_cast<float>(M[2][2]);
    c[3] = static_cast<float>(M[0][1]);
    c[4] = static_cast<float>(M[1][2]);
    c[5] = static_cast<float>(M[2][0]);
}

// B = E A E' (to local) or E' A E (to ECEF).
void rotate(const double E[3][3], const double A[3][3], bool to_local, double B[3][3]) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            B[i][j] = 0;
            for (int k = 0; k < 3; k++)
                for (int m = 0; m < 3; m++)
                    B[i][j] += to_local ? E[i][k] * A[k][m] * E[j][m] : E[k][i] * A[k][m] * E[m][j];
        }
}

double sroot(double x) { return x >= 0 ? std::sqrt(x) : -std::sqrt(-x); }

// Standard deviations and signed roots of the cross terms, in the order the
// line prints them: {d0, d1, d2, c01, c12, c20} of M.
void deviations(const double M[3][3], double* d) {
    d[0] = sroot(M[0][0]);
    d[1] = sroot(M[1][1]);
    d[2] = sroot(M[2][2]);
    d[3] = sroot(M[0][1]);
    d[4] = sroot(M[1][2]);
    d[5] = sroot(M[2][0]);
}

// Solution i: status, satellites, covariance and velocity given in the
// rover's local frame, stored in ECEF as the positioning does.
solrec_t make_solution(int i) {
    solrec_t s{};
    s.time = gnsstime_from_gpsweek(2303, 475200.25 + 1.5 * i);
    const Point& p = ROVERS[i];
    for (int k = 0; k < 3; k++) s.pos_vel[k] = p.ecef[k];
    const int status[3] = {1, 2, 5};
    const int nsat[3] = {9, 12, 200};
    s.status = static_cast<uint8_t>(status[i]);
    s.nsat = static_cast<uint8_t>(nsat[i]);
    s.age = 1.25f * static_cast<float>(i);
    s.ratio = 3.5f + static_cast<float>(i);
    double E[3][3];
    enu_axes(p.lat, p.lon, E);
    // East, north, up variances and covariances (m^2).
    const double sd[3] = {0.002 + 0.01 * i, 0.003, 0.01 + 0.1 * i};
    const double Q[3][3] = {
        {sd[0] * sd[0], 1e-6, -4e-6}, {1e-6, sd[1] * sd[1], 9e-6}, {-4e-6, 9e-6, sd[2] * sd[2]}};
    double P[3][3];
    rotate(E, Q, false, P);
    pack(P, s.pos_cov);
    const double venu[3] = {0.5 - i, 1.25, -0.125};
    for (int k = 0; k < 3; k++)
        s.pos_vel[3 + k] = E[0][k] * venu[0] + E[1][k] * venu[1] + E[2][k] * venu[2];
    const double V[3][3] = {{0.01, 0.0001, 0}, {0.0001, 0.0004, -0.0001}, {0, -0.0001, 0.0009}};
    rotate(E, V, false, P);
    pack(P, s.vel_cov);
    return s;
}

struct Row {
    const char* name;
    int format, deg_fmt;
    const char* sep;
    int time_sys, time_fmt, decimals, velocity;
};

const Row ROWS[] = {
    {"llh_deg_blank_gpst", SOLFORMAT_LLH, DEGFMT_DEGREES, "", TIMESYS_GPST, TIMEFMT_CALENDAR, 3, 0},
    {"llh_deg_comma_utc_vel", SOLFORMAT_LLH, DEGFMT_DEGREES, ",", TIMESYS_UTC, TIMEFMT_CALENDAR, 3,
     1},
    {"llh_deg_bar_week_vel", SOLFORMAT_LLH, DEGFMT_DEGREES, " | ", TIMESYS_GPST, TIMEFMT_WEEK_TOW,
     2, 1},
    {"llh_dms_tab_jst_vel", SOLFORMAT_LLH, DEGFMT_DMS, "\\t", TIMESYS_JST, TIMEFMT_CALENDAR, 3, 1},
    {"llh_dms_blank_week", SOLFORMAT_LLH, DEGFMT_DMS, "", TIMESYS_GPST, TIMEFMT_WEEK_TOW, 3, 0},
    {"llh_dms_semicolon_utc_0dec", SOLFORMAT_LLH, DEGFMT_DMS, ";", TIMESYS_UTC, TIMEFMT_CALENDAR, 0,
     0},
    {"xyz_blank_week_vel", SOLFORMAT_XYZ, DEGFMT_DEGREES, "", TIMESYS_GPST, TIMEFMT_WEEK_TOW, 3, 1},
    {"xyz_comma_utc_week", SOLFORMAT_XYZ, DEGFMT_DEGREES, ",", TIMESYS_UTC, TIMEFMT_WEEK_TOW, 3, 0},
    {"xyz_tab_gpst_vel", SOLFORMAT_XYZ, DEGFMT_DEGREES, "\\t", TIMESYS_GPST, TIMEFMT_CALENDAR, 4,
     1},
    {"xyz_bar_jst", SOLFORMAT_XYZ, DEGFMT_DEGREES, " | ", TIMESYS_JST, TIMEFMT_CALENDAR, 3, 0},
    {"enu_blank_gpst", SOLFORMAT_ENU, DEGFMT_DEGREES, "", TIMESYS_GPST, TIMEFMT_CALENDAR, 3, 0},
    {"enu_tab_utc_week", SOLFORMAT_ENU, DEGFMT_DEGREES, "\\t", TIMESYS_UTC, TIMEFMT_WEEK_TOW, 3, 0},
    {"enu_comma_jst_week", SOLFORMAT_ENU, DEGFMT_DEGREES, ",", TIMESYS_JST, TIMEFMT_WEEK_TOW, 1, 0},
    {"enu_bar_gpst", SOLFORMAT_ENU, DEGFMT_DEGREES, " | ", TIMESYS_GPST, TIMEFMT_CALENDAR, 3, 0},
};

class SolutionRoundTrip : public ::testing::TestWithParam<Row> {};

TEST_P(SolutionRoundTrip, ReadBackKeepsWhatWasWritten) {
    const Row& row = GetParam();
    solfmtopt_t opt = solfmtopt_default;
    opt.format = row.format;
    opt.deg_fmt = row.deg_fmt;
    std::strcpy(opt.separator, row.sep);
    opt.time_sys = row.time_sys;
    opt.time_fmt = row.time_fmt;
    opt.time_decimals = row.decimals;
    opt.out_velocity = row.velocity;

    std::vector<char> buf(SOL_OUT_BUFSIZE);
    std::string text;
    ASSERT_GT(outsolheads(buf.data(), &opt), 0);
    text += buf.data();
    solrec_t sol[3];
    for (int i = 0; i < 3; i++) {
        sol[i] = make_solution(i);
        ASSERT_GT(outsols(buf.data(), &sol[i], BASE, &opt), 0);
        text += buf.data();
    }
    TempDir dir;
    const std::string path = dir.file("rt.pos");
    FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::fwrite(text.data(), 1, text.size(), fp);
    std::fclose(fp);

    struct Free {
        void operator()(solbuf_t* b) const {
            freesolbuf(b);
            delete b;
        }
    };
    std::unique_ptr<solbuf_t, Free> sb(new solbuf_t());
    const char* files[] = {path.c_str()};
    ASSERT_EQ(readsol(files, 1, sb.get()), 1) << text;
    ASSERT_EQ(sb->n, 3) << text;

    // Printed resolutions: half a unit of the last printed digit, plus the
    // float storage of covariances (relative 1e-7).
    const double time_tol = 0.5 * std::pow(10.0, -row.decimals) + 1e-9;
    const double sd_tol = 0.5e-4 + 1e-6;
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(std::string(row.name) + " solution " + std::to_string(i) + "\n" + text);
        const solrec_t& r = *getsol(sb.get(), i);
        const solrec_t& s = sol[i];
        const Point& p = ROVERS[i];
        EXPECT_NEAR(gnsstime_diff(r.time, s.time), 0.0, time_tol);
        EXPECT_EQ(r.status, s.status);
        EXPECT_EQ(r.nsat, s.nsat);
        EXPECT_NEAR(r.age, s.age, 0.005 + 1e-6);
        EXPECT_NEAR(r.ratio, s.ratio, 0.05 + 1e-6);

        double E[3][3], Pr[3][3], Ps[3][3], Qr[3][3], Qs[3][3], dr[6], ds[6];
        full(r.pos_cov, Pr);
        full(s.pos_cov, Ps);
        if (row.format == SOLFORMAT_ENU) {
            // Baseline in the base's frame (truth from CartConvert -l), its
            // covariance rotated there as well.
            EXPECT_EQ(r.type, 1);
            for (int k = 0; k < 3; k++) EXPECT_NEAR(r.pos_vel[k], p.enu[k], 0.5e-4 + 1e-6) << k;
            enu_axes(51.079428117, -114.132818611, E);
            rotate(E, Ps, true, Qs);
            deviations(Qs, ds);
            deviations(Pr, dr);  // stored as ee, nn, uu, en, nu, ue
            for (int k = 0; k < 6; k++) EXPECT_NEAR(dr[k], ds[k], sd_tol) << "deviation " << k;
            continue;
        }
        EXPECT_EQ(r.type, 0);
        // LLH: 1e-9 degrees is 0.11 mm, DMS 1e-5 arc seconds 0.3 mm, heights
        // and XYZ 0.1 mm: the printed resolution in metres.
        const double pos_tol = row.format == SOLFORMAT_XYZ ? 0.5e-4 + 1e-6
                               : row.deg_fmt == DEGFMT_DMS ? 4e-4
                                                           : 2e-4;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(r.pos_vel[k], p.ecef[k], pos_tol) << k;
        if (row.format == SOLFORMAT_XYZ) {
            deviations(Pr, dr);
            deviations(Ps, ds);
        } else {
            // The line prints north, east, up deviations and ne, eu, un.
            enu_axes(p.lat, p.lon, E);
            rotate(E, Pr, true, Qr);
            rotate(E, Ps, true, Qs);
            deviations(Qr, dr);
            deviations(Qs, ds);
        }
        for (int k = 0; k < 6; k++) EXPECT_NEAR(dr[k], ds[k], sd_tol) << "deviation " << k;

        if (!row.velocity) {
            for (int k = 3; k < 6; k++) EXPECT_EQ(r.pos_vel[k], 0.0);
            continue;
        }
        double vr[3] = {r.pos_vel[3], r.pos_vel[4], r.pos_vel[5]};
        double vs[3] = {s.pos_vel[3], s.pos_vel[4], s.pos_vel[5]};
        full(r.vel_cov, Pr);
        full(s.vel_cov, Ps);
        if (row.format == SOLFORMAT_LLH) {
            for (int j = 0; j < 3; j++) {
                vr[j] = E[j][0] * r.pos_vel[3] + E[j][1] * r.pos_vel[4] + E[j][2] * r.pos_vel[5];
                vs[j] = E[j][0] * s.pos_vel[3] + E[j][1] * s.pos_vel[4] + E[j][2] * s.pos_vel[5];
            }
            rotate(E, Pr, true, Qr);
            rotate(E, Ps, true, Qs);
            deviations(Qr, dr);
            deviations(Qs, ds);
        } else {
            deviations(Pr, dr);
            deviations(Ps, ds);
        }
        for (int k = 0; k < 3; k++) EXPECT_NEAR(vr[k], vs[k], 0.5e-5 + 1e-9) << "velocity " << k;
        for (int k = 0; k < 6; k++)
            EXPECT_NEAR(dr[k], ds[k], 0.5e-5 + 1e-6) << "velocity deviation " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, SolutionRoundTrip, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
