// The plot window's solution layers in compact form.
//
// A solution record of the engine (solrec_t) carries a block for every
// satellite used (kilobytes per epoch); the plot window reads only its time,
// position, position covariance, coordinate type, status, number of
// satellites, age of differential and ratio factor. A layer keeps those, in
// records named as the engine names them, so that a day of 1 Hz solutions
// takes megabytes instead of hundreds of them.
//
// The buffer works as the engine's solution buffer does (the same functions,
// overloaded): growable or a ring of fixed capacity holding at most its
// capacity minus one solutions, records counted from the oldest one.
//
//   plotsolbuf_t layer{};
//   initsolbuf(&layer, 0, 0);
//   addsol(&layer, &record);                    // from an engine record
//   assignSolutionBuffer(layer, readerBuffer);  // takes a whole engine buffer over
//   readsolt(files, n, ts, te, tint, 0, &layer);  // reads files into compact form
//   const plotsolrec_t* r = getsol(&layer, 0);
//   freesolbuf(&layer);
#pragma once

#include <cstdint>

#include "common/gnsstime.h"
#include "solution/solrec.h"
#include "solution/solution_in.h"

struct plotsolrec_t {
    gnsstime_t time;     // epoch, GPS time
    double pos_vel[3];   // ECEF position (m); type 1: baseline east, north, up
    float pos_cov[6];    // m^2: xx, yy, zz, xy, yz, zx
    uint8_t type;        // soltypecoord_e
    uint8_t status;      // solquality_e
    uint8_t nsat;        // satellites used
    float age;           // s, age of differential corrections
    float ratio;         // ambiguity-validation ratio
};

struct plotsolbuf_t {
    int32_t n;               // solutions held
    int32_t nmax;            // capacity of data (records)
    int32_t cyclic;          // non-zero: fixed-capacity ring buffer
    int32_t start;           // index of the oldest record (ring buffer)
    int32_t end;             // next write index (ring buffer)
    plotsolrec_t* data;      // records, owned by the buffer
    double ref_pos[3];       // reference (base) position, ECEF m
};

// The compact record of an engine record.
plotsolrec_t compactSolution(const solrec_t& sol);

void initsolbuf(plotsolbuf_t* buf, int cyclic, int nmax);
void freesolbuf(plotsolbuf_t* buf);
// 1 stored, 0 failed (a ring of capacity below 2, or memory exhausted, which
// empties a growable buffer).
int addsol(plotsolbuf_t* buf, const solrec_t* sol);
// The index-th record counted from the oldest one; null outside 0..n-1.
plotsolrec_t* getsol(plotsolbuf_t* buf, int index);
const plotsolrec_t* getsol(const plotsolbuf_t* buf, int index);

// Takes an engine buffer over (the target released first): its solutions in
// order, compacted, a growable buffer of exactly that many (a ring stays a
// ring of its capacity), and its reference position. The source is released
// and left empty. On exhausted memory the target is left empty.
void assignSolutionBuffer(plotsolbuf_t& target, solbuf_t& source);

// Moves of compact buffers: the records change owner and the source becomes
// all zeros. Assignment releases what the target held; self-assignment does
// nothing.
plotsolbuf_t takeSolutionBuffer(plotsolbuf_t& source);
void assignSolutionBuffer(plotsolbuf_t& target, plotsolbuf_t& source);

// Reads solution files as the engine's readsolt does (the same solutions,
// filters, order and reference position), keeping each solution in compact
// form as it is read: no engine record is stored, one scratch record serves
// every line. buf is initialised first as a growable buffer (what it
// held must have been released). 1 when it holds at least one solution,
// sorted by time (stable), shrunk to its count; else 0.
int readsolt(const char* const* files, int nfile, gnsstime_t ts, gnsstime_t te, double tint,
             int qflag, plotsolbuf_t* buf);
