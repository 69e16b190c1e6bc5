// Station data: the earth-rotation-parameter table that lives in the
// navigation data set. The file readers and the interpolation come with the
// station, ocean-loading and earth-rotation readers.
#pragma once

#include <cstdint>

// One earth-rotation record, in the order of the ERP file columns kept.
struct erpentry_t {
    double mjd;       // modified Julian date (UTC)
    double xp, yp;    // pole coordinates (rad)
    double xpr, ypr;  // pole rates (rad/day)
    double ut1_utc;   // UT1-UTC (s)
    double lod;       // length of day (s/day)
};

// Growable table of earth-rotation records in file order (ascending MJD for
// interpolation). Zero-initialised by its owner; `data` is a heap block owned
// by the table.
struct erptable_t {
    int32_t n;         // records in use
    int32_t nmax;      // capacity of data
    erpentry_t* data;  // records
};
