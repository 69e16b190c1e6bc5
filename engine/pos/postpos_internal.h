// Private state and routines shared by the post-processing driver
// (postpos.cpp, postpos_header.cpp, postpos_diagnose.cpp, epoch_times.cpp)
// and its epoch loop (epoch_loop.cpp). Not for use outside engine/pos.
//
// The driver keeps the state of one run at module level: one postpos call
// at a time per process, the functions are not re-entrant.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/options.h"
#include "nav/lex.h"
#include "nav/navdata.h"
#include "nav/sbas.h"
#include "pos/pass_store.h"
#include "pos/rtkctrl.h"
#include "rinex/rinex_header.h"
#include "rtcm/rtcm_control.h"
#include "solution/solrec.h"

constexpr int PP_MAX_INFILES = 1000;      // input paths of one segment
constexpr int PP_NAME_LEN = 64;           // current rover / base name (63 chars + terminator)
constexpr int PP_MSG_LEN = 1024;          // formatted message of abort_poll_msg
constexpr int PP_MAX_EPOCH_OBS = 128;     // records of one epoch buffer

// State of the current run (lives from openses to closeses unless noted).
struct ppstate_t {
    antpcvset_t pcvss;          // satellite antennas
    antpcvset_t pcvsr;          // receiver antennas
    navdata_t* nav;             // navigation data (heap, made once per process)
    obsset_t obs;               // observations of the segment (sorted)
    stainfo_t sta[2];           // station records: 0 rover, 1 base
    int nepoch;                 // epochs of obs after sorting
    sbasframes_t sbss;          // SBAS messages of the base-loop step
    lexframes_t lexs;           // QZSS LEX messages of the base-loop step

    // Cursors of the epoch loop: carried from epoch to epoch along a pass.
    int iobsu;                  // rover record
    int iobsr;                  // base record
    int isbs;                   // SBAS message
    int ilex;                   // LEX message
    int revs;                   // 0 forward pass, 1 backward pass
    int aborted;                // abort answered during a pass

    // Combined run: solutions and base positions of both passes (at most
    // nepoch each), the backward pass in decreasing time.
    passstore_t solf;
    passstore_t solb;
    // Where the forward pass's rover single points ended (combined run).
    passspp_t spp;
    int rover_first;            // first record of the current rover epoch

    // Time marks of forward-pass epochs without a solution (combined run).
    // Grows without a fixed cap.
    std::vector<gnsstime_t> invalid_marks;
    int invalid_mark_read;      // read cursor of combres

    // What the passes of a segment achieved: epochs with satellites of the
    // selected systems, epochs solved, and the filter's last epoch error.
    int nselected;
    int nsolved;
    std::string last_error;

    char proc_rov[PP_NAME_LEN];   // current rover name ("" none)
    char proc_base[PP_NAME_LEN];  // current base name ("" none)

    // RTCM 3 correction file read along with the epochs.
    char rtcm_file[1024];       // template path ("" none)
    char rtcm_path[1024];       // current expanded path
    FILE* fp_rtcm;              // open file or null
    rtcmctr_t* rtcm;            // decoder state (heap, made once per process)
};

extern ppstate_t ppstate;

// Formats the message, appends " (rover-base)", " (rover)" or " (base)" when
// current names are set, and hands it to reportmessage as plain text. The
// hook's answer: non-zero when an abort was requested.
int abort_poll_msg(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// abort_poll_msg("processing : <t> Q=<stat>") for each epoch; the text is
// made only when the hooks have a taker for it.
int abort_poll_progress(gnsstime_t t, int stat);

// Epoch iterators over the sorted observations: from *cursor, records of the
// receiver `rcv` within EPOCH_TOLERANCE of the first one (forward) or the last one
// (backward). The number of records of the epoch, 0 when none is left; the
// cursor is moved past records of the other receiver only.
int next_epoch_fwd(const obsset_t* obs, int* cursor, int rcv);
int next_epoch_bwd(const obsset_t* obs, int* cursor, int rcv);

// Gives every record the time its measurements belong to (how it is decided
// is stated in epoch_times.cpp). Re-sorts the set when a time moved. The
// number of epochs moved, -1 when the set could not be sorted again.
int verify_epoch_times(obsset_t* obs, const navdata_t* nav);

// Reads the RTCM correction file up to the epoch time and takes its complete
// SSR corrections into the navigation data.
void read_rtcm_ssr_until(gnsstime_t time);

// Phase-bias corrections of an epoch's records.
void apply_fcb_phase_bias(satobs_t* obs, int n, const navdata_t* nav);
void apply_ssr_phase_bias(satobs_t* obs, int n, const navdata_t* nav);

// Header of a solution or events file (postpos_header.cpp). outhead: 0, or
// -1 when the file cannot be created (reported through reportmessage).
int outhead(const char* outfile, const char* const* infile, int n, const procopt_t* popt,
            const solfmtopt_t* sopt);
void outheader(FILE* fp, const char* const* infile, int n, const procopt_t* popt, const solfmtopt_t* sopt);
void outrpos(FILE* fp, const double* r, const solfmtopt_t* opt);

// Why the segment gave no solution (postpos_diagnose.cpp): the first cause
// that leaves no satellite in a sample of the rover epochs, else the last
// epoch error; reads the segment's observations and navigation data.
void no_solution_reason(const procopt_t* popt, char* reason, size_t size);
// Says, through reportmessage, which selected systems the rover observed but
// the run cannot use because none of their satellites has a usable orbit in
// a sample of the rover epochs (postpos_diagnose.cpp).
void report_unusable_systems(const procopt_t* popt);

// ==================== epoch loop section (epoch_loop.cpp) ====================
// mode 0: write solutions and events; mode 1: store them for combres.
void procpos(FILE* fp, FILE* fptm, const procopt_t* popt, const solfmtopt_t* sopt,
             rtkctrl_t* rtk, int mode);
void combres(FILE* fp, FILE* fptm, const procopt_t* popt, const solfmtopt_t* sopt);
// Opens the path for appending; standard output for an empty path; null when
// it cannot be opened.
FILE* openfile(const char* outfile);
// Events path of an output path ("<path without extension>_events.pos");
// `out` holds 1024 characters.
void events_file_name(const char* outfile, char* out);
// A "Time mark is not valid" line for a mark time in the output time system.
void write_invalid_mark(FILE* fp, const solfmtopt_t* sopt, gnsstime_t time);
// The marks of `cur` interpolated between `prev` and `cur` at cur's event
// time, one line per mark; without a previous solution, not-valid lines.
void write_event_sol(const solrec_t* prev, const solrec_t* cur, const solfmtopt_t* sopt, const double* base,
                     FILE* fp);
// 1 when a forward and a backward fixed solution agree (the tolerance is
// stated at valcomb in epoch_loop.cpp).
int valcomb(const solrec_t* solf, const solrec_t* solb);
// ================== end of epoch loop section ==================
