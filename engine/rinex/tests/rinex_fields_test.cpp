// Number fields and epoch times of RINEX text converted without the C
// library's scanner: every value bit for bit what strtod (scanf for the
// epoch times) gives for the same text, over a table of odd fields, random
// fields and every field of the shared RINEX files of versions 2, 3 and 4.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "rinex/rinex.h"
#include "rinex/rinex_fields.h"
#include "test_data.h"

namespace {

// Truth: the field's characters (up to the line's end) with a Fortran 'D'
// exponent read as 'E', converted by strtod after its leading whitespace; 0
// where strtod converts nothing.
double strtod_field(const std::string& line, int start, int width) {
    if (start >= static_cast<int>(line.size())) return 0.0;
    std::string f = line.substr(static_cast<size_t>(start), static_cast<size_t>(width));
    for (char& c : f)
        if (c == 'D' || c == 'd') c = 'E';
    char* end = nullptr;
    const double v = std::strtod(f.c_str(), &end);
    return end == f.c_str() ? 0.0 : v;
}

// Truth of an epoch time: the six numbers scanned as the reader always
// scanned them.
int scanf_time(const std::string& line, int start, int width, gnsstime_t* t) {
    if (start >= static_cast<int>(line.size())) return 0;
    const std::string f = line.substr(static_cast<size_t>(start), static_cast<size_t>(width));
    double v[6];
    if (std::sscanf(f.c_str(), "%lf %lf %lf %lf %lf %lf", v, v + 1, v + 2, v + 3, v + 4, v + 5) < 6) return 0;
    return rnx_calendar_to_time(v, t);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

::testing::AssertionResult field_matches(const std::string& line, int start, int width) {
    const double truth = strtod_field(line, start, width);
    const int len = static_cast<int>(line.size());
    const double got = rnx_field_value(line.c_str(), len, start, width);
    if (!same_bits(got, truth))
        return ::testing::AssertionFailure() << "rnx_field_value(\"" << line << "\", " << start << ", " << width
                                             << ") = " << got << ", strtod " << truth;
    if (width == 14) {
        const double obs = rnx_obs_value(line.c_str(), len, start);
        if (!same_bits(obs, truth))
            return ::testing::AssertionFailure() << "rnx_obs_value(\"" << line << "\", " << start << ") = " << obs
                                                 << ", strtod " << truth;
    }
    return ::testing::AssertionSuccess();
}

TEST(RinexFields, OddFieldsReadAsStrtodReadsThem) {
    // Each row a field of 14 characters (some cut by the line's end).
    const char* const rows[] = {
        "  23233094.633",  "   -558614.582",  "  +12345678.901", "         0.000",  "        -0.000",
        "       -0.0001",  "              ",  "",                "   12",           "  1.5D+03      ",
        "  1.5d-03      ", "  1.5E+03      ", " -2.5e-22      ", "  1e23         ", " 9e-23         ",
        "  1.5E         ", "  1.5E+        ", "  1.5D+1234    ", "  12 34        ", "  12.3x        ",
        "   .5          ", "  -.5          ", "     5.        ", "  -            ", "  .            ",
        "  0x1A         ", "  inf          ", "  nan          ", "\t  1.250      ", "  1.250\t      ",
        "9007199254740993",                   "12345678901234567890", "0.00000000000000000001",
        "   123456789.12", "  1234567890.12", "  12345678.9012", "  - 5.000      ", "  5.0-3        ",
        "99999999999.999", "  +.000        ", "  1.000 4      ",
    };
    for (const char* r : rows) {
        const std::string line = r;
        EXPECT_TRUE(field_matches(line, 0, 14));
        EXPECT_TRUE(field_matches("X" + line, 1, 14));
    }
    // The three values a reading must give exactly, sign of zero included.
    const std::string phase = "  23233094.633";
    EXPECT_TRUE(same_bits(rnx_obs_value(phase.c_str(), 14, 0), 23233094.633));
    const std::string negzero = "        -0.000";
    EXPECT_TRUE(std::signbit(rnx_obs_value(negzero.c_str(), 14, 0)));
    const std::string fortran = "-0.123456789012D-04";
    EXPECT_TRUE(same_bits(rnx_field_value(fortran.c_str(), 19, 0, 19), -0.123456789012e-04));
}

TEST(RinexFields, RandomFieldsReadAsStrtodReadsThem) {
    std::mt19937_64 rng(20250101);
    const char alphabet[] = "0123456789 .-+eEdD";
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    int failures = 0;
    for (int i = 0; i < 300000 && failures < 10; i++) {
        std::string f;
        const int width = i % 2 ? 14 : 19;
        if (i % 3 == 0) {
            // Anything of the alphabet.
            for (int k = 0; k < width; k++) f += alphabet[pick(sizeof alphabet - 1)];
        } else {
            // The written shapes: blanks, sign, digits, point, decimals,
            // sometimes an exponent, now and then one character changed.
            char buf[64];
            const int decimals = pick(13);
            const double mag = std::pow(10.0, pick(12) - 3);
            const double v = (static_cast<double>(rng() % 1000000007) / 1000000007.0 - 0.5) * mag;
            if (i % 3 == 1) std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
            else std::snprintf(buf, sizeof buf, "%*.*E", width, decimals % 12, v);
            f = buf;
            if (i % 3 == 2 && pick(2)) {
                const size_t e = f.find('E');
                if (e != std::string::npos) f[e] = 'D';
            }
            if (pick(10) == 0 && !f.empty()) {
                const size_t at = static_cast<size_t>(pick(static_cast<int>(f.size())));
                f[at] = alphabet[pick(sizeof alphabet - 1)];
            }
            if (f.size() > static_cast<size_t>(width)) f.resize(static_cast<size_t>(width));
        }
        if (pick(8) == 0) f.resize(static_cast<size_t>(pick(width + 1)));  // cut by the line's end
        const ::testing::AssertionResult r = field_matches(f, 0, width);
        if (!r) {
            ADD_FAILURE() << r.message();
            failures++;
        }
    }
}

TEST(RinexFields, OddEpochTimesReadAsScanfReadsThem) {
    const char* const rows[] = {
        " 07 11 20 18 49  2.0000000",  "2025 01 01 00 00  0.0000000", " 2025 01 01 00 00 59.9999999",
        " 07 11 20 18 49  2.0000000  0  8G04", " 07 11 20 18 49 2.0E0", " 07 11 20 18 49 2.0D0",
        " 07 11 20 18 49",             " 07-11-20 18 49  2.0",        " 07 11 20 18 49  2.0x",
        "\t07\t11 20 18 49  2.0",       " 07 11 20 18 49  .5",         " 07 11 20 18 49  0x1",
        " 2007 13 20 18 49  2.0",       "",                            " +7 11 20 18 49 -0.0",
        " 07 11 20 18 49 99999999999999999999",
    };
    for (const char* r : rows) {
        const std::string line = r;
        gnsstime_t want = {7, 0.25}, got = {7, 0.25};
        const int ws = scanf_time(line, 0, 26, &want);
        const int gs = rnx_parse_time(line.c_str(), 0, 26, &got);
        EXPECT_EQ(gs, ws) << '"' << line << '"';
        EXPECT_EQ(got.time, want.time) << '"' << line << '"';
        EXPECT_TRUE(same_bits(got.fraction, want.fraction)) << '"' << line << '"';
    }
}

std::vector<std::string> files_below(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name[0] == '.') continue;
        const std::string path = dir + "/" + name;
        if (e->d_type == DT_DIR) {
            for (auto& p : files_below(path)) out.push_back(p);
        } else {
            out.push_back(path);
        }
    }
    closedir(d);
    return out;
}

// Every body line of every uncompressed RINEX text file below rinex/ and
// relative/: each field where observation (14 wide, both layouts), navigation
// (19 wide, both indents) or clock values can stand, and the epoch time of
// every epoch line, against strtod and scanf.
TEST(RinexFields, EveryFieldOfTheSharedFilesReadsAsStrtodReadsIt) {
    if (vexal::testing::data_dir().empty()) GTEST_SKIP() << "test data folder not found (set VEXAL_TEST_DATA)";
    int files = 0, failures = 0;
    long fields = 0, times = 0;
    std::vector<std::string> paths = files_below(vexal::testing::data_path("rinex"));
    for (auto& p : files_below(vexal::testing::data_path("relative"))) paths.push_back(p);
    for (const auto& path : paths) {
        std::ifstream in(path);
        std::string line;
        if (!std::getline(in, line) || line.size() < 80 || line.find("RINEX VERSION / TYPE") != 60) continue;
        const double ver = std::atof(line.substr(0, 9).c_str());
        bool body = false;
        files++;
        while (std::getline(in, line) && failures < 10) {
            while (!line.empty() && line.back() == '\r') line.pop_back();
            if (!body) {
                body = line.find("END OF HEADER") == 60;
                continue;
            }
            const int len = static_cast<int>(line.size());
            for (int start : {0, 3}) {
                for (int pos = start; pos < len; pos += 16, fields++) {
                    const auto r = field_matches(line, pos, 14);
                    if (!r) failures++, ADD_FAILURE() << path << ": " << r.message();
                }
            }
            for (int start : {3, 4, 22, 23}) {
                for (int pos = start; pos < len; pos += 19, fields++) {
                    const auto r = field_matches(line, pos, 19);
                    if (!r) failures++, ADD_FAILURE() << path << ": " << r.message();
                }
            }
            const int tstart = ver > 2.99 ? (line[0] == '>' ? 1 : 4) : (line.size() > 3 && line[0] == ' ' ? 0 : 3);
            gnsstime_t want = {1, 0.5}, got = {1, 0.5};
            const int ws = scanf_time(line, tstart, ver > 2.99 ? 28 : 26, &want);
            const int gs = rnx_parse_time(line.c_str(), tstart, ver > 2.99 ? 28 : 26, &got);
            times++;
            if (gs != ws || got.time != want.time || !same_bits(got.fraction, want.fraction)) {
                failures++;
                ADD_FAILURE() << path << ": epoch time of \"" << line << "\"";
            }
        }
    }
    EXPECT_GT(files, 40);
    EXPECT_GT(fields, 1000000);
    std::printf("%d files, %ld fields, %ld epoch times\n", files, fields, times);
}

}  // namespace
