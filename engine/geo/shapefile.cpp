// Shapefile map layers: index-driven record reading into ECEF item lists.
#include "geo/shapefile.h"

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/paths.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "geo/coordinates.h"

namespace {

constexpr int HEADER_BYTES = 100;
constexpr int32_t FILE_CODE = 9994;
constexpr int RECORD_HEADER_BYTES = 12;  // number, content length, shape type
constexpr int INDEX_ENTRY_BYTES = 8;
constexpr double DEG_TO_RAD = 0.017453292519943295;
constexpr double NO_DATA = -1e16;  // coordinates below this are "no data"

constexpr int SHP_POINT = 1;
constexpr int SHP_POLYLINE = 3;
constexpr int SHP_POLYGON = 5;
constexpr int SHP_MULTIPOINT = 8;

int32_t read_be_int32(const unsigned char* p) {
    return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) |
                                uint32_t(p[3]));
}

int32_t read_le_int32(const unsigned char* p) {
    return static_cast<int32_t>((uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) |
                                uint32_t(p[0]));
}

double read_le_double(const unsigned char* p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; i--) bits = (bits << 8) | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Shape type of a main or index file header; false when the header is short
// or lacks the file code.
bool shp_read_header(FILE* fp, int32_t* type) {
    unsigned char buf[HEADER_BYTES];
    if (std::fread(buf, 1, HEADER_BYTES, fp) != HEADER_BYTES) return false;
    if (read_be_int32(buf) != FILE_CODE) return false;
    *type = read_le_int32(buf + 32);
    return true;
}

void gis_init_bounds(double* bound) {
    bound[0] = PI / 2.0;
    bound[1] = -PI / 2.0;
    bound[2] = PI;
    bound[3] = -PI;
}

void gis_update_bounds(const double* pos, double* bound) {
    if (pos[0] < bound[0]) bound[0] = pos[0];
    if (pos[0] > bound[1]) bound[1] = pos[0];
    if (pos[1] < bound[2]) bound[2] = pos[1];
    if (pos[1] > bound[3]) bound[3] = pos[1];
}

void free_item_data(int32_t type, void* data) {
    if ((type == GIS_POLYLINE || type == GIS_POLYGON) && data) std::free(static_cast<gispath_t*>(data)->pos);
    std::free(data);
}

void free_item(gisitem_t* item) {
    free_item_data(item->type, item->data);
    std::free(item);
}

// Pushes an item holding `data` on the front of the list. On failure the
// data is released and false returned.
bool gis_push_item(gisitem_t** list, int32_t type, void* data) {
    auto* item = static_cast<gisitem_t*>(std::calloc(1, sizeof(gisitem_t)));
    if (!item) {
        free_item_data(type, data);
        return false;
    }
    item->type = type;
    item->data = data;
    item->next = *list;
    *list = item;
    return true;
}

// Reading state of one gis_read call.
struct Reader {
    const char* path;
    gisdata_t* gis;
    gisitem_t* items = nullptr;  // items of this read, newest first
};

// Geodetic {latitude, longitude, 0} of a little-endian X, Y pair.
void point_geodetic(const unsigned char* p, double* pos) {
    pos[0] = read_le_double(p + 8) * DEG_TO_RAD;
    pos[1] = read_le_double(p) * DEG_TO_RAD;
    pos[2] = 0.0;
}

bool push_point(Reader& rd, const unsigned char* p) {
    double pos[3];
    point_geodetic(p, pos);
    auto* r = static_cast<double*>(std::malloc(3 * sizeof(double)));
    if (!r) return false;
    gis_update_bounds(pos, rd.gis->bound);
    geodetic_to_ecef(pos, r);
    return gis_push_item(&rd.items, GIS_POINT, r);
}


// One path item from points [start, end) of a record, "no data" points left out.
bool push_path(Reader& rd, int32_t type, const unsigned char* points, int32_t start, int32_t end) {
    auto* path = static_cast<gispath_t*>(std::calloc(1, sizeof(gispath_t)));
    if (!path) return false;
    gis_init_bounds(path->bound);
    if (end > start) {
        path->pos = static_cast<double*>(std::malloc(sizeof(double) * 3 * size_t(end - start)));
        if (!path->pos) {
            std::free(path);
            return false;
        }
    }
    for (int32_t i = start; i < end; i++) {
        double pos[3];
        point_geodetic(points + 16 * int64_t(i), pos);
        if (pos[0] < NO_DATA || pos[1] < NO_DATA) continue;
        gis_update_bounds(pos, path->bound);
        gis_update_bounds(pos, rd.gis->bound);
        geodetic_to_ecef(pos, path->pos + 3 * path->n++);
    }
    return gis_push_item(&rd.items, type, path);
}

// The record readers get the content after the shape type and return 1 when
// the record was read, 0 when it is inconsistent (skipped by the caller) and
// -1 when memory ran out. Counts are checked against the content size before
// anything is allocated.

int shp_read_point(Reader& rd, const unsigned char* buf, int64_t size) {
    if (size < 16) return 0;
    return push_point(rd, buf) ? 1 : -1;
}

int shp_read_multipoint(Reader& rd, const unsigned char* buf, int64_t size) {
    if (size < 36) return 0;
    const int64_t n = read_le_int32(buf + 32);
    if (n < 0 || 36 + 16 * n > size) return 0;
    for (int64_t i = 0; i < n; i++)
        if (!push_point(rd, buf + 36 + 16 * i)) return -1;
    return 1;
}

// Polylines (type GIS_POLYLINE) and polygons (GIS_POLYGON): one item per part.
int shp_read_parts(Reader& rd, int32_t type, const unsigned char* buf, int64_t size) {
    if (size < 40) return 0;
    const int64_t nparts = read_le_int32(buf + 32);
    const int64_t npoints = read_le_int32(buf + 36);
    if (nparts < 0 || npoints < 0 || 40 + 4 * nparts + 16 * npoints > size) return 0;
    const unsigned char* starts = buf + 40;
    const unsigned char* points = starts + 4 * nparts;
    for (int64_t i = 0; i < nparts; i++) {
        const int64_t s = read_le_int32(starts + 4 * i);
        if (s < 0 || s >= npoints) return 0;
        if (i > 0 && s <= read_le_int32(starts + 4 * (i - 1))) return 0;
    }
    for (int64_t i = 0; i < nparts; i++) {
        const int32_t s = read_le_int32(starts + 4 * i);
        const int32_t e = i + 1 < nparts ? read_le_int32(starts + 4 * (i + 1)) : int32_t(npoints);
        if (!push_path(rd, type, points, s, e)) return -1;
    }
    return 1;
}

int shp_read_polyline(Reader& rd, const unsigned char* buf, int64_t size) {
    return shp_read_parts(rd, GIS_POLYLINE, buf, size);
}

int shp_read_polygon(Reader& rd, const unsigned char* buf, int64_t size) {
    return shp_read_parts(rd, GIS_POLYGON, buf, size);
}

void record_error(int n, int32_t number, int32_t len, int32_t index_len, int32_t type, int32_t file_type) {
    trace_log(2, "shapefile record error n=%d %d len=%d %d type=%d %d\n", n, number, len, index_len, type,
              file_type);
}

// Reads the records the index lists. 1 when every listed record was visited;
// 0 when the main file ends inside a record or memory runs out.
int shp_read_records(Reader& rd, FILE* shp, FILE* shx, int32_t file_type) {
    if (fseeko(shp, 0, SEEK_END) != 0) return 0;
    const int64_t file_size = ftello(shp);
    std::vector<unsigned char> content;
    unsigned char entry[INDEX_ENTRY_BYTES];
    for (int n = 1; std::fread(entry, 1, INDEX_ENTRY_BYTES, shx) == INDEX_ENTRY_BYTES; n++) {
        const int64_t offset = int64_t(read_be_int32(entry)) * 2;
        const int32_t index_len = read_be_int32(entry + 4);
        unsigned char head[RECORD_HEADER_BYTES];
        if (offset < 0 || fseeko(shp, off_t(offset), SEEK_SET) != 0 ||
            std::fread(head, 1, RECORD_HEADER_BYTES, shp) != RECORD_HEADER_BYTES) {
            trace_log(2, "shapefile record read error: %s n=%d\n", rd.path, n);
            return 0;
        }
        const int32_t number = read_be_int32(head);
        const int32_t len = read_be_int32(head + 4);
        const int32_t type = read_le_int32(head + 8);
        if (number != n || len != index_len || type != file_type || len < 2) {
            record_error(n, number, len, index_len, type, file_type);
            continue;
        }
        if (type != SHP_POINT && type != SHP_MULTIPOINT && type != SHP_POLYLINE && type != SHP_POLYGON)
            continue;
        // Content after the shape type; a record running past the end of the
        // file cannot be read.
        const int64_t size = int64_t(len) * 2 - 4;
        if (offset + RECORD_HEADER_BYTES + size > file_size) {
            trace_log(2, "shapefile record read error: %s n=%d\n", rd.path, n);
            return 0;
        }
        content.resize(size_t(size));
        if (size > 0 && std::fread(content.data(), 1, size_t(size), shp) != size_t(size)) {
            trace_log(2, "shapefile record read error: %s n=%d\n", rd.path, n);
            return 0;
        }
        int status;
        switch (type) {
            case SHP_POINT: status = shp_read_point(rd, content.data(), size); break;
            case SHP_MULTIPOINT: status = shp_read_multipoint(rd, content.data(), size); break;
            case SHP_POLYLINE: status = shp_read_polyline(rd, content.data(), size); break;
            default: status = shp_read_polygon(rd, content.data(), size); break;
        }
        if (status == 0) record_error(n, number, len, index_len, type, file_type);
        if (status < 0) {
            trace_log(2, "shapefile memory error: %s n=%d\n", rd.path, n);
            return 0;
        }
    }
    return 1;
}

// The main file's path with the file name's extension replaced by ".shx".
std::string index_path(const char* path) {
    std::string p = path;
    const size_t slash = p.find_last_of('/');
    const size_t dot = p.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.erase(dot);
    return p + ".shx";
}

// Appends the items of this read, in file order, after the layer's items.
void attach_items(Reader& rd, int layer) {
    gisitem_t* ordered = nullptr;
    while (rd.items) {
        gisitem_t* next = rd.items->next;
        rd.items->next = ordered;
        ordered = rd.items;
        rd.items = next;
    }
    gisitem_t** tail = &rd.gis->data[layer];
    while (*tail) tail = &(*tail)->next;
    *tail = ordered;
}

}  // namespace

int gis_read(const char* path, gisdata_t* gis, int layer) {
    trace_log(3, "gis_read file=%s layer=%d\n", path ? path : "", layer);
    if (!path || !gis || layer < 0 || layer >= GIS_MAX_LAYERS) {
        trace_log(2, "gis_read: no file or layer out of range: %d\n", layer);
        return 0;
    }
    const std::string shx_path = index_path(path);
    UniqueFile shp(fopen_input(path, 4096));
    if (!shp.get()) {
        trace_log(2, "shapefile open error: %s\n", path);
        return 0;
    }
    UniqueFile shx(fopen_input(shx_path.c_str(), 4096));
    if (!shx.get()) {
        trace_log(2, "shapefile index open error: %s\n", shx_path.c_str());
        return 0;
    }
    int32_t type = 0, index_type = 0;
    const bool shp_ok = shp_read_header(shp.get(), &type);
    const bool shx_ok = shp_read_header(shx.get(), &index_type);
    if (!shp_ok || !shx_ok || type != index_type) {
        trace_log(2, "shapefile header error: %s type=%d %d\n", path, type, index_type);
        return 0;
    }
    gis_init_bounds(gis->bound);

    Reader rd{path, gis};
    const int ok = shp_read_records(rd, shp.get(), shx.get(), type);
    attach_items(rd, layer);
    if (!ok) return 0;
    gis->name[layer][0] = '\0';
    gis->flag[layer] = 1;
    return 1;
}

void gis_clear_layers(gisdata_t* gis) {
    if (!gis) return;
    for (int i = 0; i < GIS_MAX_LAYERS; i++) {
        for (gisitem_t* item = gis->data[i]; item;) {
            gisitem_t* next = item->next;
            free_item(item);
            item = next;
        }
        gis->data[i] = nullptr;
        std::memset(gis->name[i], 0, sizeof(gis->name[i]));
        gis->flag[i] = 0;
    }
}
