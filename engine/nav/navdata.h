// Navigation data set: the one container for everything the engine knows
// about satellites apart from observations (broadcast ephemerides, almanacs,
// precise products, ionosphere/UTC parameters, wavelengths, biases, antenna
// models and correction blocks), with freeing, de-duplication of broadcast
// ephemerides, carrier wavelengths and a text save/load of the latest
// ephemeris per satellite.
#pragma once

#include <cstdint>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "geo/antenna.h"
#include "geo/constants.h"
#include "geo/station.h"
#include "nav/corrections.h"

struct obsset_t;  // common/observations.h

constexpr int NAV_FREQ_SLOTS = 3;      // frequency slots of the wavelength and bias tables
constexpr int NAV_MAX_STATIONS = 64;   // stations of the receiver code-bias table
constexpr int NAV_GLO_SLOTS = 27;      // GLONASS slots 1..27
constexpr int NAV_SBAS_BANDS = SBAS_MAX_IGP_BAND;

// Masks of free_navdata: one bit per array of the set.
constexpr int NAV_EPH = 1;    // eph
constexpr int NAV_GEPH = 2;   // geph
constexpr int NAV_SEPH = 4;   // seph
constexpr int NAV_PEPH = 8;   // peph
constexpr int NAV_PCLK = 16;  // pclk
constexpr int NAV_ALM = 32;   // alm
constexpr int NAV_TEC = 64;   // tec (with each map's grids)
constexpr int NAV_FCB = 128;  // fcb
constexpr int NAV_ALL = 255;

// Broadcast ephemeris of a Keplerian-orbit satellite (GPS, Galileo, QZSS,
// BeiDou, NavIC). Times are GPS time.
struct kepleph_t {
    int32_t sat;        // satellite number
    int32_t iode;       // issue of data, ephemeris (Galileo: IODnav; BeiDou: AODE)
    int32_t iodc;       // issue of data, clock
    int32_t ura;        // URA index (Galileo: SISA index)
    int32_t health;     // health word, 0 healthy
    int32_t week;       // week of toe
    // GPS/QZSS: codes on L2. Galileo: data-source bits (256: clock for
    // E5a/E1, F/NAV; 512: clock for E5b/E1, I/NAV).
    int32_t code;
    // GPS/QZSS: L2 P data flag. BeiDou: orbit kind (0 unknown, 1 MEO/IGSO, 2 GEO).
    int32_t flag;
    gnsstime_t toe;     // reference time of the ephemeris
    gnsstime_t toc;     // reference time of the clock
    gnsstime_t ttr;     // transmission time of the message
    double a;           // semi-major axis (m)
    double ecc;         // eccentricity
    double i0;          // inclination at toe (rad)
    double omega0;      // longitude of the ascending node at the weekly epoch (rad)
    double omega;       // argument of perigee (rad)
    double m0;          // mean anomaly at toe (rad)
    double delta_n;     // mean motion difference (rad/s)
    double omega_dot;   // rate of right ascension (rad/s)
    double idot;        // rate of inclination (rad/s)
    double crc, crs;    // radius harmonic corrections (m)
    double cuc, cus;    // argument-of-latitude harmonic corrections (rad)
    double cic, cis;    // inclination harmonic corrections (rad)
    double toe_sow;     // toe in seconds of its week
    // Fit interval. GPS: hours as broadcast. QZSS: the fit-interval flag kept
    // in the RINEX navigation reader's form, 1 for flag 0 and 2 for flag 1;
    // every writer and decoder of QZSS ephemerides maps through that same
    // form (the mapping lives in the RINEX navigation reader,
    // rinex/rinex_nav.cpp), so that a read-then-write keeps the flag.
    double fit;
    double af0, af1, af2;  // clock bias (s), drift (s/s), drift rate (s/s^2)
    // Group delays (s): [0] TGD (GPS, QZSS), BGD E5a/E1 (Galileo), TGD1
    // (BeiDou); [1] BGD E5b/E1 (Galileo), TGD2 (BeiDou).
    double tgd[2];
};

// GLONASS broadcast ephemeris. Times are GPS time.
struct gloeph_t {
    int32_t sat;        // satellite number
    int32_t iode;       // issue of data (from the time of day of the frame)
    int32_t frq;        // frequency channel number, -7..+13
    int32_t health;     // health
    int32_t ura;        // accuracy index
    int32_t age;        // age of operation information (days)
    gnsstime_t toe;     // reference epoch
    gnsstime_t tof;     // frame time
    double pos[3];      // ECEF position (m)
    double vel[3];      // velocity (m/s)
    double acc[3];      // luni-solar acceleration (m/s^2)
    double taun;        // clock bias TauN (s)
    double gamn;        // relative frequency bias
    double dtaun;       // L1-L2 delay (s)
};

// SBAS (geostationary) broadcast ephemeris.
struct sbaseph_t {
    int32_t sat;        // satellite number
    gnsstime_t t0;      // reference epoch
    gnsstime_t tof;     // frame time
    int32_t ura;        // accuracy index
    int32_t health;     // health
    double pos[3];      // ECEF position (m)
    double vel[3];      // m/s
    double acc[3];      // m/s^2
    double af0;         // clock bias (s)
    double af1;         // clock drift (s/s)
    int32_t iodn;       // issue of data, navigation (as a RINEX file gives it; 0 unknown)
};

// Almanac of one satellite.
struct almanac_t {
    int32_t sat;        // satellite number
    int32_t health;     // health of the almanac source (not read by the engine)
    int32_t config;     // configuration (not read by the engine)
    int32_t week;       // almanac week (not read by the engine)
    gnsstime_t toa;     // reference time
    double a;           // semi-major axis (m)
    double ecc;         // eccentricity
    double i0;          // inclination (rad)
    double omega0;      // longitude of the ascending node (rad)
    double omega;       // argument of perigee (rad)
    double m0;          // mean anomaly (rad)
    double omega_dot;   // rate of right ascension (rad/s)
    double toa_sow;     // toa in seconds of week
    double af0;         // clock bias (s)
    double af1;         // clock drift (s/s)
};

// Per-station PPP-correction block. Reserved: nothing fills it yet, and the
// lookups that would read it report failure.
struct pppcorr_t {
    int32_t nsta;       // stations described (always 0)
};

// The navigation data set. Every member starts zero (any construction of the
// record zero-fills it); counts and capacities satisfy 0 <= count <= capacity
// and an array pointer is null exactly when its capacity is 0 after freeing.
// The arrays are heap blocks (malloc/realloc) owned by the set; pass the set
// by pointer. The record is large (about 0.5 MB): create it static, embedded
// or on the heap, not as a local variable.
struct navdata_t {
    int32_t n = 0, nmax = 0;     // eph
    int32_t ng = 0, ngmax = 0;   // geph
    int32_t ns = 0, nsmax = 0;   // seph
    int32_t ne = 0, nemax = 0;   // peph
    int32_t nc = 0, ncmax = 0;   // pclk
    int32_t na = 0, namax = 0;   // alm
    int32_t nt = 0, ntmax = 0;   // tec
    int32_t nf = 0, nfmax = 0;   // fcb
    kepleph_t* eph = nullptr;    // Keplerian broadcast ephemerides
    gloeph_t* geph = nullptr;    // GLONASS broadcast ephemerides
    sbaseph_t* seph = nullptr;   // SBAS broadcast ephemerides
    sp3epoch_t* peph = nullptr;  // precise-orbit epochs
    clkepoch_t* pclk = nullptr;  // precise-clock epochs
    almanac_t* alm = nullptr;    // almanacs
    tecgrid_t* tec = nullptr;    // IONEX TEC maps
    fcbepoch_t* fcb = nullptr;   // fractional-cycle-bias epochs
    erptable_t erp = {};         // earth-rotation parameters

    // UTC parameters A0 (s), A1 (s/s), reference time (s of week), week.
    double utc_gps[4] = {};      // "DELTA-UTC: A0,A1,T,W" / "GPUT"
    double utc_glo[4] = {};      // "GLUT" (first two)
    double utc_gal[4] = {};      // "GAUT"
    double utc_qzs[4] = {};      // "QZUT"
    double utc_bds[4] = {};      // "BDUT"
    double utc_irn[4] = {};      // "IRUT"
    double utc_sbs[4] = {};      // "SBUT"
    // Ionosphere parameters: Klobuchar alpha0..3, beta0..3; Galileo ai0..ai2 and a spare.
    double ion_gps[8] = {};      // "ION ALPHA"/"ION BETA", "GPSA"/"GPSB"
    double ion_gal[4] = {};      // "GAL"
    double ion_qzs[8] = {};      // "QZSA"/"QZSB"
    double ion_bds[8] = {};      // "BDSA"/"BDSB"
    double ion_irn[8] = {};      // "IRNA"/"IRNB"
    int32_t leaps = 0;           // leap seconds ("LEAP SECONDS")

    // Carrier wavelength (m) per satellite number - 1 and frequency slot; 0 none.
    double lam[MAX_SAT][NAV_FREQ_SLOTS] = {};
    // Satellite code biases (m): columns P1-P2, P1-C1, P2-C2.
    double cbias[MAX_SAT][3] = {};
    // Receiver code biases (m) per station of the run, system (0 GPS,
    // 1 GLONASS) and the columns of cbias.
    double rbias[NAV_MAX_STATIONS][2][3] = {};
    double wlbias[MAX_SAT] = {};  // wide-lane satellite fractional bias (cycles)
    double glo_cpbias[4] = {};    // GLONASS code-phase biases (m): C1C, C1P, C2C, C2P
    int8_t glo_fcn[28] = {};      // GLONASS channel + 8 per slot (index slot - 1); 0 unknown
    antpcv_t pcvs[MAX_SAT] = {};  // satellite antenna models (index satellite number - 1)
    sbascorrset_t sbssat = {};    // SBAS satellite corrections
    sbasigpband_t sbsion[NAV_SBAS_BANDS] = {};  // SBAS ionospheric grid, bands 0..10
    dgpscorr_t dgps[MAX_SAT] = {};  // differential pseudorange corrections
    ssrcorr_t ssr[MAX_SAT] = {};    // SSR corrections (index satellite number - 1)
    lexsateph_t lexeph[MAX_SAT] = {};  // QZSS LEX ephemerides
    lexionpoly_t lexion = {};       // QZSS LEX ionosphere model
    pppcorr_t pppcorr = {};         // reserved
};

// Frees the observations (as free_obsset) and the eph, geph and seph arrays of
// the set; either argument may be null.
void freeobsnav(obsset_t* obs, navdata_t* nav);

// Frees the arrays selected by mask (NAV_EPH ... NAV_FCB): pointer null, count
// and capacity 0. Other members are untouched. Safe on a zero-filled set.
void free_navdata(navdata_t* nav, int mask);

// Sorts and de-duplicates eph, geph and seph, then fills lam for every
// satellite and frequency slot. Run once after all navigation files are read.
void uniqnav(navdata_t* nav);

// Sort and de-duplicate one ephemeris array; the capacity shrinks to the count.
void uniqeph(navdata_t* nav);
void uniqgeph(navdata_t* nav);
void uniqseph(navdata_t* nav);

// Carrier wavelength (m) of a satellite and frequency index 0..6; 0 where the
// satellite has no such carrier. GLONASS indexes 0 and 1 take the channel of
// the first GLONASS ephemeris of the satellite in nav (0 without one, or
// without nav).
// Inline but for GLONASS (sat_wavelength_glonass): asked for every
// satellite and frequency of every epoch.
double sat_wavelength_glonass(int sat, int frq, const navdata_t* nav);
inline double sat_wavelength(int sat, int frq, const navdata_t* nav) {
    // Carrier frequencies (MHz) per frequency index 0..6; 0 where none.
    static constexpr double gps_like[7] = {1575.42, 1227.60, 1176.45, 1278.75, 0.0, 0.0, 2492.028};
    static constexpr double galileo[7] = {1575.42, 1207.14, 1176.45, 1278.75, 0.0, 1191.795, 0.0};
    static constexpr double beidou[7] = {1561.098, 1207.14, 1268.52, 0.0, 0.0, 0.0, 0.0};

    if (frq < 0 || frq > 6) return 0.0;
    const int sys = sat_to_system(sat, nullptr);
    double mhz = 0.0;
    switch (sys) {
    case SYS_GPS:
    case SYS_QZS:
    case SYS_SBS:
    case SYS_IRN:
        mhz = gps_like[frq];
        break;
    case SYS_GAL:
        mhz = galileo[frq];
        break;
    case SYS_CMP:
        mhz = beidou[frq];
        break;
    case SYS_GLO:
        return sat_wavelength_glonass(sat, frq, nav);
    default:
        break;
    }
    return mhz > 0.0 ? CLIGHT / (mhz * 1e6) : 0.0;
}

// Text save/load of the latest ephemeris per satellite. Both need the
// per-satellite layout: eph with n >= MAX_SAT entries (entry k = satellite
// k+1, GLONASS unused) and geph with ng >= NAV_GLO_SLOTS entries (entry k =
// slot k+1); a set without it is refused (result 0). Counts and capacities
// are not changed. Times are written as 64-bit whole seconds (fractions are
// lost).
// savenav: 1 written, 0 when the file cannot be created.
int savenav(const char* path, const navdata_t* nav);
// loadnav: 1 when read to its end, 0 when it cannot be opened.
int loadnav(const char* path, navdata_t* nav);
