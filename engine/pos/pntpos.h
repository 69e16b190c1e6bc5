// Single-point positioning: the receiver position, one clock term per time
// frame (GPS, GLONASS, Galileo, BeiDou) and, from Doppler, the velocity of
// one epoch from pseudoranges and broadcast or precise satellite data alone;
// validation by a chi-square test of the residuals and the geometry (GDOP),
// and receiver autonomous integrity monitoring with fault exclusion (RAIM
// FDE) when a solution fails its checks. Also the pseudorange corrections and
// error models that the other estimators share.
//
// Clock terms are distances (m) inside the fit: the GPS clock and, for the
// other three frames, their offset from it. QZSS, SBAS and NavIC satellites
// use the GPS clock.
#pragma once

#include <cstdint>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/options.h"
#include "nav/navdata.h"
#include "pos/rtkctrl.h"
#include "solution/solrec.h"

constexpr int PNTPOS_MAX_OBS = 128;     // observations used per epoch; later records are
                                        // ignored with a level-2 trace
constexpr int PNTPOS_NX = 7;            // parameters: x, y, z, clocks of GPS, GLONASS, Galileo, BeiDou
constexpr int PNTPOS_MSG_SIZE = 128;    // room a caller gives the message text
constexpr int PNTPOS_MAX_ITER = 10;     // iterations of the position and the velocity fit
constexpr int CHISQR_MAX_DOF = 100;     // degrees of freedom of the chi-square table

constexpr double PNTPOS_CODE_BIAS_VAR = 0.09;      // m^2: variance of the code-bias corrections
constexpr double PNTPOS_CLOCK_ROW_VAR = 0.01;      // m^2: pseudo-row of an unused clock frame
constexpr double PNTPOS_IONO_OFF_VAR = 25.0;       // m^2: ionosphere left uncorrected
constexpr double PNTPOS_TROPO_OFF_VAR = 9.0;       // m^2: troposphere left uncorrected
constexpr double PNTPOS_RAIM_MAX_RMS = 100.0;      // m: largest residual rms RAIM accepts

// One epoch's single-point solution from the n observation records of one
// receiver (sorted by satellite; at most PNTPOS_MAX_OBS are used).
//   smooth  carrier-smoothing state of the filter (used when opt->smoothing is
//           SMOOTHING_CODE), or null
//   sol     in: its position is the starting point of the iteration;
//           out: time, position and velocity, covariance, clocks, type,
//           satellite count, status (0 when there is no solution), event time
//           and mark count of the first record
//   azel    out (optional): {azimuth, elevation} (rad) per record
//   ssat    out (optional): per-satellite table (satellite number - 1); the
//           single-point members are cleared and refilled, and the solution's
//           per-satellite block is filled from it
//   msg     out (optional, PNTPOS_MSG_SIZE chars): reason of a failure, ""
//           on success
// 1 with a valid solution, 0 without.
int pntpos(const satobs_t* obs, int n, const navdata_t* nav, const smoothstate_t* smooth,
           const procopt_t* opt, solrec_t* sol, double* azel, satstate_t* ssat, char* msg);

// Satellite states of an epoch's records as satposs gives them with the
// first record's time tag for the selection and the options' ephemeris
// source: rs 6, dts 2, var and svh 1 per record, n records.
struct pntpos_states_t {
    int n = 0;
    double rs[6 * PNTPOS_MAX_OBS];
    double dts[2 * PNTPOS_MAX_OBS];
    double var[PNTPOS_MAX_OBS];
    int svh[PNTPOS_MAX_OBS];
};

// Where the position fit of a valid solution ended: the parameters it was
// last linearised at, that iteration's number and the record fault
// exclusion left out. The last iteration taken again from there, on the
// same records, states, navigation data and options, gives that solution
// to the last bit, whatever the starting point of the first fit was.
struct pntpos_end_t {
    double x[PNTPOS_NX];
    int16_t excluded;  // record left out (-1: none)
    int16_t records;   // records of the epoch the fit was made on
    uint8_t iter;      // number of the last iteration
    uint8_t valid;     // 0: nothing to start from
};

// pntpos that also tells where its fit ended (`end`, optional: valid only
// with a valid solution) and, with `from` (optional, valid), takes the fit
// up at that end instead of iterating from sol's position: one iteration
// where a first fit takes several, and no fault-exclusion trials.
// `states` (optional): the satellite states of the records (used when made
// for as many records as are used), which are then not computed again.
int pntpos_from(const satobs_t* obs, int n, const navdata_t* nav, const smoothstate_t* smooth,
                const procopt_t* opt, solrec_t* sol, double* azel, satstate_t* ssat, char* msg,
                const pntpos_end_t* from, pntpos_end_t* end, const pntpos_states_t* states = nullptr);

// Validation of a converged fit: azel {azimuth, elevation} and vsat (valid
// flags) of the n records, v the nv weighted residuals (rows, clock pseudo-
// rows included). With more rows than parameters the residuals must pass the
// chi-square test at 0.1 %; then the GDOP of the valid satellites above the
// elevation mask must be positive and at most opt->max_gdop. 1 valid, 0
// invalid with the reason in msg (optional, PNTPOS_MSG_SIZE chars).
int valsol(const double* azel, const int* vsat, int n, const procopt_t* opt, const double* v,
           int nv, char* msg);

// Upper 0.1 % point of the chi-square distribution for dof degrees of
// freedom (1..100, to one decimal); dof outside the table is clamped to it.
double chisqr_upper(int dof);

// Pseudorange of one record corrected for the satellite code biases
// (ionosphere-free combination when opt->iono_opt is IONOOPT_IONO_FREE), the
// carrier-smoothed codes of `smooth` replacing the observed ones when
// opt->smoothing is SMOOTHING_CODE. From iteration 1 on, codes below the SNR
// mask at elevation el (rad) are refused. var (optional) gets the variance of
// the code biases. 0 when no corrected pseudorange can be formed.
double corrected_pseudorange(const satobs_t* obs, const navdata_t* nav, const smoothstate_t* smooth,
                             double el, int iter, const procopt_t* opt, double* var);

// Group delay (m) of a satellite: the first group-delay term of its first
// broadcast ephemeris in nav times the speed of light; 0 when none.
double group_delay_m(int sat, const navdata_t* nav);

// Variance (m^2) of a pseudorange at elevation el (rad) of a satellite of
// system sys (system bit) under the code error factors of opt->err.
double code_variance(const procopt_t* opt, double el, int sys);

// Ionospheric delay (m, first GPS frequency) and its variance (m^2) for model
// `ionoopt` (ionoopt_e) at geodetic pos looking along azel. 1 with a value,
// 0 when the selected model has none for this line of sight.
int ionocorr(gnsstime_t time, const navdata_t* nav, int sat, const double* pos,
             const double* azel, int ionoopt, double* ion, double* var);

// Tropospheric delay (m) and its variance (m^2) for model `tropopt`
// (tropopt_e) at geodetic pos looking along azel. Always 1.
int tropcorr(gnsstime_t time, const navdata_t* nav, const double* pos, const double* azel,
             int tropopt, double* trp, double* var);
