// Navigation bodies: record counts and sampled fields against the file text,
// de-duplication, per-system time handling, version 4 refusal and broken
// records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "nav/navdata.h"
#include "nav/tests/nav_fixture.h"
#include "rinex/rinex.h"
#include "test_data.h"

namespace {

using vexal::testing::TempDir;

// Records per system letter ("GRECJIS") in the set.
std::map<char, int> count_by_system(const navdata_t* nav) {
    std::map<char, int> count;
    char id[8];
    for (int i = 0; i < nav->n; i++) count[sat_to_id(nav->eph[i].sat, id)[0]]++;
    for (int i = 0; i < nav->ng; i++) count[sat_to_id(nav->geph[i].sat, id)[0]]++;
    for (int i = 0; i < nav->ns; i++) count['S']++;
    return count;
}

const kepleph_t* find_eph(const navdata_t* nav, const char* id, gnsstime_t toc) {
    for (int i = 0; i < nav->n; i++) {
        if (nav->eph[i].sat == sat_from_id(id) && gnsstime_diff(nav->eph[i].toc, toc) == 0.0) {
            return &nav->eph[i];
        }
    }
    return nullptr;
}

const gloeph_t* find_geph(const navdata_t* nav, const char* id) {
    for (int i = 0; i < nav->ng; i++) {
        if (nav->geph[i].sat == sat_from_id(id)) return &nav->geph[i];
    }
    return nullptr;
}

std::string write_file(const TempDir& dir, const std::string& name, const std::string& text) {
    const std::string path = dir.file(name);
    std::ofstream(path) << text;
    return path;
}

// Record first lines per system, counted with grep -E '^[GRECJIS][0-9 ][0-9] [0-9]{4} '
// (RINEX 3) or by hand (RINEX 2) on the body of each file.
struct CountCase {
    const char* file;
    std::map<char, int> expected;
};

const CountCase kCountCases[] = {
    {"rinex/nav_v3/AMEL00NLD_R_20210010000_01D_MN.rnx", {{'C', 2}, {'E', 2}, {'R', 2}}},
    {"rinex/nav_v3/georinex_BRDC00IGS_R_20201360000_01D_MN.rnx", {{'E', 4}}},
    {"rinex/nav_v3/georinex_BRDM00DLR_R_20130010000_01D_MN.rnx", {{'G', 4}, {'R', 4}, {'J', 2}}},
    {"rinex/nav_v3/gnsslibpy_BRDM00DLR_S_20230730000_01D_MN.rnx",
     {{'G', 6}, {'S', 6}, {'R', 7}, {'E', 6}, {'C', 6}, {'J', 6}, {'I', 6}}},
    // Version 3.05: GLONASS records carry a fourth continuation line.
    {"rinex/nav_v3/gnsslibpy_BRDC00WRD_S_20230730000_01D_MN.rnx",
     {{'E', 38}, {'C', 4}, {'R', 6}, {'J', 4}, {'G', 4}}},
    {"rinex/nav_v3/orekit_Example_Mixed_Rinex305.n", {{'G', 2}, {'R', 2}}},
    // Version 3.05 GLONASS records without the fourth line.
    {"rinex/nav_v3/orekit_invalid-but-accepted.n", {{'G', 1}, {'R', 2}}},
    {"rinex/nav_v3/gnsstk_rinnav_BDS_D1_test.14n", {{'C', 1}}},
    {"rinex/nav_v3/gnsstk_rinnav_BDS_D2_test.14n", {{'C', 1}}},
    {"rinex/nav_v3/orekit_Example_Beidou_Rinex302.n", {{'C', 2}}},
    {"rinex/nav_v3/orekit_Example_QZSS_Rinex302.n", {{'J', 3}}},
    {"rinex/nav_v3/orekit_Example_QZSS_Rinex304.n", {{'J', 3}}},
    {"rinex/nav_v3/georinex_qzss_nav3.14n", {{'J', 1}}},
    // I22 has no satellite number in the engine (NavIC 1..7): read past, dropped.
    {"rinex/nav_v3/orekit_Example_NavIC_Rinex303.n", {{'I', 2}}},
    {"rinex/nav_v3/orekit_Example_NavIC_Rinex304.n", {{'I', 3}}},
    {"rinex/nav_v3/orekit_Example_SBAS_Rinex301.n", {{'S', 2}}},
    // S01 (PRN 101) is no SBAS PRN (120..142): read past, dropped.
    {"rinex/nav_v3/orekit_Example_SBAS_Rinex304.n", {{'S', 2}}},
    {"rinex/nav_v3/georinex_demo_nav3.10n", {{'S', 2}}},
    {"rinex/nav_v3/orekit_Example_Galileo_Rinex302.n", {{'E', 6}}},
    {"rinex/nav_v3/gnsslibpy_GOLD00USA_R_20201370000_01D_EN.rnx", {{'E', 3}}},
    {"rinex/nav_v3/gnsstk_rinex3_nav_gal.20n", {{'G', 1}, {'E', 39}}},
    {"rinex/nav_v3/orekit_Example_Glonass_Rinex303.n", {{'R', 3}}},
    {"rinex/nav_v3/gnsstk_76193040.14n", {{'G', 13}}},
    // RINEX 2: grep -cE '^[ 0-9][0-9] [ 0-9][0-9] ' on the body.
    {"rinex/nav_v2/amel0010.21g", {{'R', 6}}},
    {"rinex/nav_v2/georinex_p1462100.18g", {{'R', 154}}},
    {"rinex/nav_v2/gnsslibpy_zim21380.20n", {{'G', 4}}},
    {"rinex/nav_v2/orekit_brdc0130.22n", {{'G', 9}}},
};

TEST(RinexNav, RecordCountsPerSystemEqualTheFileText) {
    for (const CountCase& c : kCountCases) {
        SCOPED_TRACE(c.file);
        VEXAL_DATA_FILE(path, c.file);
        NavSet nav;
        EXPECT_EQ(readrnx(path.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
        EXPECT_EQ(count_by_system(nav.get()), c.expected);
    }
}

TEST(RinexNav, SampledFieldsEqualTheText) {
    VEXAL_DATA_FILE(amel, "rinex/nav_v3/AMEL00NLD_R_20210010000_01D_MN.rnx");
    VEXAL_DATA_FILE(brdc, "rinex/nav_v3/georinex_BRDC00IGS_R_20201360000_01D_MN.rnx");
    NavSet nav;
    ASSERT_EQ(readrnx(amel.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    ASSERT_EQ(readrnx(brdc.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);

    // Values copied from the record lines; BeiDou times are BDT + 14 s (BDT
    // week 782 is GPS week 782 + 1356), Galileo weeks are GPS weeks.
    struct Row {
        const char* id;
        gnsstime_t toc_gps;  // time of clock as stored (GPS time)
        int toe_week;
        double toe_tow;
        double sqrt_a, ecc, af0;
        int iode;
    };
    const Row rows[] = {
        {"C05", calendar(2021, 1, 1, 0, 0, 14), 2138, 432014.0, 0.649346986580e+04,
         0.401772442274e-03, -0.426337239332e-03, 1},
        {"C21", calendar(2021, 1, 1, 5, 0, 14), 2138, 450014.0, 0.528263330460e+04,
         0.438480870798e-03, -0.775156309828e-03, 1},
        {"E01", calendar(2021, 1, 1, 10, 10, 0), 2138, 468600.0, 0.544061822701e+04,
         0.226471573114e-03, -0.101553811692e-02, 13},
        {"E24", calendar(2020, 5, 15, 0, 0, 0), 2105, 432000.0, 5.440599994659E+03,
         5.261546466500E-04, 5.455514357891E-03, 80},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        const kepleph_t* e = find_eph(nav.get(), r.id, r.toc_gps);
        ASSERT_NE(e, nullptr);
        int week;
        const double tow = gnsstime_to_gpsweek(e->toe, &week);
        EXPECT_EQ(week, r.toe_week);
        EXPECT_DOUBLE_EQ(tow, r.toe_tow);
        EXPECT_DOUBLE_EQ(std::sqrt(e->a), r.sqrt_a);
        EXPECT_DOUBLE_EQ(e->ecc, r.ecc);
        EXPECT_DOUBLE_EQ(e->af0, r.af0);
        EXPECT_EQ(e->iode, r.iode);
    }
    // Galileo: SISA 3.12 m is index 107, data sources 258 (I/NAV E1-E5b).
    const kepleph_t* e01 = find_eph(nav.get(), "E01", calendar(2021, 1, 1, 10, 10, 0));
    ASSERT_NE(e01, nullptr);
    EXPECT_EQ(e01->ura, 107);
    EXPECT_EQ(e01->code, 258);
    // BeiDou: AODC in iodc, TGD1/TGD2 in tgd.
    const kepleph_t* c21 = find_eph(nav.get(), "C21", calendar(2021, 1, 1, 5, 0, 14));
    ASSERT_NE(c21, nullptr);
    EXPECT_EQ(c21->iodc, 1);
    EXPECT_DOUBLE_EQ(c21->tgd[0], 0.143000002950e-07);
    EXPECT_DOUBLE_EQ(c21->tgd[1], 0.143000000000e-07);

    // GLONASS: km to m, channel, TauN sign, times in GPS time (UTC + 18 s).
    const gloeph_t* r07 = find_geph(nav.get(), "R07");
    ASSERT_NE(r07, nullptr);
    EXPECT_DOUBLE_EQ(r07->pos[0], 0.124900639648e+05 * 1e3);
    EXPECT_DOUBLE_EQ(r07->pos[1], 0.595546582031e+04 * 1e3);
    EXPECT_DOUBLE_EQ(r07->pos[2], 0.214479208984e+05 * 1e3);
    EXPECT_DOUBLE_EQ(r07->vel[0], 0.912527084351e+00 * 1e3);
    EXPECT_DOUBLE_EQ(r07->vel[1], 0.278496932983e+01 * 1e3);
    EXPECT_DOUBLE_EQ(r07->vel[2], -0.131077289581e+01 * 1e3);
    EXPECT_DOUBLE_EQ(r07->taun, 0.420100986958e-04);
    EXPECT_EQ(r07->frq, 5);
    EXPECT_EQ(gnsstime_diff(r07->toe, calendar(2021, 1, 1, 9, 45, 18)), 0.0);
    EXPECT_EQ(gnsstime_diff(r07->tof, calendar(2021, 1, 1, 9, 30, 18)), 0.0);
    const gloeph_t* r19 = find_geph(nav.get(), "R19");
    ASSERT_NE(r19, nullptr);
    EXPECT_EQ(r19->frq, 3);
    EXPECT_DOUBLE_EQ(r19->pos[0], 0.783916601562e+04 * 1e3);
}

TEST(RinexNav, UniqnavLeavesNoDuplicate) {
    VEXAL_DATA_FILE(amel, "rinex/nav_v3/AMEL00NLD_R_20210010000_01D_MN.rnx");
    VEXAL_DATA_FILE(brdc, "rinex/nav_v3/georinex_BRDC00IGS_R_20201360000_01D_MN.rnx");
    VEXAL_DATA_FILE(brdm, "rinex/nav_v3/gnsslibpy_BRDC00WRD_S_20230730000_01D_MN.rnx");
    NavSet nav;
    for (const std::string* p : {&amel, &brdc, &brdc, &brdm}) {  // brdc twice on purpose
        ASSERT_EQ(readrnx(p->c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    }
    uniqnav(nav.get());
    // One broadcast ephemeris is one satellite, issue and reference time.
    std::set<std::tuple<int, int, int64_t>> keys;
    for (int i = 0; i < nav->n; i++) {
        EXPECT_TRUE(keys.insert({nav->eph[i].sat, nav->eph[i].iode, nav->eph[i].toe.time}).second)
            << "duplicate sat " << nav->eph[i].sat << " iode " << nav->eph[i].iode;
    }
    std::set<std::tuple<int, int64_t, int>> gkeys;  // (sat, toe, health)
    for (int i = 0; i < nav->ng; i++) {
        EXPECT_TRUE(gkeys.insert({nav->geph[i].sat, nav->geph[i].toe.time, nav->geph[i].health}).second);
    }
    // The four E24 records of the BRDC file share IODnav 80 (the F/NAV and
    // I/NAV copies of one issue): one is left.
    int e24 = 0;
    for (int i = 0; i < nav->n; i++) e24 += nav->eph[i].sat == sat_from_id("E24");
    EXPECT_EQ(e24, 1);
}

// A small RINEX 3 mixed navigation file built from real record text.
const char kMixedHeader[] =
    "     3.04           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n"
    "    18    18  2185     7GPS                                 LEAP SECONDS        \n"
    "                                                            END OF HEADER       \n";
const char kGps[] =
    "G01 2022 01 13 00 00 00 4.588528536260E-04-9.890754881780E-12 0.000000000000E+00\n"
    "     2.200000000000E+01-9.412500000000E+01 3.967308111450E-09-1.934099166880E+00\n"
    "    -4.831701517110E-06 1.125171687450E-02 6.364658474920E-06 5.153674108500E+03\n"
    "     3.456000000000E+05 2.048909664150E-08-8.845467417790E-01-1.117587089540E-08\n"
    "     9.872263711710E-01 2.513437500000E+02 8.718063262300E-01-8.270344791520E-09\n"
    "     1.321483479660E-10 1.000000000000E+00 2.192000000000E+03 0.000000000000E+00\n"
    "     2.000000000000E+00 0.000000000000E+00 5.122274160380E-09 2.200000000000E+01\n"
    "     3.384180000000E+05 4.000000000000E+00\n";
const char kGlo[] =
    "R07 2021 01 01 00 07 30-4.201009869580E-05 0.000000000000E+00 3.420000000000E+04\n"
    "     1.249006396480E+04 9.125270843510E-01 0.000000000000E+00 0.000000000000E+00\n"
    "     5.955465820310E+03 2.784969329830E+00 0.000000000000E+00 2.500000000000E+02\n"
    "     2.144792089840E+04-1.310772895810E+00-2.793967723850E-09 0.000000000000E+00\n";

TEST(RinexNav, TimesAndConversionsPerSystem) {
    TempDir dir;
    // QZSS fit flag 0 -> 1, 1 -> 2; the GPS record keeps its fit (4 hours).
    std::string qzs = kGps;
    qzs.replace(0, 3, "J01");
    std::string qzs1 = qzs;
    qzs1.replace(qzs1.rfind("4.000000000000E+00"), 18, "1.000000000000E+00");
    std::string qzs0 = qzs;
    qzs0.replace(qzs0.rfind("4.000000000000E+00"), 18, "0.000000000000E+00");
    qzs0.replace(0, 3, "J02");
    const std::string path =
        write_file(dir, "mixed.rnx", std::string(kMixedHeader) + kGps + qzs1 + qzs0 + kGlo);
    NavSet nav;
    ASSERT_EQ(readrnx(path.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    ASSERT_EQ(nav->n, 3);
    ASSERT_EQ(nav->ng, 1);
    EXPECT_EQ(nav->eph[0].fit, 4.0);
    EXPECT_EQ(nav->eph[1].fit, 2.0);
    EXPECT_EQ(nav->eph[2].fit, 1.0);
    // 2022-01-13 is Thursday of GPS week 2192 (week from 2022-01-09);
    // transmission 338418 s of that week, shortly before the clock's 345600 s.
    int week;
    EXPECT_DOUBLE_EQ(gnsstime_to_gpsweek(nav->eph[0].ttr, &week), 338418.0);
    EXPECT_EQ(week, 2192);
    EXPECT_DOUBLE_EQ(gnsstime_to_gpsweek(nav->eph[0].toe, &week), 345600.0);
    EXPECT_EQ(week, 2192);
    EXPECT_EQ(nav->eph[0].ura, 0);  // URA 2.0 m
    EXPECT_EQ(nav->eph[0].iodc, 22);

    // GLONASS at 00:07:30 UTC: reference epoch 00:15:00 UTC, iode 13, channel 250 -> -6.
    const gloeph_t& g = nav->geph[0];
    EXPECT_EQ(g.iode, 13);
    EXPECT_EQ(g.frq, -6);
    EXPECT_EQ(gnsstime_diff(g.toe, calendar(2021, 1, 1, 0, 15, 18)), 0.0);
    // Frame time 34200 s (09:30) of that day lies 9.5 h away: within 12 h, same day.
    EXPECT_EQ(gnsstime_diff(g.tof, calendar(2021, 1, 1, 9, 30, 18)), 0.0);
}

TEST(RinexNav, TransmissionTimeMovedIntoTheWeekOfTheClock) {
    // Time of clock Sunday 2022-01-16 00:00 (start of GPS week 2193) with
    // week field 2193 and a transmission time late in a week (604000 s):
    // the message was sent at the end of week 2192.
    std::string rec = kGps;
    rec.replace(4, 19, "2022 01 16 00 00 00");
    rec.replace(rec.find("2.192000000000E+03"), 18, "2.193000000000E+03");
    rec.replace(rec.find("3.384180000000E+05"), 18, "6.040000000000E+05");
    TempDir dir;
    const std::string path = write_file(dir, "week.rnx", std::string(kMixedHeader) + rec);
    NavSet nav;
    ASSERT_EQ(readrnx(path.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    int week;
    EXPECT_DOUBLE_EQ(gnsstime_to_gpsweek(nav->eph[0].ttr, &week), 604000.0);
    EXPECT_EQ(week, 2192);
}

TEST(RinexNav, SystemOptionDropsOtherSystems) {
    TempDir dir;
    const std::string path =
        write_file(dir, "mixed.rnx", std::string(kMixedHeader) + kGlo + kGps + kGlo);
    NavSet nav;
    ASSERT_EQ(readrnx(path.c_str(), 1, "-SYS=G", nullptr, nav.get(), nullptr), 1);
    EXPECT_EQ(nav->n, 1);
    EXPECT_EQ(nav->ng, 0);
}

TEST(RinexNav, Rinex2PrnOfQzss) {
    // A version 2 GPS file with PRN 95 names QZSS J03 (PRN 195).
    VEXAL_DATA_FILE(src, "rinex/nav_v2/gnsslibpy_zim21380.20n");
    std::string text = vexal::testing::read_file(src);
    const size_t body = text.find('\n', text.find("END OF HEADER")) + 1;
    text.replace(body, 2, "95");
    TempDir dir;
    const std::string path = write_file(dir, "qzs.20n", text);
    NavSet nav;
    ASSERT_EQ(readrnx(path.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    ASSERT_GT(nav->n, 1);
    EXPECT_EQ(nav->eph[0].sat, sat_from_system(SYS_QZS, 195));
    int prn;
    EXPECT_EQ(sat_to_system(nav->eph[1].sat, &prn), SYS_GPS);
}

TEST(RinexNav, AccuracyIndexTables) {
    // Galileo SISA and GPS URA encodings (published tables). A SISA beyond
    // the 6 m the index holds takes the largest index (the satellite stays
    // usable); only a negative value (no prediction) gives 255.
    struct {
        double metres;
        int sisa, ura;
    } rows[] = {{0.3, 30, 0}, {2.4, 102, 0}, {2.5, 103, 1}, {3.12, 107, 1}, {6.0, 125, 3},
                {7.0, 125, 4}, {25.0, 125, 7}, {6144.0, 125, 14}, {6145.0, 125, 15}, {-1.0, 255, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(sisa_to_index(r.metres), r.sisa) << r.metres;
        EXPECT_EQ(ura_to_index(r.metres), r.ura) << r.metres;
    }
    EXPECT_EQ(sisa_to_index(std::nan("")), 255);
    EXPECT_DOUBLE_EQ(index_to_ura(0), 2.0);
    EXPECT_DOUBLE_EQ(index_to_ura(14), 4096.0);
    EXPECT_DOUBLE_EQ(index_to_ura(15), 8192.0);
    EXPECT_DOUBLE_EQ(index_to_sisa(107), 3.12);
    EXPECT_DOUBLE_EQ(index_to_sisa(30), 0.3);
    EXPECT_DOUBLE_EQ(index_to_sisa(126), -1.0);
    for (int i = 0; i <= 125; i++) EXPECT_EQ(sisa_to_index(index_to_sisa(i)), i) << i;
}

TEST(RinexNavMalformed, Version4FilesAreRefusedNamingTheVersion) {
    TempDir dir;
    const std::string trace = dir.file("nav.trace");
    trace_open_file(trace.c_str());
    trace_set_level(2);
    const char* files[] = {"rinex/nav_v4/orekit_Example_GPS_Rinex400.n",
                           "rinex/nav_v4/orekit_Example_Glonass_Rinex400.n",
                           "rinex/nav_v4/orekit_Example_NavIC_Rinex402.n",
                           "rinex/nav_v4/KMS300DNK_R_20221591000_01H_MN.rnx.gz",
                           "rinex/nav_v3/orekit_wrong-type-GPS.n"};
    for (const char* f : files) {
        const std::string path = vexal::testing::data_path(f);
        if (access(path.c_str(), R_OK) != 0) continue;
        NavSet nav;
        EXPECT_EQ(readrnx(path.c_str(), 1, "", nullptr, nav.get(), nullptr), 0) << f;
        EXPECT_EQ(nav->n + nav->ng + nav->ns, 0) << f;
    }
    trace_close_file();
    trace_set_level(0);
    const std::string text = vexal::testing::read_file(trace);
    EXPECT_NE(text.find("RINEX 4.00 navigation file refused"), std::string::npos) << text;
    EXPECT_NE(text.find("RINEX 4.02 navigation file refused"), std::string::npos) << text;
}

TEST(RinexNavMalformed, IncompleteRecordIsDroppedNotMergedWithTheNext) {
    // The first record loses its last three lines; the record after it must
    // still be read whole, and the cut record must not borrow its lines.
    std::string cut = kGps;
    for (int i = 0; i < 3; i++) cut.erase(cut.rfind('\n', cut.size() - 2) + 1);
    std::string second = kGps;
    second.replace(0, 3, "G02");
    TempDir dir;
    const std::string path =
        write_file(dir, "cut.rnx", std::string(kMixedHeader) + cut + second + kGlo + "G03 2022 01");
    NavSet nav;
    ASSERT_EQ(readrnx(path.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    ASSERT_EQ(nav->n, 1);
    EXPECT_EQ(nav->eph[0].sat, sat_from_id("G02"));
    EXPECT_DOUBLE_EQ(nav->eph[0].fit, 4.0);
    EXPECT_EQ(nav->ng, 1);
}

TEST(RinexNavMalformed, GarbageAndBlankBodiesGiveNoRecords) {
    TempDir dir;
    const std::string garbage = write_file(
        dir, "garbage.rnx",
        std::string(kMixedHeader) + "G01 2022 13 45 99 99 99 not a number at all\n\n\n" +
            std::string(300, 'x') + "\nR07 0000 00 00 00 00 00\n     1.0\n");
    NavSet nav;
    EXPECT_EQ(readrnx(garbage.c_str(), 1, "", nullptr, nav.get(), nullptr), 0);
    EXPECT_EQ(nav->n + nav->ng + nav->ns, 0);
    VEXAL_DATA_FILE(blank, "rinex/nav_v2/georinex_blank.10n");
    EXPECT_EQ(readrnx(blank.c_str(), 1, "", nullptr, nav.get(), nullptr), 0);
}

}  // namespace
