// RINEX stream control record: header, then one observation epoch or one
// ephemeris per call; and the RINEX output file-name templates.
#include "rinex/rinex_stream.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "common/satellites.h"
#include "common/timeadjust.h"
#include "common/trace.h"
#include "rinex/rinex_nav.h"

// Drives one RINEX file as a stream: a control record is initialised, bound to a file by reading
// its header, then advanced one element per call until -2. The file type letter stored at opening
// decides whether a call goes to the epoch reader or the navigation reader. Both work on the
// record's own buffers, so a delivered epoch lasts until the next call and an ephemeris until a
// newer one for that satellite. The file-name functions at the end are independent of the record
// and only fill text templates.
static_assert(std::is_trivially_copyable<rnxctr_t>::value,
              "rnxctr_t is cleared and released as a plain record");

namespace {

constexpr const char* SUPPORTED_TYPES = "ONGLJHC";

// The test for zero comes first because strchr also finds the terminating zero of the string, so a
// type of '\0' would otherwise count as supported.
bool is_supported_type(char type) { return type && std::strchr(SUPPORTED_TYPES, type); }
bool is_nav_type(char type) { return type && std::strchr("NGHJL", type); }

// Zero-filled array for plain records, null when memory is short. No constructors run, and the
// memory must go back through std::free, as free_rnxctr does.
template <typename T>
T* alloc_records(int n) {
    return static_cast<T*>(std::calloc(static_cast<size_t>(n), sizeof(T)));
}

}  // namespace

int init_rnxctr(rnxctr_t* rnx, const char* opt) {
    trace_log(3, "init_rnxctr:\n");
    if (!rnx) return 0;
    // Overwrites the pointers without releasing them, so a record in use must pass through
    // free_rnxctr first. Clearing before the allocations also lets the failure path below free a
    // half-built record, whose remaining pointers are null.
    std::memset(static_cast<void*>(rnx), 0, sizeof *rnx);

    rnx->obs.data = alloc_records<satobs_t>(RNX_MAX_EPOCH_OBS);
    rnx->nav.eph = alloc_records<kepleph_t>(RNX_STREAM_NEPH);
    rnx->nav.geph = alloc_records<gloeph_t>(RNX_STREAM_NGEPH);
    rnx->nav.seph = alloc_records<sbaseph_t>(RNX_STREAM_NSEPH);
    if (!rnx->obs.data || !rnx->nav.eph || !rnx->nav.geph || !rnx->nav.seph) {
        trace_log(1, "init_rnxctr: memory allocation error\n");
        free_rnxctr(rnx);
        return 0;
    }
    // Blank records: all zero, with no issue of data.
    for (int i = 0; i < RNX_STREAM_NEPH; i++) rnx->nav.eph[i].iode = rnx->nav.eph[i].iodc = -1;
    for (int i = 0; i < RNX_STREAM_NGEPH; i++) rnx->nav.geph[i].iode = -1;
    // Counts and capacities describe the per-satellite arrays as they are.
    rnx->nav.n = rnx->nav.nmax = RNX_STREAM_NEPH;
    rnx->nav.ng = rnx->nav.ngmax = RNX_STREAM_NGEPH;
    rnx->nav.ns = rnx->nav.nsmax = RNX_STREAM_NSEPH;
    rnx->obs.n = 0;
    rnx->obs.nmax = RNX_MAX_EPOCH_OBS;

    if (opt) {
        std::strncpy(rnx->options, opt, RNX_STREAM_OPT_LEN - 1);
        rnx->options[RNX_STREAM_OPT_LEN - 1] = '\0';
    }
    // The adjuster is looked up in and built from the stored copy, so option text past its first
    // 255 characters has no effect.
    if (has_tadj_option(rnx->options)) {
        rnx->time_adjuster = new_time_adjuster(rnx->options);
        if (!rnx->time_adjuster) {
            free_rnxctr(rnx);
            return 0;
        }
    }
    return 1;
}

// Pointers and counts are reset, but file_type, options and the header values stay. input_rnxctr
// therefore tests the buffers itself before using them.
void free_rnxctr(rnxctr_t* rnx) {
    trace_log(3, "free_rnxctr:\n");
    if (!rnx) return;
    delete_time_adjuster(rnx->time_adjuster);
    rnx->time_adjuster = nullptr;
    std::free(rnx->obs.data);
    std::free(rnx->nav.eph);
    std::free(rnx->nav.geph);
    std::free(rnx->nav.seph);
    rnx->obs.data = nullptr;
    rnx->nav.eph = nullptr;
    rnx->nav.geph = nullptr;
    rnx->nav.seph = nullptr;
    rnx->obs.n = rnx->obs.nmax = 0;
    rnx->nav.n = rnx->nav.nmax = 0;
    rnx->nav.ng = rnx->nav.ngmax = 0;
    rnx->nav.ns = rnx->nav.nsmax = 0;
}

// Version, type, systems and observation types are read into locals and stored only once the file
// is accepted, so a refusal leaves the earlier ones in place. The header reader gets obs, nav and
// station directly, and these may have changed even when 0 is returned.
int open_rnxctr(rnxctr_t* rnx, FILE* fp) {
    trace_log(3, "open_rnxctr:\n");
    if (!rnx || !fp) return 0;

    rnx_obstypes_t tobs = {};
    double ver = 0.0;
    char type = ' ';
    int sys = 0, tsys = RNX_TSYS_GPS;
    if (!readrnxh(fp, &rnx->obs, &ver, &type, &sys, &tsys, tobs, &rnx->nav, &rnx->station)) {
        trace_log(2, "open_rnxctr: rinex header read error\n");
        return 0;
    }
    if (!is_supported_type(type)) {
        trace_log(2, "open_rnxctr: not supported rinex type type=%c\n", type);
        return 0;
    }
    if (is_nav_type(type) && ver >= 4.0) {
        trace_log(2, "open_rnxctr: RINEX %.2f navigation file refused: version 4 records are not supported\n",
                  ver);
        return 0;
    }
    rnx->version = ver;
    rnx->file_type = type;
    rnx->systems = sys;
    rnx->time_system = tsys;
    std::memset(rnx->obs_types, 0, sizeof rnx->obs_types);
    for (int s = 0; s < RNX_NUM_SYS; s++) {
        // Copying three characters into the cleared table keeps each text terminated, and stopping
        // one short of RNX_MAX_OBSTYPE leaves an empty entry to mark the end of a full row.
        for (int j = 0; j < RNX_MAX_OBSTYPE - 1 && tobs[s][j][0]; j++) {
            std::memcpy(rnx->obs_types[s][j], tobs[s][j], 3);
        }
    }
    rnx->last_eph_sat = 0;
    return 1;
}

int input_rnxctr(rnxctr_t* rnx, FILE* fp) {
    trace_log(4, "input_rnxctr:\n");
    if (!rnx || !fp) return -2;

    if (rnx->file_type == 'O') {
        if (!rnx->obs.data) return -2;
        int flag = 0;
        const int n = read_obs_epoch_block(fp, rnx->options, rnx->version, &rnx->time_system,
                                           rnx->obs_types, &flag, rnx->obs.data, &rnx->station);
        // The count is cleared so that records of the previous epoch are not taken for new ones;
        // rnx->time keeps its last value.
        if (n <= 0) {
            rnx->obs.n = 0;
            return n < 0 ? -2 : 0;
        }
        rnx->obs.n = n;
        if (rnx->time_adjuster) {
            time_adjuster_snap_time(rnx->time_adjuster, &rnx->obs.data[0].time);
            time_adjuster_shift_obs(rnx->time_adjuster, SYS_ALL, &rnx->obs);
        }
        // Taken after the adjuster has run, so that it agrees with the records delivered.
        rnx->time = rnx->obs.data[0].time;
        return 1;
    }

    int sys;
    // Only type N relies on the header's system mask; the other navigation letters each name a
    // single system.
    switch (rnx->file_type) {
        case 'N': sys = rnx->systems; break;
        case 'G': sys = SYS_GLO; break;
        case 'H': sys = SYS_SBS; break;
        case 'J': sys = SYS_QZS; break;
        case 'L': sys = SYS_GAL; break;
        default: {
            // Clock files and other types carry no stream data: their lines
            // are passed over one by one, so the stream still comes to its end.
            char line[RNX_MAX_LINE + 1];
            return rnx_read_line(fp, line) < 0 ? -2 : 0;
        }
    }
    if (!rnx->nav.eph || !rnx->nav.geph || !rnx->nav.seph) return -2;

    int kind = RNX_NAV_KEPLER;
    kepleph_t eph;
    gloeph_t geph;
    sbaseph_t seph;
    const int stat =
        readrnxnavb(fp, rnx->options, rnx->version, sys, &kind, &eph, &geph, &seph);
    // The three local records are uninitialised; only with a positive status is one of them read,
    // the one selected by kind.
    if (stat <= 0) return stat < 0 ? -2 : 0;

    int prn, sat;
    if (kind == RNX_NAV_GLONASS) {
        sat = geph.sat;
        // Slots 1 to 27 map to indexes 0 to 26. Any other number is skipped with 0 before the
        // record is touched.
        if (sat_to_system(sat, &prn) != SYS_GLO || prn < 1 || prn > RNX_STREAM_NGEPH) return 0;
        rnx->nav.geph[prn - 1] = geph;
        rnx->time = geph.tof;
    } else if (kind == RNX_NAV_SBAS) {
        sat = seph.sat;
        // PRN 120 goes to index 0 and PRN 133 to index 13; numbers outside the array are skipped.
        if (sat_to_system(sat, &prn) != SYS_SBS || prn < MIN_PRN_SBS || prn >= MIN_PRN_SBS + RNX_STREAM_NSEPH) {
            return 0;
        }
        rnx->nav.seph[prn - MIN_PRN_SBS] = seph;
        rnx->time = seph.tof;
    } else {
        sat = eph.sat;
        // The remaining systems share one array indexed by the engine's satellite number, so they
        // cannot collide.
        if (sat < 1 || sat > RNX_STREAM_NEPH) return 0;
        rnx->nav.eph[sat - 1] = eph;
        rnx->time = eph.ttr;
    }
    rnx->last_eph_sat = sat;
    return 2;
}

namespace {

void set_name(char* name, const char* a, const char* b = "", const char* c = "",
              const char* d = "") {
    std::snprintf(name, MAX_PATH_LEN, "%s%s%s%s", a, b, c, d);
}

}  // namespace

// With SYS_GPS the observation template becomes "%r00000_U_%Y%n%h%M_00U_00U_GO.rnx"; navigation
// names lack the second "_00U". A mask of several systems matches no case and keeps the mixed
// codes. The per-system navigation names ignore sys, so for SYS_GLO the NAV and GNAV templates are
// equal.
void set_rnx3_out_names(double version, int sys, char names[RNX_OUT_NAMES][MAX_PATH_LEN]) {
    if (!names) return;
    static const char* const base = "%r00000_U_%Y%n%h%M_00U";
    const char* obs = "_MO";
    const char* nav = "_MN";
    switch (sys) {
        case SYS_GPS: obs = "_GO", nav = "_GN"; break;
        case SYS_SBS: obs = "_SO", nav = "_SN"; break;
        case SYS_GLO: obs = "_RO", nav = "_RN"; break;
        case SYS_GAL: obs = "_EO", nav = "_EN"; break;
        case SYS_QZS: obs = "_JO", nav = "_JN"; break;
        case SYS_CMP: obs = "_CO", nav = "_CN"; break;
        case SYS_IRN:
            if (version >= 3.03 - 1e-9) obs = "_IO", nav = "_IN";  // NavIC names from 3.03 on
            break;
        default: break;
    }
    set_name(names[RNX_OUT_OBS], base, "_00U", obs, ".rnx");
    set_name(names[RNX_OUT_NAV], base, nav, ".rnx");
    set_name(names[RNX_OUT_GNAV], base, "_RN", ".rnx");
    set_name(names[RNX_OUT_HNAV], base, "_SN", ".rnx");
    set_name(names[RNX_OUT_QNAV], base, "_JN", ".rnx");
    set_name(names[RNX_OUT_LNAV], base, "_EN", ".rnx");
    set_name(names[RNX_OUT_CNAV], base, "_CN", ".rnx");
    set_name(names[RNX_OUT_INAV], base, "_IN", ".rnx");
    set_name(names[RNX_OUT_BASE], base);
}

void set_rnx2_out_names(double version, int sys, char names[RNX_OUT_NAMES][MAX_PATH_LEN]) {
    if (!names) return;
    static const char* const base = "%r%n0.%y";
    set_name(names[RNX_OUT_OBS], base, "O");
    // Version 3.00 and 3.01 files also get these short names: 3.01 with any system choice but GPS
    // alone ends in "P", while 2.11 ends in "N".
    set_name(names[RNX_OUT_NAV], base, version >= 2.99 - 1e-9 && sys != SYS_GPS ? "P" : "N");
    set_name(names[RNX_OUT_GNAV], base, "G");
    set_name(names[RNX_OUT_HNAV], base, "H");
    set_name(names[RNX_OUT_QNAV], base, "Q");
    set_name(names[RNX_OUT_LNAV], base, "L");
    set_name(names[RNX_OUT_CNAV], base, "C");
    set_name(names[RNX_OUT_INAV], base, "I");
    set_name(names[RNX_OUT_BASE], "%r%n0_%y");
}

void set_rnx_out_names(double version, int sys, char names[RNX_OUT_NAMES][MAX_PATH_LEN]) {
    // The small tolerance keeps a version computed just under 3.02 on the long names.
    if (version < 3.02 - 1e-9) {
        set_rnx2_out_names(version, sys, names);
    } else {
        set_rnx3_out_names(version, sys, names);
    }
}
