// Precise orbits and clocks: SP3 reading and merging, satellite states
// interpolated from the precise-orbit and precise-clock lists of a navigation
// set, the satellite antenna offset of the ionosphere-free combination, and
// the auxiliary products (differential code biases, fractional cycle biases,
// satellite antenna parameters).
//
// Times are GPS time. `rs` is six doubles (ECEF position m, velocity m/s),
// `dts` two doubles (clock bias s, drift s/s). The precise-clock list
// (nav->pclk) is filled by the RINEX clock reader (rinex/rinex_driver.h).
//
// No module state: every function works on the set its caller passes;
// reading and interpolating the same set at the same time is not supported.
#pragma once

#include <cstdio>

#include "common/gnsstime.h"
#include "nav/navdata.h"

struct stainfo_t;  // rinex/rinex_header.h

constexpr int PEPH_NPOINTS = 11;                // epochs of one orbit interpolation (order 10)
constexpr double PEPH_MAX_EXTRAP = 900.0;       // s of extrapolation before/after the list
constexpr double PEPH_ORBIT_EXTRAP_ERR = 5e-7;  // m/s^2: orbit sigma grows by this x t^2/2
constexpr double PEPH_CLOCK_EXTRAP_ERR = 1e-3;  // m/s: clock sigma grows by this x |t|

// Options of readpephs and combpeph (bits).
constexpr int PEPHOPT_NO_PREDICTED = 1;    // skip predicted values
constexpr int PEPHOPT_ONLY_PREDICTED = 2;  // skip values that are not predicted
constexpr int PEPHOPT_SORT_ONLY = 4;       // sort without merging epochs of the same time

// Reads every SP3 file the path names (wildcards allowed; a name is taken
// only when the text after its last '.' contains "sp3", "SP3", "eph" or
// "EPH") into nav->peph, then sorts and merges the list (combpeph). Result:
// 1 when every selected file was read whole, 0 when no file was selected, -1
// when a selected file could not be opened, had no valid header, held no
// epoch or ended early (each traced at level 2 with its name). The complete
// epochs of a file that ends early are kept; the epoch cut off by its end is
// not.
int readpephs(const char* path, navdata_t* nav, int opt);

// Reads an SP3 header (every header line, however many satellite lines it
// has) and leaves the file at the first epoch line. Outputs: start time
// (zero when the first line holds none), file type letter ('P' positions
// only), the satellite numbers listed (at most MAX_SAT; 0 for an id this
// engine does not number), the position and clock accuracy bases and the
// three-letter time system. Returns the header's satellite count (0 for an
// invalid header).
int readsp3h(FILE* fp, gnsstime_t* time, char* type, int* sats, double* bfact, char* tsys);

// Reads the epochs of an SP3 body into nav->peph (`index` is the file's order
// number, `ns` the header's satellite count). Epochs are opened by "*" lines;
// "P"/"V" lines belong to the open epoch; correlation ("EP"/"EV") lines are
// passed over. Returns the number of epochs added when the body is whole: it
// ends with its "EOF" line, or its last epoch holds a record of each of the
// `ns` satellites. -1 when it ends early (the last, incomplete epoch is
// dropped), holds a line too short for its values, or the list cannot grow
// (then the list is emptied, level-1 trace).
int readsp3b(FILE* fp, char type, const int* sats, int ns, const double* bfact, const char* tsys,
             int index, int opt, navdata_t* nav);

// Sorts nav->peph by time, then file index; unless PEPHOPT_SORT_ONLY, merges
// epochs of the same time (satellites present in the later record win).
void combpeph(navdata_t* nav, int opt);

// Satellite state from the precise lists: position (plus the satellite
// antenna offset when `antenna` is non-zero), velocity, clock bias with the
// relativistic correction and drift, and the orbit + clock variance (m^2,
// optional). 1 on success, 0 when the satellite number is outside 1..MAX_SAT
// or no position or clock can be formed. A zero clock gives dts 0 and 0.
int peph2pos(gnsstime_t time, int sat, const navdata_t* nav, int antenna, double* rs, double* dts,
             double* var);

// Position (rs[0..2]) and clock (dts[0]) interpolated from nav->peph, with
// the orbit and clock variances (optional, m^2). 1 on success, 0 when the
// list is too short, the time is out of range or the satellite is missing
// from an epoch of the interpolation window.
int pephpos(gnsstime_t time, int sat, const navdata_t* nav, double* rs, double* dts, double* vare,
            double* varc);

// Clock bias (dts[0]) and its variance (optional) interpolated from
// nav->pclk. Without usable clock records (fewer than 2, or the time more
// than 900 s outside them) the clock is left as it is and the result is 1;
// 0 when the records lack the satellite's clock where the time falls.
int pephclk(gnsstime_t time, int sat, const navdata_t* nav, double* dts, double* varc);

// Satellite antenna phase-centre offset (ECEF m) of the ionosphere-free
// combination of carriers 0 and 1 (Galileo and SBAS: 0 and 2), from the
// satellite antenna models nav->pcvs and the wavelengths nav->lam, for the
// satellite at rs (ECEF m) at `time`. `dant` is left untouched when it cannot
// be formed (callers clear it first).
void satantoff(gnsstime_t time, const double* rs, int sat, const navdata_t* nav, double* dant);

// Reads differential code bias files (wildcards allowed) into nav->cbias
// (cleared first) and, for receiver lines ("G"/"R" + station name), into
// nav->rbias of the station whose marker name matches. `sta` is null or an
// array of NAV_MAX_STATIONS records. 1; 0 when the name buffers cannot be
// allocated or a file of the list cannot be read.
int readdcb(const char* path, navdata_t* nav, const stainfo_t* sta);

// Reads fractional-cycle-bias files (wildcards allowed) and appends to
// nav->fcb, then sorts it by start time. 1; 0 when the name buffers cannot be
// allocated.
int readfcb(const char* path, navdata_t* nav);

// Reads a satellite antenna file (ANTEX or NGS) and copies, for every
// satellite, the record valid at `time` into nav->pcvs (all zero where none
// is). 1 on success, 0 when the file cannot be read.
int readsap(const char* path, gnsstime_t time, navdata_t* nav);
