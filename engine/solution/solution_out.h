// Solution output: one solution record as a text line (LLH in degrees or
// degrees-minutes-seconds, ECEF XYZ, ENU baseline), as NMEA 0183 sentences or
// as VNB binary frames; the column legend at the top of a solution file; and
// the echo of the processing options in solution headers.
//
// Every formatter writes into a caller's buffer of at least SOL_OUT_BUFSIZE
// bytes, terminates it and returns the number of characters (bytes for VNB)
// written; 0 means the solution was skipped and nothing was written. The
// file variants format into their own buffer and write it in one block.
// Reading these files back is solution_in.h; the reader depends on every
// column width and separator written here.
#pragma once

#include <cstdio>

#include "common/options.h"
#include "solution/solrec.h"

struct satstate_t;

// Size of the formatting buffer of one solution (every format, VNB included).
constexpr int SOL_OUT_BUFSIZE = 8192;

// ---------------------------------------------------------------------------
// Text solutions

// Formats `sol` and writes it to `fp`. `base` is the base position (ECEF m),
// needed by ENU and VNB output and ignored otherwise. Returns the length
// written (0 skipped).
int outsol(FILE* fp, const solrec_t* sol, const double* base, const solfmtopt_t* opt);
int outsols(char* buf, const solrec_t* sol, const double* base, const solfmtopt_t* opt);

// Column legend of LLH, XYZ, ENU and VNB files (nothing for NMEA, status
// and GSI).
int outsolhead(FILE* fp, const solfmtopt_t* opt);
int outsolheads(char* buf, const solfmtopt_t* opt);

// sqrt(x) for x >= 0, -sqrt(-x) for x < 0: the signed root printed for the
// off-diagonal terms of a covariance.
double signed_sqrt(double x);

// Course over ground (degrees, 0..360) of the ECEF velocity `vel` at the ECEF
// position `pos`; -1 when the position is the origin or the horizontal speed
// is not above `min_speed` (m/s).
double velocity_course(const double* pos, const double* vel, double min_speed);

// Heading (degrees) of a solution from its displacement velocity or from the
// position change since the previous epoch; -1 when none is available.
double solution_heading(const solrec_t* sol);

// The heading column text of ENU lines: "  %4.2f" of the heading, two blanks
// without one. Returns the length.
int format_heading(char* buf, const solrec_t* sol);

// ---------------------------------------------------------------------------
// NMEA 0183 (talker "GN" for RMC, GGA, GST, VTG; "GP", "GL", "GA" for GSA and
// GSV). Times are UTC; every sentence ends with its checksum and CR LF.

int outnmea_rmc(char* buf, const solrec_t* sol);
int outnmea_gga(char* buf, const solrec_t* sol);
// `ssat`: the filter's per-satellite states, indexed by satellite number - 1.
int outnmea_gsa(char* buf, const solrec_t* sol, const satstate_t* ssat);
int outnmea_gsv(char* buf, const solrec_t* sol, const satstate_t* ssat);
int outnmea_gst(char* buf, const solrec_t* sol, const satstate_t* ssat);
int outnmea_vtg(char* buf, const solrec_t* sol);

// GSA, GSV, GST and VTG of one solution (NMEA format only, subject to the
// second NMEA interval). outsolex returns the write result or the
// non-positive length.
int outsolex(FILE* fp, const solrec_t* sol, const satstate_t* ssat, const solfmtopt_t* opt);
int outsolexs(char* buf, const solrec_t* sol, const satstate_t* ssat, const solfmtopt_t* opt);

// ---------------------------------------------------------------------------
// Option echo: the processing options as "%" comment lines of a header.

void outprcopt(FILE* fp, const procopt_t* opt);
int outprcopts(char* buf, const procopt_t* opt);
