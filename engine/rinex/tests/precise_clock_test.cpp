// Precise clocks: interpolation from RINEX clock files at their epochs
// against the "AS" lines of the text, and precise states that take their
// clock from the clock file instead of the SP3 file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "geo/constants.h"
#include "nav/navdata.h"
#include "nav/precise.h"
#include "nav/tests/nav_fixture.h"
#include "rinex/rinex.h"
#include "test_data.h"

namespace {

struct AsLine {
    int sat;
    gnsstime_t time;
    double bias, sdev;
};

// "AS" records of a clock file body: satellite id in columns 4-6, epoch in
// 9-34, count in 35-37, bias and deviation from column 41 on.
std::vector<AsLine> as_lines(const std::string& path) {
    std::vector<AsLine> out;
    std::ifstream in(path);
    std::string line;
    bool body = false;
    while (std::getline(in, line)) {
        if (!body) {
            body = line.find("END OF HEADER") != std::string::npos;
            continue;
        }
        if (line.rfind("AS ", 0) != 0) continue;
        AsLine a{};
        a.sat = sat_from_id(line.substr(3, 3).c_str());
        double ep[6];
        std::sscanf(line.c_str() + 8, "%lf %lf %lf %lf %lf %lf", ep, ep + 1, ep + 2, ep + 3, ep + 4,
                    ep + 5);
        a.time = gnsstime_from_calendar({ep[0], ep[1], ep[2], ep[3], ep[4], ep[5]});
        int n = 0;
        std::sscanf(line.c_str() + 34, "%d %lf %lf", &n, &a.bias, &a.sdev);
        if (n < 2) a.sdev = 0.0;
        if (a.sat > 0) out.push_back(a);
    }
    return out;
}

TEST(PreciseClock, ReproducesTheClockFileAtItsEpochs) {
    for (const char* rel : {"precise/clk/grg21553.clk", "precise/clk/COD20352.CLK"}) {
        SCOPED_TRACE(rel);
        VEXAL_DATA_FILE(path, rel);
        NavSet nav;
        ASSERT_GT(readrnxc(path.c_str(), nav.get()), 1);
        const std::vector<AsLine> lines = as_lines(path);
        ASSERT_GT(lines.size(), 400u);
        for (const AsLine& a : lines) {
            double dts[1] = {0.0}, var = -1.0;
            ASSERT_EQ(pephclk(a.time, a.sat, nav.get(), dts, &var), 1) << a.sat;
            ASSERT_EQ(dts[0], a.bias) << a.sat;
            const double sigma = static_cast<float>(a.sdev) * CLIGHT;
            ASSERT_NEAR(var, sigma * sigma, 1e-12) << a.sat;
        }
    }
}

TEST(PreciseClock, ASingleClockEpochLeavesTheClockAsItIs) {
    VEXAL_DATA_FILE(path, "precise/clk/COD0OPSRAP_20230730000_01D_30S_CLK.CLK");
    NavSet nav;
    ASSERT_EQ(readrnxc(path.c_str(), nav.get()), 1);
    // "AS G05  2023 03 14 00 00 00.000000  2   -0.119355071714E-03 ..."
    const gnsstime_t t = gnsstime_from_calendar({2023, 3, 14, 0, 0, 0});
    EXPECT_EQ(nav->pclk[0].clk[sat_from_id("G05") - 1], -0.119355071714E-03);
    double dts[1] = {1.5e-4}, var = 7.0;
    EXPECT_EQ(pephclk(t, sat_from_id("G05"), nav.get(), dts, &var), 1);
    EXPECT_EQ(dts[0], 1.5e-4);  // the SP3 clock stays
    EXPECT_EQ(var, 7.0);
}

TEST(PreciseClock, StateTakesItsClockFromTheClockFile) {
    VEXAL_DATA_FILE(sp3, "precise/sp3/grg21553.sp3");
    VEXAL_DATA_FILE(clk, "precise/clk/grg21553.clk");
    NavSet nav;
    ASSERT_EQ(readpephs(sp3.c_str(), nav.get(), 0), 1);
    ASSERT_GT(readrnxc(clk.c_str(), nav.get()), 1);
    int checked = 0;
    for (const AsLine& a : as_lines(clk)) {
        if (a.time.time % 90 != 30) continue;  // a sample of epochs between the SP3 epochs
        double rs[6], dts[2], var;
        ASSERT_EQ(peph2pos(a.time, a.sat, nav.get(), 0, rs, dts, &var), 1);
        const double rel = 2.0 * (rs[0] * rs[3] + rs[1] * rs[4] + rs[2] * rs[5]) / CLIGHT / CLIGHT;
        ASSERT_NEAR(dts[0] + rel, a.bias, 1e-18) << a.sat;
        checked++;
    }
    EXPECT_GT(checked, 100);

    // A clock record without the satellite where the time falls: no state.
    const int sat = sat_from_id("R01");
    const gnsstime_t t = nav->pclk[3].time;
    nav->pclk[3].clk[sat - 1] = 0.0;
    double rs[6], dts[2], var;
    EXPECT_EQ(peph2pos(t, sat, nav.get(), 0, rs, dts, &var), 0);
}

}  // namespace
