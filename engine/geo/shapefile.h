// ESRI shapefile reader for map layers: points, multipoints, polylines and
// polygons of the main file (".shp"), located through its index (".shx"),
// converted from geographic degrees to ECEF positions on the WGS 84 surface.
//
// The records are plain: the owner holds a gisdata_t by value, zero-filled,
// and may copy it by assignment; the copies then share the item lists, which
// the owner releases once with gis_clear_layers. Items and point arrays live
// on the C heap.
#pragma once

#include <cstdint>

constexpr int GIS_MAX_LAYERS = 32;
constexpr int GIS_LAYER_NAME = 256;  // layer name buffer (255 bytes of UTF-8 kept)

// Item kinds.
constexpr int GIS_POINT = 1;
constexpr int GIS_POLYLINE = 2;
constexpr int GIS_POLYGON = 3;

// A polyline or one polygon ring.
struct gispath_t {
    int32_t n;         // points
    double bound[4];   // min latitude, max latitude, min longitude, max longitude (rad)
    double* pos;       // ECEF positions (m), 3 per point, in file order
};

// One map item of a layer list.
struct gisitem_t {
    int32_t type;      // GIS_POINT, GIS_POLYLINE or GIS_POLYGON
    void* data;        // a point: double[3] ECEF (m); a polyline or polygon: gispath_t
    gisitem_t* next;   // next item, null at the end
};

struct gisdata_t {
    char name[GIS_MAX_LAYERS][GIS_LAYER_NAME];  // layer names
    int32_t flag[GIS_MAX_LAYERS];               // 1 when a file was read into the layer
    gisitem_t* data[GIS_MAX_LAYERS];            // first item of each layer
    double bound[4];  // min latitude, max latitude, min longitude, max longitude (rad) of the last file
};

// Reads a shapefile (main file path; the index is the same path with the file
// name's extension replaced by ".shx") into `layer` (0..31): its items follow
// the items the layer holds, in file order. The bounds of `gis` are
// reset and then describe what was read. 1 when the file was read; 0 on
// failure (traced at level 2), with the layer's flag unchanged and the items
// read before the failure kept.
int gis_read(const char* path, gisdata_t* gis, int layer);

// Releases every item of the 32 layers (with the point arrays of polylines and
// polygons) and clears every name and flag.
void gis_clear_layers(gisdata_t* gis);
