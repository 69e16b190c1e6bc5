// Raw-data control record: initialisation, release and the routing of bytes
// and files to the decoder of each receiver format.
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "common/timeadjust.h"
#include "common/trace.h"
#include "rcv/rcv.h"
#include "geo/constants.h"

namespace {

constexpr double FREQ_L1 = 1575.42e6, FREQ_L2 = 1227.60e6, FREQ_L5 = 1176.45e6;
constexpr double FREQ_G1 = 1602.0e6, FREQ_G2 = 1246.0e6;

// One receiver format: its byte and file entries and, for formats that need
// one, a state initialiser (the private state in rcv_state of RT17 and CMR,
// the start of a GREIS stream) and the release of rcv_state. A format
// whose decoder is not in this build has null entries: its byte entry answers
// RAW_NONE and its file entry RAW_EOF. A new decoder fills its row here.
struct raw_format_entry {
    int (*input)(rawctrl_t* raw, uint8_t data);
    int (*input_file)(rawctrl_t* raw, FILE* fp);
    int (*init_state)(rawctrl_t* raw);   // 1 ready, 0 failed
    void (*free_state)(rawctrl_t* raw);  // releases rcv_state
};

const raw_format_entry FORMATS[] = {
    /* 0 (none)             */ {nullptr, nullptr, nullptr, nullptr},
    /* 1 RTCM 2: elsewhere  */ {nullptr, nullptr, nullptr, nullptr},
    /* 2 RTCM 3: elsewhere  */ {nullptr, nullptr, nullptr, nullptr},
    /* 3 NovAtel OEM6       */ {input_oem4, input_oem4f, nullptr, nullptr},
    /* 4 NovAtel OEM3       */ {input_oem3, input_oem3f, nullptr, nullptr},
    /* 5 u-blox             */ {input_ubx, input_ubxf, nullptr, nullptr},
    /* 6 Superstar II       */ {input_ss2, input_ss2f, nullptr, nullptr},
    /* 7 Hemisphere         */ {input_cres, input_cresf, nullptr, nullptr},
    /* 8 SkyTraq            */ {input_stq, input_stqf, nullptr, nullptr},
    /* 9 GW10               */ {input_gw10, input_gw10f, nullptr, nullptr},
    /* 10 Javad             */ {input_javad, input_javadf, init_javad, nullptr},
    /* 11 NVS BINR          */ {input_nvs, input_nvsf, nullptr, nullptr},
    /* 12 BINEX             */ {input_bnx, input_bnxf, nullptr, nullptr},
    /* 13 Trimble RT17      */ {input_rt17pkt, input_rt17pktf, init_rt17pkt, free_rt17pkt},
    /* 14 Septentrio        */ {input_sbf, input_sbff, init_sbf, free_sbf},
    /* 15 CMR/CMR+          */ {input_cmrpkt, input_cmrpktf, init_cmr, free_cmrpkt},
    /* 16 TERSUS            */ {input_tersus, input_tersusf, nullptr, nullptr},
    /* 17 LEX receiver      */ {input_lexr, input_lexrf, nullptr, nullptr},
};
constexpr int NUM_FORMATS = static_cast<int>(sizeof FORMATS / sizeof FORMATS[0]);

const raw_format_entry* format_entry(int format) {
    return format >= 0 && format < NUM_FORMATS ? &FORMATS[format] : nullptr;
}

const char* const FORMAT_NAMES[RAWFMT_NAMES] = {
    "RTCM 2",      "RTCM 3",       "NovAtel OEM6", "NovAtel OEM3", "u-blox",     "Superstar II",
    "Hemisphere",  "SkyTraq",      "GW10",         "Javad",        "NVS BINR",   "BINEX",
    "Trimble RT17", "Septentrio",  "CMR/CMR+",     "TERSUS",       "LEX Receiver", "RINEX",
    "SP3",         "RINEX CLK",    "SBAS",         "NMEA 0183"};

template <typename T>
T* alloc_array(int n) {
    return static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(n)));
}

// Fills the navigation arrays with their empty records and the carrier
// wavelengths of every satellite of a known system.
void init_navdata(navdata_t* nav) {
    kepleph_t blank_eph{};
    blank_eph.iode = blank_eph.iodc = -1;
    almanac_t blank_alm{};
    blank_alm.health = -1;
    gloeph_t blank_geph{};
    blank_geph.iode = -1;
    for (int i = 0; i < MAX_SAT; i++) nav->eph[i] = blank_eph;
    for (int i = 0; i < MAX_SAT; i++) nav->alm[i] = blank_alm;
    for (int i = 0; i < RAW_NUM_GLOEPH; i++) nav->geph[i] = blank_geph;
    for (int i = 0; i < RAW_NUM_SEPH; i++) nav->seph[i] = sbaseph_t{};
    nav->n = nav->nmax = MAX_SAT;
    nav->na = nav->namax = MAX_SAT;
    nav->ng = nav->ngmax = RAW_NUM_GLOEPH;
    nav->ns = nav->nsmax = RAW_NUM_SEPH;

    for (int sat = 1; sat <= MAX_SAT; sat++) {
        const int sys = sat_to_system(sat, nullptr);
        double* lam = nav->lam[sat - 1];
        if (sys == SYS_GLO) {
            lam[0] = CLIGHT / FREQ_G1;
            lam[1] = CLIGHT / FREQ_G2;
            lam[2] = 0.0;
        } else if (sys != SYS_NONE) {
            lam[0] = CLIGHT / FREQ_L1;
            lam[1] = CLIGHT / FREQ_L2;
            lam[2] = CLIGHT / FREQ_L5;
        }
    }
}

}  // namespace

static_assert(std::is_trivially_copyable_v<rawctrl_t>,
              "the record is cleared as plain memory by init_raw");

const char* raw_format_name(int format) {
    return format >= 1 && format <= RAWFMT_NAMES ? FORMAT_NAMES[format - 1] : "";
}

int init_raw(rawctrl_t* raw, int format, const char* opt) {
    trace_log(3, "init_raw: format=%d\n", format);

    // Every field to its starting value; no pointer owns anything yet.
    std::memset(static_cast<void*>(raw), 0, sizeof *raw);
    raw->day_ms = -1;

    satobs_t* obs = alloc_array<satobs_t>(RAW_MAX_OBS);
    raw->obs_data.data = obs;
    satobs_t* pending = obs ? alloc_array<satobs_t>(RAW_MAX_OBS) : nullptr;
    raw->obs_pending.data = pending;
    navdata_t* nav = &raw->nav_data;
    nav->eph = pending ? alloc_array<kepleph_t>(MAX_SAT) : nullptr;
    nav->alm = nav->eph ? alloc_array<almanac_t>(MAX_SAT) : nullptr;
    nav->geph = nav->alm ? alloc_array<gloeph_t>(RAW_NUM_GLOEPH) : nullptr;
    nav->seph = nav->geph ? alloc_array<sbaseph_t>(RAW_NUM_SEPH) : nullptr;
    if (!nav->seph) {
        trace_log(1, "init_raw: memory allocation error\n");
        free_raw(raw);
        return 0;
    }
    for (int i = 0; i < RAW_MAX_OBS; i++) obs[i] = pending[i] = satobs_t{};
    raw->obs_data.nmax = raw->obs_pending.nmax = RAW_MAX_OBS;
    init_navdata(nav);

    raw->format = format;
    const raw_format_entry* entry = format_entry(format);
    if (entry && entry->init_state && !entry->init_state(raw)) {
        free_raw(raw);
        return 0;
    }
    if (opt) {
        std::strncpy(raw->rcv_opt, opt, RAW_OPT_LEN - 1);
        raw->rcv_opt[RAW_OPT_LEN - 1] = '\0';
    }
    if (std::strstr(raw->rcv_opt, "-TADJ=")) {
        raw->time_adj = new_time_adjuster(raw->rcv_opt);
        if (!raw->time_adj) {
            free_raw(raw);
            return 0;
        }
    }
    return 1;
}

void free_raw(rawctrl_t* raw) {
    trace_log(3, "free_raw:\n");
    delete_time_adjuster(raw->time_adj);
    raw->time_adj = nullptr;
    free_obsset(&raw->obs_data);
    free_obsset(&raw->obs_pending);
    free_navdata(&raw->nav_data, NAV_EPH | NAV_ALM | NAV_GEPH | NAV_SEPH);
    const raw_format_entry* entry = format_entry(raw->format);
    if (entry && entry->free_state) entry->free_state(raw);
    raw->rcv_state = nullptr;
}

int input_raw(rawctrl_t* raw, int format, uint8_t data) {
    if (trace_enabled(5)) trace_log(5, "input_raw: format=%d data=0x%02x\n", format, data);
    const raw_format_entry* entry = format_entry(format);
    return entry && entry->input ? entry->input(raw, data) : RAW_NONE;
}

int input_rawf(rawctrl_t* raw, int format, FILE* fp) {
    trace_log(4, "input_rawf: format=%d\n", format);
    const raw_format_entry* entry = format_entry(format);
    return entry && entry->input_file ? entry->input_file(raw, fp) : RAW_EOF;
}

int input_lexr(rawctrl_t*, uint8_t) { return RAW_NONE; }
int input_lexrf(rawctrl_t*, FILE*) { return RAW_NONE; }
