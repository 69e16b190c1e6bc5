// Engine option records: processing options (how positions are computed),
// solution-format options (how solutions are written and read back) and
// auxiliary-file options (the extra files a run opens). Plain records copied
// by value; they hold no pointers. A default-constructed record holds the
// defaults a post-processing run starts from; the engine itself reads
// whatever the caller passes.
#pragma once

#include <cstdint>

#include "geo/antenna.h"

constexpr int OPT_NUM_SATS = 221;     // per-satellite tables (satellite number - 1): MAX_SAT
constexpr int OPT_TEXT_LEN = 64;      // short texts (separator, program, antenna type)
constexpr int OPT_RCVOPT_LEN = 256;   // receiver and PPP option texts
constexpr int OPT_PATH_LEN = 1024;    // paths: at most 1023 bytes and the terminator

// Positioning modes (procopt_t::mode).
enum posmode_e : int32_t {
    POSMODE_SINGLE = 0,
    POSMODE_DGPS = 1,
    POSMODE_KINEMATIC = 2,
    POSMODE_STATIC = 3,
    POSMODE_STATIC_START = 4,
    POSMODE_MOVING_BASE = 5,
    POSMODE_FIXED = 6,
    POSMODE_PPP_KINEMATIC = 7,
    POSMODE_PPP_STATIC = 8,
    POSMODE_PPP_FIXED = 9,
};

// Filter direction (procopt_t::solution_type).
enum soltype_e : int32_t { SOLTYPE_FORWARD = 0, SOLTYPE_BACKWARD = 1, SOLTYPE_COMBINED = 2 };

// Source of satellite orbits and clocks (procopt_t::ephemeris).
enum ephopt_e : int32_t {
    EPHOPT_BROADCAST = 0,
    EPHOPT_PRECISE = 1,
    EPHOPT_BROADCAST_SBAS = 2,
    EPHOPT_BROADCAST_SSR_APC = 3,
    EPHOPT_BROADCAST_SSR_COM = 4,
    EPHOPT_QZSS_LEX = 5,
};

// Integer ambiguity resolution (procopt_t::ar_mode).
enum armode_e : int32_t {
    ARMODE_OFF = 0,
    ARMODE_CONTINUOUS = 1,
    ARMODE_INSTANTANEOUS = 2,
    ARMODE_FIX_AND_HOLD = 3,
};

// GLONASS ambiguity resolution (procopt_t::glo_ar_mode).
enum gloarmode_e : int32_t {
    GLOARMODE_OFF = 0,
    GLOARMODE_ON = 1,          // with the inter-frequency-bias estimator
    GLOARMODE_AUTO_CALIB = 2,  // two extra filter states
    GLOARMODE_FIX_AND_HOLD = 3,
    GLOARMODE_EXT_CALIB = 4,
};

// Ionosphere model (procopt_t::iono_opt).
enum ionoopt_e : int32_t {
    IONOOPT_OFF = 0,
    IONOOPT_BROADCAST = 1,
    IONOOPT_SBAS = 2,
    IONOOPT_IONO_FREE = 3,   // one combined frequency
    IONOOPT_ESTIMATE = 4,    // one state per satellite
    IONOOPT_IONEX_TEC = 5,
    IONOOPT_QZS = 6,
    IONOOPT_LEX = 7,
    IONOOPT_VTEC_SF = 8,
    IONOOPT_VTEC_EF = 9,
    IONOOPT_GTEC = 10,
};

// Troposphere model (procopt_t::trop_opt).
enum tropopt_e : int32_t {
    TROPOPT_OFF = 0,
    TROPOPT_SAASTAMOINEN = 1,
    TROPOPT_SBAS = 2,
    TROPOPT_EST_ZTD = 3,       // two filter states
    TROPOPT_EST_ZTD_GRAD = 4,  // six filter states
};

// Smoothing (procopt_t::smoothing).
enum smoothing_e : int32_t {
    SMOOTHING_OFF = 0,
    SMOOTHING_CODE = 1,      // carrier-smoothed pseudoranges
    SMOOTHING_POSITION = 2,  // phase-difference displacement smoothing of the position
};

// Indexes of procopt_t::pos_opt.
enum posopt_e : int32_t {
    POSOPT_SAT_ANTENNA = 0,
    POSOPT_RCV_ANTENNA = 1,
    POSOPT_PHASE_WINDUP = 2,
    POSOPT_ECLIPSE_EXCLUSION = 3,
    POSOPT_RAIM_FDE = 4,
    POSOPT_PPP_BIAS_RESET = 5,
};

// Solution formats (solfmtopt_t::format).
enum solformat_e : int32_t {
    SOLFORMAT_LLH = 0,
    SOLFORMAT_XYZ = 1,
    SOLFORMAT_ENU = 2,
    SOLFORMAT_NMEA = 3,
    SOLFORMAT_STATUS = 4,  // status only: no solution lines, no header
    SOLFORMAT_GSI = 5,     // read only
    SOLFORMAT_VNB = 6,     // binary frames
};

// Time system of written solutions (solfmtopt_t::time_sys).
enum timesys_e : int32_t { TIMESYS_GPST = 0, TIMESYS_UTC = 1, TIMESYS_JST = 2 };
constexpr double JST_OFFSET_S = 32400.0;  // JST = UTC + 9 h

// Time format (solfmtopt_t::time_fmt).
enum timefmt_e : int32_t { TIMEFMT_WEEK_TOW = 0, TIMEFMT_CALENDAR = 1 };

// Angle format (solfmtopt_t::deg_fmt).
enum degfmt_e : int32_t { DEGFMT_DEGREES = 0, DEGFMT_DMS = 1 };

// Datum and height type (solfmtopt_t::datum, ::height_type).
enum datum_e : int32_t { DATUM_WGS84 = 0, DATUM_TOKYO = 1 };
enum heighttype_e : int32_t { HEIGHT_ELLIPSOIDAL = 0, HEIGHT_GEODETIC = 1 };

constexpr int TIME_DECIMALS_MAX = 20;  // solfmtopt_t::time_decimals is clamped to 0..20

// SNR mask: a switch for the rover (0) and the base (1) receiver, and for each
// of three frequency slots nine thresholds (dB-Hz) for the elevations
// 5, 15, ..., 85 degrees, interpolated linearly between them by snr_masked.
struct snrmask_t {
    int32_t enabled[2] = {1, 1};
    double mask[3][9] = {{35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0},
                         {35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0},
                         {35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0}};
};

// Extended receiver error model.
constexpr int EXTERR_NUM_VALUES = 54;
struct exterr_t {
    // [0] code-error table, [1] phase-error table, [2] GLONASS inter-channel
    // bias term, [3] no effect.
    int32_t enabled[4] = {0, 0, 0, 0};
    // In order: code errors [4][6], phase errors [4][6], GPS global terms [3],
    // GLONASS inter-channel biases [3]. First index of a [4][6] table: 0 GPS
    // and others, 1 GLONASS, 2 Galileo, 3 unused; second: per frequency slot
    // the pair {a-term, b-term / sin(elevation)} in metres.
    double values[EXTERR_NUM_VALUES] = {};
};

// Processing options.
struct procopt_t {
    int32_t mode = POSMODE_KINEMATIC;           // posmode_e
    int32_t solution_type = SOLTYPE_FORWARD;    // soltype_e
    int32_t nfreq = 2;                          // carrier frequencies, 1..6
    int32_t navsys = 63;                        // system bits in use (SYS_GPS | SYS_SBS | ..., satellites.h)
    double elevation_mask = 0.2617993877991494; // rad (15 degrees)
    snrmask_t snr_mask;
    int32_t ephemeris = EPHOPT_BROADCAST;       // ephopt_e
    int32_t ar_mode = ARMODE_FIX_AND_HOLD;      // armode_e
    int32_t glo_ar_mode = GLOARMODE_ON;         // gloarmode_e
    int32_t gps_ar_mode = 3;                    // second GPS ambiguity setting
    int32_t bds_ar_mode = 1;                    // 0 BeiDou out of the ambiguity set
    int32_t ar_filter = 1;                      // satellite exclusion and ratio retry of AR
    int32_t max_outage = 100;                   // epochs before a bias state is reset
    int32_t min_lock = 0;                       // epochs a new satellite waits before AR
    int32_t min_fix_sats = 4;                   // AR needs at least this minus 1 DD pairs
    int32_t min_hold_sats = 5;                  // hold needs at least this minus 1 DD pairs
    int32_t min_drop_sats = 20;                 // satellites needed for the exclusion step
    int32_t use_obs_quality = 0;                // DD variance factors from quality bytes
    int32_t min_fix = 100;                      // fixed epochs before ambiguities are held
    int32_t iono_opt = IONOOPT_BROADCAST;       // ionoopt_e
    int32_t trop_opt = TROPOPT_SBAS;            // tropopt_e
    int32_t dynamics = 1;                       // velocity and acceleration states
    int32_t tide_corr = 0;                      // earth-tide correction
    int32_t n_iter = 1;                         // measurement-update iterations
    int32_t interp_ref = 0;                     // interpolate base observations to rover epochs
    int32_t sbas_sat = 0;                       // SBAS PRN kept (0 all)
    int32_t ref_pos = 3;                        // base position source (0 base_pos)
    double err_ratio[3] = {300.0, 100.0, 0.0};  // code/phase error ratio per slot
    // [0] single-point factor, [1] phase a-term (m), [2] phase b-term (m),
    // [3] baseline term (m per 10 km), [4] Doppler error (Hz).
    double err[5] = {100.0, 0.003, 0.003, 0.0, 10.0};
    int32_t smoothing = SMOOTHING_POSITION;     // smoothing_e
    double smoothing_window = 100.0;            // s
    double smoothing_floor = 0.2;               // added to the smoothed-code variance factor
    int32_t dd_time_var = 1;                    // rover-base time difference in the DD variance
    int32_t outlier_retry = 1;                  // retry an epoch without outlier satellites
    int32_t outlier_retry_max = 2;              // passes of the retry (below 2 counts as 2)
    double retry_thres_fix = 0.3;               // m
    double retry_thres_float = 1.0;             // m
    double retry_thres_slip = 0.3;              // m
    // [0] bias, [1] ionosphere (m per 10 km), [2] troposphere (m)
    double init_std[3] = {30.0, 0.03, 0.3};
    // [0] bias, [1] ionosphere per 10 km, [2] troposphere, [3] horizontal and
    // [4] vertical acceleration, [5] unused.
    double proc_noise[6] = {1e-4, 1e-3, 1e-4, 1.0, 1.0, 0.0};
    double clock_stability = 5e-12;             // s/s
    // [0] ratio threshold, [1] largest position variance for a search (m^2:
    // a float whose position is known to a metre may already tell the
    // integers, which its success rate decides), [2]..[4] further
    // thresholds, [5]..[7] unused.
    double ar_thres[8] = {3.0, 1.0, 0.25, 0.1, 0.05, 0.0, 0.0, 0.0};
    double ar_elev_mask = 0.0;                  // rad
    double hold_elev_mask = 0.0;                // rad
    double slip_thres = 0.05;                   // m, geometry-free jump counted as a slip
    double hold_var = 0.001;
    double hold_gain = 0.01;
    double max_tdiff = 60.0;                    // s, largest age of differential
    double max_innov = 1000.0;                  // m
    double max_gdop = 30.0;
    double baseline[2] = {0.0, 0.0};            // moving-base {length, sigma} (m); 0 none
    // Rover position source (1 average of single solutions, 2 station
    // position file, 3 RINEX header, other: rover_pos as given).
    int32_t rover_pos_type = 0;
    double rover_pos[3] = {6378137.0, 0.0, 0.0};  // ECEF (m)
    double base_pos[3] = {0.0, 0.0, 0.0};       // ECEF (m)
    char ant_type[2][OPT_TEXT_LEN] = {};        // {rover, base}
    double ant_delta[2][3] = {};                // {east, north, up} of rover and base (m)
    antpcv_t rcv_pcv[2] = {};                   // {rover, base}, filled by the driver
    // Per satellite number (index number - 1): 1 excluded, 2 used regardless
    // of the system selection, health and accuracy tests, 0 decided by them.
    uint8_t exclude_sats[OPT_NUM_SATS] = {};
    int32_t output_single = 1;                  // single-point output without relative solution
    char rinex_opt[2][OPT_RCVOPT_LEN] = {};     // receiver options {rover, base}
    int32_t pos_opt[6] = {};                    // posopt_e switches
    double ocean_load[2][66] = {};              // {rover, base}
    exterr_t ext_err;
    char ppp_opt[OPT_RCVOPT_LEN] = {};
};

// Solution-format options.
struct solfmtopt_t {
    int32_t format = SOLFORMAT_LLH;       // solformat_e
    int32_t time_sys = TIMESYS_GPST;      // timesys_e
    int32_t time_fmt = TIMEFMT_CALENDAR;  // timefmt_e
    int32_t time_decimals = 3;            // negative counts as 0, above 20 as 20
    int32_t deg_fmt = DEGFMT_DEGREES;     // degfmt_e
    int32_t out_header = 1;               // header and legend lines
    int32_t out_options = 0;              // option echo in the header
    int32_t out_velocity = 0;             // velocity columns
    int32_t datum = DATUM_WGS84;          // datum_e
    int32_t height_type = HEIGHT_ELLIPSOIDAL;  // heighttype_e
    int32_t geoid_model = 0;              // 0 none
    int32_t static_sol = 0;               // one solution for a whole static run
    int32_t status_level = 0;             // level of the ".stat" file; 0 none
    int32_t out_heading = 0;              // heading column
    int32_t trace_level = 0;              // 0 no trace file
    double nmea_interval[2] = {0.0, 0.0}; // s: [0] RMC/GGA, [1] GSA/GSV/GST/VTG; 0 every epoch, < 0 never
    char separator[OPT_TEXT_LEN] = {};    // empty: one blank; "\t" (backslash, t): tab
    char program[OPT_TEXT_LEN] = {};
    double max_sol_std = 0.0;             // m; 0 no limit
};

// Auxiliary-file options: paths, empty when unused.
struct auxfileopt_t {
    char sat_antenna[OPT_PATH_LEN] = {};  // satellite antenna calibration
    char rcv_antenna[OPT_PATH_LEN] = {};  // receiver antenna calibration
    char station_pos[OPT_PATH_LEN] = {};  // station positions
    char geoid_file[OPT_PATH_LEN] = {};   // geoid data for geoid_model
    char ionex[OPT_PATH_LEN] = {};        // IONEX (time keywords allowed)
    char dcb[OPT_PATH_LEN] = {};          // differential code biases (time keywords allowed)
    char erp[OPT_PATH_LEN] = {};          // earth-rotation parameters (time keywords allowed)
    char ocean_load[OPT_PATH_LEN] = {};   // BLQ ocean loading
    char trace_file[OPT_PATH_LEN] = {};   // trace file when the output path is empty
};

// The solution-format record the solution reader and the event output start
// from: the defaults above with a one-blank separator.
extern const solfmtopt_t solfmtopt_default;

// Field separator text of a solution-format record: one blank for an empty
// separator, a tab for a backslash followed by t, else the text itself.
const char* solfmt_separator(const solfmtopt_t* opt);

// Decimals of the seconds of a solution-format record, clamped to 0..20.
int solfmt_time_decimals(const solfmtopt_t* opt);
