// IONEX maps: delays at grid nodes of real maps against the values written
// in the files, time interpolation, RMS maps and code biases, broken files,
// small written maps for the mapping functions, earth rotation, missing
// values and repeated epochs, and the recognition of IONEX file names.
#include "nav/ionex.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "geo/constants.h"
#include "nav/tests/nav_fixture.h"
#include "test_data.h"

namespace {

using vexal::testing::TempDir;

// Text of a plain or gzip file (zlib reads both).
std::vector<std::string> text_lines(const std::string& path) {
    std::vector<std::string> lines;
    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz) return lines;
    std::string text;
    char buf[65536];
    int n;
    while ((n = gzread(gz, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    gzclose(gz);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool label(const std::string& line, const char* l) {
    return line.size() > 60 && line.compare(60, std::strlen(l), l) == 0;
}

// Value at a grid node of the TEC (or RMS) map of an epoch, read from the
// text and scaled by the file's exponent; NAN when not found.
double node_value(const std::vector<std::string>& lines, bool rms, gnsstime_t epoch, double lat,
                  double lon) {
    double expo = -1.0;
    bool in_map = false, epoch_ok = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& l = lines[i];
        if (label(l, "EXPONENT")) expo = std::atof(l.substr(0, 6).c_str());
        if (label(l, rms ? "START OF RMS MAP" : "START OF TEC MAP"))
            in_map = true, epoch_ok = false;
        if (label(l, rms ? "END OF RMS MAP" : "END OF TEC MAP")) in_map = false;
        if (!in_map) continue;
        if (label(l, "EPOCH OF CURRENT MAP")) {
            double e[6];
            std::sscanf(l.c_str(), "%lf %lf %lf %lf %lf %lf", e, e + 1, e + 2, e + 3, e + 4, e + 5);
            epoch_ok = gnsstime_diff(gnsstime_from_calendar({e[0], e[1], e[2], e[3], e[4], e[5]}),
                                     epoch) == 0.0;
        }
        if (epoch_ok && label(l, "LAT/LON1/LON2/DLON/H") &&
            std::atof(l.substr(2, 6).c_str()) == lat) {
            const double lon1 = std::atof(l.substr(8, 6).c_str());
            const double dlon = std::atof(l.substr(20, 6).c_str());
            const int m = static_cast<int>(std::lround((lon - lon1) / dlon));
            const std::string& row = lines[i + 1 + m / 16];
            return std::atof(row.substr((m % 16) * 5, 5).c_str()) * std::pow(10.0, expo);
        }
    }
    return NAN;
}

const double VERTICAL[2] = {0.0, 90.0 * D2R};

// ---------------------------------------------------------------- real maps

TEST(Ionex, VerticalDelayAtGridNodesEqualsTheMapValue) {
    struct Case {
        const char* file;
        gnsstime_t epoch;
        double lat, lon;
    } cases[] = {
        {"precise/ionex/gpsg0150.19i", calendar(2019, 1, 15, 6, 0, 0), 40.0, 10.0},
        {"precise/ionex/gpsg0150.19i", calendar(2019, 1, 15, 13, 0, 0), -32.5, -120.0},
        {"precise/ionex/gpsg0150.19i", calendar(2019, 1, 15, 0, 0, 0), 0.0, 175.0},
        {"precise/ionex/jplg0010.17i.gz", calendar(2017, 1, 1, 4, 0, 0), 50.0, 15.0},
        {"precise/ionex/jplg0010.17i.gz", calendar(2017, 1, 1, 14, 0, 0), -10.0, -60.0},
        {"precise/ionex/jammed-fields.14i", calendar(2014, 2, 13, 2, 0, 0), 22.5, -180.0},
        {"precise/ionex/jammed-fields.14i", calendar(2014, 2, 13, 2, 0, 0), 22.5, 175.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.lat) + " " +
                     std::to_string(c.lon));
        VEXAL_DATA_FILE(path, c.file);
        NavSet nav;
        ASSERT_GT(readtec(path.c_str(), nav.get(), 0), 1);
        const double tec = node_value(text_lines(path), false, c.epoch, c.lat, c.lon);
        ASSERT_GT(tec, 0.0);
        const double pos[3] = {c.lat * D2R, c.lon * D2R, 100.0};
        double delay, var;
        ASSERT_EQ(iontec(c.epoch, nav.get(), pos, VERTICAL, 0, &delay, &var), 1);
        EXPECT_NEAR(delay, tec * 0.16237244751199473, 1e-9);
    }
}

TEST(Ionex, JammedFiveDigitValuesAreReadByColumn) {
    // "1015710167 9847 ..." is 101.57, 101.67, 98.47 TECU (exponent -2). The
    // latitudes run 25 to 20 (descending, north of the equator).
    VEXAL_DATA_FILE(path, "precise/ionex/jammed-fields.14i");
    NavSet nav;
    ASSERT_EQ(readtec(path.c_str(), nav.get(), 0), 2);
    const tecgrid_t& m = nav->tec[0];
    ASSERT_EQ(m.ndata[0], 3);
    ASSERT_EQ(m.ndata[1], 73);
    // Latitude 22.5 is index 1, longitudes -180, -175, -170 indexes 0..2.
    EXPECT_DOUBLE_EQ(m.data[1 + 3 * 0], 101.57);
    EXPECT_DOUBLE_EQ(m.data[1 + 3 * 1], 101.67);
    EXPECT_DOUBLE_EQ(m.data[1 + 3 * 2], 98.47);
}

TEST(Ionex, TimeInterpolationRmsAndCodeBiases) {
    VEXAL_DATA_FILE(path, "precise/ionex/jplg0010.17i.gz");
    const std::vector<std::string> text = text_lines(path);
    NavSet nav;
    nav->cbias[sat_from_id("R01") - 1][0] = 3.0;
    ASSERT_EQ(readtec(path.c_str(), nav.get(), 0), 13);
    ASSERT_EQ(nav->nt, 13);

    // Halfway between the maps of 04:00 and 06:00 at a node.
    const gnsstime_t t1 = calendar(2017, 1, 1, 4, 0, 0), t2 = calendar(2017, 1, 1, 6, 0, 0);
    const double v1 = node_value(text, false, t1, 50.0, 15.0);
    const double v2 = node_value(text, false, t2, 50.0, 15.0);
    const double r1 = node_value(text, true, t1, 50.0, 15.0);
    const double r2 = node_value(text, true, t2, 50.0, 15.0);
    ASSERT_GT(r1, 0.0);
    const double pos[3] = {50.0 * D2R, 15.0 * D2R, 0.0};
    double delay, var;
    ASSERT_EQ(iontec(calendar(2017, 1, 1, 5, 0, 0), nav.get(), pos, VERTICAL, 0, &delay, &var), 1);
    EXPECT_NEAR(delay, 0.5 * (v1 + v2) * 0.16237244751199473, 1e-9);
    const double var1 = 0.026364811711035482 * r1 * r1, var2 = 0.026364811711035482 * r2 * r2;
    EXPECT_NEAR(var, 0.5 * (var1 + var2), 1e-6 * var);  // RMS values are kept as float

    // Out of period: before the first map, at the last map.
    EXPECT_EQ(iontec(calendar(2016, 12, 31, 23, 0, 0), nav.get(), pos, VERTICAL, 0, &delay, &var),
              0);
    EXPECT_EQ(iontec(calendar(2017, 1, 2, 0, 0, 0), nav.get(), pos, VERTICAL, 0, &delay, &var), 0);
    EXPECT_EQ(iontec(calendar(2017, 1, 1, 23, 59, 59), nav.get(), pos, VERTICAL, 0, &delay, &var),
              1);
    // Below the horizon: no delay, the no-map variance.
    const double below[2] = {0.0, -0.1};
    ASSERT_EQ(iontec(t1, nav.get(), pos, below, 0, &delay, &var), 1);
    EXPECT_EQ(delay, 0.0);
    EXPECT_EQ(var, 900.0);

    // "    01    -7.516     0.007  PRN / BIAS / RMS"; no line for GLONASS.
    EXPECT_DOUBLE_EQ(nav->cbias[sat_from_id("G01") - 1][0], -7.516 * 1e-9 * CLIGHT);
    EXPECT_DOUBLE_EQ(nav->cbias[sat_from_id("G31") - 1][0], 4.659 * 1e-9 * CLIGHT);
    EXPECT_EQ(nav->cbias[sat_from_id("R01") - 1][0], 0.0);
}

TEST(IonexMalformed, BrokenFilesGiveNoMaps) {
    VEXAL_DATA_FILE(missing, "precise/ionex/missing-epoch-header-gpsg0150.19i");
    // One map, cut after its first row (with a "TAG" among the values) and
    // never closed: nothing usable.
    NavSet nav;
    EXPECT_EQ(readtec(missing.c_str(), nav.get(), 0), 0);
    EXPECT_EQ(nav->nt, 0);
    const double pos[3] = {87.5 * D2R, 0.0, 0.0};
    double delay, var;
    EXPECT_EQ(iontec(calendar(2019, 1, 15, 0, 30, 0), nav.get(), pos, VERTICAL, 0, &delay, &var),
              0);

    TempDir dir;
    std::ofstream(dir.file("empty.19i")).close();
    std::ofstream(dir.file("noend.19i"))
        << "     1.0            IONOSPHERE MAPS     GPS                 IONEX VERSION / TYPE\n";
    std::ofstream(dir.file("notionex.19i"))
        << "     1.0            OBSERVATION DATA    G                   RINEX VERSION / TYPE\n"
           "                                                            END OF HEADER\n";
    for (const char* name : {"empty.19i", "noend.19i", "notionex.19i", "absent.19i"}) {
        EXPECT_EQ(readtec(dir.file(name).c_str(), nav.get(), 0), 0) << name;
        EXPECT_EQ(nav->nt, 0) << name;
    }
}

// ---------------------------------------------------------------- written maps

// A small IONEX file: one 350 km shell over base radius 6371 km, exponent -1,
// maps at the given epochs with values value(map, lat, lon) (0.1 TECU).
std::string ionex_text(const std::vector<gnsstime_t>& epochs, double lat1, double lat2, double dlat,
                       double lon1, double lon2, double dlon,
                       const std::function<int(int, double, double)>& value) {
    auto lab = [](const std::string& content, const char* l) {
        char line[128];
        std::snprintf(line, sizeof line, "%-60s%s\n", content.c_str(), l);
        return std::string(line);
    };
    auto fmt = [](const char* f, auto... v) {
        char b[128];
        std::snprintf(b, sizeof b, f, v...);
        return std::string(b);
    };
    std::string s = lab("     1.0            IONOSPHERE MAPS     GPS", "IONEX VERSION / TYPE");
    s += lab("  6371.0", "BASE RADIUS");
    s += lab("   350.0 350.0   0.0", "HGT1 / HGT2 / DHGT");
    s += lab(fmt("  %6.1f%6.1f%6.1f", lat1, lat2, dlat), "LAT1 / LAT2 / DLAT");
    s += lab(fmt("  %6.1f%6.1f%6.1f", lon1, lon2, dlon), "LON1 / LON2 / DLON");
    s += lab("    -1", "EXPONENT");
    s += lab("", "END OF HEADER");
    const int nlat = static_cast<int>(std::lround((lat2 - lat1) / dlat)) + 1;
    const int nlon = static_cast<int>(std::lround((lon2 - lon1) / dlon)) + 1;
    for (size_t m = 0; m < epochs.size(); m++) {
        s += lab(fmt("%6d", static_cast<int>(m + 1)), "START OF TEC MAP");
        const calendar_t c = gnsstime_to_calendar(epochs[m]);
        s += lab(fmt("%6.0f%6.0f%6.0f%6.0f%6.0f%6.0f", c.year, c.month, c.day, c.hour, c.minute,
                     c.second),
                 "EPOCH OF CURRENT MAP");
        for (int i = 0; i < nlat; i++) {
            const double lat = lat1 + i * dlat;
            s += lab(fmt("  %6.1f%6.1f%6.1f%6.1f%6.1f", lat, lon1, lon2, dlon, 350.0),
                     "LAT/LON1/LON2/DLON/H");
            std::string row;
            for (int j = 0; j < nlon; j++) {
                row += fmt("%5d", value(static_cast<int>(m), lat, lon1 + j * dlon));
                if (j % 16 == 15 || j == nlon - 1) s += row + "\n", row.clear();
            }
        }
        s += lab(fmt("%6d", static_cast<int>(m + 1)), "END OF TEC MAP");
    }
    return s;
}

TEST(Ionex, MappingFunctionsOverAUniformMap) {
    const gnsstime_t t0 = calendar(2019, 1, 15, 0, 0, 0), t1 = gnsstime_add(t0, 7200.0);
    TempDir dir;
    ::vexal::testing::write_file(dir.file("u.19i"), ionex_text({t0, t1}, 60.0, -60.0, -30.0, -180.0, 180.0, 60.0,
                                             [](int, double, double) { return 200; }));
    NavSet nav;
    ASSERT_EQ(readtec(dir.file("u.19i").c_str(), nav.get(), 0), 2);
    const double pos[3] = {20.0 * D2R, 30.0 * D2R, 0.0};
    const double el = 30.0 * D2R, azel[2] = {45.0 * D2R, el};
    const double rb = 6371.0, h = 350.0;
    const double slm = 1.0 / std::sqrt(1.0 - std::pow(rb / (rb + h) * std::cos(el), 2));
    const double mslm =
        1.0 / std::sqrt(1.0 - std::pow(rb / (rb + h) * std::sin(0.9782 * (PI / 2.0 - el)), 2));
    double delay, var;
    ASSERT_EQ(iontec(gnsstime_add(t0, 1000.0), nav.get(), pos, azel, 0, &delay, &var), 1);
    EXPECT_NEAR(delay, 20.0 * 0.16237244751199473 * slm, 1e-9);
    ASSERT_EQ(iontec(gnsstime_add(t0, 1000.0), nav.get(), pos, azel, IONEX_OPT_MSLM, &delay, &var),
              1);
    EXPECT_NEAR(delay, 20.0 * 0.16237244751199473 * mslm, 1e-9);
    EXPECT_EQ(var, 0.0);  // no RMS maps
}

TEST(Ionex, EarthRotationMovesThePiercePoint) {
    // TEC grows by 0.5 TECU per degree of longitude in the first map; the
    // second map is flat. One hour after the first map the rotated pierce
    // point lies 15 degrees further east in it, 15 degrees west in the second.
    const gnsstime_t t0 = calendar(2019, 1, 15, 0, 0, 0), t1 = gnsstime_add(t0, 7200.0);
    TempDir dir;
    ::vexal::testing::write_file(dir.file("r.19i"), ionex_text({t0, t1}, 60.0, -60.0, -30.0, -180.0, 180.0, 10.0,
                                             [](int m, double, double lon) {
                                                 return m == 0 ? static_cast<int>(2000 + 5 * lon)
                                                               : 1000;
                                             }));
    NavSet nav;
    ASSERT_EQ(readtec(dir.file("r.19i").c_str(), nav.get(), 0), 2);
    const double pos[3] = {0.0, 30.0 * D2R, 0.0};
    const gnsstime_t t = gnsstime_add(t0, 3600.0);
    double plain, rotated, var;
    ASSERT_EQ(iontec(t, nav.get(), pos, VERTICAL, 0, &plain, &var), 1);
    ASSERT_EQ(iontec(t, nav.get(), pos, VERTICAL, IONEX_OPT_ROTATE, &rotated, &var), 1);
    const double k = 0.16237244751199473;
    EXPECT_NEAR(plain, k * 0.5 * ((200.0 + 0.5 * 30.0) + 100.0), 1e-9);
    EXPECT_NEAR(rotated, k * 0.5 * ((200.0 + 0.5 * 45.0) + 100.0), 1e-9);
}

TEST(Ionex, RepeatedEpochsKeepTheLaterFileAndKeepFlag) {
    const gnsstime_t t0 = calendar(2019, 1, 15, 0, 0, 0), t1 = gnsstime_add(t0, 3600.0),
                     t2 = gnsstime_add(t0, 7200.0);
    auto flat = [](int v) { return [v](int, double, double) { return v; }; };
    TempDir dir;
    ::vexal::testing::write_file(dir.file("a.19i"),
               ionex_text({t1, t2}, 60.0, -60.0, -30.0, -180.0, 180.0, 60.0, flat(100)));
    ::vexal::testing::write_file(dir.file("b.19i"),
               ionex_text({t0, t1}, 60.0, -60.0, -30.0, -180.0, 180.0, 60.0, flat(300)));
    NavSet nav;
    ASSERT_EQ(readtec((dir.path() + "/*.19i").c_str(), nav.get(), 0), 4);
    ASSERT_EQ(nav->nt, 3);
    const double pos[3] = {0.0, 0.0, 0.0};
    double d, v;
    ASSERT_EQ(iontec(t1, nav.get(), pos, VERTICAL, 0, &d, &v), 1);
    EXPECT_NEAR(d, 30.0 * 0.16237244751199473, 1e-9);  // t1 from b.19i, read later
    ASSERT_EQ(iontec(gnsstime_add(t1, 1800.0), nav.get(), pos, VERTICAL, 0, &d, &v), 1);
    EXPECT_NEAR(d, 20.0 * 0.16237244751199473, 1e-9);  // halfway to a.19i's t2

    // keep = 1 adds to the maps; keep = 0 replaces them.
    ASSERT_EQ(readtec(dir.file("a.19i").c_str(), nav.get(), 1), 2);
    EXPECT_EQ(nav->nt, 3);
    ASSERT_EQ(readtec(dir.file("a.19i").c_str(), nav.get(), 0), 2);
    EXPECT_EQ(nav->nt, 2);
}

TEST(Ionex, MissingValuesStayEmpty) {
    // 9999 at latitude 0, longitude 0: the grid point stays 0 and a pierce
    // point next to it takes the nearest value instead.
    const gnsstime_t t0 = calendar(2019, 1, 15, 0, 0, 0), t1 = gnsstime_add(t0, 3600.0);
    TempDir dir;
    ::vexal::testing::write_file(dir.file("m.19i"),
               ionex_text({t0, t1}, 30.0, -30.0, -10.0, -20.0, 20.0, 10.0,
                          [](int, double lat, double lon) {
                              return lat == 0.0 && lon == 0.0 ? 9999 : 100 + static_cast<int>(lon);
                          }));
    NavSet nav;
    ASSERT_EQ(readtec(dir.file("m.19i").c_str(), nav.get(), 0), 2);
    EXPECT_EQ(nav->tec[0].data[3 + 7 * 2], 0.0);   // lat index 3, lon index 2
    EXPECT_EQ(nav->tec[0].data[3 + 7 * 3], 11.0);  // lon 10
    const double pos[3] = {1.0 * D2R, 4.0 * D2R, 0.0};
    double d, v;
    ASSERT_EQ(iontec(t0, nav.get(), pos, VERTICAL, 0, &d, &v), 1);
    // Fractions a = 0.9 (towards lat 0), b = 0.4 (towards lon 0): the nearest
    // corner (0, 0) is empty, so the mean of lat 10/lon 0, lat 10/lon 10 and
    // lat 0/lon 10: (10 + 11 + 11) / 3 TECU.
    EXPECT_NEAR(d, (10.0 + 11.0 + 11.0) / 3.0 * 0.16237244751199473, 1e-9);
}

TEST(Ionex, CornerRulesOfTheGridInterpolation) {
    // One 2 x 2 cell (lat 10, 0; lon 0, 10) of a 3 x 3 grid, values in TECU.
    double data[9], rms[9];
    float frms[9];
    tecgrid_t g{};
    g.ndata[0] = 3, g.ndata[1] = 3, g.ndata[2] = 1;
    g.lats[0] = 10.0, g.lats[1] = -10.0, g.lats[2] = -10.0;
    g.lons[0] = 0.0, g.lons[1] = 20.0, g.lons[2] = 10.0;
    g.data = data;
    g.rms = frms;
    // Corner (lat index i, lon index j) -> entry i + 3 j.
    auto set = [&](double t00, double t10, double t01, double t11) {
        for (int i = 0; i < 9; i++) data[i] = 1.0, rms[i] = 0.5;
        data[0] = t00, data[1] = t10, data[3] = t01, data[4] = t11;
        for (int i = 0; i < 9; i++) frms[i] = static_cast<float>(rms[i]);
    };
    struct Case {
        double t00, t10, t01, t11;
        double lat, lon;  // pierce point (deg)
        int ok;
        double tec;
    } cases[] = {
        // a = b = 0.25: (1-a)(1-b) t00 + a(1-b) t10 + (1-a) b t01 + a b t11
        {10, 20, 30, 40, 7.5, 2.5, 1,
         0.75 * 0.75 * 10 + 0.25 * 0.75 * 20 + 0.75 * 0.25 * 30 + 0.25 * 0.25 * 40},
        {10, 20, 30, 0, 7.5, 2.5, 1, 10.0},                  // a corner missing: the nearest
        {0, 20, 30, 40, 7.5, 2.5, 1, (20.0 + 30 + 40) / 3},  // nearest missing: mean of the others
        {0, 0, 0, 0, 7.5, 2.5, 0, 0.0},                      // none
        {10, 20, 30, 40, 2.5, 7.5, 1,
         0.25 * 0.25 * 10 + 0.75 * 0.25 * 20 + 0.25 * 0.75 * 30 + 0.75 * 0.75 * 40},
        {10, 20, 30, 40, 10.0, 360.0, 1, 10.0},  // longitude taken modulo 360
    };
    for (const Case& c : cases) {
        set(c.t00, c.t10, c.t01, c.t11);
        const double posp[2] = {c.lat * D2R, c.lon * D2R};
        double tec, r;
        EXPECT_EQ(interptec(&g, 0, posp, &tec, &r), c.ok) << c.lat << " " << c.lon;
        EXPECT_NEAR(tec, c.tec, 1e-9) << c.lat << " " << c.lon;
    }
}

TEST(Ionex, FilesAreRecognisedByNameOrContent) {
    VEXAL_DATA_FILE(gpsg, "precise/ionex/gpsg0150.19i");
    TempDir dir;
    ::vexal::testing::write_file(dir.file("maps.dat"), vexal::testing::read_file(gpsg));
    ::vexal::testing::write_file(dir.file("other.dat"), "not a map\n");
    struct Case {
        std::string path;
        bool ionex;
    } cases[] = {
        {"/nowhere/gpsg0150.19i", true},
        {"/nowhere/CKMG0020.22I", true},
        {"/nowhere/COD0OPSFIN_20220010000_01D_01H_GIM.INX", true},
        {"/nowhere/COD0OPSFIN_20220010000_01D_01H_GIM.inx.gz", true},
        {"/nowhere/jplg0010.17i.Z", true},
        {"/nowhere/orbit.sp3", false},
        {"/nowhere/maps.inx.txt", false},
        {dir.file("maps.dat"), true},  // by its first header line
        {dir.file("other.dat"), false},
        {dir.path() + "/*.dat", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_ionex_file(c.path.c_str()), c.ionex) << c.path;
}

}  // namespace
