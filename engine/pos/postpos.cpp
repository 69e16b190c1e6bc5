// Post-processing driver. postpos opens the run, cuts its span into time
// units and walks the rover and base names; each segment so made reads its
// observation, navigation and correction files, sets the station positions,
// antenna and ocean-loading models and writes the output headers, then runs
// the filter forward, backward, or both ways into the pass stores that
// combres writes combined. Every segment starts from a new filter record;
// the inputs and cursors of the segment live in ppstate.
#include "pos/postpos.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "common/abort.h"
#include "common/file_helpers.h"
#include "common/paths.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/antenna.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "geo/geoid.h"
#include "geo/station.h"
#include "nav/ionex.h"
#include "nav/precise.h"
#include "pos/pntpos.h"
#include "pos/postpos_internal.h"
#include "rinex/rinex_driver.h"

// One record shared by the whole run: inputs, read cursors, station records, antenna tables, pass
// stores and the names shown in messages. The functions below reach it directly rather than
// through arguments, so one run at a time can use it, and the order of setup and release matters.
ppstate_t ppstate = {};

namespace {

// What the last segment held in memory (postpos_last_memory): reset at the
// start of every run and of every segment.
postpos_memory_t g_memory;

// The observation set gives back the room its reader reserved ahead.
void shrink_observations(obsset_t* obs) {
    // An empty set is left alone because realloc with size 0 may free the block, and a full one
    // has nothing to give back.
    if (!obs->data || obs->n <= 0 || obs->n >= obs->nmax) return;
    void* p = std::realloc(obs->data, sizeof(satobs_t) * static_cast<size_t>(obs->n));
    // When realloc fails the old block is still valid and still owned by obs, so returning with
    // nmax untouched keeps the record consistent.
    if (!p) return;
    obs->data = static_cast<satobs_t*>(p);
    obs->nmax = obs->n;
}

void note_pass_bytes(size_t bytes) { g_memory.pass_bytes = bytes; }
void note_single_points_served(int count) { g_memory.single_points_served = count; }

// 100 days of 86400 s. It also stands in for a unit of 0, which asks for no cutting.
constexpr double TUNIT_MAX = 8640000.0;  // s: longest time unit (100 days)

// Paths listed as they are: a failure to open one of them is an error of the
// run (set for runs without time units, whose paths name real files).
int g_strict_inputs = 0;

// A time of zero whole seconds is the mark for "not given", and the fraction is not looked at.
bool is_unset(gnsstime_t t) { return t.time == 0; }

double norm3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Extension of a path: the text from its last '.', "" when none.
const char* path_extension(const char* path) {
    // Just the last suffix counts: "a.rtcm3.gz" gives ".gz", so it does not compare equal to
    // ".rtcm3".
    const char* p = std::strrchr(path, '.');
    return p ? p : "";
}

bool ends_with(const char* s, const char* tail) {
    const size_t n = std::strlen(s), m = std::strlen(tail);
    return n >= m && std::strcmp(s + n - m, tail) == 0;
}

bool has_wildcard(const char* path) { return std::strpbrk(path, "*?[") != nullptr; }

// True when the header of the file (compressed files through a temporary
// copy) says it holds observations.
bool is_observation_file(const char* path) {
    // Made on the heap with nothrow, so a failed allocation answers false instead of throwing. The
    // caller then treats the file as one that need not hold observations.
    std::unique_ptr<rnxctr_t> rnx(new (std::nothrow) rnxctr_t());
    if (!rnx || !readrnxheader(path, rnx.get())) return false;
    const bool observations = rnx->file_type == 'O';
    free_rnxctr(rnx.get());
    return observations;
}

// Made on first use and kept for later segments and runs. The release functions here free blocks
// inside it, not the record, so a reference taken at the start of a segment stays good to its end.
navdata_t* nav() {
    if (!ppstate.nav) ppstate.nav = new navdata_t();
    return ppstate.nav;
}

// Made on first use like the navigation data. free_rtcm releases its contents while the record
// stays, and readpreceph prepares it again with init_rtcm before it is read into.
rtcmctr_t* rtcm() {
    if (!ppstate.rtcm) ppstate.rtcm = new rtcmctr_t();
    return ppstate.rtcm;
}

// A null source becomes an empty name, and a longer name is cut to PP_NAME_LEN - 1 characters with
// the terminator kept.
void copy_name(char* dst, const char* src) { std::snprintf(dst, PP_NAME_LEN, "%s", src ? src : ""); }

// Owned set of path buffers of MAX_PATH_LEN characters.
struct pathbufs_t {
    // The vector is handed on as a char** through data(), which is why it holds raw pointers and
    // not strings. The destructor frees them, so a path must not be used after its pathbufs_t has
    // gone.
    std::vector<char*> p;
    // Buffers come zeroed, so each starts as an empty path. If one allocation fails, those already
    // made are freed and the set is left empty. The constructor reports nothing, so callers must
    // test ok(n) before they index p.
    explicit pathbufs_t(int n) {
        for (int i = 0; i < n; i++) {
            char* b = static_cast<char*>(std::calloc(MAX_PATH_LEN, 1));
            if (!b) {
                release();
                return;
            }
            p.push_back(b);
        }
    }
    ~pathbufs_t() { release(); }
    void release() {
        for (char* b : p) std::free(b);
        p.clear();
    }
    bool ok(int n) const { return static_cast<int>(p.size()) == n; }
};

// ---------------------------------------------------------------- session

int openses(const procopt_t* popt, const solfmtopt_t* sopt, const auxfileopt_t* fopt) {
    (void)popt;
    trace_log(3, "openses :\n");
    // An empty file name means the table is not wanted. A named antenna file that cannot be read
    // ends the run, and postpos then frees both tables itself, because closeses is not called on
    // that path.
    if (fopt->sat_antenna[0] && !readpcv(fopt->sat_antenna, &ppstate.pcvss)) {
        reportmessage("error : no sat ant pcv in %s", fopt->sat_antenna);
        trace_log(1, "sat antenna pcv read error: %s\n", fopt->sat_antenna);
        return -1;
    }
    if (fopt->rcv_antenna[0] && !readpcv(fopt->rcv_antenna, &ppstate.pcvsr)) {
        reportmessage("error : no rec ant pcv in %s", fopt->rcv_antenna);
        trace_log(1, "rec antenna pcv read error: %s\n", fopt->rcv_antenna);
        return -1;
    }
    // Unlike the antenna tables, a missing geoid is reported and the run goes on.
    if (sopt->geoid_model > 0 && fopt->geoid_file[0] &&
        !opengeoid(sopt->geoid_model, fopt->geoid_file)) {
        reportmessage("error : no geoid data %s", fopt->geoid_file);
        trace_log(2, "no geoid data %s\n", fopt->geoid_file);
    }
    // Entries with no offset in the third frequency slot borrow offset and variation from the
    // second. A calibration that covers two frequencies would otherwise apply zero correction to
    // the third. An offset of exactly zero length is what marks the slot as not given.
    for (antpcvset_t* set : {&ppstate.pcvss, &ppstate.pcvsr}) {
        for (int i = 0; i < set->n; i++) {
            antpcv_t* pcv = set->pcv + i;
            if (norm3(pcv->off[2]) > 0.0) continue;
            std::memcpy(pcv->off[2], pcv->off[1], sizeof(pcv->off[2]));
            std::memcpy(pcv->var[2], pcv->var[1], sizeof(pcv->var[2]));
        }
    }
    return 0;
}

void free_pcvset(antpcvset_t* set) {
    std::free(set->pcv);
    set->pcv = nullptr;
    set->n = set->nmax = 0;
}

// Releases what openses loaded, plus the earth rotation data that execses reads for a segment and
// the status and trace files. postpos calls it on each path that got past openses.
void closeses() {
    trace_log(3, "closeses:\n");
    free_pcvset(&ppstate.pcvss);
    free_pcvset(&ppstate.pcvsr);
    closegoid();
    navdata_t* n = nav();
    std::free(n->erp.data);
    n->erp.data = nullptr;
    // The counts go to zero with the pointer, so that the next reader sees an empty table and not
    // a freed one.
    n->erp.n = n->erp.nmax = 0;
    rtkclosestat();
    trace_close_file();
}

// ---------------------------------------------------------------- inputs

int readobsnav(gnsstime_t ts, gnsstime_t te, double ti, const char* const* infile,
               const int* index, int n, const procopt_t* popt) {
    char tstr[64];
    gnsstime_format(ts, tstr, 0);
    trace_log(3, "readobsnav: ts=%s n=%d\n", tstr, n);

    // Reads the files in order into one observation set and one navigation record, then sorts and
    // checks them. The result is 0 for usable data, 1 for an abort and -1 for an error already
    // reported. The caller passes a nonzero value straight on.
    obsset_t* obs = &ppstate.obs;
    navdata_t* nv = nav();
    freeobsnav(obs, nv);
    ppstate.nepoch = 0;

    // Receiver numbers follow the input groups that gave observations. With rover.obs, a
    // navigation file and base.obs as groups 0, 1 and 2, the change to group 1 finds new records
    // and makes rcv 2. The change to group 2 finds none since the mark, so rcv stays 2 and
    // base.obs becomes the base.
    int rcv = 1, group = 0, nobs_mark = 0;
    for (int i = 0; i < n; i++) {
        if (abort_poll_msg("%s", "")) return 1;
        if (index[i] != group) {
            if (obs->n > nobs_mark) rcv++;
            group = index[i];
            nobs_mark = obs->n;
        }
        // Paths with wildcards are not tested because they name no single file. Without strict
        // inputs, as in runs cut into time units, a missing file is passed over here, since
        // expansion by time may well name files that do not exist.
        if (g_strict_inputs && !has_wildcard(infile[i]) && access(infile[i], R_OK) != 0) {
            abort_poll_msg("error : cannot open input file %s", infile[i]);
            trace_log(1, "input file open error: %s\n", infile[i]);
            return -1;
        }
        // Just the first two receivers have a station record. Later ones are read with null here,
        // although their observations still carry receiver number 2.
        stainfo_t* sta = rcv == 1 ? &ppstate.sta[0] : rcv == 2 ? &ppstate.sta[1] : nullptr;
        // Remembered so that the test after the read can tell whether this file added records.
        const int before = obs->n;
        const int r = readrnxt(infile[i], rcv == 1 ? 1 : 2, ts, te, ti,
                               popt->rinex_opt[rcv == 1 ? 0 : 1], obs, nv, sta);
        if (r < 0) {
            abort_poll_msg("error : insufficient memory");
            trace_log(1, "insufficient memory\n");
            return -1;
        }
        // The readers stop early on an abort: what they read is no data.
        if (hooks_abort_requested()) return 1;
        // An observation file that gives no observation: its body (or its
        // part in the processing span) is unreadable or empty. Going on
        // would take the next observation file for this receiver.
        if (obs->n == before && !has_wildcard(infile[i]) && is_observation_file(infile[i])) {
            abort_poll_msg("error : no observation data in %s", infile[i]);
            trace_log(1, "no observation data: %s\n", infile[i]);
            return -1;
        }
    }
    if (obs->n <= 0) {
        abort_poll_msg("error : no obs data");
        trace_log(1, "\n");
        return -1;
    }
    // One nonempty list of the three is enough to go on.
    if (nv->n <= 0 && nv->ng <= 0 && nv->ns <= 0) {
        abort_poll_msg("error : no nav data");
        trace_log(1, "\n");
        return -1;
    }
    const int ne = sortobs(obs);
    if (ne < 0) {
        abort_poll_msg("error : insufficient memory");
        trace_log(1, "insufficient memory\n");
        return -1;
    }
    // The epoch count from sorting later sizes the two pass stores of a combined run, so it must
    // be set before execses opens them.
    ppstate.nepoch = ne;
    uniqnav(nv);
    if (verify_epoch_times(obs, nv) < 0) {
        abort_poll_msg("error : insufficient memory");
        trace_log(1, "insufficient memory\n");
        return -1;
    }

    // The progress span follows the rover's records, because base records may begin earlier or end
    // later than what is processed.
    int first = -1, last = -1;
    for (int i = 0; i < obs->n; i++) {
        if (obs->data[i].rcv != OBS_RCV_ROVER) continue;
        if (first < 0) first = i;
        last = i;
    }
    if (first >= 0 && first < last) {
        gnsstime_t t0 = obs->data[first].time, t1 = obs->data[last].time;
        // The span is the overlap of the request and the data. With data from 00:00 to 24:00, ts
        // at 06:00 and te unset, it runs from 06:00 to 24:00.
        gnsstime_t s = (is_unset(ts) || gnsstime_diff(ts, t0) < 0.0) ? t0 : ts;
        gnsstime_t e = (is_unset(te) || gnsstime_diff(te, t1) > 0.0) ? t1 : te;
        setprogressspan(s, e);
    }
    return 0;
}

// 0, or -1 when a precise orbit file of the inputs cannot be read (reported
// through reportmessage, naming the file).
int readpreceph(const char* const* infile, int n, const procopt_t* popt) {
    trace_log(2, "readpreceph: n=%d\n", n);
    navdata_t* nv = nav();
    // Clears what an earlier segment set may have left before the readers add to it. The
    // ionosphere maps are not in this list; execses loads them later, and freepreceph drops them.
    free_navdata(nv, NAV_PEPH | NAV_PCLK | NAV_FCB);
    std::free(ppstate.sbss.msgs);
    ppstate.sbss = sbasframes_t{};
    lexframes_free(&ppstate.lexs);

    // Paths that still hold %r or %b name no real file yet, because this runs before the station
    // names are put in. Files with the listed suffixes are kept from the readers below.
    auto usable = [](const char* p) {
        if (std::strstr(p, "%r") || std::strstr(p, "%b")) return false;
        for (const char* ext : {".stat", ".STAT", ".stec", ".STEC", ".trp", ".TRP"})
            if (ends_with(p, ext)) return false;
        return true;
    };
    for (int i = 0; i < n; i++) {
        // The orbit reader is the one whose failure ends the run. The results of the clock, bias
        // and message readers after it are not looked at.
        if (usable(infile[i]) && readpephs(infile[i], nv, 0) < 0) {
            reportmessage("error : precise orbit file not read: %s", infile[i]);
            trace_log(1, "precise orbit file not read: %s\n", infile[i]);
            return -1;
        }
    }
    for (int i = 0; i < n; i++)
        if (usable(infile[i])) readrnxc(infile[i], nv);
    for (int i = 0; i < n; i++) {
        const char* ext = path_extension(infile[i]);
        if (usable(infile[i]) && (!std::strcmp(ext, ".fcb") || !std::strcmp(ext, ".FCB")))
            readfcb(infile[i], nv);
    }
    for (int i = 0; i < n; i++)
        if (usable(infile[i])) sbsreadmsg(infile[i], popt->sbas_sat, &ppstate.sbss);
    for (int i = 0; i < n; i++)
        if (usable(infile[i])) lexreadmsg(infile[i], 0, &ppstate.lexs);

    // The correction stream is not read here. The first .rtcm3 path is noted and the open file
    // dropped, and read_rtcm_ssr_until later opens it and reads along with the epochs.
    ppstate.rtcm_file[0] = ppstate.rtcm_path[0] = '\0';
    if (ppstate.fp_rtcm) std::fclose(ppstate.fp_rtcm);
    ppstate.fp_rtcm = nullptr;
    for (int i = 0; i < n; i++) {
        const char* ext = path_extension(infile[i]);
        if (std::strcmp(ext, ".rtcm3") && std::strcmp(ext, ".RTCM3")) continue;
        std::snprintf(ppstate.rtcm_file, sizeof ppstate.rtcm_file, "%s", infile[i]);
        if (!init_rtcm(rtcm(), nullptr)) {
            reportmessage("error : memory allocation");
            // An empty name switches the stream off, since read_rtcm_ssr_until returns at once
            // when it finds one.
            ppstate.rtcm_file[0] = '\0';
        }
        break;
    }
    return 0;
}

// Counterpart of readpreceph. execses_b calls it on each of its ways out, including after a failed
// read, so it must cope with data that is partly loaded or absent.
void freepreceph() {
    trace_log(3, "freepreceph:\n");
    free_navdata(nav(), NAV_PEPH | NAV_PCLK | NAV_FCB | NAV_TEC);
    std::free(ppstate.sbss.msgs);
    ppstate.sbss = sbasframes_t{};
    lexframes_free(&ppstate.lexs);
    if (ppstate.fp_rtcm) std::fclose(ppstate.fp_rtcm);
    ppstate.fp_rtcm = nullptr;
    ppstate.rtcm_file[0] = ppstate.rtcm_path[0] = '\0';
    if (ppstate.rtcm) free_rtcm(ppstate.rtcm);
}

// Fills the satellite antenna table and the receiver antenna options for a segment. popt is the
// segment's own copy, so the "*" replaced below is still there when the next segment starts from
// the caller's options.
void set_antenna_pcv(gnsstime_t time, procopt_t* popt) {
    navdata_t* nv = nav();
    char id[16];
    for (int sat = 1; sat <= MAX_SAT; sat++) {
        if (!(sat_to_system(sat, nullptr) & popt->navsys)) continue;
        const antpcv_t* pcv = searchpcv(sat, "", time, &ppstate.pcvss);
        if (pcv) {
            nv->pcvs[sat - 1] = *pcv;
        } else {
            trace_log(3, "no satellite antenna pcv: %s\n", sat_to_id(sat, id));
        }
    }
    // Modes from POSMODE_DGPS to POSMODE_FIXED have a base whose antenna matters too. The others
    // set up the rover alone.
    const int nrcv = (popt->mode >= POSMODE_DGPS && popt->mode <= POSMODE_FIXED) ? 2 : 1;
    for (int i = 0; i < nrcv; i++) {
        const stainfo_t* sta = &ppstate.sta[i];
        // "*" asks for the antenna named in the station record. Its offset is taken along with the
        // name, while an antenna named in the options keeps the offset given there.
        if (!std::strcmp(popt->ant_type[i], "*")) {
            std::snprintf(popt->ant_type[i], OPT_TEXT_LEN, "%s", sta->antenna_descriptor);
            // Kind 1 holds the offset in earth-fixed axes, so it is turned to east, north, up at
            // the station. That needs a position, and without one the offset in the options stays
            // as it was.
            if (sta->delta_kind == 1) {
                if (norm3(sta->approx_position) > 0.0) {
                    double pos[3];
                    ecef_to_geodetic(sta->approx_position, pos);
                    ecef_to_enu_vec(pos, sta->antenna_delta, popt->ant_delta[i]);
                }
            } else {
                for (int k = 0; k < 3; k++) popt->ant_delta[i][k] = sta->antenna_delta[k];
            }
        }
        const antpcv_t* pcv = searchpcv(0, popt->ant_type[i], time, &ppstate.pcvsr);
        if (pcv) {
            // The name is overwritten with the one in the table, so later users see the entry that
            // was really applied. When nothing matches it is blanked below.
            std::snprintf(popt->ant_type[i], OPT_TEXT_LEN, "%s", pcv->type);
            popt->rcv_pcv[i] = *pcv;
        } else {
            trace_log(2, "no receiver antenna pcv: %s\n", popt->ant_type[i]);
            popt->ant_type[i][0] = '\0';
        }
    }
}

// The ocean-loading parameters of the stations; -1 when the named file cannot
// be read at all (reported through reportmessage, naming it).
int read_ocean_loading(procopt_t* popt, const char* blq) {
    {
        // Opened once just to tell an unreadable file, which is an error, from a station that the
        // file does not list. The inner block closes the file and drops the copy before
        // read_blq_station opens the path itself.
        const PlainFileCopy plain(blq);
        UniqueFile fp(plain.ok() ? fopen_utf8(plain.path(), "r") : nullptr);
        if (!fp) {
            reportmessage("error : ocean loading file not read: %s", blq);
            trace_log(1, "ocean loading file not read: %s\n", blq);
            return -1;
        }
    }
    int r = 0;
    const int nrcv = (popt->mode >= POSMODE_DGPS && popt->mode <= POSMODE_FIXED) ? 2 : 1;
    for (int i = 0; i < nrcv; i++)
        r = read_blq_station(blq, ppstate.sta[i].marker_name, popt->ocean_load[i]);
    return r;
}

}  // namespace

// ---------------------------------------------------------------- shared helpers

namespace {

// " (rover-base)", " (rover)" or " (base)" after the message in buf (cap
// bytes), as the names are set.
void append_names(char* buf, size_t cap, const char* r, const char* b) {
    // buf must already be terminated and shorter than cap, or cap - len would wrap. A rover "A"
    // and a base "B" give " (A-B)", one name alone gives " (A)", and two empty names leave the
    // text unchanged.
    const size_t len = std::strlen(buf);
    if (*r && *b) {
        std::snprintf(buf + len, cap - len, " (%s-%s)", r, b);
    } else if (*r || *b) {
        std::snprintf(buf + len, cap - len, " (%s)", *r ? r : b);
    }
}

// The arguments of the epoch's progress message, kept by the hooks until
// the text is wanted.
struct progress_args_t {
    gnsstime_t time;
    int stat;
    char rov[PP_NAME_LEN];
    char base[PP_NAME_LEN];
};

void progress_text(const void* args, char* text, size_t cap) {
    const progress_args_t* a = static_cast<const progress_args_t*>(args);
    // With no room, snprintf would write no terminator and append_names would then run strlen over
    // unset memory.
    if (cap == 0) return;
    char t[64];
    gnsstime_format(a->time, t, 0);
    std::snprintf(text, cap, "processing : %s Q=%d", t, a->stat);
    append_names(text, cap, a->rov, a->base);
}

}  // namespace

// Formats the message, adds the station names and reports it. The return value is the answer of
// the hook, and callers take nonzero as a request to abort, so the call serves as both progress
// display and abort check.
int abort_poll_msg(const char* format, ...) {
    char buf[PP_MSG_LEN];
    buf[0] = '\0';
    if (format) {
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(buf, sizeof buf, format, ap);
        va_end(ap);
    }
    append_names(buf, sizeof buf, ppstate.proc_rov, ppstate.proc_base);
    return reportmessage("%s", buf);
}

// Called for an epoch's progress, so the text is not formatted here. The arguments go to the hook
// with a function that builds the text if it is wanted.
int abort_poll_progress(gnsstime_t t, int stat) {
    progress_args_t a;
    a.time = t;
    a.stat = stat;
    // The names are copied into the record and not pointed to, because ppstate may hold other
    // names by the time the text is built.
    std::memcpy(a.rov, ppstate.proc_rov, sizeof a.rov);
    std::memcpy(a.base, ppstate.proc_base, sizeof a.base);
    a.rov[sizeof a.rov - 1] = a.base[sizeof a.base - 1] = '\0';
    static_assert(sizeof(progress_args_t) <= HOOK_DEFERRED_ARGS, "progress message arguments fit the hooks");
    return reportmessage_deferred(progress_text, &a, sizeof a);
}

// Finds the next epoch of a receiver going forward. It moves *cursor to the epoch's first record
// and returns the number of records, or 0 at the end. The caller must add that number to the
// cursor, or the same epoch comes back again.
int next_epoch_fwd(const obsset_t* obs, int* cursor, int rcv) {
    int i = *cursor;
    while (i < obs->n && obs->data[i].rcv != rcv) i++;
    *cursor = i;
    if (i >= obs->n) return 0;
    int n = 0;
    const gnsstime_t t0 = obs->data[i].time;
    // Times are compared with the epoch's first record and not with the neighbour, so a slow drift
    // cannot chain several epochs into one. A record of another receiver also ends the run.
    while (i + n < obs->n && obs->data[i + n].rcv == rcv &&
           gnsstime_diff(obs->data[i + n].time, t0) <= EPOCH_TOLERANCE)
        n++;
    return n;
}

// Mirror of next_epoch_fwd: *cursor ends on the epoch's last record and the n records are those
// from cursor - n + 1 to cursor. With cursor 499 and a result of 10 they are 490 to 499, and the
// caller goes on from 489.
int next_epoch_bwd(const obsset_t* obs, int* cursor, int rcv) {
    int i = *cursor;
    while (i >= 0 && i < obs->n && obs->data[i].rcv != rcv) i--;
    if (i >= obs->n) i = obs->n - 1;
    *cursor = i;
    if (i < 0) return 0;
    int n = 0;
    const gnsstime_t t0 = obs->data[i].time;
    while (i - n >= 0 && obs->data[i - n].rcv == rcv &&
           gnsstime_diff(t0, obs->data[i - n].time) <= EPOCH_TOLERANCE)
        n++;
    return n;
}

// Reads the correction stream up to an epoch and puts the corrections then in force into the
// navigation data. The stream is read forward and not rewound for an earlier time, except that a
// change of expanded path opens the new file at its start.
void read_rtcm_ssr_until(gnsstime_t time) {
    if (!ppstate.rtcm_file[0]) return;
    rtcmctr_t* r = rtcm();
    char path[MAX_PATH_LEN];
    if (expand_path_keywords(ppstate.rtcm_file, path, time, "", "") < 0) return;
    // The name may hold time keywords, so the expanded path is compared with the one last used. A
    // difference means that the epoch has moved on to another file.
    if (std::strcmp(path, ppstate.rtcm_path) != 0) {
        // Noted before the open, so a file that cannot be opened is tried once and not again at
        // each epoch with the same path.
        std::snprintf(ppstate.rtcm_path, sizeof ppstate.rtcm_path, "%s", path);
        if (ppstate.fp_rtcm) std::fclose(ppstate.fp_rtcm);
        ppstate.fp_rtcm = fopen_utf8(path, "rb");
        if (!ppstate.fp_rtcm) return;
        // The decoder gets the epoch as its starting time, since RTCM messages give the time
        // within a week or a day and not a full date.
        r->time = time;
        input_rtcm3f(r, ppstate.fp_rtcm);
        trace_log(2, "rtcm file open: %s\n", path);
    }
    if (!ppstate.fp_rtcm) return;
    navdata_t* nv = nav();
    // Stops once the decoder time has reached the epoch to within 1 ms. If it is already past,
    // nothing is read and the corrections copied earlier stay in use.
    while (gnsstime_diff(r->time, time) < 0.001) {
        const int ret = input_rtcm3f(r, ppstate.fp_rtcm);
        for (int k = 0; k < MAX_SAT; k++) {
            ssrcorr_t* s = &r->ssr[k];
            // Orbit and clock corrections belong together when their issue numbers agree. A mixed
            // pair would put a clock from one issue on an orbit from another.
            if (!s->updated || s->iod[SSR_ORBIT] != s->iod[SSR_CLOCK]) continue;
            // A correction from later than the epoch is not applied yet. Its updated flag stays
            // set, so a later turn of the loop can still copy it.
            if (gnsstime_diff(s->epoch[SSR_ORBIT], time) > 0.001) continue;
            nv->ssr[k] = *s;
            s->updated = 0;
        }
        // Results below -1 end the reading, while -1 itself does not, so one bad message does not
        // stop the rest of the stream.
        if (ret < -1) break;
    }
}

// Takes the biases of the time interval that holds the epoch off the carrier phases in place.
// Calling it twice on the same records would subtract them twice.
void apply_fcb_phase_bias(satobs_t* obs, int n, const navdata_t* nv) {
    int k = 0;
    if (n <= 0) return;
    const gnsstime_t t = obs[0].time;
    while (k < nv->nf && gnsstime_diff(nv->fcb[k].te, t) < -0.001) k++;
    // The search above stopped at the first interval not yet over, which relies on the intervals
    // being in time order. If that one starts more than 1 ms after the epoch, the epoch lies in a
    // gap and the phases stay as they are.
    if (k >= nv->nf || gnsstime_diff(nv->fcb[k].ts, t) > 0.001) return;
    for (int i = 0; i < n; i++) {
        const int s = obs[i].sat;
        if (s < 1 || s > MAX_SAT) continue;
        for (int j = 0; j < 3; j++)
            if (obs[i].L[j] != 0.0) obs[i].L[j] -= nv->fcb[k].bias[s - 1][j];
    }
}

// Works in place like apply_fcb_phase_bias, but picks the bias by signal code, so records of one
// satellite with different codes get different corrections.
void apply_ssr_phase_bias(satobs_t* obs, int n, const navdata_t* nv) {
    for (int i = 0; i < n; i++) {
        const int s = obs[i].sat;
        if (s < 1 || s > MAX_SAT) continue;
        for (int j = 0; j < 3; j++) {
            const int code = obs[i].code[j];
            const double lam = nv->lam[s - 1][j];
            // Code 0 means no signal and would index in front of the table. A zero wavelength
            // would divide by zero.
            if (code == 0 || lam == 0.0 || code > MAX_OBSCODE) continue;
            // The bias is a length and the phase counts cycles, hence the division: 0.019 m at a
            // wavelength of 0.19 m takes off 0.1 cycle.
            obs[i].L[j] -= nv->ssr[s - 1].phase_bias[code - 1] / lam;
        }
    }
}

// ---------------------------------------------------------------- station position

namespace {

// Due test of averaging epochs; *next is the next due time (s).
bool epoch_due(double t, double ti, double* next) {
    // An interval of 1 ms or less means that no thinning is wanted.
    if (ti <= 0.001) return true;
    // With ti = 1 and next = 1000, an epoch at 1000.2 is refused, while one at 1001.0 passes and
    // moves next to 1001. The half interval of slack lets epochs pass that fall slightly off the
    // grid.
    if (t < *next + ti / 2.0) return false;
    // After a gap, or at the start where next is 0, adding one interval would leave next far
    // behind and let too many epochs pass. Rounding puts it back on the grid: t = 1010 with next =
    // 1001 gives 1010.
    if (t - *next > 1.5 * ti) {
        *next = std::round(t / ti) * ti;
    } else {
        *next += ti;
    }
    return true;
}

}  // namespace

// Averages the single-point positions of one receiver over the observation set. Epochs without a
// solution are left out of both sum and count, and -1 is returned with ra untouched when none
// gives one.
int avepos(double* ra, int rcv, const obsset_t* obs, const navdata_t* nv, const procopt_t* popt) {
    trace_log(3, "avepos: rcv=%d obs.n=%d\n", rcv, obs->n);
    double sum[3] = {0, 0, 0};
    double next = 0.0;
    int nsol = 0, cursor = 0;
    satobs_t data[PNTPOS_MAX_OBS];
    for (;;) {
        const int m = next_epoch_fwd(obs, &cursor, rcv);
        if (m <= 0) break;
        int k = 0;
        // Filtering comes before the limit is applied, so records of unwanted systems or excluded
        // satellites take no room in the array.
        for (int i = cursor; i < cursor + m && k < PNTPOS_MAX_OBS; i++) {
            const satobs_t* o = obs->data + i;
            if (!(sat_to_system(o->sat, nullptr) & popt->navsys)) continue;
            if (o->sat >= 1 && o->sat <= MAX_SAT && popt->exclude_sats[o->sat - 1] == 1) continue;
            data[k++] = *o;
        }
        const double t = static_cast<double>(obs->data[cursor].time.time) + obs->data[cursor].time.fraction;
        // Advanced before the tests below, whose continue would otherwise meet the same epoch for
        // ever.
        cursor += m;
        // Thinned to about one epoch a second, so high-rate data costs no more fits than 1 Hz
        // data.
        if (k <= 0 || !epoch_due(t, 1.0, &next)) continue;
        // Cleared for each epoch, so the fit starts from the zero position and does not depend on
        // the epoch before.
        solrec_t sol = {};
        char msg[PNTPOS_MSG_SIZE];
        if (!pntpos(data, k, nv, nullptr, popt, &sol, nullptr, nullptr, msg)) continue;
        for (int j = 0; j < 3; j++) sum[j] += sol.pos_vel[j];
        nsol++;
    }
    if (nsol <= 0) {
        trace_log(1, "no average of base station position\n");
        return -1;
    }
    for (int j = 0; j < 3; j++) ra[j] = sum[j] / nsol;
    return 0;
}

// Looks a station up in a text list of latitude and longitude in degrees, height and name, such as
// "35.0 139.0 50.0 ABCD". The first match wins, and r is written just on success.
int getstapos(const char* file, const char* name, double* r) {
    trace_log(3, "getstapos: file=%s name=%s\n", file, name);
    FILE* fp = fopen_utf8(file, "r");
    if (!fp) {
        trace_log(1, "station position file open error: %s\n", file);
        return -1;
    }
    char line[256], sname[256];
    while (std::fgets(line, sizeof line, fp)) {
        // Text from '%' on is a comment. A line cut this way that has fewer than four fields left
        // is skipped by the next test.
        if (char* p = std::strchr(line, '%')) *p = '\0';
        double pos[3];
        if (std::sscanf(line, "%lf %lf %lf %255s", pos, pos + 1, pos + 2, sname) < 4) continue;
        // The whole name must match (letter case ignored): a leading part of
        // another station's name is a different station.
        if (strcasecmp(sname, name) != 0) continue;
        pos[0] *= D2R;
        pos[1] *= D2R;
        geodetic_to_ecef(pos, r);
        std::fclose(fp);
        return 0;
    }
    std::fclose(fp);
    trace_log(1, "no station position: %s %s\n", name, file);
    return -1;
}

namespace {

// Sets the fixed coordinates of the rover (1) or the base (2) by the position type in the options.
// Types other than 1, 2 and 3 leave the coordinates given there as they are and succeed.
int antpos(procopt_t* popt, int rcvno, const char* posfile) {
    trace_log(3, "antpos  : rcvno=%d\n", rcvno);
    double* rr = rcvno == 1 ? popt->rover_pos : popt->base_pos;
    const int type = rcvno == 1 ? popt->rover_pos_type : popt->ref_pos;
    const stainfo_t* sta = &ppstate.sta[rcvno - 1];
    if (type == 1) {
        // Needs the observations and navigation data of the segment, so it can run only after
        // readobsnav has filled them.
        if (avepos(rr, rcvno, &ppstate.obs, nav(), popt) != 0) {
            reportmessage("error : station pos computation");
            return -1;
        }
    } else if (type == 2) {
        if (getstapos(posfile, sta->marker_name, rr) != 0) {
            reportmessage("error : no position of %s in %s", sta->marker_name, posfile);
            return -1;
        }
    } else if (type == 3) {
        if (norm3(sta->approx_position) <= 0.0) {
            reportmessage("error : no position in rinex header");
            trace_log(1, "no position position in rinex header\n");
            return -1;
        }
        // Kind 0 gives the offset as east, north, up, so it is turned into earth-fixed axes at the
        // station. The antenna height is added to the up part: 0.1 m and 1.5 m raise the point by
        // 1.6 m.
        if (sta->delta_kind == 0) {
            double pos[3], enu[3], d[3];
            ecef_to_geodetic(sta->approx_position, pos);
            enu[0] = sta->antenna_delta[0];
            enu[1] = sta->antenna_delta[1];
            enu[2] = sta->antenna_delta[2] + sta->antenna_height;
            enu_to_ecef_vec(pos, enu, d);
            for (int k = 0; k < 3; k++) rr[k] = sta->approx_position[k] + d[k];
        } else {
            // Here the offset is already in earth-fixed axes and can be added directly.
            for (int k = 0; k < 3; k++) rr[k] = sta->approx_position[k] + sta->antenna_delta[k];
        }
    }
    return 0;
}

// Drops the observations and broadcast data of a segment. Precise data stays, because execses_b
// may still run other stations on it.
void free_segment() {
    freeobsnav(&ppstate.obs, nav());
    ppstate.nepoch = 0;
}

// ---------------------------------------------------------------- segment

int execses(gnsstime_t ts, gnsstime_t te, double ti, const procopt_t* popt,
            const solfmtopt_t* sopt, const auxfileopt_t* fopt, int flag,
            const char* const* infile, const int* index, int n, const char* outfile) {
    trace_log(3, "execses : n=%d outfile=%s\n", n, outfile);
    // Options are copied because this segment writes antenna types, offsets and station positions
    // into them. The next segment must start again from what the caller gave.
    procopt_t popt_ = *popt;
    solfmtopt_t sopt_ = *sopt;
    navdata_t* nv = nav();
    char path[MAX_PATH_LEN];

    // flag is 0 for later time units that write to the same output file. Trace, status file and
    // main header are then left as the first unit opened them.
    if (flag && sopt->trace_level > 0) {
        if (*outfile) {
            std::snprintf(path, sizeof path, "%s.trace", outfile);
        } else {
            std::snprintf(path, sizeof path, "%s", fopt->trace_file);
        }
        trace_close_file();
        trace_open_file(path);
        trace_set_level(sopt->trace_level);
    }
    // Must come before the observations are processed but does not depend on them. The path is
    // expanded with the segment's start, so each time unit can load its own maps.
    if (fopt->ionex[0] && expand_path_keywords(fopt->ionex, path, ts, "", "") >= 0 &&
        is_ionex_file(path) && readtec(path, nv, 0) <= 0) {
        reportmessage("error : ionosphere maps not read: %s", path);
        trace_log(1, "ionosphere maps not read: %s\n", path);
        return -1;
    }
    // The old table is freed first because every segment reads its own. A file that cannot be read
    // is reported, but the segment goes on without it.
    if (fopt->erp[0]) {
        std::free(nv->erp.data);
        nv->erp.data = nullptr;
        nv->erp.n = nv->erp.nmax = 0;
        if (expand_path_keywords(fopt->erp, path, ts, "", "") < 0 || !readerp(path, &nv->erp)) {
            reportmessage("error : no erp data %s", path);
            trace_log(2, "no erp data %s\n", path);
        }
    }
    const int r = readobsnav(ts, te, ti, infile, index, n, &popt_);
    if (r != 0) return r;
    report_unusable_systems(&popt_);
    // Done before the byte count below, which is taken from nmax and so shows the room really
    // kept.
    shrink_observations(&ppstate.obs);
    g_memory = postpos_memory_t{};
    g_memory.epochs = ppstate.nepoch;
    g_memory.obs_records = ppstate.obs.n;
    g_memory.obs_bytes = sizeof(satobs_t) * static_cast<size_t>(ppstate.obs.nmax);

    // Comes after readobsnav because it uses the station records filled there. The local array
    // gives readdcb the full number of stations it expects, with those after the first two empty.
    if (fopt->dcb[0] && expand_path_keywords(fopt->dcb, path, ts, "", "") >= 0) {
        stainfo_t sta[NAV_MAX_STATIONS] = {};
        sta[0] = ppstate.sta[0];
        sta[1] = ppstate.sta[1];
        if (!readdcb(path, nv, sta)) {
            reportmessage("error : dcb file not read: %s", path);
            trace_log(1, "dcb file not read: %s\n", path);
            free_segment();
            return -1;
        }
    }
    // Single-point mode skips the antenna and ocean-loading models. Otherwise the first
    // observation's time selects the antenna entries, since calibrations are valid for a period.
    if (popt_.mode != POSMODE_SINGLE) {
        const gnsstime_t t0 = ppstate.obs.n > 0 ? ppstate.obs.data[0].time : gnsstime_now();
        set_antenna_pcv(t0, &popt_);
        if (fopt->ocean_load[0] && read_ocean_loading(&popt_, fopt->ocean_load) < 0) {
            free_segment();
            return -1;
        }
    }
    // In fixed mode the rover's position is the known one and is set here. The other modes of the
    // relative range need the base's instead.
    if (popt_.mode == POSMODE_FIXED) {
        if (antpos(&popt_, 1, fopt->station_pos) != 0) {
            free_segment();
            return -1;
        }
    } else if (popt_.mode >= POSMODE_DGPS && popt_.mode <= POSMODE_STATIC_START) {
        if (antpos(&popt_, 2, fopt->station_pos) != 0) {
            free_segment();
            return -1;
        }
    }
    if (flag) {
        if (sopt->status_level > 0) {
            std::snprintf(path, sizeof path, "%s.stat", outfile);
            rtkclosestat();
            rtkopenstat(path, sopt->status_level);
        }
        // Written after the antennas and positions are settled, since the header is given the
        // options as this segment will use them.
        if (outhead(outfile, infile, n, &popt_, &sopt_) != 0) {
            free_segment();
            return -1;
        }
    }
    char evpath[MAX_PATH_LEN];
    events_file_name(outfile, evpath);
    outhead(evpath, infile, n, &popt_, &sopt_);

    // Cursors and counters are reset here and not at the end of a segment, so one that stopped
    // early cannot disturb the next.
    ppstate.aborted = ppstate.revs = 0;
    ppstate.iobsu = ppstate.iobsr = ppstate.isbs = ppstate.ilex = 0;
    ppstate.nselected = ppstate.nsolved = 0;
    ppstate.last_error.clear();

    std::unique_ptr<rtkctrl_t> rtk(new rtkctrl_t());
    // Puts the cursors on the last records for a pass backward in time: 500 observations put both
    // observation cursors at 499. An empty message list gives -1, which means there is nothing to
    // read.
    auto set_backward = [] {
        ppstate.iobsu = ppstate.iobsr = ppstate.obs.n - 1;
        ppstate.isbs = ppstate.sbss.n - 1;
        ppstate.ilex = ppstate.lexs.n - 1;
        ppstate.revs = 1;
    };
    if (popt_.solution_type == SOLTYPE_FORWARD || popt_.solution_type == SOLTYPE_BACKWARD) {
        if (popt_.solution_type == SOLTYPE_BACKWARD) set_backward();
        FILE* fp = openfile(outfile);
        FILE* fptm = openfile(evpath);
        if (fp && fptm) procpos(fp, fptm, &popt_, &sopt_, rtk.get(), 0);
        if (fp && fp != stdout) std::fclose(fp);
        if (fptm && fptm != stdout) std::fclose(fptm);
    } else if (popt_.solution_type == SOLTYPE_COMBINED) {
        // The satellite blocks of the solutions are written by VNB output only.
        const bool keep_sats = sopt_.format == SOLFORMAT_VNB;
        // Both stores are sized by the epoch count, and either may fail. They are closed below in
        // both cases.
        if (!pass_store_open(&ppstate.solf, ppstate.nepoch, keep_sats) ||
            !pass_store_open(&ppstate.solb, ppstate.nepoch, keep_sats)) {
            reportmessage("error : memory allocation");
        } else {
            ppstate.invalid_marks.clear();
            ppstate.invalid_mark_read = 0;
            // The forward pass runs first and the cursors are then turned round. Both passes use
            // the same filter record and write to the stores, so no output file is open until they
            // are combined.
            procpos(nullptr, nullptr, &popt_, &sopt_, rtk.get(), 1);
            set_backward();
            procpos(nullptr, nullptr, &popt_, &sopt_, rtk.get(), 1);
            // Both passes are done; the progress says what follows (and an
            // abort asked for meanwhile is answered here).
            if (!ppstate.aborted && abort_poll_msg("combining  : forward and backward solutions"))
                ppstate.aborted = 1;
            if (!ppstate.aborted) {
                FILE* fp = openfile(outfile);
                FILE* fptm = openfile(evpath);
                if (fp && fptm) combres(fp, fptm, &popt_, &sopt_);
                if (fp && fp != stdout) std::fclose(fp);
                if (fptm && fptm != stdout) std::fclose(fptm);
            }
        }
        // Sizes and counts are noted before the stores are closed, because closing gives the
        // memory back.
        note_pass_bytes(pass_store_bytes(&ppstate.solf) + pass_store_bytes(&ppstate.solb) +
                        pass_spp_bytes(&ppstate.spp));
        note_single_points_served(ppstate.spp.served);
        pass_store_close(&ppstate.solf);
        pass_store_close(&ppstate.solb);
        pass_spp_close(&ppstate.spp);
    }
    // An abort is reported as 1 even when no epoch was solved, so that a user's stop is not shown
    // as a failure of the data.
    int stat = ppstate.aborted ? 1 : 0;
    if (stat == 0 && ppstate.nsolved == 0) {
        // A run without any solution is no result: say why.
        char reason[512];
        no_solution_reason(&popt_, reason, sizeof reason);
        reportmessage("error : no solution: %s", reason);
        trace_log(1, "no solution: %s\n", reason);
        stat = -1;
    }
    rtkfree(rtk.get());
    free_segment();
    return stat;
}

// Copies the path with the station keyword `key` replaced by `name`.
bool expand_station(const char* src, char* dst, const char* key, const char* name) {
    // The result is copied into dst first, so src stays a template that can be expanded again for
    // the next name.
    std::snprintf(dst, MAX_PATH_LEN, "%s", src);
    return replace_keyword(dst, key, name) >= 0;
}

// Walks the blank-separated names of `list` for keyword key ("%r" or "%b").
template <typename Fn>
int walk_names(const char* list, const char* key, char* current, gnsstime_t ts, Fn run) {
    // Runs the given function for one name after another and stops at the first error or abort
    // request. The value returned is the result of the last name run.
    std::string names = list ? list : "";
    int stat = -1, any = 0;
    size_t pos = 0;
    while (pos < names.size()) {
        const size_t b = names.find_first_not_of(" \t", pos);
        if (b == std::string::npos) break;
        size_t e = names.find_first_of(" \t", b);
        if (e == std::string::npos) e = names.size();
        const std::string name = names.substr(b, e - b);
        pos = e;
        any = 1;
        // Set before the message below, which picks the name up from ppstate and shows it behind
        // the text.
        copy_name(current, name.c_str());
        char tstr[64] = "";
        if (!is_unset(ts)) gnsstime_format(ts, tstr, 0);
        if (abort_poll_msg("reading    : %s", tstr)) {
            stat = 1;
            break;
        }
        stat = run(name.c_str());
        if (stat < 0) break;
    }
    // A path asks for a name but the list is null or blank, so there is nothing that could be run.
    if (!any) {
        reportmessage("error : no station name for %s", key);
        return -1;
    }
    return stat;
}

int execses_r(gnsstime_t ts, gnsstime_t te, double ti, const procopt_t* popt,
              const solfmtopt_t* sopt, const auxfileopt_t* fopt, int flag,
              const char* const* infile, const int* index, int n, const char* outfile,
              const char* rov) {
    trace_log(3, "execses_r: n=%d outfile=%s\n", n, outfile);
    // The output path counts as well: a %r there alone still needs one run for each name, with its
    // own output file.
    bool keyword = std::strstr(outfile, "%r") != nullptr;
    for (int i = 0; i < n && !keyword; i++) keyword = std::strstr(infile[i], "%r") != nullptr;
    if (!keyword) return execses(ts, te, ti, popt, sopt, fopt, flag, infile, index, n, outfile);

    // One buffer for each input and a last one for the output path. They are used again for each
    // name, so an expanded path is valid for one run.
    pathbufs_t bufs(n + 1);
    if (!bufs.ok(n + 1)) return -1;
    // The base name now being walked by execses_b. It fills the %b left in the paths, and is empty
    // when no base walk is going on.
    const char* base = ppstate.proc_base;
    return walk_names(rov, "%r", ppstate.proc_rov, ts, [&](const char* name) {
        for (int i = 0; i < n; i++) {
            expand_station(infile[i], bufs.p[i], "%r", name);
            replace_keyword(bufs.p[i], "%b", base);
        }
        expand_station(outfile, bufs.p[n], "%r", name);
        replace_keyword(bufs.p[n], "%b", base);
        return execses(ts, te, ti, popt, sopt, fopt, flag, bufs.p.data(), index, n, bufs.p[n]);
    });
}

int execses_b(gnsstime_t ts, gnsstime_t te, double ti, const procopt_t* popt,
              const solfmtopt_t* sopt, const auxfileopt_t* fopt, int flag,
              const char* const* infile, const int* index, int n, const char* outfile,
              const char* rov, const char* base) {
    trace_log(3, "execses_b: n=%d outfile=%s\n", n, outfile);
    // Read once here, outside the station walks, so that all rover and base pairs of this time
    // span share the precise data.
    if (readpreceph(infile, n, popt) < 0) {
        freepreceph();
        return -1;
    }
    bool keyword = false;
    for (int i = 0; i < n && !keyword; i++) keyword = std::strstr(infile[i], "%b") != nullptr;
    int stat;
    if (!keyword) {
        stat = execses_r(ts, te, ti, popt, sopt, fopt, flag, infile, index, n, outfile, rov);
    } else {
        pathbufs_t bufs(n + 1);
        if (!bufs.ok(n + 1)) {
            freepreceph();
            return -1;
        }
        stat = walk_names(base, "%b", ppstate.proc_base, ts, [&](const char* name) {
            for (int i = 0; i < n; i++) expand_station(infile[i], bufs.p[i], "%b", name);
            expand_station(outfile, bufs.p[n], "%b", name);
            return execses_r(ts, te, ti, popt, sopt, fopt, flag, bufs.p.data(), index, n,
                             bufs.p[n], rov);
        });
    }
    // Freed after the last segment has run. Freeing inside the walk would leave the second station
    // without orbits.
    freepreceph();
    return stat;
}

// Worst of two results: an abort ends a run, an error is kept over success.
int worse_result(int a, int b) {
    // Abort is tested first, so 1 and -1 together give 1.
    if (a == 1 || b == 1) return 1;
    if (a < 0 || b < 0) return -1;
    return 0;
}

// Cuts the span into units of tu seconds and runs each as its own session with its own files. A
// failed unit does not stop the later ones, and the result is the worst of them.
int time_unit_loop(gnsstime_t ts, gnsstime_t te, double ti, double tu, const procopt_t* popt,
                   const solfmtopt_t* sopt, const auxfileopt_t* fopt,
                   const char* const* infile, int n, const char* outfile, const char* rov,
                   const char* base) {
    if (gnsstime_diff(te, ts) < 0.0) {
        reportmessage("error : no period");
        return -1;
    }
    pathbufs_t bufs(PP_MAX_INFILES);
    if (!bufs.ok(PP_MAX_INFILES)) return -1;
    // Tells readobsnav which input a path came from, so that several files expanded from one name
    // count as one receiver.
    std::vector<int> index(PP_MAX_INFILES, 0);
    char ofile[MAX_PATH_LEN];

    if (tu == 0.0 || tu > TUNIT_MAX) tu = TUNIT_MAX;
    setprogressspan(ts, te);
    // Units are laid on a grid within the week and do not start at ts. With tu = 7200 and ts at
    // 10000 s of the week, t0 is 7200. Units longer than a day start on a day boundary: 100000 s
    // gives 86400.
    const double tt = tu < 86400.0 ? tu : 86400.0;
    int week = 0;
    const double tow = gnsstime_to_gpsweek(ts, &week);
    const double t0 = std::floor(tow / tt) * tt;

    int stat = 0, flag = 1;
    for (int i = 0;; i++) {
        gnsstime_t s = gnsstime_from_gpsweek(week, t0 + i * tu);
        if (gnsstime_diff(s, te) > 0.0) break;
        // The end stays EPOCH_TOLERANCE short of the next start, so an epoch on the boundary
        // belongs to one unit. It is computed before s is moved up to ts below; otherwise the
        // first unit would run past its grid end.
        gnsstime_t e = gnsstime_add(s, tu - EPOCH_TOLERANCE);
        if (gnsstime_diff(s, ts) < 0.0) s = ts;
        if (gnsstime_diff(e, te) > 0.0) e = te;
        ppstate.proc_rov[0] = ppstate.proc_base[0] = '\0';
        char tstr[64];
        gnsstime_format(s, tstr, 0);
        if (abort_poll_msg("reading    : %s", tstr)) {
            stat = 1;
            break;
        }
        int m = 0;
        for (int j = 0; j < n && m < PP_MAX_INFILES; j++) {
            const char* ext = path_extension(infile[j]);
            int added;
            if (!std::strcmp(ext, ".rtcm3") || !std::strcmp(ext, ".RTCM3")) {
                // Kept with its keywords because read_rtcm_ssr_until expands it epoch by epoch and
                // can change files within a unit.
                std::snprintf(bufs.p[m], MAX_PATH_LEN, "%s", infile[j]);
                added = 1;
            } else {
                double extra = 0.0;
                if (!std::strcmp(ext, ".sp3") || !std::strcmp(ext, ".SP3") ||
                    !std::strcmp(ext, ".eph") || !std::strcmp(ext, ".EPH")) {
                    // Orbit files are looked for one hour past the unit's end and broadcast files
                    // two hours, so a file that starts just after the end is still found. A unit
                    // that ends at midnight thus also gets the next day's orbits, which
                    // interpolation near the end needs.
                    extra = 3600.0;
                } else if (std::strstr(infile[j], "brdc")) {
                    extra = 7200.0;
                }
                // Given just the room left in the buffers, so one pattern that yields many files
                // cannot write past them.
                added = reppaths(infile[j], bufs.p.data() + m, PP_MAX_INFILES - m, s,
                                 gnsstime_add(e, extra), "", "");
                if (added < 0) added = 0;
            }
            for (int k = 0; k < added; k++) index[m + k] = j;
            m += added;
            if (m >= PP_MAX_INFILES) {
                trace_log(2, "too many input files. trancated\n");
                break;
            }
        }
        // A result of 0 is taken to mean that the name held no keyword, so later units share the
        // file and must not start it again. With keywords in the name, flag stays 1 for each unit.
        if (expand_path_keywords(outfile, ofile, s, "", "") == 0 && i > 0) flag = 0;
        const int r = execses_b(s, e, ti, popt, sopt, fopt, flag, bufs.p.data(), index.data(), m,
                                ofile, rov, base);
        stat = worse_result(stat, r);
    }
    return stat;
}

}  // namespace

// Returns a copy, which stays as it is when a later run resets the record.
postpos_memory_t postpos_last_memory() { return g_memory; }

// Entry point of a run: loads the tables that serve the whole run, picks one of three ways to
// treat the time span, and releases them again. It returns 0 on success, 1 after an abort and -1
// after an error.
int postpos(gnsstime_t ts, gnsstime_t te, double ti, double tu, const procopt_t* popt,
            const solfmtopt_t* sopt, const auxfileopt_t* fopt, const char* const* infile, int n,
            const char* outfile, const char* rov, const char* base) {
    if (!outfile) outfile = "";
    if (!rov) rov = "";
    if (!base) base = "";
    if (n < 0) n = 0;
    if (n > PP_MAX_INFILES) n = PP_MAX_INFILES;
    // The readers stop on an abort while the run lasts.
    struct RunActive {
        // Set and cleared by an object's lifetime, so the early returns below also clear the run
        // flag.
        RunActive() { engine_set_run_active(1); }
        ~RunActive() { engine_set_run_active(0); }
    } run_active;
    hooks_clear_last_message();
    g_memory = postpos_memory_t{};
    ppstate.proc_rov[0] = ppstate.proc_base[0] = '\0';
    trace_log(3, "postpos : ti=%.0f tu=%.0f n=%d outfile=%s\n", ti, tu, n, outfile);

    if (openses(popt, sopt, fopt) != 0) {
        free_pcvset(&ppstate.pcvss);
        free_pcvset(&ppstate.pcvsr);
        return -1;
    }
    int stat;
    // Every input is its own group here. The extra element keeps the array nonempty when n is 0.
    std::vector<int> index(static_cast<size_t>(n) + 1, 0);
    for (int i = 0; i < n; i++) index[i] = i;

    // Three cases. Without a start, the files are taken whole and their names as given. With
    // start, end and a unit of 0 or more, the span is cut into units. Otherwise one session runs
    // from ts, with the time keywords expanded there.
    if (is_unset(ts)) {
        g_strict_inputs = 1;
        stat = execses_b(ts, te, ti, popt, sopt, fopt, 1, infile, index.data(), n, outfile, rov,
                         base);
    } else if (!is_unset(te) && tu >= 0.0) {
        g_strict_inputs = 0;
        stat = time_unit_loop(ts, te, ti, tu, popt, sopt, fopt, infile, n, outfile, rov, base);
    } else {
        g_strict_inputs = 1;
        pathbufs_t bufs(n + 1);
        if (!bufs.ok(n + 1)) {
            closeses();
            return -1;
        }
        // The start time fills the keywords because no other time is known to hold for the
        // session.
        for (int i = 0; i < n; i++) expand_path_keywords(infile[i], bufs.p[i], ts, "", "");
        expand_path_keywords(outfile, bufs.p[n], ts, "", "");
        stat = execses_b(ts, te, ti, popt, sopt, fopt, 1, bufs.p.data(), index.data(), n,
                         bufs.p[n], rov, base);
    }
    closeses();
    return stat;
}
