#include "nav/navdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "nav/tests/nav_fixture.h"
#include "test_data.h"

namespace {

gnsstime_t at(int64_t seconds, double fraction = 0.0) { return gnsstime_t{seconds, fraction}; }

kepleph_t kep(const char* id, int iode, gnsstime_t ttr, gnsstime_t toe) {
    kepleph_t e{};
    e.sat = sat_from_id(id);
    e.iode = iode;
    e.ttr = ttr;
    e.toe = toe;
    return e;
}
gloeph_t glo(const char* id, gnsstime_t tof, gnsstime_t toe, int health, int frq = 0) {
    gloeph_t g{};
    g.sat = sat_from_id(id);
    g.tof = tof;
    g.toe = toe;
    g.health = health;
    g.frq = frq;
    return g;
}
sbaseph_t sbs(const char* id, gnsstime_t tof, gnsstime_t t0) {
    sbaseph_t s{};
    s.sat = sat_from_id(id);
    s.tof = tof;
    s.t0 = t0;
    return s;
}

// Satellite ids of the Keplerian records in array order.
std::string eph_ids(navdata_t* nav) {
    std::string out;
    char id[8];
    for (int i = 0; i < nav->n; i++) out += std::string(i ? " " : "") + sat_to_id(nav->eph[i].sat, id);
    return out;
}

// ------------------------------------------------------------------ de-duplication rules

TEST(UniqNav, KeplerianDuplicatesCollapseOnlyWhenAdjacentInSortOrder) {
    struct Case {
        const char* name;
        std::vector<kepleph_t> in;
        const char* kept;  // satellite ids in the kept order
    };
    const gnsstime_t t100 = at(100), t200 = at(200), toe = at(7200);
    const Case cases[] = {
        {"identical records", {kep("G01", 5, t100, toe), kep("G01", 5, t100, toe)}, "G01"},
        // Same satellite and IODE, re-broadcast later: the later one is adjacent and dropped.
        {"adjacent rebroadcast", {kep("G01", 5, t200, toe), kep("G01", 5, t100, toe)}, "G01"},
        {"new IODE kept", {kep("G01", 5, t100, toe), kep("G01", 6, t200, toe)}, "G01 G01"},
        // G02 sorts between the two G01 records: both G01 survive.
        {"separated by another satellite",
         {kep("G01", 5, t200, toe), kep("G02", 9, t100, toe), kep("G01", 5, t100, toe)},
         "G01 G02 G01"},
        // Whole seconds only: 100.7 and 100.2 compare equal, so the satellite decides.
        {"fractions ignored", {kep("G02", 1, at(100, 0.2), toe), kep("G01", 1, at(100, 0.7), toe)},
         "G01 G02"},
        {"toe breaks ttr ties", {kep("E11", 1, t100, at(9000)), kep("G01", 1, t100, at(8000))},
         "G01 E11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavSet nav;
        set_eph(nav.get(), c.in);
        uniqeph(nav.get());
        EXPECT_EQ(eph_ids(nav.get()), c.kept);
        EXPECT_EQ(nav->nmax, nav->n) << "capacity shrinks to the count";
    }
}

TEST(UniqNav, GlonassAndSbasMatchRules) {
    {
        NavSet nav;
        set_geph(nav.get(), {glo("R01", at(100), at(900), 0), glo("R01", at(100), at(900), 1),
                             glo("R02", at(50), at(900), 0), glo("R02", at(60), at(900), 0)});
        uniqgeph(nav.get());
        // Different health keeps both R01; R02 differs only in frame time and collapses.
        ASSERT_EQ(nav->ng, 3);
        EXPECT_EQ(nav->ngmax, 3);
        EXPECT_EQ(nav->geph[0].sat, sat_from_id("R02"));
        EXPECT_EQ(nav->geph[0].tof.time, 50);
        EXPECT_EQ(nav->geph[1].sat, sat_from_id("R01"));
        EXPECT_EQ(nav->geph[2].sat, sat_from_id("R01"));
    }
    {
        NavSet nav;
        set_seph(nav.get(), {sbs("S23", at(300), at(240)), sbs("S23", at(200), at(240)),
                             sbs("S23", at(300), at(300)), sbs("S36", at(250), at(240))});
        uniqseph(nav.get());
        // Sorted: S23@200/240, S36@250/240, S23@300/240, S23@300/300: only the
        // S23 pair with t0 240 separated by S36 and the new t0 survive.
        ASSERT_EQ(nav->ns, 4);
        NavSet again;
        set_seph(again.get(), {sbs("S23", at(300), at(240)), sbs("S23", at(200), at(240))});
        uniqseph(again.get());
        EXPECT_EQ(again->ns, 1);
        EXPECT_EQ(again->seph[0].tof.time, 200);
        EXPECT_EQ(again->nsmax, 1);
    }
}

TEST(UniqNav, EmptySetStaysEmptyAndGetsWavelengths) {
    NavSet nav;
    uniqnav(nav.get());
    EXPECT_EQ(nav->eph, nullptr);
    EXPECT_EQ(nav->geph, nullptr);
    EXPECT_EQ(nav->seph, nullptr);
    EXPECT_EQ(nav->n + nav->nmax + nav->ng + nav->ngmax + nav->ns + nav->nsmax, 0);
    // Every satellite with a fixed carrier has its wavelength; GLONASS slots
    // 0 and 1 need a channel and stay 0.
    int filled = 0;
    for (int i = 0; i < MAX_SAT; i++)
        for (int j = 0; j < NAV_FREQ_SLOTS; j++) filled += nav->lam[i][j] > 0.0;
    EXPECT_EQ(filled, MAX_SAT * 3 - 27 * 2);
    EXPECT_DOUBLE_EQ(nav->lam[sat_from_id("G01") - 1][0], 0.19029367279836487);
    EXPECT_EQ(nav->lam[sat_from_id("R01") - 1][0], 0.0);
    EXPECT_DOUBLE_EQ(nav->lam[sat_from_id("R01") - 1][2], 0.24940617541232504);
}

// ------------------------------------------------------------------ wavelengths

TEST(SatWavelength, TableOfCarriers) {
    NavSet nav;
    // The first record of a satellite gives the channel; the later R01 record is ignored.
    set_geph(nav.get(), {glo("R01", at(1), at(1), 0, 1), glo("R02", at(1), at(1), 0, -7),
                         glo("R03", at(1), at(1), 0, 13), glo("R01", at(2), at(2), 0, 5),
                         glo("R04", at(1), at(1), 0, 20)});
    // Expected values: c / f computed independently (python3, c = 299792458 m/s).
    struct Row {
        const char* sat;
        int frq;
        double lam;
    } const rows[] = {
        {"G05", 0, 0.19029367279836487},  {"G05", 1, 0.24421021342456825},
        {"G05", 2, 0.25482804879085386},  {"G05", 3, 0.23444180488758554},
        {"G05", 4, 0.0},                  {"G05", 5, 0.0},
        {"G05", 6, 0.12030059774609274},  {"J02", 1, 0.24421021342456825},
        {"S20", 2, 0.25482804879085386},  {"I05", 6, 0.12030059774609274},
        {"E11", 0, 0.19029367279836487},  {"E11", 1, 0.2483493695843067},
        {"E11", 2, 0.25482804879085386},  {"E11", 3, 0.23444180488758554},
        {"E11", 4, 0.0},                  {"E11", 5, 0.251547000952345},
        {"E11", 6, 0.0},                  {"C20", 0, 0.19203948631027648},
        {"C20", 1, 0.2483493695843067},   {"C20", 2, 0.2363324646044209},
        {"C20", 3, 0.0},                  {"R01", 0, 0.18707068086268086},
        {"R01", 1, 0.24051944682344684},  {"R02", 0, 0.1875974550432164},
        {"R03", 0, 0.18628604326381606},  {"R05", 0, 0.0},  // no ephemeris: no channel
        {"R05", 2, 0.24940617541232504},  {"R04", 0, 0.0},  // channel 20 does not exist
        {"G05", 7, 0.0},                  {"G05", -1, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.sat) + " index " + std::to_string(r.frq));
        EXPECT_NEAR(sat_wavelength(sat_from_id(r.sat), r.frq, nav.get()), r.lam, 1e-15);
    }
    EXPECT_EQ(sat_wavelength(0, 0, nav.get()), 0.0);
    EXPECT_EQ(sat_wavelength(sat_from_id("R01"), 0, nullptr), 0.0);
    EXPECT_NEAR(sat_wavelength(sat_from_id("G01"), 0, nullptr), 0.19029367279836487, 1e-15);
}

// ------------------------------------------------------------------ real broadcast files

// Minimal reading of RINEX 3 navigation bodies for the test: each record as
// its first line plus continuation lines; numbers in 19-column fields.
struct RawRecord {
    std::string id;
    gnsstime_t epoch;
    std::vector<std::string> lines;
    double field(size_t line, int k) const {
        const size_t start = line == 0 ? 23 + 19 * (k - 1) : 4 + 19 * k;
        if (line >= lines.size() || lines[line].size() <= start) return 0.0;
        std::string f = lines[line].substr(start, 19);
        std::replace(f.begin(), f.end(), 'D', 'E');
        return std::strtod(f.c_str(), nullptr);
    }
};

std::vector<RawRecord> read_raw_nav(const std::string& path) {
    std::ifstream in(path);
    std::vector<RawRecord> out;
    std::string line;
    bool body = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!body) {
            body = line.find("END OF HEADER") != std::string::npos;
            continue;
        }
        if (line.empty()) continue;
        if (line[0] != ' ') {
            RawRecord r;
            r.id = line.substr(0, 3);
            int y, mo, d, h, mi, s;
            std::istringstream(line.substr(4, 19)) >> y >> mo >> d >> h >> mi >> s;
            r.epoch = gnsstime_from_calendar(calendar_t{double(y), double(mo), double(d),
                                                        double(h), double(mi), double(s)});
            out.push_back(r);
        }
        if (!out.empty()) out.back().lines.push_back(line);
    }
    return out;
}

TEST(UniqNav, FourOverlappingBroadcastFilesLeaveNoDuplicate) {
    std::vector<RawRecord> raw;
    for (const char* name : {"rref001a00.25p", "rref001a15.25p", "rref001a30.25p", "rref001a45.25p"}) {
        VEXAL_DATA_FILE(path, std::string("relative/tuwien_rosalia_2025-001_5s/") + name);
        std::vector<RawRecord> part = read_raw_nav(path);
        raw.insert(raw.end(), part.begin(), part.end());
    }
    ASSERT_EQ(raw.size(), 275u);  // record first lines in the four files (counted with awk)

    std::vector<kepleph_t> eph;
    std::vector<gloeph_t> geph;
    std::vector<sbaseph_t> seph;
    for (const RawRecord& r : raw) {
        const int sat = sat_from_id(r.id.c_str());
        ASSERT_NE(sat, 0) << r.id;  // C39, C41, C48, C60 and S44 among them
        const int sys = sat_to_system(sat, nullptr);
        if (sys == SYS_GLO) {
            gloeph_t g{};
            g.sat = sat;
            g.toe = r.epoch;
            g.tof = at(static_cast<int64_t>(r.field(0, 3)));
            g.taun = -r.field(0, 1);
            g.health = static_cast<int>(r.field(1, 3));
            g.frq = static_cast<int>(r.field(2, 3));
            geph.push_back(g);
        } else if (sys == SYS_SBS) {
            sbaseph_t s{};
            s.sat = sat;
            s.t0 = r.epoch;
            s.tof = at(static_cast<int64_t>(r.field(0, 3)));
            s.af0 = r.field(0, 1);
            s.health = static_cast<int>(r.field(1, 3));
            seph.push_back(s);
        } else {
            kepleph_t e{};
            e.sat = sat;
            e.toc = r.epoch;
            e.af0 = r.field(0, 1);
            e.iode = static_cast<int>(r.field(1, 0));
            e.toe_sow = r.field(3, 0);
            e.week = static_cast<int>(r.field(5, 2));
            e.toe = gnsstime_from_gpsweek(e.week, e.toe_sow);
            e.ttr = gnsstime_from_gpsweek(e.week, r.field(7, 0));
            e.code = static_cast<int>(r.field(5, 1));
            eph.push_back(e);
        }
    }
    // The readers append file by file. A run that reads the same navigation
    // twice (rover and base files of one day) appends every record again:
    // de-duplication must give the same set as from one copy.
    NavSet once;
    set_eph(once.get(), eph);
    set_geph(once.get(), geph);
    set_seph(once.get(), seph);
    uniqnav(once.get());

    std::mt19937 rng(7);
    auto doubled = [&rng](auto v) {
        v.insert(v.end(), v.begin(), v.end());
        std::shuffle(v.begin(), v.end(), rng);
        return v;
    };
    NavSet nav;
    set_eph(nav.get(), doubled(eph));
    set_geph(nav.get(), doubled(geph));
    set_seph(nav.get(), doubled(seph));
    uniqnav(nav.get());

    // First lines per system (awk over the four files): E 86 + G 15 + C 16,
    // R 18, S 140: every record names a satellite the engine numbers.
    EXPECT_EQ(eph.size(), 117u);
    EXPECT_EQ(geph.size(), 18u);
    EXPECT_EQ(seph.size(), 140u);
    EXPECT_EQ(nav->n, once->n);
    EXPECT_EQ(nav->ng, once->ng);
    EXPECT_EQ(nav->ns, once->ns);
    EXPECT_LT(nav->n, 117);
    // Records of one SBAS ephemeris received at other times are merged only
    // where no other record was received between them: with S44's records
    // among them none of this day's are.
    EXPECT_LE(nav->ns, 140);
    EXPECT_EQ(nav->nmax, nav->n);
    EXPECT_EQ(nav->ngmax, nav->ng);
    EXPECT_EQ(nav->nsmax, nav->ns);

    // No two kept records are the same ephemeris, and each input record is
    // still represented by a record of the same satellite and issue.
    auto same_eph = [](const kepleph_t& a, const kepleph_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (int i = 0; i < nav->n; i++)
        for (int j = i + 1; j < nav->n; j++)
            EXPECT_FALSE(same_eph(nav->eph[i], nav->eph[j])) << "duplicate eph " << i << " " << j;
    for (int i = 0; i < nav->ng; i++)
        for (int j = i + 1; j < nav->ng; j++)
            EXPECT_NE(std::memcmp(&nav->geph[i], &nav->geph[j], sizeof(gloeph_t)), 0);
    for (int i = 0; i < nav->ns; i++)
        for (int j = i + 1; j < nav->ns; j++)
            EXPECT_FALSE(nav->seph[i].sat == nav->seph[j].sat &&
                         nav->seph[i].t0.time == nav->seph[j].t0.time &&
                         nav->seph[i].tof.time == nav->seph[j].tof.time &&
                         nav->seph[i].af0 == nav->seph[j].af0)
                << "duplicate seph " << i << " " << j;

    for (const kepleph_t& e : eph) {
        EXPECT_TRUE(std::any_of(nav->eph, nav->eph + nav->n, [&](const kepleph_t& k) {
            return k.sat == e.sat && k.iode == e.iode;
        }));
    }
    for (const gloeph_t& g : geph) {
        EXPECT_TRUE(std::any_of(nav->geph, nav->geph + nav->ng, [&](const gloeph_t& k) {
            return k.sat == g.sat && k.toe.time == g.toe.time && k.health == g.health;
        }));
    }
    for (const sbaseph_t& s : seph) {
        EXPECT_TRUE(std::any_of(nav->seph, nav->seph + nav->ns, [&](const sbaseph_t& k) {
            return k.sat == s.sat && k.t0.time == s.t0.time;
        }));
    }
    // Sorted by transmission time.
    for (int i = 1; i < nav->n; i++) EXPECT_LE(nav->eph[i - 1].ttr.time, nav->eph[i].ttr.time);

    // GLONASS wavelengths come from the channel of each satellite's record.
    for (int i = 0; i < nav->ng; i++) {
        const int k = nav->geph[i].frq;
        EXPECT_NEAR(nav->lam[nav->geph[i].sat - 1][0], 299792458.0 / ((1602.0 + 0.5625 * k) * 1e6), 1e-15);
    }
}

TEST(FreeNavdata, MaskFreesOnlySelectedArrays) {
    NavSet nav;
    set_eph(nav.get(), {kep("G01", 1, at(1), at(1))});
    set_geph(nav.get(), {glo("R01", at(1), at(1), 0)});
    set_seph(nav.get(), {sbs("S20", at(1), at(1))});
    nav->tec = static_cast<tecgrid_t*>(std::calloc(2, sizeof(tecgrid_t)));
    nav->nt = nav->ntmax = 2;
    nav->tec[0].data = static_cast<double*>(std::calloc(4, sizeof(double)));
    nav->tec[0].rms = static_cast<float*>(std::calloc(4, sizeof(float)));
    nav->leaps = 18;

    free_navdata(nav.get(), NAV_GEPH | NAV_TEC);  // the maps' grids go too (checked under ASan)
    EXPECT_EQ(nav->geph, nullptr);
    EXPECT_EQ(nav->ng + nav->ngmax + nav->nt + nav->ntmax, 0);
    EXPECT_EQ(nav->tec, nullptr);
    EXPECT_NE(nav->eph, nullptr);
    EXPECT_NE(nav->seph, nullptr);

    freeobsnav(nullptr, nav.get());
    EXPECT_EQ(nav->eph, nullptr);
    EXPECT_EQ(nav->seph, nullptr);
    EXPECT_EQ(nav->n + nav->nmax + nav->ns + nav->nsmax, 0);
    EXPECT_EQ(nav->leaps, 18);
    free_navdata(nav.get(), NAV_ALL);  // again: harmless
}

// ------------------------------------------------------------------ save and load

// A set with the per-satellite layout of a caller keeping the latest ephemeris.
struct LayoutSet : NavSet {
    LayoutSet() {
        nav->eph = static_cast<kepleph_t*>(std::calloc(MAX_SAT, sizeof(kepleph_t)));
        nav->n = MAX_SAT;
        nav->geph = static_cast<gloeph_t*>(std::calloc(NAV_GLO_SLOTS, sizeof(gloeph_t)));
        nav->ng = NAV_GLO_SLOTS;
    }
    kepleph_t& eph(const char* id) { return nav->eph[sat_from_id(id) - 1]; }
    gloeph_t& geph(int slot) { return nav->geph[slot - 1]; }
};

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

kepleph_t sample_kepler(const char* id, int64_t toe) {
    kepleph_t e{};
    e.sat = sat_from_id(id);
    e.iode = 77, e.iodc = 333, e.ura = 2, e.health = 0x21, e.week = 2400;
    e.code = 512, e.flag = 2;
    e.toe = at(toe, 0.25);  // the fraction is not saved
    e.toc = at(toe - 16);
    e.ttr = at(toe - 3600, 0.5);
    double v = 1.0;
    for (double* d : {&e.a, &e.ecc, &e.i0, &e.omega0, &e.omega, &e.m0, &e.delta_n, &e.omega_dot,
                      &e.idot, &e.crc, &e.crs, &e.cuc, &e.cus, &e.cic, &e.cis, &e.toe_sow, &e.fit,
                      &e.af0, &e.af1, &e.af2, &e.tgd[0]}) {
        v += 1.0;
        *d = v * 1.234567890123456789e-3 * (static_cast<int>(v) % 2 ? -1 : 1);
    }
    e.a = 26559710.123456789;
    e.tgd[1] = 5e-9;  // not saved
    return e;
}

void expect_kepler_loaded(const kepleph_t& got, const kepleph_t& want) {
    EXPECT_EQ(got.sat, want.sat);
    EXPECT_EQ(got.iode, want.iode);
    EXPECT_EQ(got.iodc, want.iodc);
    EXPECT_EQ(got.ura, want.ura);
    EXPECT_EQ(got.health, want.health);
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.flag, want.flag);
    EXPECT_EQ(got.toe.time, want.toe.time);
    EXPECT_EQ(got.toc.time, want.toc.time);
    EXPECT_EQ(got.ttr.time, want.ttr.time);
    EXPECT_EQ(got.toe.fraction + got.ttr.fraction, 0.0);
    EXPECT_EQ(got.week, 0);
    EXPECT_EQ(got.tgd[1], 0.0);
    const double* g = &got.a;
    const double* w = &want.a;
    for (int i = 0; i < 21; i++) {  // a .. tgd[0] are contiguous doubles
        // 15 significant digits in the file.
        EXPECT_NEAR(g[i], w[i], std::fabs(w[i]) * 1e-14) << "double " << i;
    }
}

TEST(NavSave, RoundTripKeepsFieldsAndTimesPast2038) {
    vexal::testing::TempDir dir;
    const int64_t t2040 = 2208988800;  // 2040-01-01 00:00:00, past the 32-bit limit
    LayoutSet src;
    src.eph("G05") = sample_kepler("G05", t2040);
    src.eph("E11") = sample_kepler("E11", 1609459200);  // 2021-01-01
    src.eph("J02") = sample_kepler("J02", 2382436800);  // 2045-06-30 12:00
    src.eph("C20") = sample_kepler("C20", 1609459200);
    kepleph_t no_ttr = sample_kepler("G06", t2040);
    no_ttr.ttr = at(0);
    src.eph("G06") = no_ttr;  // never transmitted: not written
    gloeph_t& r7 = src.geph(7);
    r7.sat = sat_from_id("R07");
    r7.iode = 45, r7.frq = -3, r7.health = 1, r7.ura = 4, r7.age = 2;
    r7.toe = at(t2040 + 900);
    r7.tof = at(t2040 + 870);
    const double gv[12] = {-14718374.51171875, 9210430.17578125, 19281546.38671875, 1234.567890625,
                           -2345.6789,         0.5,             1.862645149230957e-06, -9.3e-07,
                           0.0,                -1.23456789e-4,  9.094947017729282e-13, -2.79e-09};
    std::memcpy(r7.pos, gv, sizeof gv);  // pos, vel, acc, taun, gamn, dtaun are contiguous
    const double ion[8] = {7.451e-09, -1.49e-08, -5.96e-08, 1.192e-07, 90110, -65540, -131100, 458800};
    std::memcpy(src->ion_gps, ion, sizeof ion);
    const double utc[4] = {-3.725290298e-09, -1.06581410e-14, 61440, 2139};
    std::memcpy(src->utc_gps, utc, sizeof utc);
    src->leaps = 18;
    src->ion_gal[0] = 66.25;  // not saved

    const std::string path = dir.file("nav.csv");
    ASSERT_EQ(savenav(path.c_str(), src.get()), 1);
    const std::string text = read_text(path);
    EXPECT_NE(text.find("G05,77,333,2,33,2208988800,2208988784,2208985200,"), std::string::npos)
        << text;
    EXPECT_NE(text.find(",2382436800,"), std::string::npos);
    EXPECT_EQ(text.find("G06,"), std::string::npos);
    // Records in slot order, then GLONASS, then the IONUTC line without a line end.
    const size_t last_nl = text.rfind('\n');
    ASSERT_NE(last_nl, std::string::npos);
    EXPECT_EQ(text.substr(last_nl + 1, 7), "IONUTC,");
    EXPECT_NE(text.back(), '\n');
    EXPECT_LT(text.find("G05,"), text.find("E11,"));
    EXPECT_LT(text.find("J02,"), text.find("C20,"));
    EXPECT_LT(text.find("C20,"), text.find("R07,"));

    LayoutSet dst;
    ASSERT_EQ(loadnav(path.c_str(), dst.get()), 1);
    EXPECT_EQ(dst->n, MAX_SAT);
    EXPECT_EQ(dst->ng, NAV_GLO_SLOTS);
    for (const char* id : {"G05", "E11", "J02", "C20"}) {
        SCOPED_TRACE(id);
        expect_kepler_loaded(dst.eph(id), src.eph(id));
    }
    EXPECT_EQ(dst.eph("G06").sat, 0);
    const gloeph_t& g = dst.geph(7);
    EXPECT_EQ(g.sat, r7.sat);
    EXPECT_EQ(g.iode, 45);
    EXPECT_EQ(g.frq, -3);
    EXPECT_EQ(g.health, 1);
    EXPECT_EQ(g.ura, 4);
    EXPECT_EQ(g.age, 2);
    EXPECT_EQ(g.toe.time, t2040 + 900);
    EXPECT_EQ(g.tof.time, t2040 + 870);
    for (int i = 0; i < 12; i++) EXPECT_NEAR((&g.pos[0])[i], gv[i], std::fabs(gv[i]) * 1e-14) << i;
    for (int i = 0; i < 8; i++) EXPECT_NEAR(dst->ion_gps[i], ion[i], std::fabs(ion[i]) * 1e-14);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(dst->utc_gps[i], utc[i], std::fabs(utc[i]) * 1e-14);
    EXPECT_EQ(dst->leaps, 18);
    EXPECT_EQ(dst->ion_gal[0], 0.0);
}

// A navigation file that the engine wrote before BeiDou, NavIC and SBAS had
// their later numbers (engine/nav/tests/data/navfile_earlier_numbering.csv,
// written by that engine from the set below, the last satellite of every
// earlier range among them) reads back the same records, and the engine of
// today writes the same set byte for byte: the file carries satellite ids,
// never satellite numbers.
TEST(NavSave, FileOfTheEarlierNumberingReadsBackTheSame) {
    const char* ids[] = {"G01", "G32", "E01", "E36", "J01", "J10", "C01", "C37", "I01", "I07"};
    LayoutSet src;
    int64_t t = 1735689600;  // 2025-01-01
    for (const char* id : ids) {
        src.eph(id) = sample_kepler(id, t);
        t += 900;
    }
    gloeph_t& r27 = src.geph(27);
    r27.sat = sat_from_id("R27");
    r27.iode = 45, r27.frq = -7;
    r27.toe = at(t);
    r27.tof = at(t - 30);
    r27.pos[0] = 1.5e7;
    src->leaps = 18;

    const std::string earlier =
        vexal::testing::source_dir() + "/engine/nav/tests/data/navfile_earlier_numbering.csv";
    LayoutSet loaded;
    ASSERT_EQ(loadnav(earlier.c_str(), loaded.get()), 1);
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        expect_kepler_loaded(loaded.eph(id), src.eph(id));
    }
    int records = 0;
    for (int i = 0; i < MAX_SAT; i++) records += loaded->eph[i].sat != 0;
    EXPECT_EQ(records, 10);
    EXPECT_EQ(loaded.geph(27).sat, r27.sat);
    EXPECT_EQ(loaded.geph(27).frq, -7);
    EXPECT_EQ(loaded->leaps, 18);

    vexal::testing::TempDir dir;
    const std::string now = dir.file("nav.csv");
    ASSERT_EQ(savenav(now.c_str(), src.get()), 1);
    EXPECT_EQ(read_text(now), read_text(earlier));
}

TEST(NavSave, ReadsTimesOfEarlier32BitFiles) {
    vexal::testing::TempDir dir;
    // 2040-01-01 written as a signed 32-bit number wraps to -2085978496.
    const std::string path = dir.file("old.csv");
    ::vexal::testing::write_file(path,
               "G05,7,8,0,0,-2085978496,-2085978496,1609459200,5.1E+03\n"
               "R03,1,-4,0,0,0,-2085977596,-2085977626,1.0E+00\n"
               "IONUTC,1,2,3,4,5,6,7,8,9,10,11,12,17");
    LayoutSet nav;
    ASSERT_EQ(loadnav(path.c_str(), nav.get()), 1);
    EXPECT_EQ(nav.eph("G05").toe.time, 2208988800);
    EXPECT_EQ(nav.eph("G05").ttr.time, 1609459200);
    EXPECT_EQ(nav.eph("G05").a, 5100.0);
    EXPECT_EQ(nav.geph(3).toe.time, 2208989700);
    EXPECT_EQ(nav.geph(3).frq, -4);
    EXPECT_EQ(nav.geph(3).pos[0], 1.0);
    EXPECT_EQ(nav->ion_gps[7], 8.0);
    EXPECT_EQ(nav->utc_gps[3], 12.0);
    EXPECT_EQ(nav->leaps, 17);
}

TEST(NavSave, RefusesSetsWithoutPerSatelliteLayoutAndMissingFiles) {
    vexal::testing::TempDir dir;
    const std::string path = dir.file("nav.csv");
    NavSet sorted_list;  // a reader's list of 1 record is not the per-satellite layout
    set_eph(sorted_list.get(), {kep("G01", 1, at(100), at(100))});
    EXPECT_EQ(savenav(path.c_str(), sorted_list.get()), 0);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "nothing written";
    ::vexal::testing::write_file(path, "G01,1,2,3,4,5,6,7\n");
    EXPECT_EQ(loadnav(path.c_str(), sorted_list.get()), 0);
    EXPECT_EQ(sorted_list->eph[0].iode, 1);

    LayoutSet nav;
    EXPECT_EQ(loadnav(dir.file("missing.csv").c_str(), nav.get()), 0);
    EXPECT_EQ(savenav(dir.file("no/such/dir/nav.csv").c_str(), nav.get()), 0);
}

TEST(NavSaveMalformed, BadLinesAreSkippedOrReadAsFarAsTheyGo) {
    vexal::testing::TempDir dir;
    const std::string path = dir.file("bad.csv");
    std::string text;
    text += "no comma at all\n";
    text += "X99,1,2,3,4,5,6,7\n";                        // names no satellite
    text += "G07ABCDEFGHIJ,1,2,3\n";                      // over-long id
    text += "G08,5,6\n";                                  // truncated: the rest stays 0
    text += "G09,5,x,7\n";                                // stops at the first non-number
    text += "G10," + std::string(5000, '9') + "\n";       // longer than any saved line
    text += "G11,99999999999999,1,2,3,999999999999999999999999,1,1\n";  // out of range
    text += "R30,1,2,3\n";                                // no such GLONASS slot
    text += "\n";
    text += "IONUTC,1.5,2.5";                             // short final line
    ::vexal::testing::write_file(path, text);

    LayoutSet nav;
    nav->leaps = 18;
    nav->utc_gps[0] = 4.0;
    ASSERT_EQ(loadnav(path.c_str(), nav.get()), 1);
    EXPECT_EQ(nav.eph("G07").sat, 0);
    EXPECT_EQ(nav.eph("G08").sat, sat_from_id("G08"));
    EXPECT_EQ(nav.eph("G08").iode, 5);
    EXPECT_EQ(nav.eph("G08").iodc, 6);
    EXPECT_EQ(nav.eph("G08").ura, 0);
    EXPECT_EQ(nav.eph("G09").iode, 5);
    EXPECT_EQ(nav.eph("G09").iodc, 0);
    EXPECT_EQ(nav.eph("G09").ura, 0);
    EXPECT_EQ(nav.eph("G10").sat, 0) << "over-long line skipped whole";
    EXPECT_EQ(nav.eph("G11").iode, INT32_MAX);
    EXPECT_EQ(nav->ion_gps[0], 1.5);
    EXPECT_EQ(nav->ion_gps[1], 2.5);
    EXPECT_EQ(nav->ion_gps[2], 0.0);
    EXPECT_EQ(nav->utc_gps[0], 0.0) << "IONUTC clears the parameters first";
    EXPECT_EQ(nav->leaps, 0);
    for (int i = 0; i < NAV_GLO_SLOTS; i++) EXPECT_EQ(nav->geph[i].sat, 0);
}

}  // namespace
