// Receiver clock steps and epoch tags off the sampling instant, on copies of
// the UofC pair made by the shared variant tool (../shared/tools/
// rinex2_variant.py) in a temporary folder: a base sampling a fraction of a
// millisecond off the rover's instant, a 1 ms clock step as converters write
// it, tags a millisecond off their measurements (xx.999, written "-0.001" at
// the minute), and a consistently re-expressed clock, at 1, 5, 15 and 30 s.
// Every copy gives the unmodified run's epochs, its fixes (within 2 %) and
// its final position (within 5 mm), and no fixed epoch off the independent
// baseline.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/satellites.h"
#include "pos_test_support.h"
#include "test_data.h"

namespace {

namespace uofc = pos_test::uofc;
using pos_test::XyzLine;

// The variant tool beside the data folder; empty when it is missing.
std::string variant_tool() {
    const std::string& data = ::vexal::testing::data_dir();
    if (data.empty()) return "";
    const std::string tool = data + "/../tools/rinex2_variant.py";
    return ::access(tool.c_str(), R_OK) == 0 && ::access("/usr/bin/python3", X_OK) == 0 ? tool : "";
}

// Writes the variant of `src` into `dst`; false when the tool fails.
bool make_variant(const std::string& tool, const std::string& src, const std::string& dst, const std::string& args) {
    const std::string cmd = "/usr/bin/python3 '" + tool + "' '" + src + "' '" + dst + "' " + args + " 2>&1; echo rc=$?";
    const std::string out = ::vexal::testing::command_output(cmd);
    return out.find("rc=0") != std::string::npos;
}

struct Run {
    int mode, soltype;
    int every;  // s, 0: every epoch
};

struct Row {
    const char* name;
    Run run;
    const char* rover;  // variant arguments, null: the decimated original
    const char* base;
};

std::string every_arg(int every) { return every > 0 ? " --every " + std::to_string(every) : ""; }

std::vector<XyzLine> run_pair(const std::string& rover, const std::string& base, const std::string& nav,
                              const std::string& atx, const Run& r, const std::string& out) {
    procopt_t popt = uofc::options(r.mode, r.soltype);
    popt.navsys = SYS_GPS;
    popt.ar_mode = ARMODE_CONTINUOUS;
    popt.snr_mask.enabled[0] = popt.snr_mask.enabled[1] = 0;
    auxfileopt_t fopt;
    std::snprintf(fopt.rcv_antenna, OPT_PATH_LEN, "%s", atx.c_str());
    return pos_test::run_driver({rover, base, nav}, popt, fopt, out);
}

int fixed(const std::vector<XyzLine>& t) {
    int n = 0;
    for (const XyzLine& l : t) n += l.q == 1;
    return n;
}

double dist(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

class ClockStep : public ::testing::TestWithParam<Row> {};

TEST_P(ClockStep, FixesAsTheUnmodifiedRun) {
    const Row& row = GetParam();
    VEXAL_DATA_FILE(rover, std::string(uofc::DIR) + "nw2_3240.07o");
    VEXAL_DATA_FILE(base, std::string(uofc::DIR) + "nw1_3240.07o");
    VEXAL_DATA_FILE(nav, std::string(uofc::DIR) + "nw1_3240.07n");
    VEXAL_DATA_FILE(atx, "precise/antex/igs05_1627_I05.ATX");
    const std::string tool = variant_tool();
    if (tool.empty()) GTEST_SKIP() << "rinex2_variant.py or /usr/bin/python3 not found beside the data folder";
    ::vexal::testing::TempDir tmp;
    const std::string every = every_arg(row.run.every);
    std::string r0 = rover, b0 = base;
    if (row.run.every > 0) {
        ASSERT_TRUE(make_variant(tool, rover, r0 = tmp.file("r0.07o"), every));
        ASSERT_TRUE(make_variant(tool, base, b0 = tmp.file("b0.07o"), every));
    }
    std::string r1 = r0, b1 = b0;
    if (row.rover) {
        ASSERT_TRUE(make_variant(tool, rover, r1 = tmp.file("r1.07o"), row.rover + every));
    }
    if (row.base) {
        ASSERT_TRUE(make_variant(tool, base, b1 = tmp.file("b1.07o"), row.base + every));
    }

    const auto ref = run_pair(r0, b0, nav, atx, row.run, tmp.file("ref.pos"));
    const auto got = run_pair(r1, b1, nav, atx, row.run, tmp.file("copy.pos"));
    ASSERT_FALSE(ref.empty());
    ASSERT_EQ(got.size(), ref.size()) << "epochs lost or added";
    const int nref = fixed(ref), n = fixed(got);
    EXPECT_LE(std::abs(n - nref), std::max(2.0, 0.02 * nref)) << n << " fixed, unmodified " << nref;
    EXPECT_EQ(got.back().q, ref.back().q) << "final solution";
    EXPECT_LE(dist(got.back().xyz, ref.back().xyz), 0.005) << "final position";
    int off = 0;
    for (const XyzLine& l : got) off += l.q == 1 && uofc::truth_error(l.xyz) > 0.05;
    EXPECT_EQ(off, 0) << "fixed epochs more than 5 cm off the independent baseline";
    std::printf("%-46s %d of %zu fixed (unmodified %d), final %.4f m apart\n", row.name, n, got.size(), nref,
                dist(got.back().xyz, ref.back().xyz));
}

constexpr Run KIN_FWD_1HZ{POSMODE_KINEMATIC, SOLTYPE_FORWARD, 0};
constexpr Run STA_COMB_15{POSMODE_STATIC, SOLTYPE_COMBINED, 15};
constexpr Run STA_FWD_15{POSMODE_STATIC, SOLTYPE_FORWARD, 15};
constexpr Run STA_BWD_15{POSMODE_STATIC, SOLTYPE_BACKWARD, 15};
constexpr Run KIN_FWD_15{POSMODE_KINEMATIC, SOLTYPE_FORWARD, 15};
constexpr Run KIN_BWD_15{POSMODE_KINEMATIC, SOLTYPE_BACKWARD, 15};
constexpr Run STA_COMB_30{POSMODE_STATIC, SOLTYPE_COMBINED, 30};
constexpr Run STA_BWD_30{POSMODE_STATIC, SOLTYPE_BACKWARD, 30};
constexpr Run KIN_COMB_5{POSMODE_KINEMATIC, SOLTYPE_COMBINED, 5};

// A 1 ms step as converters write it: tag +1 ms, codes about -c x 1 ms.
#define STEP_BASE "--from 19:00:00 --sample 0.001 --clock -0.001"
#define STEP_ROVER "--from 19:05:00 --sample 0.001 --clock -0.001"
#define TAG_ROVER "--from 19:05:00 --tag -0.001"
#define CONSISTENT "--tag 0.001 --clock 0.001"

const Row ROWS[] = {
    {"base samples 1 ms later, 1 Hz", KIN_FWD_1HZ, nullptr, "--sample 0.001"},
    {"base samples 0.1 ms later, 1 Hz", KIN_FWD_1HZ, nullptr, "--sample 0.0001"},
    {"base samples 2 ms earlier, 1 Hz", KIN_FWD_1HZ, nullptr, "--sample -0.002"},
    {"base samples 5 ms later, 1 Hz", KIN_FWD_1HZ, nullptr, "--sample 0.005"},
    {"base clock step, 15 s static combined", STA_COMB_15, nullptr, STEP_BASE},
    {"base clock step, 15 s static forward", STA_FWD_15, nullptr, STEP_BASE},
    {"base clock step, 15 s kinematic backward", KIN_BWD_15, nullptr, STEP_BASE},
    {"rover clock step, 15 s static combined", STA_COMB_15, STEP_ROVER, nullptr},
    {"rover clock step, 15 s kinematic forward", KIN_FWD_15, STEP_ROVER, nullptr},
    {"rover tags -1 ms, 15 s static combined", STA_COMB_15, TAG_ROVER, nullptr},
    {"rover tags -1 ms, 15 s static backward", STA_BWD_15, TAG_ROVER, nullptr},
    {"rover tags -1 ms, 15 s kinematic forward", KIN_FWD_15, TAG_ROVER, nullptr},
    {"rover tags -1 ms, 5 s kinematic combined", KIN_COMB_5, TAG_ROVER, nullptr},
    {"base clock step, 30 s static combined", STA_COMB_30, nullptr, STEP_BASE},
    {"rover clock step, 30 s static backward", STA_BWD_30, STEP_ROVER, nullptr},
    {"rover tags -1 ms, 30 s static combined", STA_COMB_30, TAG_ROVER, nullptr},
    {"rover clock re-expressed, 15 s static combined", STA_COMB_15, CONSISTENT, nullptr},
    {"rover clock re-expressed, 5 s kinematic combined", KIN_COMB_5, CONSISTENT, nullptr},
};

std::string row_name(const ::testing::TestParamInfo<Row>& info) {
    std::string s;
    for (const char* p = info.param.name; *p; p++) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Variants, ClockStep, ::testing::ValuesIn(ROWS), row_name);

}  // namespace
