// Site data files: earth-rotation parameters (IGS ERP column layout) with
// their interpolation, ocean-tide-loading blocks (BLQ format) and a
// reference-position list (latitude, longitude, height, name per line).
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/gnsstime.h"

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
// by the table (released with std::free).
struct erptable_t {
    int32_t n;         // records in use
    int32_t nmax;      // capacity of data
    erpentry_t* data;  // records
};

constexpr int BLQ_PARAMS = 66;  // 3 amplitudes + 3 phases for each of 11 constituents

// Appends the records of an ERP file to the table. Lines with fewer than five
// numbers (headers, text) are skipped. 1 when read, 0 when the file cannot be
// opened or memory runs out (the table is then emptied).
int readerp(const char* file, erptable_t* erp);

// Earth-rotation values at a GPS time: erpv = {pole x (rad), pole y (rad),
// UT1-UTC (s), length of day (s/day)}, linearly interpolated between records
// and extrapolated with the rates outside the table. 1 with values, 0 when the
// table is empty (erpv untouched).
int geterp(const erptable_t* erp, gnsstime_t time, double* erpv);

// Ocean-loading parameters of a station, odisp[BLQ_PARAMS]: entry
// [row + 6 * constituent] with rows up/west/south amplitude (m), then
// up/west/south phase (deg), constituents M2 S2 N2 K2 K1 O1 P1 Q1 Mf Mm Ssa.
// The station is the first word of `sta`, compared with the first word of the
// BLQ station line case-insensitively and over its whole length. 1 when the
// block was found and read completely (odisp untouched otherwise).
int read_blq_station(const char* file, const char* sta, double* odisp);

// Reads the six data lines that follow a BLQ station line ("$$" comments and
// blank lines are passed over). 1 when complete; 0 at the end of the file or
// at a line that is not a row of 11 numbers, which is left unread for the
// caller (odisp untouched in both cases).
int read_blq_record(FILE* fp, double* odisp);

// Looks a receiver up in a reference-position file; pos = {latitude (rad),
// longitude (rad), height (m)} of the entry whose name equals `rcv`, or all 0
// when there is none. pos is left unchanged when the file cannot be opened.
void readpos(const char* file, const char* rcv, double* pos);
