// Solution record: one epoch's solution as the positioning fills it, the
// solution writers format it and the solution readers rebuild it. A plain
// fixed-size record copied by value; it owns nothing.
#pragma once

#include <cstdint>

#include "common/gnsstime.h"

struct satobs_t;
struct satstate_t;

// Entries of the per-satellite block: the satellites used in one epoch, not
// a table by satellite number (a record stays compact whatever the
// numbering; far fewer satellites than this are ever above one horizon).
constexpr int SOL_MAX_SAT = 172;

// Solution quality (solrec_t::status). The text formats print the legend
// ",Q=1:fix,2:float,3:sbas,4:dgps,5:single,6:ppp".
enum solquality_e : uint8_t {
    SOLQ_NONE = 0,
    SOLQ_FIX = 1,
    SOLQ_FLOAT = 2,
    SOLQ_SBAS = 3,
    SOLQ_DGPS = 4,
    SOLQ_SINGLE = 5,
    SOLQ_PPP = 6,
    SOLQ_ESTIMATED = 7,  // only from NMEA GGA quality 6
};
constexpr int SOLQ_MAX = 7;  // readers turn larger decoded values into SOLQ_NONE

// System ids of the per-satellite block (VNB numbering).
enum solsys_e : int32_t {
    SOLSYS_GPS = 0,
    SOLSYS_GLONASS = 1,
    SOLSYS_GALILEO = 2,
    SOLSYS_QZSS = 3,
    SOLSYS_BEIDOU = 4,
    SOLSYS_LEO = 5,
    SOLSYS_SBAS = 6,
    SOLSYS_NAVIC = 7,  // outside the VNB numbering: NavIC has no VNB system id
};

// Solution type (solrec_t::type).
enum soltypecoord_e : uint8_t { SOLCOORD_ECEF = 0, SOLCOORD_ENU_BASELINE = 1 };

struct solrec_t {
    gnsstime_t time;        // epoch, GPS time
    double dt;              // s since the previous solution epoch
    gnsstime_t event_time;  // last time mark of the epoch (time 0: none)
    int32_t mark_count;     // time marks of the epoch minus one (-1 none)
    double pos_vel[6];      // ECEF position (m) and velocity (m/s); type 1: baseline east, north, up
    double prev_pos[3];     // ECEF position of the last epoch with a non-zero status (m)
    float pos_cov[6];       // m^2: xx, yy, zz, xy, yz, zx
    double disp_vel[3];     // ECEF velocity from phase-difference displacement (m/s)
    uint8_t disp_vel_valid; // non-zero when disp_vel was set this epoch
    float vel_cov[6];       // (m/s)^2, order of pos_cov
    double clock[6];        // receiver clock bias and inter-system offsets
    uint8_t type;           // soltypecoord_e
    uint8_t status;         // solquality_e
    uint8_t prev_status;    // status of the last epoch with a non-zero status
    uint8_t nsat;           // satellites used
    float age;              // s, age of differential corrections
    float ratio;            // ambiguity-validation ratio
    float prev_ratio1;      // ratios of the two preceding ambiguity searches
    float prev_ratio2;
    double dop[4];          // GDOP, PDOP, HDOP, VDOP of the per-satellite block

    // Per-satellite block (read by the VNB writer).
    int32_t sat_count;                   // entries in use
    int32_t sat_number[SOL_MAX_SAT];     // PRN within the system (QZSS 1..10, LEO PRN + 1)
    int32_t sat_system[SOL_MAX_SAT];     // solsys_e
    float sat_phase[SOL_MAX_SAT];        // cycles, first frequency slot
    float sat_range[SOL_MAX_SAT];        // m, first frequency slot
    float sat_doppler[SOL_MAX_SAT];      // Hz, first frequency slot
    int32_t sat_snr[SOL_MAX_SAT];        // 0.25 dB-Hz units, first frequency slot
    double sat_azimuth[SOL_MAX_SAT];     // degrees in [0, 360)
    double sat_elevation[SOL_MAX_SAT];   // degrees
};

// Fills the per-satellite block and the DOPs of `sol` from the n observations
// of an epoch whose `used` flag is non-zero and whose satellite (filter state
// `ssat`, indexed by satellite number - 1) is above the horizon; at most
// SOL_MAX_SAT entries are kept.
void fill_sol_satinfo(solrec_t* sol, const satstate_t* ssat, const satobs_t* obs, int n,
                      const int* used);

// The symmetric 3x3 matrix (column-major) of a record covariance stored as
// xx, yy, zz, xy, yz, zx (pos_cov, vel_cov), and the record covariance of
// such a matrix.
void sol_cov_to_matrix(const float* cov, double* P);
void sol_cov_from_matrix(const double* P, float* cov);
