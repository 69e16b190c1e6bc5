// Solution reading: text solution files (LLH, XYZ, ENU in every time and
// separator form), NMEA RMC/GGA/ZDA, the "$POS" records of solution-status
// files and GSI position files, read back into time-sorted solution buffers.
//
// The column legend of a file tells its format (readsolopt); every line is then
// recognised on its own: NMEA sentences, status records, "%" comment lines
// (a "ref pos" comment sets the buffer's reference position) and solution
// lines in the current format. Lines that cannot be read are skipped with a
// level-2 trace; they never become solutions.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/gnsstime.h"
#include "common/options.h"
#include "solution/solrec.h"

constexpr int SOLBUF_LINE_LEN = 8192;        // line buffer; a line holds at most 8191 characters
constexpr int SOLBUF_FIRST_CAPACITY = 8192;  // first capacity of a growable buffer (records)
constexpr int SOLBUF_HEADER_LINES = 100;     // header lines examined by readsolopt

// Solutions held in time order (after sort_solbuf) or as a ring buffer.
struct solbuf_t {
    int32_t n;                   // solutions held
    int32_t nmax;                // capacity of data (records)
    int32_t cyclic;              // non-zero: fixed-capacity ring buffer
    int32_t start;               // index of the oldest record (ring buffer; 0 after sorting)
    int32_t end;                 // next write index (ring buffer)
    gnsstime_t time;             // time of the last line that carried a time (dates NMEA GGA)
    solrec_t* data;              // records, owned by the buffer
    double ref_pos[3];           // reference (base) position from the file header, ECEF m
    char line[SOLBUF_LINE_LEN];  // input line being assembled
    int32_t line_len;            // characters in line
};

// Clears counts, data, ref_pos and the line (time stays). A ring buffer gets
// max(nmax, 2) zeroed records and holds at most that number minus one
// solutions; a growable buffer starts empty. A buffer that holds records must
// be freed with freesolbuf first.
void initsolbuf(solbuf_t* buf, int cyclic, int nmax);
void freesolbuf(solbuf_t* buf);

// Stores a copy of sol: 1 stored, 0 failed (a ring buffer of capacity below 2,
// or memory exhausted, which empties a growable buffer).
int addsol(solbuf_t* buf, const solrec_t* sol);

// The index-th record counted from the oldest one; null outside 0..n-1.
solrec_t* getsol(solbuf_t* buf, int index);

// Sorts the records by time: 1 sorted, 0 empty or out of memory (then the
// buffer is emptied). A growable buffer is shrunk to n records.
int sort_solbuf(solbuf_t* buf);

// Reads solution files (UTF-8 names) into buf, which is initialised first.
// Solutions outside [ts, te] (a zero time is no limit), off the interval tint
// (0: none) or, when qflag is not 0, of another status than qflag are left
// out. The format learnt from one file's legend carries over to the next.
// 1 when the buffer holds at least one solution (sorted by time), else 0.
int readsol(const char* const* files, int nfile, solbuf_t* buf);
int readsolt(const char* const* files, int nfile, gnsstime_t ts, gnsstime_t te, double tint,
             int qflag, solbuf_t* buf);

// A consumer of the solutions of a read (readsolt_each), for readers that
// keep less than whole records.
struct solsink_t {
    // Called with each solution kept, in the order of the files (not sorted);
    // sol is valid during the call only and its per-satellite block is clear.
    // 1 stored, 0 not stored.
    int (*add)(void* context, const solrec_t* sol);
    // Solutions the consumer holds (a file after which it holds none is
    // traced as a file without solutions).
    int (*count)(const void* context);
    void* context;
};

// Reads the files as readsolt does (same format learning, window, interval
// and quality filter) but hands each solution kept to sink instead of
// storing it; ref_pos (may be null) receives the reference position the
// files state (zeros when none). Returns sink->count after the last file.
int readsolt_each(const char* const* files, int nfile, gnsstime_t ts, gnsstime_t te, double tint,
                  int qflag, const solsink_t* sink, double* ref_pos);

// Learns time system, format, angle form and separator from the first header
// lines of an open file ("%" and "+" lines).
void readsolopt(FILE* fp, solfmtopt_t* opt);
// Learns from one header line; other lines are ignored.
void decode_solhead(const char* line, solfmtopt_t* opt);

// Reads the rest of an open file line by line into buf with the window,
// interval and quality filter of readsolt. An unterminated last line is
// skipped. 1 when the buffer is not empty.
int readsoldata(FILE* fp, gnsstime_t ts, gnsstime_t te, double tint, int qflag,
                const solfmtopt_t* opt, solbuf_t* buf);

// Feeds one character of a stream. 1 a solution was stored, 0 nothing stored,
// -1 a "$_DISCONNECT" line was seen.
int inputsol(uint8_t data, gnsstime_t ts, gnsstime_t te, double tint, int qflag,
             const solfmtopt_t* opt, solbuf_t* buf);

// Decodes one line. sol->time must hold the time of the last line that
// carried one (NMEA GGA takes its date from it); ref_pos gets a reference
// position stated by a "% ref pos" comment. 1 a position, 2 a line that only
// set the time (NMEA RMC or ZDA), 0 nothing (comment, other record, or a line
// that cannot be read).
int decode_sol(const char* line, const solfmtopt_t* opt, solrec_t* sol, double* ref_pos);
