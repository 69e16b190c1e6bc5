// Solution-status files: the output path with ".stat" appended, one record
// per line, comma-separated, starting with "$" and the record kind, GPS week
// and time of week, then the solution status. The positioning writes them;
// this reads the per-satellite "$SAT" records (residuals, signal quality and
// lock counters) into a time-sorted list. The "$POS" records are read by the
// solution reader (solution_in.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/gnsstime.h"

// Record layouts. "$POS": position x, y, z (m, ECEF) and their standard
// deviations (m). "$VELACC": velocity and acceleration east, north, up, then
// the same of the fixed solution. "$CLK": receiver index, clock terms (ns).
// "$ION": satellite id, azimuth, elevation (deg), state and fixed value.
// "$TROP": receiver index, zenith delay state and fixed value. "$TRPG":
// receiver index and gradient states. "$HWBIAS": frequency index, GLONASS
// hardware bias state and fixed value. "$SAT": satellite id, frequency
// (1-based), azimuth and elevation (deg), pseudorange and carrier-phase
// residuals (m), valid flag, SNR (dB-Hz), fix state, slip flags, lock,
// outage, slip and reject counts, then four further filter values.
constexpr const char* SOLSTAT_POS_FORMAT = "$POS,%d,%.3f,%d,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\n";
constexpr const char* SOLSTAT_VELACC_FORMAT =
    "$VELACC,%d,%.3f,%d,%.4f,%.4f,%.4f,%.5f,%.5f,%.5f,%.4f,%.4f,%.4f,%.5f,%.5f,%.5f\n";
constexpr const char* SOLSTAT_CLK_FORMAT = "$CLK,%d,%.3f,%d,%d,%.3f,%.3f,%.3f,%.3f,%.2f\n";
constexpr const char* SOLSTAT_CLK_PPP_FORMAT = "$CLK,%d,%.3f,%d,%d,%.3f,%.3f,%.3f,%.3f\n";
constexpr const char* SOLSTAT_ION_FORMAT = "$ION,%d,%.3f,%d,%s,%.1f,%.1f,%.4f,%.4f\n";
constexpr const char* SOLSTAT_TROP_FORMAT = "$TROP,%d,%.3f,%d,%d,%.4f,%.4f\n";
constexpr const char* SOLSTAT_TRPG_FORMAT = "$TRPG,%d,%.3f,%d,%d,%.5f,%.5f,%.5f,%.5f\n";
constexpr const char* SOLSTAT_HWBIAS_FORMAT = "$HWBIAS,%d,%.3f,%d,%d,%.4f,%.4f\n";
constexpr const char* SOLSTAT_SAT_FORMAT =
    "$SAT,%d,%.3f,%s,%d,%.1f,%.1f,%.4f,%.4f,%d,%.0f,%d,%d,%d,%d,%d,%d,%.2f,%.6f,%.5f,%.5f\n";

constexpr int SOLSTAT_FIRST_CAPACITY = 8192;  // records

// One satellite and frequency at one epoch.
struct solstatrec_t {
    gnsstime_t time;  // epoch, GPS time
    uint8_t sat;      // satellite number
    uint8_t frq;      // frequency, 1-based as in the file
    float az;         // azimuth (rad)
    float el;         // elevation (rad)
    float resp;       // pseudorange residual (m)
    float resc;       // carrier-phase residual (m)
    uint8_t flag;     // fix state + slip flags x 8 + valid flag x 32
    uint8_t snr;      // SNR in 0.25 dB-Hz
    uint16_t lock;    // lock count
    uint16_t outc;    // outage count
    uint16_t slipc;   // slip count
    uint16_t rejc;    // reject count
};

struct solstatlist_t {
    int32_t n;           // records held
    int32_t nmax;        // capacity
    solstatrec_t* data;  // records, owned by the list
};

// Reads the status files of solution files: a name whose extension is ".stat"
// is used as it is, any other gets ".stat" appended. Records outside [ts, te]
// (zero time: no limit) or off the interval tint (0: none) are left out.
// The list is emptied first (a list that holds records must be freed before).
// 1 when the list holds at least one record (sorted by time), else 0.
int readsolstat(const char* const* files, int nfile, solstatlist_t* list);
int readsolstatt(const char* const* files, int nfile, gnsstime_t ts, gnsstime_t te, double tint,
                 solstatlist_t* list);

// Reads the "$SAT" records of an open file. 1 when the list is not empty.
int readsolstatdata(FILE* fp, gnsstime_t ts, gnsstime_t te, double tint, solstatlist_t* list);

// Decodes one "$SAT" line (commas are replaced by blanks in place): 1
// decoded, 0 not a valid "$SAT" record.
int decode_solstat(char* line, solstatrec_t* rec);

// Appends a record; memory exhaustion empties the list.
void addsolstat(solstatlist_t* list, const solstatrec_t* rec);
// Sorts by time and shrinks to n records: 1 sorted, 0 empty or out of memory.
int sort_solstat(solstatlist_t* list);
void freesolstatbuf(solstatlist_t* list);
