// Two-line elements: the reader and name file, SGP4 against the published
// verification output, and earth-fixed positions against broadcast orbits.
#include "nav/tle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/satellites.h"
#include "geo/constants.h"
#include "nav/ephemeris.h"
#include "nav_fixture.h"
#include "rinex/rinex_driver.h"
#include "test_data.h"
#include "trace_capture.h"

namespace {

using vexal::testing::TempDir;
using vexal::testing::write_file;

// A set released with the test.
struct TleSet {
    // Zeroed because tleset_append reads n and nmax before anything is allocated, and passes a
    // null data pointer to realloc for the first block.
    tleset_t set = {};
    // The array comes from realloc in tleset_append, so it goes back through free, which also
    // takes the null pointer of an empty set. A copied TleSet would free the array twice, hence
    // load() takes it by reference.
    ~TleSet() { std::free(set.data); }
    // Compares the numbers as integers, so padding does not matter: "00005" finds "5". The pointer
    // leads into the set's own array and holds until the set is loaded into, sorted or released.
    const tlerec_t* by_satno(const char* satno) const {
        for (int i = 0; i < set.n; i++)
            if (std::atoi(set.data[i].satno) == std::atoi(satno)) return &set.data[i];
        return nullptr;
    }
};

// One state of the verification output: minutes since epoch, km, km/s.
struct RefState {
    double t, r[3], v[3];
};

// States per catalog number from the verification output: a line
// "<number> xx" starts a satellite, then one line per time.
std::map<int, std::vector<RefState>> read_reference(const std::string& path) {
    std::map<int, std::vector<RefState>> ref;
    std::ifstream in(path);
    std::string line;
    int sat = 0;
    while (std::getline(in, line)) {
        if (line.find("xx") != std::string::npos) {
            sat = std::atoi(line.c_str());
            continue;
        }
        RefState s;
        // Seven converted numbers make a state; further columns are ignored and a line with fewer
        // is dropped. The map entry is created here, so a satellite without one readable state is
        // missing from the map.
        if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf %lf", &s.t, &s.r[0], &s.r[1], &s.r[2], &s.v[0],
                        &s.v[1], &s.v[2]) == 7)
            ref[sat].push_back(s);
    }
    return ref;
}

// Uses three elements from each pointer, so the velocity half of a state is compared by passing rs
// + 3.
double distance(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// GPS time `minutes` after a set's (UTC) epoch.
gnsstime_t gps_after_epoch(const tlerec_t& rec, double minutes) {
    // Element epochs are UTC while tle_sat_position expects GPS time and converts it back, so the
    // propagator ends up with `minutes` again.
    return gnsstime_utc_to_gps(gnsstime_add(rec.epoch, minutes * 60.0));
}

// Calls sgp4_propagate directly, in minutes since epoch, so neither time scales nor the
// earth-fixed rotation enter the comparison of the model itself.
TEST(Sgp4, NearEarthVerificationSetMatchesReferenceOutput) {
    VEXAL_DATA_FILE(tle_file, "tle/SGP4-VER.TLE");
    VEXAL_DATA_FILE(ref_file, "tle/tcppver.out");
    TleSet tle;
    ASSERT_EQ(tle_load_file(tle_file.c_str(), &tle.set), 1);
    const auto ref = read_reference(ref_file);

    // Sets with periods below 225 min. Drag makes the revised model of the
    // reference output and these constants part ways late in two of them.
    const struct {
        const char* satno;
        double until;  // minutes compared
    } cases[] = {{"00005", 1e9}, {"06251", 1e9}, {"22312", 454.3}, {"28057", 1e9}, {"28350", 960.0},
                 {"28872", 1e9}, {"29141", 1e9}, {"29238", 1e9}, {"88888", 1e9}};
    for (const auto& c : cases) {
        const tlerec_t* rec = tle.by_satno(c.satno);
        ASSERT_NE(rec, nullptr) << c.satno;
        const auto it = ref.find(std::atoi(c.satno));
        ASSERT_NE(it, ref.end()) << c.satno;
        int compared = 0;
        for (const RefState& s : it->second) {
            if (s.t > c.until) continue;
            double rs[6];
            ASSERT_EQ(sgp4_propagate(s.t, rec, rs), 1) << c.satno << " t=" << s.t;
            const double r[3] = {s.r[0] * 1e3, s.r[1] * 1e3, s.r[2] * 1e3};
            const double v[3] = {s.v[0] * 1e3, s.v[1] * 1e3, s.v[2] * 1e3};
            EXPECT_LT(distance(rs, r), 10.0) << c.satno << " t=" << s.t;       // m
            EXPECT_LT(distance(rs + 3, v), 0.01) << c.satno << " t=" << s.t;   // m/s
            compared++;
        }
        // Without a lower bound, a reference table with hardly any times would pass the loop above
        // unnoticed.
        EXPECT_GE(compared, 5) << c.satno;
    }
}

TEST(Sgp4, DecayedOrbitGivesNoPosition) {
    // 22312 re-enters: from 494 min on the model has no orbit left.
    VEXAL_DATA_FILE(tle_file, "tle/SGP4-VER.TLE");
    TleSet tle;
    ASSERT_EQ(tle_load_file(tle_file.c_str(), &tle.set), 1);
    const tlerec_t* rec = tle.by_satno("22312");
    ASSERT_NE(rec, nullptr);
    // Steps of 20 min up to the end of the day give 48 samples. Failure is expected at every one,
    // so the orbit may not come back at a later time.
    for (double t = 494.2028672; t <= 1440.0; t += 20.0) {
        double rs[6];
        EXPECT_EQ(sgp4_propagate(t, rec, rs), 0) << t;
    }
    // Looked up by number alone: set 11801 before it has no designator and
    // must not be taken for the empty one asked.
    TraceCapture trace(2);
    // Zero-filled so that the last check can show that a failed call left the output alone.
    double rs[6] = {};
    // The empty name skips the search by name; the number then selects the set, and the
    // propagation fails inside tle_sat_position, which traces one level-2 line with the number in
    // it.
    EXPECT_EQ(tle_sat_position(gps_after_epoch(*rec, 494.2028672), "", "22312", "", &tle.set, nullptr, rs), 0);
    EXPECT_EQ(trace.count("22312"), 1) << trace.text();
    EXPECT_EQ(rs[0], 0.0);
}

TEST(Sgp4, CircularOrbitStaysFiniteAndCloseToTheOriginal) {
    // 28057 has e = 0.0000884; the circular copy must not divide by e.
    VEXAL_DATA_FILE(tle_file, "tle/SGP4-VER.TLE");
    TleSet tle;
    ASSERT_EQ(tle_load_file(tle_file.c_str(), &tle.set), 1);
    const tlerec_t* rec = tle.by_satno("28057");
    ASSERT_NE(rec, nullptr);
    tlerec_t circular = *rec;
    circular.ecc = 0.0;
    for (double t = 0.0; t <= 1440.0; t += 10.0) {
        double a[6], b[6];
        ASSERT_EQ(sgp4_propagate(t, &circular, a), 1) << t;
        ASSERT_EQ(sgp4_propagate(t, rec, b), 1) << t;
        for (double x : a) ASSERT_TRUE(std::isfinite(x)) << t;
        // Both orbits take the circular branch, as 0.0000884 is under 1e-4, so the difference
        // comes from e itself: about 2ae at most, which for a = 7000 km is 1.2 km.
        EXPECT_LT(distance(a, b), 2000.0) << t;
    }
}

TEST(TlePosition, GpsSetAgreesWithBroadcastOrbits) {
    VEXAL_DATA_FILE(tle_file, "tle/gps-ops_2014-10-29.txt");
    VEXAL_DATA_FILE(nav_file, "rinex/nav_v3/gnsstk_76193040.14n");
    // Name file from the PRNs in the set's names: "G26 22014" and the like.
    std::ifstream in(tle_file);
    std::string line, names;
    int prn = 0;
    while (std::getline(in, line)) {
        const size_t p = line.find("(PRN ");
        if (p != std::string::npos) prn = std::atoi(line.c_str() + p + 5);
        else if (prn && line.size() > 7 && line[0] == '1') {
            char text[64];
            std::snprintf(text, sizeof(text), "G%02d %s\n", prn, line.substr(2, 5).c_str());
            names += text;
            // Cleared once used, so a set whose name has no PRN does not inherit the one before.
            prn = 0;
        }
    }
    TempDir dir;
    write_file(dir.file("gps.sat"), names);
    TleSet tle;
    ASSERT_EQ(tle_load_file(tle_file.c_str(), &tle.set), 1);
    ASSERT_EQ(tle.set.n, 31);
    // Names go on sets already loaded, so this call comes after tle_load_file. It also sorts
    // again, which the search by name depends on.
    ASSERT_EQ(tle_load_names(dir.file("gps.sat").c_str(), &tle.set), 1);
    NavSet nav;
    ASSERT_EQ(readrnx(nav_file.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);

    const gnsstime_t t = calendar(2014, 10, 31, 22, 0, 0);
    int compared = 0;
    for (int p = 1; p <= 32; p++) {
        const int sat = sat_from_system(SYS_GPS, p);
        double rs[6], dts[2], var;
        int svh;
        // PRNs for which no broadcast position is computed are passed over; the count at the end
        // keeps the test from passing on too few.
        if (!satpos(t, t, sat, EPHOPT_BROADCAST, nav.get(), rs, dts, &var, &svh)) continue;
        char id[8];
        sat_to_id(sat, id);
        double ts[6];
        // Number and designator stay empty, so a name that was not attached fails here instead of
        // being found another way.
        ASSERT_EQ(tle_sat_position(t, id, "", "", &tle.set, nullptr, ts), 1) << id;
        // Independent computation: 4 to 18 km. A missed GPS-UTC shift
        // shows 60 km, a wrong rotation thousands.
        EXPECT_LT(distance(ts, rs), 25e3) << id;
        EXPECT_LT(distance(ts + 3, rs + 3), 5.0) << id;  // m/s
        compared++;
    }
    EXPECT_GE(compared, 6);
}

TEST(TlePosition, EarthRotationParametersTurnTheEarthFixedState) {
    VEXAL_DATA_FILE(tle_file, "tle/gps-ops_2014-10-29.txt");
    TleSet tle;
    ASSERT_EQ(tle_load_file(tle_file.c_str(), &tle.set), 1);
    const gnsstime_t t = calendar(2014, 10, 30, 6, 0, 0);
    const double dut1 = 0.3, xp = 2e-6, yp = 1e-6;  // s, rad
    // MJD 56960 is 30 October 2014, the day of t. The values not under test stay zero.
    erpentry_t entry = {56960.0, xp, yp, 0.0, 0.0, dut1, 0.0};
    const erptable_t erp = {1, 1, &entry};
    double plain[6], turned[6];
    ASSERT_EQ(tle_sat_position(t, "", "22014", "", &tle.set, nullptr, plain), 1);
    // Same set and time as the call before, so the earth rotation parameters are the one
    // difference; a null table counts as zeros.
    ASSERT_EQ(tle_sat_position(t, "", "22014", "", &tle.set, &erp, turned), 1);

    // UT1 ahead by dut1 turns the earth further by the sidereal rate, then
    // the pole offset (small angles): x + xp z, y - yp z, z - xp x + yp y.
    const double g = dut1 * 1.002737909350795 * 2.0 * PI / 86400.0;
    // The first pass takes the position, the second the velocity. Both turn alike, because
    // tle_sat_position adds the earth's rotation from the already turned position.
    for (int k = 0; k < 6; k += 3) {
        const double x = std::cos(g) * plain[k] + std::sin(g) * plain[k + 1];
        const double y = -std::sin(g) * plain[k] + std::cos(g) * plain[k + 1];
        const double z = plain[k + 2];
        // 1 mm for the position, 1e-6 m/s for the velocity. The products of the pole angles
        // neglected here, about 2e-12, come to 0.05 mm at a GPS orbit radius.
        const double tol = k ? 1e-6 : 1e-3;
        EXPECT_NEAR(turned[k], x + xp * z, tol);
        EXPECT_NEAR(turned[k + 1], y - yp * z, tol);
        EXPECT_NEAR(turned[k + 2], z - xp * x + yp * y, tol);
    }
}

// Line with its check digit: the digits of the first 68 columns, '-' as 1.
std::string checked(std::string line68) {
    // Padding or cutting to 68 columns puts the check digit at index 68, where
    // tle_line_checksum_ok looks for it.
    line68.resize(68, ' ');
    int sum = 0;
    for (char c : line68) sum += c >= '0' && c <= '9' ? c - '0' : c == '-' ? 1 : 0;
    // For kLine1 the digits add up to 94 and the one minus sign adds 1; 95 % 10 gives the digit 5.
    return line68 + char('0' + sum % 10);
}

const std::string kLine1 = "1 22014U 92039A   14302.08018964  .00000003  00000-0  00000+0 0  345";
// The mean motion 2.00562192 runs straight into the revolution number 15693, so the line can be
// read by columns but not by blanks.
const std::string kLine2 = "2 22014  55.7766 264.5069 0210739  73.9580 126.8963  2.0056219215693";

// Replaces as many columns as `text` is long, so the fields behind keep their places; `col` counts
// from 0. The check digit is computed afterwards, which lets a bad value reach the field checks
// instead of failing the checksum.
std::string line1_with(int col, const std::string& text) {
    std::string l = kLine1;
    l.replace(col, text.size(), text);
    return checked(l);
}

std::string line2_with(int col, const std::string& text) {
    std::string l = kLine2;
    l.replace(col, text.size(), text);
    return checked(l);
}

// Loads `text` as a TLE file.
int load(const std::string& text, TleSet& tle) {
    TempDir dir;
    write_file(dir.file("set.tle"), text);
    return tle_load_file(dir.file("set.tle").c_str(), &tle.set);
}

TEST(TleFile, ReadsFieldsOfBothLines) {
    TleSet tle;
    ASSERT_EQ(load("GPS BIIA-14 (PRN 26)   \r\n" + checked(kLine1) + "\r\n" + checked(kLine2) + "  # comment\n", tle),
              1);
    ASSERT_EQ(tle.set.n, 1);
    const tlerec_t& r = tle.set.data[0];
    EXPECT_STREQ(r.name, "GPS BIIA-14");
    EXPECT_STREQ(r.satno, "22014");
    EXPECT_EQ(r.satclass, 'U');
    EXPECT_STREQ(r.desig, "92039A");
    // Day 302 begins 301 days after 1 January, so the epoch falls on 29 October at about 01:55:28.
    EXPECT_NEAR(gnsstime_diff(r.epoch, calendar(2014, 1, 1, 0, 0, 0)), 301.08018964 * 86400.0, 1e-4);
    EXPECT_DOUBLE_EQ(r.inc, 55.7766);
    EXPECT_DOUBLE_EQ(r.raan, 264.5069);
    EXPECT_DOUBLE_EQ(r.ecc, 0.0210739);
    EXPECT_DOUBLE_EQ(r.argp, 73.958);
    EXPECT_DOUBLE_EQ(r.manom, 126.8963);
    EXPECT_DOUBLE_EQ(r.mmotion, 2.00562192);
    EXPECT_EQ(r.revno, 15693);
}

TEST(TleFile, ParsingCases) {
    const std::string l1 = checked(kLine1), l2 = checked(kLine2);
    std::string wrong1 = l1;
    wrong1[68] = char('0' + (wrong1[68] - '0' + 1) % 10);
    const std::string long_name(40, 'N');
    const struct {
        const char* what;
        std::string text;
        int sets;
        const char* first_name;  // name of data[0] after sorting
        const char* trace;       // expected in the level-2 trace, or empty
    } cases[] = {
        {"check digit off by one: a name line", "A\n" + wrong1 + "\n" + l2 + "\n", 0, "", ""},
        {"two line 2s after one line 1", "A\n" + l1 + "\n" + l2 + "\n" + l2 + "\n", 2, "", ""},
        {"name cut to 31 characters", long_name + "\n" + l1 + "\n" + l2 + "\n", 1,
         "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", ""},
        {"sorted by name", "C\n" + l1 + "\n" + l2 + "\nA\n" + l1 + "\n" + l2 + "\nB\n" + l1 + "\n" + l2 + "\n", 3,
         "A", ""},
        {"line 2 of another satellite", "A\n" + l1 + "\n" + line2_with(2, "22015") + "\n", 0, "",
         "tle satno mismatch: 22014 22015"},
        {"mean motion 0", "A\n" + l1 + "\n" + line2_with(52, " 0.00000000") + "\n", 0, "", "tle data error: 22014"},
        {"negative eccentricity", "A\n" + l1 + "\n" + line2_with(26, "-000100") + "\n", 0, "",
         "tle data error: 22014"},
        {"line 2 without line 1", "A\n" + l2 + "\n", 0, "", ""},
        // Numbers no field can hold: the line is refused with its number.
        {"element set number 9e99", "A\n" + line1_with(64, "9D99") + "\n" + l2 + "\n", 0, "",
         "tle line 2 refused: impossible element set number"},
        {"negative element set number", "A\n" + line1_with(64, "-999") + "\n" + l2 + "\n", 0, "",
         "tle line 2 refused: impossible element set number"},
        {"revolution number 9e99", "A\n" + l1 + "\n" + line2_with(63, "9D999") + "\n", 0, "",
         "tle line 3 refused: impossible revolution number"},
        {"epoch day 9e99", "A\n" + line1_with(20, "     9D99   ") + "\n" + l2 + "\n", 0, "",
         "tle line 2 refused: impossible epoch day"},
        {"inclination above 180", "A\n" + l1 + "\n" + line2_with(8, "200.0000") + "\n", 0, "",
         "tle line 3 refused: impossible inclination"},
        {"mean motion not a number", "A\n" + l1 + "\n" + line2_with(52, "        nan") + "\n", 0, "",
         "tle line 3 refused: impossible mean motion"},
        {"refused set, next set kept", "A\n" + l1 + "\n" + line2_with(63, "9D999") + "\nB\n" + l1 + "\n" + l2 + "\n",
         1, "B", "tle line 3 refused"},
    };
    for (const auto& c : cases) {
        TleSet tle;
        TraceCapture trace(2);
        // Refused lines do not make the load fail; the return value tells whether the file opened
        // and memory sufficed.
        ASSERT_EQ(load(c.text, tle), 1) << c.what;
        EXPECT_EQ(tle.set.n, c.sets) << c.what;
        if (c.sets > 0) {
            EXPECT_STREQ(tle.set.data[0].name, c.first_name) << c.what;
        }
        // An empty text means the trace is not checked, not that it must be empty.
        if (*c.trace) {
            EXPECT_EQ(trace.count(c.trace), 1) << c.what << "\n" << trace.text();
        }
    }
}

TEST(TleFile, EpochYearsPivotAt57) {
    const struct {
        const char* field;
        double year;
    } cases[] = {{"56", 2056}, {"57", 1957}, {"00", 2000}, {"99", 1999}};
    for (const auto& c : cases) {
        TleSet tle;
        ASSERT_EQ(load(line1_with(18, c.field) + "\n" + checked(kLine2) + "\n", tle), 1);
        ASSERT_EQ(tle.set.n, 1) << c.field;
        // The offset from 1 January is the same in every case, as the day of the year is counted
        // from there; what changes is the century.
        EXPECT_NEAR(gnsstime_diff(tle.set.data[0].epoch, calendar(c.year, 1, 1, 0, 0, 0)), 301.08018964 * 86400.0,
                    1e-4)
            << c.field;
    }
}

TEST(TleFile, SetGrowsPastItsFirstCapacity) {
    std::string text = checked(kLine1) + "\n";
    for (int i = 0; i < 2 * TLE_FIRST_CAPACITY + 5; i++) text += checked(kLine2) + "\n";
    TleSet tle;
    ASSERT_EQ(load(text, tle), 1);
    EXPECT_EQ(tle.set.n, 2 * TLE_FIRST_CAPACITY + 5);
    EXPECT_GE(tle.set.nmax, tle.set.n);
    EXPECT_STREQ(tle.set.data[tle.set.n - 1].satno, "22014");
}

TEST(TleFile, UnreadableFilesAreReported) {
    TleSet tle;
    TraceCapture trace(2);
    EXPECT_EQ(tle_load_file("/nonexistent/set.tle", &tle.set), 0);
    EXPECT_EQ(tle_load_names("/nonexistent/set.sat", &tle.set), 0);
    EXPECT_EQ(trace.count("tle file open error: /nonexistent/set.tle"), 1);
    EXPECT_EQ(trace.count("tle satellite name file open error: /nonexistent/set.sat"), 1);
}

TEST(TleFile, NameFileNamesSetsByNumberOrDesignator) {
    // A two-line file: no names until the name file gives them. The second
    // set has no designator; a name line without one must not pick it.
    const std::string text = checked(kLine1) + "\n" + checked(kLine2) + "\n" +
                             checked("1 00777U          14302.08018964  .00000003  00000-0  00000+0 0  345") +
                             "\n" + checked(kLine2.substr(0, 2) + "00777" + kLine2.substr(7)) + "\n";
    TleSet tle;
    ASSERT_EQ(load(text, tle), 1);
    ASSERT_EQ(tle.set.n, 2);
    // Both names are empty here, so the two sets stand in file order until the name file changes
    // one.
    EXPECT_STREQ(tle.set.data[0].name, "");
    TempDir dir;
    write_file(dir.file("names.sat"),
               "# name  number  designator\n"
               "G26 22014\n"
               "X01 12345\n"
               "Z77 99999 00000A extra\n"
               "G09 99999\n"
               "lonely\n");
    // Lines that match no set, and the one-word line, are passed over without making the call
    // fail.
    ASSERT_EQ(tle_load_names(dir.file("names.sat").c_str(), &tle.set), 1);
    ASSERT_EQ(tle.set.n, 2);
    EXPECT_STREQ(tle.set.data[0].name, "");     // 00777: no line named it
    EXPECT_STREQ(tle.set.data[1].name, "G26");  // sorted after ""
    double rs[6];
    EXPECT_EQ(tle_sat_position(calendar(2014, 10, 30, 0, 0, 0), "G26", "", "", &tle.set, nullptr, rs), 1);
    EXPECT_EQ(tle_sat_position(calendar(2014, 10, 30, 0, 0, 0), "X01", "", "", &tle.set, nullptr, rs), 0);

    // By number or by designator once the name is not there.
    EXPECT_EQ(tle_sat_position(calendar(2014, 10, 30, 0, 0, 0), "G99", "00777", "", &tle.set, nullptr, rs), 1);
    EXPECT_EQ(tle_sat_position(calendar(2014, 10, 30, 0, 0, 0), "", "", "92039A", &tle.set, nullptr, rs), 1);
}

TEST(TleFile, PositionWithoutAnyKeyFails) {
    TleSet tle;
    ASSERT_EQ(load(checked(kLine1) + "\n" + checked(kLine2) + "\n", tle), 1);
    TraceCapture trace(4);
    double rs[6];
    // The set's own name is empty as well, yet an empty name must not select it.
    EXPECT_EQ(tle_sat_position(calendar(2014, 10, 30, 0, 0, 0), "", "", "", &tle.set, nullptr, rs), 0);
    EXPECT_EQ(tle_sat_position(calendar(2014, 10, 30, 0, 0, 0), "G05", "", "", &tle.set, nullptr, rs), 0);
    EXPECT_EQ(trace.count("no tle data: name= satno= desig="), 1);
    EXPECT_EQ(trace.count("no tle data: name=G05 satno= desig="), 1);
}

TEST(TleFile, LineChecksum) {
    const std::string good = checked(kLine1);
    std::string bad = good;
    bad[68] = bad[68] == '9' ? '0' : char(bad[68] + 1);
    EXPECT_TRUE(tle_line_checksum_ok(good.c_str()));
    EXPECT_FALSE(tle_line_checksum_ok(bad.c_str()));
    EXPECT_FALSE(tle_line_checksum_ok(good.substr(0, 68).c_str()));
    // Real lines of the published verification set check out.
    EXPECT_TRUE(tle_line_checksum_ok("1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753"));
    EXPECT_TRUE(tle_line_checksum_ok("2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774"));
}

}  // namespace
