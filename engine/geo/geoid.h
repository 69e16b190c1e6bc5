// Geoid heights (geoid above the WGS 84 ellipsoid, m) for converting
// ellipsoidal heights to heights above the geoid in solution output.
//
// One model is open at a time, process-wide:
//   0  the embedded global 1 x 1 degree grid (always available)
//   1  15 arc-minute grid file: 1440 x 721 big-endian int16, centimetres,
//      rows from latitude +90 southward, columns from longitude 0 eastward
//   2  2.5 arc-minute grid file: 8640 x 4321 little-endian float32 (m),
//      each row framed by a leading and a trailing 4-byte word
//   3  1 arc-minute grid file: 21600 x 10801, rows framed as in model 2
//   4  GSI geoid grid text file (Japan, 120..150 E, 20..50 N)
// Opening, closing and queries are serialised by one lock; a query made
// while another thread reopens the model sees either model.
#pragma once

// Opens a geoid model; path is the grid file of models 1..4 (ignored for 0).
// 1 when model 0 or the file opened, 0 otherwise; after a failure the
// embedded model is in force.
int opengeoid(int model, const char* path);

// Closes the open grid file; the embedded model is in force afterwards.
void closegoid(void);

// Geoid height (m) at pos = {latitude (rad), longitude (rad), ...};
// 0 when the position is out of range or the model has no value there.
double geoid_height(const double* pos);
