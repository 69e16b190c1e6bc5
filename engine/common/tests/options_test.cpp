/*
 * Pins what a freshly constructed option record holds and how two accessors turn raw
 * solution-format fields into usable values. Compile-time checks stop a record from gaining a
 * member that cannot be copied bytewise. The run-time tests build records through their own
 * defaults and compare fields with literal expectations, so a changed default fails here before it
 * quietly alters processing. The last test sets one field of a fresh solfmtopt_t per case and asks
 * the accessor for the result. The tests share nothing they modify, so their order does not
 * matter.
 */
#include "common/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

// The records travel by value (copied into the filter, handed to writers).
static_assert(std::is_trivially_copyable<procopt_t>::value, "procopt_t must copy by value");
// Trivially copyable does not mean trivially constructible: member defaults are still allowed,
// while a std::string member would stop the build here.
static_assert(std::is_trivially_copyable<solfmtopt_t>::value, "solfmtopt_t must copy by value");
static_assert(std::is_trivially_copyable<auxfileopt_t>::value, "auxfileopt_t must copy by value");

// Integers and flags are widened to double so that one table can hold fields of every kind. A new
// default needs one row, for example the navsys bits 1 + 2 + 4 + 8 + 16 + 32 = 63.
TEST(OptionDefaults, ProcessingOptions) {
    // A const object without an initializer compiles only if the type supplies its own
    // initialization, so this line also guards the defaults.
    const procopt_t o;
    struct Case {
        const char* field;
        double value, expected;
    } cases[] = {
        {"mode (kinematic)", double(o.mode), 2},
        {"solution_type (forward)", double(o.solution_type), 0},
        {"nfreq", double(o.nfreq), 2},
        {"navsys (GPS..BeiDou)", double(o.navsys), 1 + 2 + 4 + 8 + 16 + 32},
        {"elevation_mask (15 deg)", o.elevation_mask, 15.0 * M_PI / 180.0},
        {"snr_mask enabled base", double(o.snr_mask.enabled[1]), 1},
        {"snr_mask last bin", o.snr_mask.mask[2][8], 35.0},
        {"ephemeris (broadcast)", double(o.ephemeris), 0},
        {"ar_mode (fix and hold)", double(o.ar_mode), 3},
        {"glo_ar_mode (on)", double(o.glo_ar_mode), 1},
        {"gps_ar_mode", double(o.gps_ar_mode), 3},
        {"bds_ar_mode", double(o.bds_ar_mode), 1},
        {"min_fix_sats", double(o.min_fix_sats), 4},
        {"min_hold_sats", double(o.min_hold_sats), 5},
        {"min_drop_sats", double(o.min_drop_sats), 20},
        {"min_fix", double(o.min_fix), 100},
        {"iono_opt (broadcast)", double(o.iono_opt), 1},
        {"trop_opt (sbas)", double(o.trop_opt), 2},
        {"dynamics", double(o.dynamics), 1},
        {"ref_pos", double(o.ref_pos), 3},
        {"err_ratio[0]", o.err_ratio[0], 300.0},
        {"err_ratio[1]", o.err_ratio[1], 100.0},
        {"err[0]", o.err[0], 100.0},
        {"err[2]", o.err[2], 0.003},
        {"err[4] (Doppler, Hz)", o.err[4], 10.0},
        {"smoothing (position)", double(o.smoothing), 2},
        {"smoothing_window", o.smoothing_window, 100.0},
        {"smoothing_floor", o.smoothing_floor, 0.2},
        {"outlier_retry_max", double(o.outlier_retry_max), 2},
        {"retry_thres_float", o.retry_thres_float, 1.0},
        {"init_std[1]", o.init_std[1], 0.03},
        {"proc_noise[1]", o.proc_noise[1], 1e-3},
        {"proc_noise[4]", o.proc_noise[4], 1.0},
        {"clock_stability", o.clock_stability, 5e-12},
        {"ar_thres[0]", o.ar_thres[0], 3.0},
        {"ar_thres[4]", o.ar_thres[4], 0.05},
        {"slip_thres", o.slip_thres, 0.05},
        {"max_tdiff", o.max_tdiff, 60.0},
        {"max_innov", o.max_innov, 1000.0},
        {"max_gdop", o.max_gdop, 30.0},
        {"output_single", double(o.output_single), 1},
        {"exclude_sats", double(o.exclude_sats[OPT_NUM_SATS - 1]), 0},
        {"ext_err values", o.ext_err.values[53], 0.0},
    };
    // All rows share this one check, so the streamed field name is what identifies a failing row.
    // The comparison tolerates a few units in the last place, enough for the degree to radian
    // product.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.value, c.expected) << c.field;
    EXPECT_STREQ(o.ant_type[1], "");
    EXPECT_STREQ(o.rinex_opt[0], "");
    EXPECT_STREQ(o.rcv_pcv[0].type, "");
    EXPECT_STREQ(o.ppp_opt, "");
}

TEST(OptionDefaults, FormatAndFileOptions) {
    const solfmtopt_t f;
    EXPECT_EQ(f.format, SOLFORMAT_LLH);
    EXPECT_EQ(f.time_sys, TIMESYS_GPST);
    EXPECT_EQ(f.time_fmt, TIMEFMT_CALENDAR);
    EXPECT_EQ(f.time_decimals, 3);
    EXPECT_EQ(f.out_header, 1);
    // A zero sum shows that each flag is zero only while none can be negative; on failure the
    // fields must be inspected one by one.
    EXPECT_EQ(f.out_options + f.out_velocity + f.static_sol + f.status_level + f.trace_level, 0);
    EXPECT_STREQ(f.separator, "");

    // The reader's starting record differs only by its one-blank separator.
    const solfmtopt_t& d = solfmtopt_default;
    // The fresh record above has an empty separator, which solfmt_separator also turns into one
    // blank, so both records print alike.
    EXPECT_STREQ(d.separator, " ");
    EXPECT_EQ(d.format, SOLFORMAT_LLH);
    EXPECT_EQ(d.time_sys, TIMESYS_GPST);
    EXPECT_EQ(d.time_fmt, TIMEFMT_CALENDAR);
    EXPECT_EQ(d.time_decimals, 3);
    EXPECT_EQ(d.deg_fmt, DEGFMT_DEGREES);
    EXPECT_EQ(d.out_header, 1);
    EXPECT_EQ(d.out_options + d.out_velocity + d.datum + d.height_type + d.geoid_model + d.static_sol +
                  d.status_level + d.out_heading + d.trace_level,
              0);
    EXPECT_EQ(d.nmea_interval[0] + d.nmea_interval[1] + d.max_sol_std, 0.0);
    EXPECT_STREQ(d.program, "");

    const auxfileopt_t a;
    // The failure message does not name the path, so a new member is best added together with a
    // look at its own default.
    for (const char* path : {a.sat_antenna, a.rcv_antenna, a.station_pos, a.geoid_file, a.ionex, a.dcb,
                             a.erp, a.ocean_load, a.trace_file})
        EXPECT_STREQ(path, "");
}

// A backslash followed by t becomes a tab only when it is the whole text; with a further
// character, as in the last row, it stays literal.
TEST(OptionFields, SeparatorAndDecimals) {
    struct SepCase {
        const char* text;
        const char* expected;
    } seps[] = {{"", " "}, {"\\t", "\t"}, {",", ","}, {" | ", " | "}, {"\\tx", "\\tx"}};
    for (const auto& c : seps) {
        solfmtopt_t f;
        std::strcpy(f.separator, c.text);
        EXPECT_STREQ(solfmt_separator(&f), c.expected) << "'" << c.text << "'";
    }
    solfmtopt_t full;
    std::memset(full.separator, 'x', sizeof full.separator);  // no terminator
    // The accessor has to bound its scan by the array size; an unterminated field counts as
    // unusable and gives the blank.
    EXPECT_STREQ(solfmt_separator(&full), " ");

    // Decimals are clamped to 0 through 20: -3 rises to 0, 25 drops to 20, and both limits pass
    // unchanged.
    struct DecCase {
        int value, expected;
    } decs[] = {{-3, 0}, {0, 0}, {3, 3}, {20, 20}, {25, 20}};
    for (const auto& c : decs) {
        solfmtopt_t f;
        f.time_decimals = c.value;
        EXPECT_EQ(solfmt_time_decimals(&f), c.expected) << c.value;
    }
}
