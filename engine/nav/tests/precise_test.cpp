// Precise orbits: SP3 files of every version against their own text,
// broken SP3 files, merging, orbit interpolation against left-out epochs of a
// real 5-minute file, the limits of interpolation, the satellite antenna
// offset against its body-frame geometry, and the DCB, FCB and satellite
// antenna readers against the values written in their files.
#include "nav/precise.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "common/satellites.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "nav/ephemeris.h"
#include "geo/antenna.h"
#include "geo/station.h"
#include "nav/tests/nav_fixture.h"
#include "rinex/rinex.h"
#include "rinex/rinex_header.h"
#include "test_data.h"

namespace {

using vexal::testing::TempDir;

std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

double field(const std::string& line, size_t at, size_t width) {
    if (at >= line.size()) return 0.0;
    return std::atof(line.substr(at, width).c_str());
}

// Satellite number of an SP3 record line as the SP3 convention defines it
// (letter + two digits; J and S numbers are PRN - 192 and PRN - 100); 0 for a
// satellite outside this engine's numbering.
int sp3_line_sat(const std::string& line) {
    const char c = line[1];
    const int n = std::atoi(line.substr(2, 2).c_str());
    switch (c) {
        case ' ':
        case 'G':
            return sat_from_system(SYS_GPS, n);
        case 'R':
            return sat_from_system(SYS_GLO, n);
        case 'E':
            return sat_from_system(SYS_GAL, n);
        case 'C':
            return sat_from_system(SYS_CMP, n);
        case 'J':
            return sat_from_system(SYS_QZS, n + 192);
        case 'I':
            return sat_from_system(SYS_IRN, n);
        case 'S':
            return sat_from_system(SYS_SBS, n + 100);
        default:
            return 0;
    }
}

// Position records of an SP3 text: per epoch, satellite -> x, y, z (m); a
// bad value (0 or 999999.999999) is 0.
using Sp3Epoch = std::map<int, std::array<double, 3>>;
std::vector<Sp3Epoch> sp3_text_epochs(const std::string& path) {
    std::vector<Sp3Epoch> epochs;
    for (const std::string& line : lines_of(path)) {
        if (line.rfind("EOF", 0) == 0) break;
        if (line[0] == '*') epochs.emplace_back();
        if (line[0] != 'P' || epochs.empty() || line.size() < 4) continue;
        const int sat = sp3_line_sat(line);
        if (sat <= 0) continue;
        std::array<double, 3> p{};
        bool any = false;
        for (int j = 0; j < 3; j++) {
            const double v = field(line, 4 + 14 * j, 14);
            if (v != 0.0 && std::fabs(v - 999999.999999) >= 1e-6) p[j] = v * 1e3, any = true;
        }
        if (any) epochs.back()[sat] = p;
    }
    return epochs;
}

int present_sats(const sp3epoch_t& e) {
    int n = 0;
    for (int s = 0; s < MAX_SAT; s++) {
        if (e.pos[s][0] != 0.0 || e.pos[s][1] != 0.0 || e.pos[s][2] != 0.0) n++;
    }
    return n;
}

// ---------------------------------------------------------------- SP3 reading

TEST(Sp3Reading, EveryGoodFileHoldsEachPositionOfItsText) {
    // Whole files of SP3 versions a, c and d (some with velocity and
    // correlation records, some with 100 or more satellites).
    const char* files[] = {
        "precise/sp3/COD0OPSRAP_20230730000_01D_05M_ORB.SP3",
        "precise/sp3/georinex_minimal.sp3c",  // one complete epoch, no EOF line
        "precise/sp3/georinex_minimal.sp3d",
        "precise/sp3/grg21553.sp3",
        "precise/sp3/orekit_example-a-1.sp3",
        "precise/sp3/orekit_example-a-2.sp3",
        "precise/sp3/orekit_example-c-1.sp3",
        "precise/sp3/orekit_example-c-2.sp3",
        "precise/sp3/orekit_example-d-1.sp3",
        "precise/sp3/orekit_example-d-2.sp3",
        "precise/sp3/orekit_gbm19500_truncated.sp3",
        "precise/sp3/orekit_issue1327-136-sats.sp3",
        "precise/zimm_2015-235/igs18590.sp3",
        "precise/rosalia_2025-001/COD0MGXFIN_20250010000_01D_05M_ORB.SP3",
    };
    for (const char* rel : files) {
        SCOPED_TRACE(rel);
        VEXAL_DATA_FILE(path, rel);
        NavSet nav;
        EXPECT_EQ(readpephs(path.c_str(), nav.get(), 0), 1);
        const std::vector<Sp3Epoch> text = sp3_text_epochs(path);
        ASSERT_EQ(nav->ne, static_cast<int>(text.size()));
        for (int i = 0; i < nav->ne; i++) {
            const sp3epoch_t& e = nav->peph[i];
            ASSERT_EQ(present_sats(e), static_cast<int>(text[i].size())) << "epoch " << i;
            for (const auto& [sat, p] : text[i]) {
                for (int j = 0; j < 3; j++) ASSERT_EQ(e.pos[sat - 1][j], p[j]) << "sat " << sat;
            }
        }
    }
}

TEST(Sp3Reading, MultiGnssFileKeepsEverySatelliteOfEveryEpoch) {
    VEXAL_DATA_FILE(path, "precise/rosalia_2025-001/COD0MGXFIN_20250010000_01D_05M_ORB.SP3");
    // Independent count: 289 epochs, each with 122 records, BeiDou-3 C38..C48
    // among them: grep -c '^\*' = 289; grep '^P' | wc -l = 35258 = 289 x 122.
    NavSet nav;
    ASSERT_EQ(readpephs(path.c_str(), nav.get(), 0), 1);
    ASSERT_EQ(nav->ne, 289);
    for (int i = 0; i < nav->ne; i++) ASSERT_EQ(present_sats(nav->peph[i]), 122) << i;
    EXPECT_EQ(gnsstime_diff(nav->peph[0].time, calendar(2025, 1, 1, 0, 0, 0)), 0.0);
    EXPECT_EQ(gnsstime_diff(nav->peph[288].time, calendar(2025, 1, 2, 0, 0, 0)), 0.0);
    // The clock of G01 in the first epoch: 8.650932 us.
    EXPECT_DOUBLE_EQ(nav->peph[0].pos[sat_from_id("G01") - 1][3], 8.650932e-6);
    EXPECT_NE(nav->peph[0].pos[sat_from_id("J04") - 1][0], 0.0);
    // PC45 of the first epoch: 8022.961373 -26318.681423 -4762.335974 km.
    const int c45 = sat_from_id("C45");
    ASSERT_GT(c45, 0);
    EXPECT_DOUBLE_EQ(nav->peph[0].pos[c45 - 1][0], 8022.961373e3);
    EXPECT_DOUBLE_EQ(nav->peph[0].pos[c45 - 1][2], -4762.335974e3);
}

TEST(Sp3Reading, VelocityAccuracyAndTimeSystem) {
    VEXAL_DATA_FILE(path, "precise/sp3/orekit_example-c-2.sp3");
    // "VG01  20298.880364 -18462.044804   1381.387685     -4.534317 14 14 14 191"
    // with the %f bases 1.25 (mm, 1e-4 mm/s) and 1.025 (ps, 1e-4 ps/s).
    NavSet nav;
    ASSERT_EQ(readpephs(path.c_str(), nav.get(), 0), 1);
    const int s = sat_from_id("G01") - 1;
    const sp3epoch_t& e = nav->peph[0];
    EXPECT_DOUBLE_EQ(e.vel[s][0], 20298.880364 * 0.1);
    EXPECT_DOUBLE_EQ(e.vel[s][3], -4.534317 * 1e-10);
    EXPECT_FLOAT_EQ(e.std[s][0], static_cast<float>(std::pow(1.25, 18) * 1e-3));
    EXPECT_FLOAT_EQ(e.std[s][3], static_cast<float>(std::pow(1.025, 219) * 1e-12));
    EXPECT_FLOAT_EQ(e.vst[s][0], static_cast<float>(std::pow(1.25, 14) * 1e-7));
    EXPECT_FLOAT_EQ(e.vst[s][3], static_cast<float>(std::pow(1.025, 191) * 1e-16));

    // The same file stated in UTC: epochs move by the leap seconds of 2001 (13 s).
    TempDir dir;
    std::string text = vexal::testing::read_file(path);
    const size_t at = text.find("%c G  cc GPS");
    ASSERT_NE(at, std::string::npos);
    text.replace(at + 9, 3, "UTC");
    ::vexal::testing::write_file(dir.file("utc.sp3"), text);
    NavSet utc;
    ASSERT_EQ(readpephs(dir.file("utc.sp3").c_str(), utc.get(), 0), 1);
    EXPECT_DOUBLE_EQ(gnsstime_diff(utc->peph[0].time, nav->peph[0].time), 13.0);
}

TEST(Sp3ReadingMalformed, BrokenFilesFailAndKeepOnlyWholeEpochs) {
    struct Case {
        const char* file;
        int epochs;  // whole epochs kept
    } cases[] = {
        {"precise/sp3/georinex_blank.sp3", 0},         // empty
        {"precise/sp3/georinex_header.sp3", 0},        // header lines only
        {"precise/sp3/georinex_truncated.sp3", 1},     // cut after the second epoch line
        {"precise/sp3/orekit_missing-eof.sp3", 0},     // 1 of 26 records, then the end
        {"precise/sp3/orekit_truncated-line.sp3", 0},  // cut inside a clock value
        {"precise/sp3/georinex_example1.sp3a", 2},     // elided excerpt ("   *" lines), no EOF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VEXAL_DATA_FILE(path, c.file);
        NavSet nav;
        EXPECT_EQ(readpephs(path.c_str(), nav.get(), 0), -1);
        EXPECT_EQ(nav->ne, c.epochs);
    }
}

TEST(Sp3Reading, FileSelectionByExtension) {
    VEXAL_DATA_FILE(path, "precise/sp3/orekit_example-c-1.sp3");
    TempDir dir;
    const std::string text = vexal::testing::read_file(path);
    for (const char* name : {"a.SP3", "b.eph", "c.EPH"}) ::vexal::testing::write_file(dir.file(name), text);
    ::vexal::testing::write_file(dir.file("d.txt"), text);
    ::vexal::testing::write_file(dir.file("noext"), text);

    NavSet nav;
    EXPECT_EQ(readpephs((dir.path() + "/*").c_str(), nav.get(), PEPHOPT_SORT_ONLY), 1);
    EXPECT_EQ(nav->ne, 3 * 2);  // three selected copies of two epochs, sorted, not merged
    for (int i = 0; i + 1 < nav->ne; i++) {
        EXPECT_LE(gnsstime_diff(nav->peph[i].time, nav->peph[i + 1].time), 0.0);
    }
    EXPECT_EQ(nav->peph[0].index, 0);
    EXPECT_EQ(nav->peph[1].index, 1);
    EXPECT_EQ(nav->peph[2].index, 2);

    NavSet none;
    EXPECT_EQ(readpephs(dir.file("d.txt").c_str(), none.get(), 0), 0);
    EXPECT_EQ(none->ne, 0);
}

TEST(Sp3Reading, MergingKeepsTheLaterFileForItsSatellites) {
    // Two files of the same epochs: the second lacks G02 and moves G01.
    VEXAL_DATA_FILE(path, "precise/sp3/orekit_example-c-1.sp3");
    TempDir dir;
    const std::string text = vexal::testing::read_file(path);
    ::vexal::testing::write_file(dir.file("1.sp3"), text);
    std::string second;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PG02", 0) == 0) continue;
        if (line.rfind("PG01", 0) == 0) line.replace(4, 14, "      1.000000");
        second += line + "\n";
    }
    ::vexal::testing::write_file(dir.file("2.sp3"), second);

    NavSet nav, whole;
    ASSERT_EQ(readpephs((dir.path() + "/*.sp3").c_str(), nav.get(), 0), 1);
    ASSERT_EQ(readpephs(dir.file("1.sp3").c_str(), whole.get(), 0), 1);
    ASSERT_EQ(nav->ne, 2);
    const int g01 = sat_from_id("G01") - 1, g02 = sat_from_id("G02") - 1,
              g03 = sat_from_id("G03") - 1;
    for (int i = 0; i < 2; i++) {
        EXPECT_DOUBLE_EQ(nav->peph[i].pos[g01][0], 1000.0);  // later file
        EXPECT_DOUBLE_EQ(nav->peph[i].pos[g02][0],
                         whole->peph[i].pos[g02][0]);  // kept from the first
        EXPECT_DOUBLE_EQ(nav->peph[i].pos[g03][0], whole->peph[i].pos[g03][0]);
    }
    EXPECT_EQ(present_sats(nav->peph[0]), present_sats(whole->peph[0]));
}

TEST(Sp3Reading, PredictedValueOptions) {
    VEXAL_DATA_FILE(path, "precise/sp3/orekit_issue1327-136-sats.sp3");
    // Every record of this file ends with the orbit-predicted flag at column 80.
    NavSet all, observed, predicted;
    readpephs(path.c_str(), all.get(), 0);
    readpephs(path.c_str(), observed.get(), PEPHOPT_NO_PREDICTED);
    readpephs(path.c_str(), predicted.get(), PEPHOPT_ONLY_PREDICTED);
    ASSERT_GT(all->ne, 0);
    EXPECT_EQ(predicted->ne, all->ne);
    const int g02 = sat_from_id("G02") - 1;
    EXPECT_EQ(predicted->peph[0].pos[g02][0], all->peph[0].pos[g02][0]);
    // Without predicted orbits only clocks remain.
    for (int i = 0; i < observed->ne; i++) EXPECT_EQ(present_sats(observed->peph[i]), 0);
}

// ---------------------------------------------------------------- interpolation

TEST(PreciseOrbit, LeftOutEpochsOfA5MinuteFileAgreeWithin5cm) {
    VEXAL_DATA_FILE(path, "precise/rosalia_2025-001/COD0MGXFIN_20250010000_01D_05M_ORB.SP3");
    NavSet full;
    ASSERT_EQ(readpephs(path.c_str(), full.get(), 0), 1);

    // Every third epoch: a 15-minute file.
    NavSet sparse;
    const int n = (full->ne + 2) / 3;
    sparse->peph = static_cast<sp3epoch_t*>(std::calloc(n, sizeof(sp3epoch_t)));
    for (int i = 0; i < n; i++)
        std::memcpy(sparse->peph + i, full->peph + 3 * i, sizeof(sp3epoch_t));
    sparse->ne = sparse->nemax = n;

    double worst = 0.0;
    int compared = 0;
    for (int i = 0; i < full->ne; i++) {
        const sp3epoch_t& truth = full->peph[i];
        for (int s = 0; s < MAX_SAT; s++) {
            if (truth.pos[s][0] == 0.0) continue;
            double rs[3], dts[1];
            const int ok = pephpos(truth.time, s + 1, sparse.get(), rs, dts, nullptr, nullptr);
            if (!ok) continue;  // satellite missing from the window
            const double d = std::sqrt(std::pow(rs[0] - truth.pos[s][0], 2) +
                                       std::pow(rs[1] - truth.pos[s][1], 2) +
                                       std::pow(rs[2] - truth.pos[s][2], 2));
            if (i % 3 == 0) {
                // A node: the file value itself (rounding of the 11-point
                // scheme only).
                ASSERT_LT(d, 1e-6) << "node " << i << " sat " << s + 1;
            } else if (i > 3 * 5 && i < 3 * (n - 6)) {
                // Centred windows. In the first and last 75 minutes the window
                // is one-sided and the eccentric Galileo E14 and E18 reach
                // 1 m there, all others stay below 2 cm.
                worst = std::max(worst, d);
                compared++;
            }
        }
    }
    EXPECT_GT(compared, 170 * 100);
    EXPECT_LT(worst, 0.05) << "worst 3D difference (m)";
}

// A list of `count` epochs, 900 s apart, of satellite G01 on a circle, with
// clock 1e-4 s + 1e-9 s/s.
void synthetic_orbit(navdata_t* nav, int count, gnsstime_t t0) {
    nav->peph = static_cast<sp3epoch_t*>(std::calloc(count, sizeof(sp3epoch_t)));
    nav->ne = nav->nemax = count;
    for (int i = 0; i < count; i++) {
        sp3epoch_t& e = nav->peph[i];
        e.time = gnsstime_add(t0, 900.0 * i);
        const double a = 1.4585e-4 * 900.0 * i;
        e.pos[0][0] = 26560e3 * std::cos(a);
        e.pos[0][1] = 26560e3 * std::sin(a);
        e.pos[0][2] = 1000.0;
        e.pos[0][3] = 1e-4 + 1e-9 * 900.0 * i;
        e.std[0][0] = e.std[0][1] = e.std[0][2] = 0.01f;
        e.std[0][3] = 1e-10f;
    }
}

TEST(PreciseOrbit, LimitsOfTheList) {
    const gnsstime_t t0 = calendar(2025, 1, 1, 0, 0, 0);
    double rs[6], dts[2], var;
    {
        NavSet nav;
        synthetic_orbit(nav.get(), 10, t0);  // fewer than 11 epochs
        EXPECT_EQ(peph2pos(gnsstime_add(t0, 4000.0), 1, nav.get(), 0, rs, dts, &var), 0);
    }
    NavSet nav;
    synthetic_orbit(nav.get(), 12, t0);
    const gnsstime_t last = nav->peph[11].time;
    struct Case {
        gnsstime_t t;
        int ok;
    } cases[] = {
        {gnsstime_add(t0, -900.0), 1},  {gnsstime_add(t0, -900.5), 0},
        {gnsstime_add(last, 900.0), 1}, {gnsstime_add(last, 900.5), 0},
        {gnsstime_add(t0, 4000.0), 1},
    };
    double r[3], c[1], vare, varc;
    for (const Case& k : cases) {
        EXPECT_EQ(pephpos(k.t, 1, nav.get(), r, c, &vare, &varc), k.ok) << gnsstime_diff(k.t, t0);
    }
    // The state needs the position 1 ms later as well.
    EXPECT_EQ(peph2pos(gnsstime_add(last, 899.0), 1, nav.get(), 0, rs, dts, &var), 1);
    EXPECT_EQ(peph2pos(gnsstime_add(last, 900.0), 1, nav.get(), 0, rs, dts, &var), 0);
    EXPECT_EQ(peph2pos(gnsstime_add(t0, 4000.0), 0, nav.get(), 0, rs, dts, &var), 0);
    EXPECT_EQ(peph2pos(gnsstime_add(t0, 4000.0), MAX_SAT + 1, nav.get(), 0, rs, dts, &var), 0);

    // Past the end: the last clock, its sigma grown by 1e-3 m/s.
    ASSERT_EQ(pephpos(gnsstime_add(last, 600.0), 1, nav.get(), r, c, &vare, &varc), 1);
    EXPECT_DOUBLE_EQ(c[0], nav->peph[11].pos[0][3]);
    EXPECT_NEAR(std::sqrt(varc), 1e-10 * CLIGHT + 1e-3 * 600.0, 1e-6);
    // Orbit sigma grows by 5e-7 x t^2/2 past the window.
    EXPECT_NEAR(std::sqrt(vare), std::sqrt(3.0) * 0.01 + 5e-7 * 600.0 * 600.0 / 2.0, 1e-6);

    // A satellite missing from one epoch of the window: outage.
    nav->peph[6].pos[0][0] = nav->peph[6].pos[0][1] = nav->peph[6].pos[0][2] = 0.0;
    EXPECT_EQ(pephpos(gnsstime_add(t0, 4000.0), 1, nav.get(), r, c, nullptr, nullptr), 0);
}

TEST(PreciseOrbit, ClockDriftAndRelativisticCorrection) {
    const gnsstime_t t0 = calendar(2025, 1, 1, 0, 0, 0);
    NavSet nav;
    synthetic_orbit(nav.get(), 12, t0);
    double rs[6], dts[2], var;
    const gnsstime_t t = gnsstime_add(t0, 4500.0);  // node 5
    ASSERT_EQ(peph2pos(t, 1, nav.get(), 0, rs, dts, &var), 1);
    const double rel = 2.0 * (rs[0] * rs[3] + rs[1] * rs[4] + rs[2] * rs[5]) / CLIGHT / CLIGHT;
    EXPECT_NEAR(dts[0] + rel, 1e-4 + 1e-9 * 4500.0, 1e-18);
    EXPECT_NEAR(dts[1], 1e-9, 1e-15);

    // Both clocks 0 and no clock records: success with clock 0 and drift 0.
    for (int i = 0; i < nav->ne; i++) nav->peph[i].pos[0][3] = 0.0;
    ASSERT_EQ(peph2pos(t, 1, nav.get(), 0, rs, dts, &var), 1);
    EXPECT_EQ(dts[0], 0.0);
    EXPECT_EQ(dts[1], 0.0);
}

TEST(PreciseOrbit, SatposUsesPreciseProductsWithTheAntennaOffset) {
    const gnsstime_t t0 = calendar(2025, 1, 1, 0, 0, 0);
    NavSet nav;
    synthetic_orbit(nav.get(), 12, t0);
    nav->lam[0][0] = CLIGHT / 1.57542e9;
    nav->lam[0][1] = CLIGHT / 1.22760e9;
    nav->pcvs[0].off[0][2] = nav->pcvs[0].off[1][2] = 1.0;  // 1 m towards the earth
    const gnsstime_t t = gnsstime_add(t0, 4000.0);
    double rs[6], dts[2], var, rp[6], dp[2], vp;
    int svh = 5;
    ASSERT_EQ(satpos(t, t, 1, EPHOPT_PRECISE, nav.get(), rs, dts, &var, &svh), 1);
    EXPECT_EQ(svh, 0);
    ASSERT_EQ(peph2pos(t, 1, nav.get(), 0, rp, dp, &vp), 1);
    // rs = plain position + 1 m along -rs.
    const double r = std::sqrt(rp[0] * rp[0] + rp[1] * rp[1] + rp[2] * rp[2]);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(rs[i], rp[i] * (1.0 - 1.0 / r), 1e-6);
    EXPECT_EQ(satpos(gnsstime_add(t0, 1e6), t, 1, EPHOPT_PRECISE, nav.get(), rs, dts, &var, &svh),
              0);
    EXPECT_EQ(svh, -1);
}

// ---------------------------------------------------------------- antenna offset

TEST(SatelliteAntenna, OffsetFollowsTheBodyFrameAndTheFrequencyCombination) {
    NavSet nav;
    const int sat = sat_from_id("E11");
    const double f1 = 1575.42e6, f5 = 1176.45e6;
    nav->lam[sat - 1][0] = CLIGHT / f1;
    nav->lam[sat - 1][2] = CLIGHT / f5;  // Galileo combines carriers 0 and 2
    antpcv_t& pcv = nav->pcvs[sat - 1];
    pcv.off[0][0] = 0.20, pcv.off[0][1] = 0.0, pcv.off[0][2] = 0.80;
    pcv.off[2][0] = 0.20, pcv.off[2][1] = 0.0, pcv.off[2][2] = 0.60;

    const gnsstime_t t = calendar(2020, 6, 1, 12, 0, 0);
    const double rs[3] = {15000e3, -20000e3, 14000e3};
    double dant[3] = {};
    satantoff(t, rs, sat, nav.get(), dant);

    // Ionosphere-free factors with gamma = (f1/f5)^2.
    const double g = (f1 / f5) * (f1 / f5);
    const double z = g / (g - 1.0) * 0.80 - 1.0 / (g - 1.0) * 0.60;
    const double x = 0.20;  // same on both carriers
    double rsun[3];
    const double erp[5] = {};
    sunmoonpos(gnsstime_gps_to_utc(t), erp, rsun, nullptr, nullptr);
    const double r = std::sqrt(rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]);
    const double ez[3] = {-rs[0] / r, -rs[1] / r, -rs[2] / r};
    double es[3] = {rsun[0] - rs[0], rsun[1] - rs[1], rsun[2] - rs[2]};
    const double ns = std::sqrt(es[0] * es[0] + es[1] * es[1] + es[2] * es[2]);
    for (double& v : es) v /= ns;
    // z along the earth direction; x in the plane of earth and sun, towards
    // the sun; nothing across that plane.
    const double along_z = dant[0] * ez[0] + dant[1] * ez[1] + dant[2] * ez[2];
    const double norm = std::sqrt(dant[0] * dant[0] + dant[1] * dant[1] + dant[2] * dant[2]);
    const double cross[3] = {ez[1] * es[2] - ez[2] * es[1], ez[2] * es[0] - ez[0] * es[2],
                             ez[0] * es[1] - ez[1] * es[0]};
    const double across = dant[0] * cross[0] + dant[1] * cross[1] + dant[2] * cross[2];
    const double towards_sun = dant[0] * es[0] + dant[1] * es[1] + dant[2] * es[2] -
                               along_z * (ez[0] * es[0] + ez[1] * es[1] + ez[2] * es[2]);
    EXPECT_NEAR(along_z, z, 1e-12);
    EXPECT_NEAR(norm, std::sqrt(x * x + z * z), 1e-12);
    EXPECT_NEAR(across, 0.0, 1e-12);
    EXPECT_GT(towards_sun, 0.0);

    // Without the wavelength of the second carrier nothing is written.
    nav->lam[sat - 1][2] = 0.0;
    double untouched[3] = {7.0, 7.0, 7.0};
    satantoff(t, rs, sat, nav.get(), untouched);
    EXPECT_EQ(untouched[0], 7.0);
}

TEST(SatelliteAntenna, ReadsapTakesTheRecordValidAtTheTime) {
    VEXAL_DATA_FILE(path, "precise/antex/igs05_1627_I05.ATX");
    NavSet nav;
    // G01 from 2009-03-24: BLOCK IIR-M, "0.00 0.00 700.00" (mm) on both carriers.
    ASSERT_EQ(readsap(path.c_str(), calendar(2010, 6, 1, 0, 0, 0), nav.get()), 1);
    const antpcv_t& g01 = nav->pcvs[sat_from_id("G01") - 1];
    EXPECT_EQ(g01.sat, sat_from_id("G01"));
    EXPECT_DOUBLE_EQ(g01.off[0][2], 0.700);
    EXPECT_DOUBLE_EQ(g01.off[1][2], 0.700);
    // G02 in 2003: BLOCK II (until 2004-05-12), "279.00 0.00 2530.00".
    ASSERT_EQ(readsap(path.c_str(), calendar(2003, 6, 1, 0, 0, 0), nav.get()), 1);
    const antpcv_t& g02 = nav->pcvs[sat_from_id("G02") - 1];
    EXPECT_DOUBLE_EQ(g02.off[0][0], 0.279);
    EXPECT_DOUBLE_EQ(g02.off[0][2], 2.530);
    // A satellite without a record gets an all-zero model.
    const antpcv_t& none = nav->pcvs[sat_from_id("C30") - 1];
    EXPECT_EQ(none.sat, 0);
    EXPECT_EQ(none.off[0][2], 0.0);

    EXPECT_EQ(readsap("/nonexistent/file.atx", calendar(2010, 6, 1, 0, 0, 0), nav.get()), 0);
}

// ---------------------------------------------------------------- DCB and FCB

TEST(CodeBiases, DcbFileValuesInMetres) {
    // CODE's layout: satellite, or "G"/"R" and a station, in columns 1-26 and
    // the value (ns) in columns 27-35 ("*****.***").
    auto row = [](const char* name, double value) {
        char line[64];
        std::snprintf(line, sizeof line, "%-26s%9.3f%12.3f\n", name, value, 0.007);
        return std::string(line);
    };
    const std::string text =
        "CODE'S MONTHLY GPS P1-P2 DCB SOLUTION, YEAR 2015, MONTH 08\n" + row("G05", 99.999) +
        "\nDIFFERENTIAL (P1-P2) CODE BIASES FOR SATELLITES AND RECEIVERS:\n\n"
        "PRN / STATION NAME        VALUE (NS)  RMS (NS)\n"
        "***   ****************    *****.***   *****.***\n\n" +
        row("G01", -9.863) + row("G02", 9.478) + row("R07", -2.125) + row("G03", 0.0) +
        row("G ZIMM", 11.402) + row("R ZIMM", -3.3) + row("G ALGO", 5.0) +
        "\nDIFFERENTIAL (P1-C1) CODE BIASES FOR SATELLITES AND RECEIVERS:\n" + row("G01", -0.712);
    TempDir dir;
    ::vexal::testing::write_file(dir.file("P1P2.DCB"), text);

    NavSet nav;
    nav->cbias[sat_from_id("G03") - 1][0] = 5.0;  // cleared by the reader
    stainfo_t sta[NAV_MAX_STATIONS] = {};
    std::strcpy(sta[1].marker_name, "ZIMM");
    ASSERT_EQ(readdcb(dir.file("P1P2.DCB").c_str(), nav.get(), sta), 1);

    const double ns = 1e-9 * CLIGHT;
    struct Case {
        const char* sat;
        int kind;
        double ns_value;
    } cases[] = {{"G01", 0, -9.863}, {"G02", 0, 9.478}, {"R07", 0, -2.125},
                 {"G03", 0, 0.0},    {"G05", 0, 0.0},   {"G01", 1, -0.712}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(nav->cbias[sat_from_id(c.sat) - 1][c.kind], c.ns_value * ns) << c.sat;
    }
    EXPECT_DOUBLE_EQ(nav->rbias[1][0][0], 11.402 * ns);
    EXPECT_DOUBLE_EQ(nav->rbias[1][1][0], -3.300 * ns);
    EXPECT_EQ(nav->rbias[0][0][0], 0.0);  // ALGO matches no station

    // A missing file leaves the table cleared and is reported.
    EXPECT_EQ(readdcb(dir.file("missing.DCB").c_str(), nav.get(), nullptr), 0);
    EXPECT_EQ(nav->cbias[sat_from_id("G01") - 1][0], 0.0);
}

TEST(FractionalCycleBiases, RecordsBySpanStartAndSortedByIt) {
    const char* first =
        "# fractional cycle biases\n"
        "2015/08/23 01:00:00.0000 2015/08/23 02:00:00 G01  0.10 0.01  0.20 0.02  0.30 0.03\n"
        "2015/08/23 01:00:00.0005 2015/08/23 02:00:00 G02  0.40 0.04  0.50 0.05 # comment\n"
        "2015/08/23 00:00:00 2015/08/23 01:00:00 X99  0.90 0.09  0.90 0.09  0.90 0.09\n"
        "2015/08/23 00:00:00 2015/08/23 01:00:00 G01  0.70\n";
    const char* second = "2015/08/23 00:00:00 2015/08/23 01:00:00 G03 -0.10 0.01 -0.20 0.02\n";
    TempDir dir;
    ::vexal::testing::write_file(dir.file("a.fcb"), first);
    ::vexal::testing::write_file(dir.file("b.fcb"), second);

    NavSet nav;
    ASSERT_EQ(readfcb((dir.path() + "/*.fcb").c_str(), nav.get()), 1);
    ASSERT_EQ(nav->nf, 2);
    const fcbepoch_t& early = nav->fcb[0];
    const fcbepoch_t& late = nav->fcb[1];
    EXPECT_EQ(gnsstime_diff(early.ts, calendar(2015, 8, 23, 0, 0, 0)), 0.0);
    EXPECT_EQ(gnsstime_diff(late.ts, calendar(2015, 8, 23, 1, 0, 0)), 0.0);
    EXPECT_EQ(gnsstime_diff(late.te, calendar(2015, 8, 23, 2, 0, 0)), 0.0);
    const int g01 = sat_from_id("G01") - 1, g02 = sat_from_id("G02") - 1,
              g03 = sat_from_id("G03") - 1;
    // Start times 0.5 ms apart share a record.
    EXPECT_DOUBLE_EQ(late.bias[g01][2], 0.30);
    EXPECT_DOUBLE_EQ(late.bias[g02][1], 0.50);
    // Two pairs only: the third pair of the file's previous line stays.
    EXPECT_DOUBLE_EQ(late.bias[g02][2], 0.30);
    EXPECT_DOUBLE_EQ(late.std[g02][2], 0.03);
    // A new file starts its pairs at 0.
    EXPECT_DOUBLE_EQ(early.bias[g03][1], -0.20);
    EXPECT_DOUBLE_EQ(early.bias[g03][2], 0.0);
    EXPECT_EQ(early.bias[g01][0], 0.0);  // the one-pair G01 line was skipped

    // Not cleared by a second read.
    ASSERT_EQ(readfcb(dir.file("b.fcb").c_str(), nav.get()), 1);
    EXPECT_EQ(nav->nf, 3);
}

}  // namespace

// ---------------------------------------------------------------- compressed products

namespace {

// A gzip copy of a file made by the system's gzip program (not the engine's
// own decompression); "" when gzip cannot run.
std::string gzip_copy(const std::string& file, const std::string& out) {
    const std::string cmd = "gzip -c '" + file + "' > '" + out + "'";
    return std::system(cmd.c_str()) == 0 ? out : "";
}

}  // namespace

// Products as the analysis centres publish them, gzip-compressed, are chosen
// by their names without ".gz" and read as the plain files are: SP3 orbits,
// RINEX clocks, ANTEX, ocean loading, code biases.
TEST(CompressedProducts, GzipFilesReadAsThePlainOnes) {
    VEXAL_DATA_FILE(sp3, "precise/zimm_2015-235/igs18590.sp3");
    VEXAL_DATA_FILE(atx, "precise/antex/igs05_1627_I05.ATX");
    VEXAL_DATA_FILE(blq, "precise/zimm_2015-235/ocean_loading.blq");
    VEXAL_DATA_FILE(clk, "precise/clk/COD20352.CLK");
    TempDir dir;

    // SP3: both a lower-case and an upper-case long name behind ".gz".
    NavSet plain;
    ASSERT_EQ(readpephs(sp3.c_str(), plain.get(), 0), 1);
    for (const char* name : {"igs18590.sp3.gz", "IGS0OPSFIN_20152350000_01D_15M_ORB.SP3.gz"}) {
        SCOPED_TRACE(name);
        const std::string gz = gzip_copy(sp3, dir.file(name));
        ASSERT_FALSE(gz.empty()) << "gzip not available";
        NavSet packed;
        ASSERT_EQ(readpephs(gz.c_str(), packed.get(), 0), 1);
        ASSERT_EQ(packed->ne, plain->ne);
        ASSERT_GT(plain->ne, 90);
        for (int i = 0; i < plain->ne; i += 17) {
            EXPECT_EQ(gnsstime_diff(packed->peph[i].time, plain->peph[i].time), 0.0);
            for (int s = 0; s < MAX_SAT; s++)
                for (int k = 0; k < 4; k++) EXPECT_EQ(packed->peph[i].pos[s][k], plain->peph[i].pos[s][k]);
        }
    }
    // A named SP3 file that cannot be read is an error, not "no file".
    ::vexal::testing::write_file(dir.file("broken.sp3.gz"), "not gzip data");
    NavSet broken;
    EXPECT_EQ(readpephs(dir.file("broken.sp3.gz").c_str(), broken.get(), 0), -1);

    // RINEX clock.
    NavSet clk_plain, clk_packed;
    ASSERT_GT(readrnxc(clk.c_str(), clk_plain.get()), 0);
    ASSERT_GT(readrnxc(gzip_copy(clk, dir.file("COD20352.CLK.gz")).c_str(), clk_packed.get()), 0);
    EXPECT_EQ(clk_packed->nc, clk_plain->nc);

    // ANTEX, told by ".ATX" under ".gz".
    antpcvset_t atx_plain{}, atx_packed{};
    ASSERT_EQ(readpcv(atx.c_str(), &atx_plain), 1);
    ASSERT_EQ(readpcv(gzip_copy(atx, dir.file("igs05_1627_I05.ATX.gz")).c_str(), &atx_packed), 1);
    EXPECT_EQ(atx_packed.n, atx_plain.n);
    ASSERT_GT(atx_plain.n, 100);
    EXPECT_STREQ(atx_packed.pcv[atx_plain.n - 1].type, atx_plain.pcv[atx_plain.n - 1].type);
    std::free(atx_plain.pcv);
    std::free(atx_packed.pcv);

    // Ocean loading.
    double odisp_plain[6 * 11] = {}, odisp_packed[6 * 11] = {};
    ASSERT_EQ(read_blq_station(blq.c_str(), "ZIMM", odisp_plain), 1);
    ASSERT_EQ(read_blq_station(gzip_copy(blq, dir.file("ocean_loading.blq.gz")).c_str(), "ZIMM", odisp_packed), 1);
    for (int i = 0; i < 6 * 11; i++) EXPECT_EQ(odisp_packed[i], odisp_plain[i]) << i;

    // Code biases; a listed bias file that cannot be read is reported.
    const std::string dcb = dir.file("P1P2.DCB");
    ::vexal::testing::write_file(dcb, "DIFFERENTIAL (P1-P2) CODE BIASES FOR SATELLITES AND RECEIVERS:\n"
                                      "G01                          -9.863      0.007\n");
    NavSet biases;
    ASSERT_EQ(readdcb(gzip_copy(dcb, dir.file("P1P2.DCB.gz")).c_str(), biases.get(), nullptr), 1);
    EXPECT_NEAR(biases->cbias[sat_from_id("G01") - 1][0], -9.863e-9 * CLIGHT, 1e-9);
    EXPECT_EQ(readdcb(dir.file("missing.DCB").c_str(), biases.get(), nullptr), 0);
}
