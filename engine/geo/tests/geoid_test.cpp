#include "geo/geoid.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geo/constants.h"
#include "test_data.h"

namespace {

using vexal::testing::TempDir;

// The EGM96 15-minute grid of Debian's proj-data (installed by
// tools/install-deps.sh): the independent source of every expected value.
const char* const EGM96_GTX = "/usr/share/proj/egm96_15.gtx";

double height(double lat_deg, double lon_deg) {
    const double pos[3] = {lat_deg * D2R, lon_deg * D2R, 0.0};
    return geoid_height(pos);
}

// GTX grid read independently of the engine: 40-byte big-endian header
// (south-west corner and steps in degrees, rows, columns), then big-endian
// float32 rows from south to north.
struct Egm96 {
    bool ok = false;
    int rows = 0, cols = 0;
    std::vector<float> v;

    // Node value at latitude lat and longitude lon in quarter degrees.
    float node(int lat_q, int lon_q) const {
        const int i = lat_q + 360;
        const int j = (((lon_q + 720) % 1440) + 1440) % 1440;
        return v[static_cast<size_t>(i) * cols + j];
    }
};

uint64_t be(const unsigned char* p, int n) {
    uint64_t u = 0;
    for (int k = 0; k < n; ++k) u = u << 8 | p[k];
    return u;
}

const Egm96& egm96() {
    static const Egm96 grid = [] {
        Egm96 g;
        FILE* fp = std::fopen(EGM96_GTX, "rb");
        if (!fp) return g;
        std::vector<unsigned char> d(4153000 + 1);
        const size_t n = std::fread(d.data(), 1, d.size(), fp);
        std::fclose(fp);
        if (n != 4153000) return g;
        double hdr[4];
        for (int k = 0; k < 4; ++k) {
            const uint64_t u = be(&d[8 * k], 8);
            std::memcpy(&hdr[k], &u, 8);
        }
        g.rows = static_cast<int>(be(&d[32], 4));
        g.cols = static_cast<int>(be(&d[36], 4));
        if (hdr[0] != -90.0 || hdr[1] != -180.0 || hdr[2] != 0.25 || hdr[3] != 0.25 ||
            g.rows != 721 || g.cols != 1440)
            return g;
        g.v.resize(static_cast<size_t>(g.rows) * g.cols);
        for (size_t k = 0; k < g.v.size(); ++k) {
            const uint32_t u = static_cast<uint32_t>(be(&d[40 + 4 * k], 4));
            std::memcpy(&g.v[k], &u, 4);
        }
        g.ok = true;
        return g;
    }();
    return grid;
}

#define REQUIRE_EGM96(grid)                                                            \
    const Egm96& grid = egm96();                                                       \
    if (!grid.ok) GTEST_SKIP() << EGM96_GTX << " missing (apt-get install proj-data)"

double cm(float h) { return std::round(h * 100.0) / 100.0; }

// Bilinear interpolation over the EGM96 nodes spaced `step_q` quarter
// degrees; cm_round applies the centimetre rounding of the 15-minute file.
double egm96_bilinear(const Egm96& g, double lat, double lon, int step_q, bool cm_round) {
    const double step = step_q / 4.0;
    const double x = lon / step, y = (lat + 90.0) / step;
    const int c = static_cast<int>(std::floor(x)), r = static_cast<int>(std::floor(y));
    auto at = [&](int rr, int cc) {
        const float f = g.node(std::min(rr * step_q - 360, 360), cc * step_q);
        return cm_round ? cm(f) : static_cast<double>(f);
    };
    const double a = x - c, b = y - r;
    return (1 - a) * (1 - b) * at(r, c) + a * (1 - b) * at(r, c + 1) + (1 - a) * b * at(r + 1, c) +
           a * b * at(r + 1, c + 1);
}

// The 15-minute grid in the engine's model-1 layout: 721 rows from +90
// southward of 1440 columns from longitude 0, big-endian int16 centimetres.
std::string write_model1(const Egm96& g, const TempDir& dir, size_t keep_bytes = SIZE_MAX) {
    std::string bytes;
    bytes.reserve(721 * 1440 * 2);
    for (int row = 0; row <= 720; ++row) {
        for (int col = 0; col < 1440; ++col) {
            const auto v = static_cast<int16_t>(std::lround(g.node(360 - row, col) * 100.0));
            const auto u = static_cast<uint16_t>(v);
            bytes.push_back(static_cast<char>(u >> 8));
            bytes.push_back(static_cast<char>(u & 0xff));
        }
    }
    bytes.resize(std::min(bytes.size(), keep_bytes));
    const std::string path = dir.file("egm96_15.m1");
    FILE* fp = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(fp);
    if (fp) {
        std::fwrite(bytes.data(), 1, bytes.size(), fp);
        std::fclose(fp);
    }
    return path;
}

// Deterministic uniform draws in [lo, hi) from the raw generator output.
struct Draw {
    std::mt19937 gen{20250101u};
    double operator()(double lo, double hi) { return lo + (hi - lo) * (gen() / 4294967296.0); }
};

class GeoidTest : public ::testing::Test {
protected:
    void SetUp() override { opengeoid(0, ""); }
    void TearDown() override { closegoid(); }
};

// ---------------------------------------------------------------------------
// Embedded model

TEST_F(GeoidTest, EmbeddedReferenceValues) {
    // EGM96 at whole degrees (nodes of proj-data's egm96_15.gtx), 0.01 m.
    struct Case {
        double lat, lon, h;
    } const cases[] = {
        {-90, 0, -29.534},  {0, 0, 17.162},     {90, 0, 13.606},  {0, 180, 21.153},
        {0, 90, -63.236},   {5, 79, -106.594},  {-8, 147, 84.229},
        {-90, 123.4, -29.534},  // every longitude of a pole has the pole's value
        {90, 359.9, 13.606},    // the top row interpolates along itself only
        {0, -180, 21.153},      // negative longitudes count from 360
    };
    for (const Case& c : cases) EXPECT_NEAR(height(c.lat, c.lon), c.h, 0.01) << c.lat << " " << c.lon;
    EXPECT_DOUBLE_EQ(height(47.3, -10.0), height(47.3, 350.0));
}

TEST_F(GeoidTest, EmbeddedGridIsEgm96AtWholeDegrees) {
    REQUIRE_EGM96(g);
    double hmin = 1e9, hmax = -1e9;
    int min_at[2] = {}, max_at[2] = {};
    for (int lat = -90; lat <= 90; ++lat) {
        for (int lon = 0; lon < 360; ++lon) {
            const double h = height(lat, lon);
            // Exact nodes up to the rounding of degrees -> radians -> degrees.
            ASSERT_NEAR(h, g.node(4 * lat, 4 * lon), 1e-9) << lat << " " << lon;
            if (h < hmin) hmin = h, min_at[0] = lat, min_at[1] = lon;
            if (h > hmax) hmax = h, max_at[0] = lat, max_at[1] = lon;
        }
    }
    EXPECT_NEAR(hmin, -106.594, 0.001);
    EXPECT_EQ(min_at[0], 5);
    EXPECT_EQ(min_at[1], 79);
    EXPECT_NEAR(hmax, 84.229, 0.001);
    EXPECT_EQ(max_at[0], -8);
    EXPECT_EQ(max_at[1], 147);

    // Between nodes: bilinear in longitude and latitude (orientation check).
    Draw draw;
    for (int k = 0; k < 200; ++k) {
        const double lat = draw(-90, 90), lon = draw(0, 360);
        ASSERT_NEAR(height(lat, lon), egm96_bilinear(g, lat, lon, 4, false), 1e-5) << lat << " " << lon;
    }
}

// ---------------------------------------------------------------------------
// Grid files

TEST_F(GeoidTest, Model1FileAgreesWithEgm96AndTheEmbeddedGrid) {
    REQUIRE_EGM96(g);
    TempDir dir;
    ASSERT_EQ(opengeoid(1, write_model1(g, dir).c_str()), 1);

    // Whole degrees: the file's centimetres, i.e. the embedded value rounded.
    for (int lat = -90; lat <= 90; ++lat) {
        for (int lon = 0; lon < 360; ++lon) {
            const float f = g.node(4 * lat, 4 * lon);
            ASSERT_NEAR(height(lat, lon), cm(f), 1e-9) << lat << " " << lon;
        }
    }

    // 1000 random points against the 15-minute bilinear value, and against
    // the embedded 1-degree grid. The latter differ by the 1-degree grid's
    // interpolation error, which exceeds 1 m near trenches and ridges.
    Draw draw;
    std::vector<double> lat(1000), lon(1000), fine(1000), diff;
    for (int k = 0; k < 1000; ++k) {
        lat[k] = draw(-90, 90), lon[k] = draw(0, 360);
        fine[k] = height(lat[k], lon[k]);
        ASSERT_NEAR(fine[k], egm96_bilinear(g, lat[k], lon[k], 1, true), 1e-6) << lat[k] << " " << lon[k];
    }
    closegoid();
    double sum2 = 0.0;
    for (int k = 0; k < 1000; ++k) {
        diff.push_back(std::fabs(fine[k] - height(lat[k], lon[k])));
        sum2 += diff.back() * diff.back();
    }
    std::sort(diff.begin(), diff.end());
    EXPECT_LT(std::sqrt(sum2 / 1000), 0.6);  // m
    EXPECT_LT(diff[949], 1.0);               // 95 % within 1 m
    EXPECT_LT(diff[999], 8.0);               // largest seen over the globe: about 11 m
}

TEST_F(GeoidTest, Model1WrapsFromTheLastColumnToTheFirst) {
    REQUIRE_EGM96(g);
    TempDir dir;
    ASSERT_EQ(opengeoid(1, write_model1(g, dir).c_str()), 1);
    // Latitude 12.5 is a row of the file; a = 359.9999 * 4 - 1439.
    const double a = 359.9999 * 4.0 - 1439.0;
    const double expect = (1 - a) * cm(g.node(50, 1439)) + a * cm(g.node(50, 0));
    EXPECT_NEAR(height(12.5, 359.9999), expect, 1e-6);
    EXPECT_NEAR(height(12.5, -0.0001), expect, 1e-6);
}

// Sparse binary grid of models 2 and 3: only the words the test sets are
// written; framing words of the rows used are filled with a large value
// so that reading one shows.
struct FloatGridCase {
    int model, per_degree, words;
};

class FloatGrid {
public:
    FloatGrid(const TempDir& dir, const FloatGridCase& c) : c_(c), path_(dir.file("grid.bin")) {
        fp_ = std::fopen(path_.c_str(), "wb");
        const long rows = 180L * c.per_degree + 1;
        EXPECT_EQ(ftruncate(fileno(fp_), rows * c.words * 4L), 0);
    }
    ~FloatGrid() { close(); }
    void close() {
        if (fp_) std::fclose(fp_);
        fp_ = nullptr;
    }
    // Value at the node `row` from +90 southward, `col` from longitude 0.
    void set(long row, long col, float v) {
        put(row * c_.words + col + 1, v);
        put(row * c_.words, 1e30f);
        put(row * c_.words + c_.words - 1, 1e30f);
    }
    const std::string& path() const { return path_; }

private:
    void put(long word, float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                    static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
        std::fseek(fp_, word * 4, SEEK_SET);
        std::fwrite(b, 1, 4, fp_);
    }
    FloatGridCase c_;
    std::string path_;
    FILE* fp_ = nullptr;
};

TEST_F(GeoidTest, Models2And3ReadFramedLittleEndianRows) {
    for (const FloatGridCase& c : {FloatGridCase{2, 24, 8642}, FloatGridCase{3, 60, 21602}}) {
        SCOPED_TRACE(c.model);
        TempDir dir;
        FloatGrid grid(dir, c);
        const int n = c.per_degree, last_col = 360 * n - 1;
        // Cell below latitude 36, east of longitude 140.
        const long r0 = (90 - 36) * n, c0 = 140 * n;
        grid.set(r0, c0, 10.0f);
        grid.set(r0, c0 + 1, 20.0f);
        grid.set(r0 + 1, c0, 30.0f);
        grid.set(r0 + 1, c0 + 1, 40.0f);
        // Cell across longitude 0 below latitude -20.
        const long r1 = 110L * n;
        grid.set(r1, last_col, -50.0f);
        grid.set(r1, 0, 50.0f);
        grid.set(r1 + 1, last_col, -50.0f);
        grid.set(r1 + 1, 0, 50.0f);
        // The last row (latitude -90).
        grid.set(180L * n, 5, 7.5f);
        grid.close();
        ASSERT_EQ(opengeoid(c.model, grid.path().c_str()), 1);

        const double d = 1.0 / n;
        EXPECT_NEAR(height(36, 140), 10.0, 1e-5);
        EXPECT_NEAR(height(36 - d / 2, 140 + d / 2), 25.0, 1e-5);
        EXPECT_NEAR(height(36 - d / 4, 140 + 3 * d / 4), 10 + 0.75 * 10 + 0.25 * 20, 1e-5);
        EXPECT_NEAR(height(-20 - d / 2, -3 * d / 4), -25.0, 1e-5);  // 1/4 of the way from the last column
        EXPECT_NEAR(height(-90, 5 * d), 7.5, 1e-5);
        closegoid();
    }
}

// GSI grid text: header line, then per latitude row (south to north) the
// 1201 values of that row, 28 per line in 9-character fields, every line
// padded to 252 characters and ended by CR LF.
std::string write_gsi(const TempDir& dir, double (*value)(int i, int j)) {
    std::string text;
    text.reserve(1801L * 43 * 254 + 254);
    auto end_line = [&](size_t start) {
        text.resize(start + 252, ' ');
        text += "\r\n";
    };
    size_t start = text.size();
    text += " 20.00000 120.00000 0.016667 0.025000 1801 1201 1 ver4.0";
    end_line(start);
    char field[32];
    for (int j = 0; j <= 1800; ++j) {
        for (int i = 0; i <= 1200; ++i) {
            if (i % 28 == 0) start = text.size();
            std::snprintf(field, sizeof field, "%9.4f", value(i, j));
            text += field;
            if (i % 28 == 27 || i == 1200) end_line(start);
        }
    }
    const std::string path = dir.file("gsigeo.asc");
    FILE* fp = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(fp);
    if (fp) {
        std::fwrite(text.data(), 1, text.size(), fp);
        std::fclose(fp);
    }
    return path;
}

// A plane is reproduced exactly by bilinear interpolation.
double gsi_plane(int i, int j) { return 30.0 + 0.01 * i - 0.005 * j; }
double gsi_with_outage(int i, int j) { return i == 400 && j == 900 ? 999.0 : gsi_plane(i, j); }

TEST_F(GeoidTest, GsiTextGrid) {
    TempDir dir;
    ASSERT_EQ(opengeoid(4, write_gsi(dir, gsi_with_outage).c_str()), 1);
    const struct {
        double lat, lon;
    } points[] = {{35.6812, 139.7671}, {20.0001, 120.0001}, {49.9999, 149.9999}, {43.07, 141.35}, {20.001, 149.99}};
    for (const auto& p : points) {
        const double x = (p.lon - 120) * 40, y = (p.lat - 20) * 60;
        EXPECT_NEAR(height(p.lat, p.lon), 30 + 0.01 * x - 0.005 * y, 1e-6) << p.lat << " " << p.lon;
    }
    // Cells touching the 999 node (column 400 = 130 E, row 900 = 35 N).
    EXPECT_EQ(height(35.01, 130.01), 0.0);
    EXPECT_EQ(height(34.99, 129.99), 0.0);
    EXPECT_NE(height(35.05, 130.05), 0.0);
    // Outside the grid.
    EXPECT_EQ(height(35, 119.9), 0.0);
    EXPECT_EQ(height(50.01, 140), 0.0);
    EXPECT_EQ(height(19.99, 140), 0.0);
}

// ---------------------------------------------------------------------------
// Opening and ranges

TEST_F(GeoidTest, FailedOpeningLeavesTheEmbeddedModel) {
    TempDir dir;
    const std::string missing = dir.file("none.bin");
    const double embedded = height(35, 139);
    const struct {
        int model;
        const char* path;
    } cases[] = {{5, missing.c_str()}, {-1, ""}, {1, missing.c_str()}, {2, nullptr},
                 {3, dir.path().c_str()},  // a directory is no grid file
                 {4, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(opengeoid(c.model, c.path), 0) << c.model;
        EXPECT_EQ(height(35, 139), embedded) << c.model;
    }
    EXPECT_EQ(opengeoid(0, nullptr), 1);
    EXPECT_EQ(height(35, 139), embedded);
}

TEST_F(GeoidTest, OutOfRangePositionsGiveZero) {
    const double nan = std::nan("");
    const struct {
        double lat, lon;
    } cases[] = {{90.001, 0}, {-90.001, 0}, {0, 360}, {0, -360.5}, {nan, 10}, {10, nan}};
    for (const auto& c : cases) EXPECT_EQ(height(c.lat, c.lon), 0.0) << c.lat << " " << c.lon;
}

// ---------------------------------------------------------------------------
// Broken grid files

TEST(GeoidMalformed, TruncatedModel1FileGivesZeroNotABlend) {
    REQUIRE_EGM96(g);
    TempDir dir;
    // Rows from +90 down to latitude 0 only (row 360 ends at byte 2*1440*361).
    ASSERT_EQ(opengeoid(1, write_model1(g, dir, 2 * 1440 * 361).c_str()), 1);
    EXPECT_NEAR(height(10, 10), cm(g.node(40, 40)), 1e-9);
    EXPECT_EQ(height(-0.1, 10), 0.0);  // needs row 361
    EXPECT_EQ(height(-45, 10), 0.0);
    closegoid();

    ASSERT_EQ(opengeoid(1, write_model1(g, dir, 0).c_str()), 1);
    EXPECT_EQ(height(10, 10), 0.0);
    closegoid();
}

TEST(GeoidMalformed, ImplausibleFloatGridValuesGiveZero) {
    TempDir dir;
    FloatGrid grid(dir, {2, 24, 8642});
    grid.set(0, 0, 1.0f);
    grid.set(24, 24, 250.0f);  // 89 N 1 E: above any geoid
    grid.set(48, 48, std::nanf(""));
    grid.close();
    ASSERT_EQ(opengeoid(2, grid.path().c_str()), 1);
    EXPECT_NEAR(height(90, 0), 1.0, 1e-6);
    EXPECT_EQ(height(89, 1), 0.0);
    EXPECT_EQ(height(88, 2), 0.0);
    closegoid();
}

TEST(GeoidMalformed, BrokenGsiFieldsGiveZero) {
    TempDir dir;
    const std::string path = write_gsi(dir, gsi_plane);
    // Garble the field of column 5, row 0 (second line of the file) and
    // truncate the file inside row 1800.
    FILE* fp = std::fopen(path.c_str(), "r+b");
    ASSERT_TRUE(fp);
    std::fseek(fp, 254 + 5 * 9, SEEK_SET);
    std::fwrite("  x.?\x01" "abc", 1, 9, fp);
    std::fclose(fp);
    ASSERT_EQ(truncate(path.c_str(), (1800L * 43 + 1) * 254 + 100), 0);

    ASSERT_EQ(opengeoid(4, path.c_str()), 1);
    EXPECT_EQ(height(20.001, 120.13), 0.0);   // uses column 5 of row 0
    EXPECT_NE(height(20.001, 120.20), 0.0);   // columns 8 and 9
    EXPECT_EQ(height(49.999, 140), 0.0);      // row 1800 lost
    EXPECT_NEAR(height(49.9, 120.01), 30 + 0.01 * 0.4 - 0.005 * 1794, 1e-6);  // rows 1794, 1795 intact
    closegoid();
}

}  // namespace
