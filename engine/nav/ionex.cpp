// IONEX TEC maps: reading and slant delay interpolation.
#include "nav/ionex.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "common/file_helpers.h"
#include "common/paths.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/atmosphere.h"
#include "geo/constants.h"

namespace {

constexpr int IONEX_LINE = 1024;  // longest line read (1023 characters)
constexpr int LABEL_AT = 60;      // header labels begin at column 61
constexpr int TEC_GROW = 256;     // maps added per growth of the array
// A row's value m sits on line m / 16 of the row, in the five columns from (m % 16) * 5. Value 18,
// for example, is on the second line from offset 10.
constexpr int VALUES_PER_LINE = 16;
constexpr int VALUE_WIDTH = 5;
// Compared with the number as written, before the exponent scales it. A point marked this way
// keeps the zero of its fresh array, which interptec takes as no value.
constexpr double NO_VALUE = 9999.0;
constexpr size_t MAX_GRID_POINTS = 50000000;  // a larger grid is a broken header

using File = UniqueFile;


double num(const char* s, int start, int width) { return text_field_to_num(s, start, width); }

// Compares only as many characters as the label has, so whatever follows it on the line does not
// matter. The length test comes first because a short line has no column 61.
bool has_label(const char* line, int len, const char* label) {
    return len > LABEL_AT && std::strncmp(line + LABEL_AT, label, std::strlen(label)) == 0;
}

// A value field: 1 with a number, 0 when blank or past the end of the line,
// -1 when it holds anything but one number.
int value_field(const char* line, int len, int start, double* v) {
    if (start >= len) return 0;
    // Full-width values touch each other with no blank between them, so strtod on the line itself
    // would run on into the next field. The copy ends the number after five columns.
    char buf[VALUE_WIDTH + 1];
    const int n = std::min(VALUE_WIDTH, len - start);
    std::memcpy(buf, line + start, static_cast<size_t>(n));
    buf[n] = '\0';
    const char* p = buf;
    while (*p == ' ') p++;
    if (!*p) return 0;
    char* end;
    *v = std::strtod(p, &end);
    if (end == p) return -1;
    while (*end == ' ') end++;
    // Only blanks may follow the number: "12 3" gives -1, not 12.
    return *end ? -1 : 1;
}

// Index of x in the range {first, last, step}; -1 when it has none (x
// outside first..last, whichever way the range runs).
int tec_grid_index(double x, const double* range) {
    // A zero step means an axis with one point, so every x falls on index 0 and tec_grid_count
    // gives 1. This is how a map with a single shell height gets its one layer.
    if (range[2] == 0.0) return 0;
    if (x < std::min(range[0], range[1]) || x > std::max(range[0], range[1])) return -1;
    // Rounds to the nearest point, so small errors in decimal steps do no harm. In the range
    // {87.5, -87.5, -2.5}, x = 85 gives -2.5 / -2.5 = 1, index 1.
    const double v = std::floor((x - range[0]) / range[2] + 0.5);
    // The negated test also catches NaN and must come before the cast, which is undefined outside
    // the int range. A step that runs against its range gives a negative v here. Leaving out
    // INT_MAX keeps the + 1 in tec_grid_count from overflowing.
    if (!(v >= 0.0 && v < static_cast<double>(INT_MAX))) return -1;
    return static_cast<int>(v);
}

// The index of the last point plus one, so a range without an index (-1) counts 0 points. {87.5,
// -87.5, -2.5} gives 70 + 1 = 71.
int tec_grid_count(const double* range) { return tec_grid_index(range[1], range) + 1; }

// Entry of grid point (i, j, k); -1 outside the grid.
int tec_data_index(int i, int j, int k, const int* ndata) {
    if (i < 0 || i >= ndata[0] || j < 0 || j >= ndata[1] || k < 0 || k >= ndata[2]) return -1;
    // Latitude runs fastest, then longitude, then height. With 71 latitudes, point (2, 3, 0) is
    // entry 2 + 71 * 3 = 215.
    return i + ndata[0] * (j + k * ndata[1]);
}

// Releases only the arrays the map owns; the struct itself is a slot of nav->tec. The null
// pointers make a second call on the same slot harmless.
void free_map(tecgrid_t* t) {
    std::free(t->data);
    std::free(t->rms);
    t->data = nullptr;
    t->rms = nullptr;
}

// Appends an empty map with the given ranges; null when the ranges give no
// grid or memory runs out.
tecgrid_t* addtec(const double* lats, const double* lons, const double* hgts, double rb,
                  navdata_t* nav) {
    trace_log(3, "addtec  :\n");
    const int ndata[3] = {tec_grid_count(lats), tec_grid_count(lons), tec_grid_count(hgts)};
    // Latitude and longitude need two points or more, since interptec works between neighbours;
    // one height is enough.
    if (ndata[0] <= 1 || ndata[1] <= 1 || ndata[2] <= 0) return nullptr;
    const size_t n = static_cast<size_t>(ndata[0]) * ndata[1] * ndata[2];
    if (n > MAX_GRID_POINTS) {
        trace_log(2, "ionex grid too large: %d x %d x %d\n", ndata[0], ndata[1], ndata[2]);
        return nullptr;
    }
    if (nav->nt >= nav->ntmax) {
        const int nmax = nav->ntmax + TEC_GROW;
        // The array may move here, so a map pointer taken before an addtec call must not be used
        // after it.
        void* p = std::realloc(nav->tec, sizeof(tecgrid_t) * static_cast<size_t>(nmax));
        if (!p) {
            trace_log(1, "readionex malloc error ntmax=%d\n", nmax);
            // A failed realloc leaves the old block allocated, so the maps give back their arrays
            // before the block goes. The whole set is lost, and the zero counts leave nav with an
            // empty one.
            for (int i = 0; i < nav->nt; i++) free_map(nav->tec + i);
            std::free(nav->tec);
            nav->tec = nullptr;
            nav->nt = nav->ntmax = 0;
            return nullptr;
        }
        nav->tec = static_cast<tecgrid_t*>(p);
        nav->ntmax = nmax;
    }
    tecgrid_t* t = nav->tec + nav->nt;
    // The slot may be raw memory from realloc or the remains of a dropped map. The zero time also
    // matters: readionexb reads it as "no epoch seen yet".
    std::memset(t, 0, sizeof *t);
    for (int i = 0; i < 3; i++) {
        t->ndata[i] = ndata[i];
        t->lats[i] = lats[i];
        t->lons[i] = lons[i];
        t->hgts[i] = hgts[i];
    }
    t->rb = rb;
    // Zero stands for "no value" until a row fills the point, so the arrays must start cleared.
    t->data = static_cast<double*>(std::calloc(n, sizeof(double)));
    t->rms = static_cast<float*>(std::calloc(n, sizeof(float)));
    if (!t->data || !t->rms) {
        trace_log(1, "readionex malloc error ntmax=%d\n", nav->ntmax);
        // One of the two may have been allocated. The map is not counted yet, so the slot is
        // simply used again by the next call.
        free_map(t);
        return nullptr;
    }
    // Counted only once both arrays exist, so each map below nt has data and rms to read and to
    // free.
    nav->nt++;
    return t;
}

// Satellite code biases of the auxiliary section.
void readionexdcb(FILE* fp, double* dcb, double* rms) {
    trace_log(3, "readionexdcb:\n");
    char line[IONEX_LINE];
    int len;
    // Reads on from the header's own file position and stops after the end label, so readionexh
    // carries on with the next header line.
    while ((len = read_text_line(fp, line, sizeof line)) >= 0) {
        if (has_label(line, len, "PRN / BIAS / RMS")) {
            char id[4] = {};
            if (len > 3) std::memcpy(id, line + 3, std::min(3, len - 3));
            const int sat = sat_from_id(id);
            if (sat <= 0) {
                trace_log(2, "ionex invalid satellite: %s\n", id);
                continue;
            }
            // Satellite numbers start at 1, the arrays at 0. The values stay in the file's unit
            // here; readtec turns them into metres.
            dcb[sat - 1] = num(line, 6, 10);
            rms[sat - 1] = num(line, 16, 10);
        } else if (has_label(line, len, "END OF AUX DATA")) {
            break;
        }
    }
}

// Header: the version (0 for no valid header) and the grid description.
double readionexh(FILE* fp, double* lats, double* lons, double* hgts, double* rb, double* nexp,
                  double* dcb, double* rms) {
    trace_log(3, "readionexh:\n");
    double ver = 0.0;
    char line[IONEX_LINE];
    int len;
    while ((len = read_text_line(fp, line, sizeof line)) >= 0) {
        if (len < LABEL_AT) continue;
        if (has_label(line, len, "IONEX VERSION / TYPE")) {
            // Without an 'I' in column 21 the version stays 0, and readtec then rejects the file.
            if (line[20] == 'I') ver = num(line, 0, 8);
        } else if (has_label(line, len, "BASE RADIUS")) {
            *rb = num(line, 0, 8);
        } else if (has_label(line, len, "HGT1 / HGT2 / DHGT")) {
            // The order first, last, step is the one tec_grid_index expects of a range; latitudes
            // and longitudes below follow it too.
            hgts[0] = num(line, 2, 6), hgts[1] = num(line, 8, 6), hgts[2] = num(line, 14, 6);
        } else if (has_label(line, len, "LAT1 / LAT2 / DLAT")) {
            lats[0] = num(line, 2, 6), lats[1] = num(line, 8, 6), lats[2] = num(line, 14, 6);
        } else if (has_label(line, len, "LON1 / LON2 / DLON")) {
            lons[0] = num(line, 2, 6), lons[1] = num(line, 8, 6), lons[2] = num(line, 14, 6);
        } else if (has_label(line, len, "EXPONENT")) {
            *nexp = num(line, 0, 6);
        } else if (has_label(line, len, "START OF AUX DATA") &&
                   std::strstr(line, "DIFFERENTIAL CODE BIASES")) {
            readionexdcb(fp, dcb, rms);
        } else if (has_label(line, len, "END OF HEADER")) {
            return ver;
        }
    }
    return 0.0;  // no end of header
}

// Body: the TEC and RMS maps. A TEC map enters the set when its end label
// closes it with a valid epoch; otherwise it is dropped. Returns the maps
// added.
int readionexb(FILE* fp, const double* lats, const double* lons, const double* hgts, double rb,
               double nexp, navdata_t* nav) {
    trace_log(3, "readionexb:\n");
    // An exponent of -1 gives 0.1, so a written 123 is stored as 12.3.
    const double scale = std::pow(10.0, nexp);
    // The map that rows are written to. While it is null, row labels are passed over, which is how
    // the rows of a refused TEC map or an unmatched RMS map are skipped.
    tecgrid_t* p = nullptr;
    int kind = 0;           // 1 TEC, 2 RMS
    bool tec_open = false;  // the last map of the set is still being read
    int added = 0;

    // Removes the open map by taking the last entry off the set. That holds because an open map is
    // the last one: each start label calls this before anything else is added.
    auto drop_open = [&](const char* why) {
        if (!tec_open) return;
        trace_log(2, "ionex map dropped: %s\n", why);
        free_map(nav->tec + nav->nt - 1);
        nav->nt--;
        added--;
        tec_open = false;
        p = nullptr;
    };

    char line[IONEX_LINE];
    int len = 0;
    bool pending = false;  // `line` holds a label line not yet handled
    for (;;) {
        // A label met in the middle of a row is still in the buffer, so it is handled first;
        // reading on would lose the start or end of a map.
        if (!pending && (len = read_text_line(fp, line, sizeof line)) < 0) break;
        pending = false;
        if (len < LABEL_AT) continue;

        if (has_label(line, len, "START OF TEC MAP")) {
            // Must run before addtec, which would put a new entry behind the unfinished map.
            drop_open("no end label");
            p = addtec(lats, lons, hgts, rb, nav);
            if (p) {
                kind = 1;
                tec_open = true;
                added++;
            } else {
                kind = 0;
            }
        } else if (has_label(line, len, "START OF RMS MAP")) {
            drop_open("no end label");
            kind = 2;
            // Stays null until the epoch line names the TEC map that these RMS values belong to.
            p = nullptr;
        } else if (has_label(line, len, "END OF TEC MAP") ||
                   has_label(line, len, "END OF RMS MAP")) {
            // The time is still zero when no epoch line of the map could be parsed. For an RMS map
            // tec_open is false, so nothing is dropped.
            if (tec_open && nav->tec[nav->nt - 1].time.time == 0) drop_open("no valid epoch");
            tec_open = false;
            kind = 0;
            p = nullptr;
        } else if (has_label(line, len, "EPOCH OF CURRENT MAP")) {
            gnsstime_t t;
            if (gnsstime_parse(line, 0, 36, &t) != 0) {
                trace_log(2, "ionex epoch invalid: %-36.36s\n", line);
                continue;
            }
            if (kind == 1 && p) {
                p->time = t;
            } else if (kind == 2) {
                p = nullptr;
                // Searches from the end because the maps of this file were added last and the set
                // is not sorted until combtec. A map kept from an earlier call with the same epoch
                // is thus passed over for the newer one. Times less than a second apart count as
                // equal.
                for (int i = nav->nt - 1; i >= 0; i--) {
                    if (std::fabs(gnsstime_diff(t, nav->tec[i].time)) >= 1.0) continue;
                    p = nav->tec + i;
                    break;
                }
                if (!p) trace_log(2, "ionex rms map without tec map: %-36.36s\n", line);
            }
        } else if (has_label(line, len, "LAT/LON1/LON2/DLON/H") && p) {
            // All numbers of the row label are taken now, because the value lines are read into
            // the same buffer.
            const double lat = num(line, 2, 6);
            const double lon[3] = {num(line, 8, 6), num(line, 14, 6), num(line, 20, 6)};
            const double hgt = num(line, 26, 6);
            // A latitude or height off the grid gives -1 here. The row is still read to its end
            // and its values are discarded one by one, so the reader stays in step with the file.
            const int i = tec_grid_index(lat, p->lats);
            const int k = tec_grid_index(hgt, p->hgts);
            // Counted from the row's own longitudes: -180 to 180 by 5 gives 73 values, four full
            // lines and one of nine.
            const int n = tec_grid_count(lon);
            bool short_row = false;
            for (int m = 0; m < n; m++) {
                if (m % VALUES_PER_LINE == 0) {
                    if ((len = read_text_line(fp, line, sizeof line)) < 0) break;
                    // Value lines have no letter in column 61, while label lines begin their label
                    // there.
                    if (len > LABEL_AT &&
                        std::isalpha(static_cast<unsigned char>(line[LABEL_AT]))) {
                        pending = true;  // a label where values should be: the row is short
                        short_row = true;
                        break;
                    }
                }
                double v;
                const int f = value_field(line, len, (m % VALUES_PER_LINE) * VALUE_WIDTH, &v);
                if (f == 0) {
                    short_row = true;
                    // Goes on instead of leaving the loop, so that the remaining lines of the row
                    // are still read at every sixteenth value.
                    continue;
                }
                if (f < 0) {
                    trace_log(2, "ionex invalid value: %5.5s\n",
                              line + (m % VALUES_PER_LINE) * VALUE_WIDTH);
                    continue;
                }
                if (v == NO_VALUE) continue;
                // Found by longitude, not by m, so a row covering only part of the map lands in
                // the right columns. A row starting at -170 in a map starting at -180, step 5,
                // puts its first value at j = 2.
                const int j = tec_grid_index(lon[0] + m * lon[2], p->lons);
                const int idx = tec_data_index(i, j, k, p->ndata);
                if (idx < 0) continue;
                if (kind == 1)
                    p->data[idx] = v * scale;
                else if (kind == 2)
                    p->rms[idx] = static_cast<float>(v * scale);
            }
            if (short_row) trace_log(2, "ionex map row short: lat=%.1f\n", lat);
            // Leaves the outer loop at the end of the file; drop_open below then removes a TEC map
            // still open.
            if (len < 0) break;
        }
    }
    drop_open("file ends inside the map");
    return added;
}

// Sorts the maps by time; of maps of the same time the later one stays.
void combtec(navdata_t* nav) {
    trace_log(3, "combtec : nav->nt=%d\n", nav->nt);
    // The sort has to be stable: maps of equal time keep the order they were read in, so the loop
    // below meets the later one last.
    std::stable_sort(nav->tec, nav->tec + nav->nt, [](const tecgrid_t& a, const tecgrid_t& b) {
        return gnsstime_diff(a.time, b.time) < 0.0;
    });
    int w = 0;
    // Entry w is the last map kept. On an equal time its arrays are freed and the struct copy
    // takes over those of map i; otherwise map i moves to the next slot. Times 0, 2, 2, 4 end with
    // w = 2, three maps. Slots past the new count may hold stale pointers and must not be freed.
    for (int i = 1; i < nav->nt; i++) {
        if (gnsstime_diff(nav->tec[i].time, nav->tec[w].time) == 0.0) {
            free_map(nav->tec + w);
            nav->tec[w] = nav->tec[i];
        } else {
            nav->tec[++w] = nav->tec[i];
        }
    }
    // Without the test an empty set would come out with one map.
    if (nav->nt > 0) nav->nt = w + 1;
    trace_log(4, "combtec : nav->nt=%d\n", nav->nt);
}

bool ends_with_nocase(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

bool ionex_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    // Only the last path component counts, so a dot in a directory name is not taken for an
    // extension.
    std::string name = slash ? slash + 1 : path;
    for (const char* z : {".gz", ".zip", ".z"}) {
        if (ends_with_nocase(name, z)) {
            name.resize(name.size() - std::strlen(z));
            break;
        }
    }
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = name.substr(dot);
    // The four characters include the dot: "abcd0010.05i.Z" loses ".Z" and leaves ".05i".
    if (ext.size() == 4 && (ext[3] == 'i' || ext[3] == 'I')) return true;
    return strcasecmp(ext.c_str(), ".inx") == 0;
}

bool ionex_content(const char* path) {
    PlainFileCopy plain(path);
    if (!plain.ok()) return false;
    File fp(fopen_input(plain.path()));
    if (!fp) return false;
    char line[IONEX_LINE];
    const int len = read_text_line(fp.get(), line, sizeof line);
    return len >= 0 && has_label(line, len, "IONEX VERSION / TYPE");
}

}  // namespace

// Each file's header sets the grid for its body, which appends maps to nav->tec in file order.
// Only after the last file are they sorted and merged, an order that iontec's search depends on.
// The return value counts maps before merging, so it can exceed the number that stay.
int readtec(const char* path, navdata_t* nav, int keep) {
    trace_log(3, "readtec : file=%s\n", path ? path : "");
    if (!nav) return 0;
    if (!keep) free_navdata(nav, NAV_TEC);

    // The exponent starts at -1, meaning tenths of a TECU, for headers that do not give one.
    double lats[3] = {}, lons[3] = {}, hgts[3] = {}, rb = 0.0, nexp = -1.0;
    std::vector<double> dcb(MAX_SAT, 0.0), rms(MAX_SAT, 0.0);
    int added = 0;

    PathList files(path);
    if (!files.ok()) return 0;
    for (int i = 0; i < files.size(); i++) {
        PlainFileCopy plain(files[i]);
        if (!plain.ok()) {
            trace_log(2, "ionex file open error %s\n", files[i]);
            continue;
        }
        File fp(fopen_input(plain.path()));
        if (!fp) {
            trace_log(2, "ionex file open error %s\n", files[i]);
            continue;
        }
        if (readionexh(fp.get(), lats, lons, hgts, &rb, &nexp, dcb.data(), rms.data()) <= 0.0) {
            trace_log(2, "ionex file format error %s\n", files[i]);
            continue;
        }
        added += readionexb(fp.get(), lats, lons, hgts, rb, nexp, nav);
    }
    if (nav->nt > 0) combtec(nav);

    // Nanoseconds to metres: 1 ns is about 0.2998 m. This runs for every satellite with keep set
    // too, so a bias from an earlier call is replaced, by 0 if these files have none.
    for (int s = 0; s < MAX_SAT; s++) nav->cbias[s][0] = dcb[s] * 1e-9 * CLIGHT;
    return added;
}

int interptec(const tecgrid_t* tec, int k, const double* posp, double* value, double* rms) {
    trace_log(3, "interptec: k=%d posp=%.2f %.2f\n", k, posp[0] * R2D, posp[1] * R2D);
    *value = *rms = 0.0;
    if (tec->lats[2] == 0.0 || tec->lons[2] == 0.0) return 0;

    const double dlat = posp[0] * R2D - tec->lats[0];
    double dlon = posp[1] * R2D - tec->lons[0];
    // Brings the offset onto the side the grid runs to. With a grid from -180 by 5, a longitude of
    // 190 is 370 degrees off, becomes 10 and gives b = 2.
    if (tec->lons[2] > 0.0)
        dlon -= std::floor(dlon / 360.0) * 360.0;  // [0, 360)
    else
        dlon += std::floor(-dlon / 360.0) * 360.0;  // (-360, 0]

    double a = dlat / tec->lats[2], b = dlon / tec->lons[2];
    // Must precede the casts, since a NaN or a huge quotient has no int value.
    if (!std::isfinite(a) || !std::isfinite(b) || std::fabs(a) > 1e6 || std::fabs(b) > 1e6)
        return 0;
    // Floor, not truncation: just outside the first latitude, a = -0.2 becomes i = -1 with a =
    // 0.8. The off-grid corners then drop out and the edge point is the nearest one.
    const int i = static_cast<int>(std::floor(a));
    const int j = static_cast<int>(std::floor(b));
    a -= i;
    b -= j;

    double d[4] = {}, r[4] = {};
    // Corner n has its latitude step in bit 0 and its longitude step in bit 1; `nearest` below is
    // built on this order.
    const int corner[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int n = 0; n < 4; n++) {
        const int idx = tec_data_index(i + corner[n][0], j + corner[n][1], k, tec->ndata);
        if (idx < 0) continue;
        d[n] = tec->data[idx];
        r[n] = tec->rms[idx];
    }
    // Bilinear only with four values above zero, since zero marks a missing point and would pull
    // the result down.
    if (d[0] > 0.0 && d[1] > 0.0 && d[2] > 0.0 && d[3] > 0.0) {
        *value = (1.0 - a) * (1.0 - b) * d[0] + a * (1.0 - b) * d[1] + (1.0 - a) * b * d[2] +
                 a * b * d[3];
        *rms = (1.0 - a) * (1.0 - b) * r[0] + a * (1.0 - b) * r[1] + (1.0 - a) * b * r[2] +
               a * b * r[3];
        return 1;
    }
    // With a = 0.7 and b = 0.2 this is 1 + 0, the corner one latitude step on.
    const int nearest = (a <= 0.5 ? 0 : 1) + (b <= 0.5 ? 0 : 2);
    if (d[nearest] > 0.0) {
        *value = d[nearest];
        *rms = r[nearest];
        return 1;
    }
    // Last resort: the plain mean of the corners that have a value.
    int count = 0;
    for (int n = 0; n < 4; n++) {
        if (d[n] <= 0.0) continue;
        *value += d[n];
        *rms += r[n];
        count++;
    }
    if (count == 0) return 0;
    *value /= count;
    *rms /= count;
    return 1;
}

int iondelay(gnsstime_t time, const tecgrid_t* tec, const double* pos, const double* azel, int opt,
             double* delay, double* var) {
    trace_log(3, "iondelay: pos=%.1f %.1f azel=%.1f %.1f\n", pos[0] * R2D, pos[1] * R2D,
              azel[0] * R2D, azel[1] * R2D);
    *delay = *var = 0.0;
    // One shell without a value fails the whole map, and the sums may then be partial, so callers
    // must check the result before using them.
    for (int k = 0; k < tec->ndata[2]; k++) {
        const double hion = tec->hgts[0] + k * tec->hgts[2];  // km
        double posp[2];
        double fs = iono_pierce_point(pos, azel, tec->rb * 1e3, hion * 1e3, posp);
        // Replaces only the mapping factor; the pierce point from the call above is kept.
        // Overhead, rp is 0 and the factor is 1.
        if (opt & IONEX_OPT_MSLM) {
            const double rp =
                tec->rb / (tec->rb + hion) * std::sin(IONEX_MSLM_ALPHA * (PI / 2.0 - azel[1]));
            fs = 1.0 / std::sqrt(1.0 - rp * rp);
        }
        // One turn per 86400 s: an hour after the map's epoch the point moves 15 degrees east. It
        // may pass 180 degrees, which interptec wraps.
        if (opt & IONEX_OPT_ROTATE) posp[1] += 2.0 * PI * gnsstime_diff(time, tec->time) / 86400.0;

        double vtec, rms;
        if (!interptec(tec, k, posp, &vtec, &rms)) return 0;
        *delay += IONEX_TECU_L1 * fs * vtec;
        *var += IONEX_TECU_L1_SQ * fs * fs * rms * rms;
    }
    trace_log(4, "iondelay: delay=%7.2f std=%6.2f\n", *delay, std::sqrt(*var));
    return 1;
}

int iontec(gnsstime_t time, const navdata_t* nav, const double* pos, const double* azel, int opt,
           double* delay, double* var) {
    trace_log_time(3, time, "iontec  : pos=%.1f %.1f azel=%.1f %.1f\n", pos[0] * R2D, pos[1] * R2D,
                   azel[0] * R2D, azel[1] * R2D);
    if (azel[1] < 0.0 || pos[2] < -1e3) {
        *delay = 0.0;
        *var = IONEX_VAR_NOMAP;
        return 1;
    }
    // Relies on the time order left by combtec. It stops at the first map later than `time`, so a
    // result needs one map at or before it and one strictly after.
    int i = 0;
    while (i < nav->nt && gnsstime_diff(nav->tec[i].time, time) <= 0.0) i++;
    if (i == 0 || i >= nav->nt) {
        trace_log(2, "tec grid out of period\n");
        return 0;
    }
    const tecgrid_t* m1 = nav->tec + i - 1;
    const tecgrid_t* m2 = nav->tec + i;
    const double tt = gnsstime_diff(m2->time, m1->time);
    if (tt == 0.0) {
        trace_log(2, "tec grid time interval error\n");
        return 0;
    }
    double d[2], v[2];
    // Both maps are always tried, because one with a value is enough when the other has a gap at
    // its pierce point.
    const int s1 = iondelay(time, m1, pos, azel, opt, d, v);
    const int s2 = iondelay(time, m2, pos, azel, opt, d + 1, v + 1);
    if (!s1 && !s2) {
        trace_log(2, "tec grid out of area pos=%6.2f %7.2f azel=%6.1f %5.1f\n", pos[0] * R2D,
                  pos[1] * R2D, azel[0] * R2D, azel[1] * R2D);
        return 0;
    }
    if (s1 && s2) {
        // Linear in time: 1800 s into a 7200 s interval gives a = 0.25, so three quarters of the
        // earlier map and one quarter of the later.
        const double a = gnsstime_diff(time, m1->time) / tt;
        *delay = d[0] * (1.0 - a) + d[1] * a;
        *var = v[0] * (1.0 - a) + v[1] * a;
    } else if (s1) {
        *delay = d[0];
        *var = v[0];
    } else {
        *delay = d[1];
        *var = v[1];
    }
    trace_log(3, "iontec  : delay=%5.2f std=%5.2f\n", *delay, std::sqrt(*var));
    return 1;
}

bool is_ionex_file(const char* path) {
    if (!path || !*path) return false;
    PathList files(path);
    if (!files.ok()) return false;
    for (int i = 0; i < files.size(); i++) {
        // The name goes first because it costs nothing; the content check has to open the file and
        // may have to uncompress it.
        if (ionex_name(files[i]) || ionex_content(files[i])) return true;
    }
    return false;
}
