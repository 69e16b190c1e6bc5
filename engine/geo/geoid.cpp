// Geoid models: the embedded 1-degree grid and the four grid-file models.
#include "geo/geoid.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/paths.h"
#include "common/trace.h"
#include "geo/constants.h"

// EGM96 at whole degrees (geoid_grid.cpp, generated).
extern const float geoid_grid_1deg[361][181];

namespace {

constexpr double MAX_GEOID_HEIGHT = 200.0;  // m; anything larger is a broken model

// The open model, shared by every caller of the process. The lock keeps a
// query's seeks and reads on the file together when solution output runs on
// several threads.
std::mutex geoid_lock;
int geoid_model = 0;
FILE* geoid_file = nullptr;

void close_locked() {
    trace_log(3, "closegoid:\n");
    if (geoid_file) std::fclose(geoid_file);
    geoid_file = nullptr;
    geoid_model = 0;
}

double bilinear(double a, double b, const double* y) {
    // y = {h00, h10 (next column), h01 (next row), h11}
    return (1.0 - a) * (1.0 - b) * y[0] + a * (1.0 - b) * y[1] + (1.0 - a) * b * y[2] +
           a * b * y[3];
}

int clamp_index(double x, int max_index) {
    const int i = static_cast<int>(std::floor(x));
    return i < 0 ? 0 : (i > max_index ? max_index : i);
}

double geoidh_embedded(double lat, double lon) {
    if (!(lon >= 0.0 && lon <= 360.0 && lat >= -90.0 && lat <= 90.0)) {
        trace_log(2, "out of geoid model range: lat=%.3f lon=%.3f\n", lat, lon);
        return 0.0;
    }
    const int i1 = clamp_index(lon, 360);
    const int j1 = clamp_index(lat + 90.0, 180);
    const int i2 = i1 < 360 ? i1 + 1 : i1;
    const int j2 = j1 < 180 ? j1 + 1 : j1;
    const double y[4] = {geoid_grid_1deg[i1][j1], geoid_grid_1deg[i2][j1],
                         geoid_grid_1deg[i1][j2], geoid_grid_1deg[i2][j2]};
    return bilinear(lon - i1, lat + 90.0 - j1, y);
}

bool read_at(long off, void* buf, size_t n) {
    return std::fseek(geoid_file, off, SEEK_SET) == 0 &&
           std::fread(buf, 1, n, geoid_file) == n;
}

// 15-minute grid: big-endian int16 in centimetres.
bool value_m1(int col, int row, double* h) {
    const long off = 2L * (col + 1440L * row);
    unsigned char b[2];
    if (!read_at(off, b, 2)) {
        trace_log(2, "geoid data file range error: off=%ld\n", off);
        return false;
    }
    *h = static_cast<int16_t>(static_cast<uint16_t>(b[0] << 8 | b[1])) * 0.01;
    return true;
}

// 2.5- and 1-minute grids: little-endian float32 in metres, rows of
// `words` 4-byte words with one framing word before the values.
bool value_m23(int col, int row, long words, double* h) {
    const long off = 4L * (col + words * row) + 4L;
    unsigned char b[4];
    if (!read_at(off, b, 4)) {
        trace_log(2, "geoid data file range error: off=%ld\n", off);
        return false;
    }
    const uint32_t u = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                       static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    float f;
    std::memcpy(&f, &u, sizeof f);
    *h = f;
    return true;
}

// A value that cannot be read leaves the whole height unavailable (0): a
// blend of real values and zeros would look like a plausible height.
double geoidh_m1(double lat, double lon) {
    const double x = lon * 4.0, y = (90.0 - lat) * 4.0;
    const int i1 = clamp_index(x, 1439), j1 = clamp_index(y, 720);
    const int i2 = i1 < 1439 ? i1 + 1 : 0;
    const int j2 = j1 < 720 ? j1 + 1 : j1;
    double v[4];
    if (!value_m1(i1, j1, v) || !value_m1(i2, j1, v + 1) || !value_m1(i1, j2, v + 2) ||
        !value_m1(i2, j2, v + 3))
        return 0.0;
    return bilinear(x - i1, y - j1, v);
}

double geoidh_m23(double lat, double lon, int per_degree, long words) {
    const int ncol = 360 * per_degree, maxrow = 180 * per_degree;
    const double x = lon * per_degree, y = (90.0 - lat) * per_degree;
    const int i1 = clamp_index(x, ncol - 1), j1 = clamp_index(y, maxrow);
    const int i2 = i1 < ncol - 1 ? i1 + 1 : 0;
    const int j2 = j1 < maxrow ? j1 + 1 : j1;
    double v[4];
    if (!value_m23(i1, j1, words, v) || !value_m23(i2, j1, words, v + 1) ||
        !value_m23(i1, j2, words, v + 2) || !value_m23(i2, j2, words, v + 3))
        return 0.0;
    return bilinear(x - i1, y - j1, v);
}

// GSI text grid: 1201 x 1801 values of 9 characters, 28 to a 254-byte line,
// each latitude row starting on a new line, after one header line.
bool value_gsi(int i, int j, double* h) {
    const long off = (i / 28 + j * 43L + 1L) * 254L + (i % 28) * 9L;
    char buff[10] = {};
    if (!read_at(off, buff, 9)) {
        trace_log(2, "out of range for gsi geoid: i=%d j=%d\n", i, j);
        return false;
    }
    if (std::sscanf(buff, "%lf", h) != 1 || !std::isfinite(*h)) {
        for (char& c : buff)
            if (c && !std::isprint(static_cast<unsigned char>(c))) c = '?';
        trace_log(2, "gsi geoid data format error: i=%d j=%d buff=%s\n", i, j, buff);
        return false;
    }
    return true;
}

double geoidh_gsi(double lat, double lon) {
    if (!geoid_file || !(lon >= 120.0 && lon <= 150.0 && lat >= 20.0 && lat <= 50.0)) {
        trace_log(2, "out of range for gsi geoid: lat=%.3f lon=%.3f\n", lat, lon);
        return 0.0;
    }
    const double x = (lon - 120.0) * 40.0, y = (lat - 20.0) * 60.0;
    const int i1 = clamp_index(x, 1200), j1 = clamp_index(y, 1800);
    const int i2 = i1 < 1200 ? i1 + 1 : i1;
    const int j2 = j1 < 1800 ? j1 + 1 : j1;
    double v[4];
    if (!value_gsi(i1, j1, v) || !value_gsi(i2, j1, v + 1) || !value_gsi(i1, j2, v + 2) ||
        !value_gsi(i2, j2, v + 3))
        return 0.0;
    for (double h : v) {
        if (h == 999.0) {
            trace_log(2, "geoidh_gsi: data outage (lat=%.3f lon=%.3f)\n", lat, lon);
            return 0.0;
        }
    }
    return bilinear(x - i1, y - j1, v);
}

}  // namespace

int opengeoid(int model, const char* path) {
    const char* name = path ? path : "";
    std::lock_guard<std::mutex> lock(geoid_lock);
    trace_log(3, "opengeoid: model=%d file=%s\n", model, name);
    close_locked();
    if (model == 0) return 1;
    if (model < 1 || model > 4) {
        trace_log(2, "invalid geoid model: model=%d file=%s\n", model, name);
        return 0;
    }
    // A directory or device is no grid file (fopen_input refuses them).
    FILE* fp = fopen_input(name, 4096);
    if (!fp) {
        trace_log(2, "geoid model file open error: model=%d file=%s\n", model, name);
        return 0;
    }
    geoid_file = fp;
    geoid_model = model;
    return 1;
}

void closegoid(void) {
    std::lock_guard<std::mutex> lock(geoid_lock);
    close_locked();
}

double geoid_height(const double* pos) {
    double lat = pos[0] * R2D, lon = pos[1] * R2D;
    if (lon < 0.0) lon += 360.0;
    if (!(lon >= 0.0 && lon <= 359.999999999999 && lat >= -90.0 && lat <= 90.0)) {
        trace_log(2, "out of range for geoid model: lat=%.3f lon=%.3f\n", lat, lon);
        return 0.0;
    }
    std::lock_guard<std::mutex> lock(geoid_lock);
    double h;
    switch (geoid_model) {
    case 1: h = geoidh_m1(lat, lon); break;
    case 2: h = geoidh_m23(lat, lon, 24, 8642); break;
    case 3: h = geoidh_m23(lat, lon, 60, 21602); break;
    case 4: h = geoidh_gsi(lat, lon); break;
    default: h = geoidh_embedded(lat, lon); break;
    }
    if (!(std::fabs(h) <= MAX_GEOID_HEIGHT)) {
        trace_log(2, "invalid geoid model: lat=%.3f lon=%.3f h=%.3f\n", lat, lon, h);
        return 0.0;
    }
    return h;
}
