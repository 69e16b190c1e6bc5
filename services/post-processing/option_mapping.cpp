/*
 * Turns a job's configuration into the option records the engine reads, and separately tests
 * whether its values are usable. makeEngineOptions starts each record from defaults or zeros and
 * then lets the fill steps overwrite the parts the job decides, so the defaults must be in place
 * first. Enum choices pass through toEngineValue, which looks them up in one table per enum type.
 * The first step that fails ends the translation, and its reason gets a prefix naming the record.
 * invalidOption reads only the configuration; the fill steps do not repeat its range tests on
 * angles, heights and coordinates.
 */
#include "services/post-processing/option_mapping.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "services/results/station_helpers.h"

namespace services::post {

using namespace daravowrapper::post;

namespace {

// One byte of the engine's text length is kept back for the terminating zero.
constexpr int kAntennaTypeMax = OPT_TEXT_LEN - 1;  // characters kept of an antenna type
constexpr const char* kProgramInitials = "VS";
constexpr const char* kProgramVersion = "1.8";

// Copies `text` into a fixed engine text field, cut to its capacity.
template <std::size_t N>
void copyText(char (&field)[N], const std::string& text) {
    // N counts the terminator, so at most N - 1 bytes are copied. With N = 8, a 10-byte text keeps
    // 7 bytes and the zero lands at index 7; a 3-byte text gets it at index 3.
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Tables from a configuration enum to the engine's value; built on first
// use, never changed afterwards.
template <typename E>
const std::map<E, int32_t>& engineTable();

// The enum this specialization serves is deduced from the key type in the return type. Unknown has
// no entry, here and in the tables below, so toEngineValue fails for it instead of passing a
// made-up number on.
template <>
const std::map<RoverSettings::PositioningMode, int32_t>& engineTable() {
    using M = RoverSettings::PositioningMode;
    static const std::map<M, int32_t> table{
        {M::Single, POSMODE_SINGLE}, {M::Kinematic, POSMODE_KINEMATIC}, {M::Static, POSMODE_STATIC}};
    return table;
}

template <>
const std::map<PostProcessingOptions::FilterType, int32_t>& engineTable() {
    using F = PostProcessingOptions::FilterType;
    static const std::map<F, int32_t> table{
        {F::Forward, SOLTYPE_FORWARD}, {F::Backward, SOLTYPE_BACKWARD}, {F::Combined, SOLTYPE_COMBINED}};
    return table;
}

// fillProcessingOptions stores this value in ar_mode, not in gps_ar_mode.
template <>
const std::map<PostProcessingOptions::AmbiguityResolution::GpsAr, int32_t>& engineTable() {
    using G = PostProcessingOptions::AmbiguityResolution::GpsAr;
    static const std::map<G, int32_t> table{{G::Continuous, ARMODE_CONTINUOUS}, {G::FixAndHold, ARMODE_FIX_AND_HOLD}};
    return table;
}

template <>
const std::map<PostProcessingOptions::AmbiguityResolution::GloAr, int32_t>& engineTable() {
    using G = PostProcessingOptions::AmbiguityResolution::GloAr;
    static const std::map<G, int32_t> table{
        {G::On, GLOARMODE_ON}, {G::Off, GLOARMODE_OFF}, {G::FixAndHold, GLOARMODE_FIX_AND_HOLD}};
    return table;
}

template <>
const std::map<PostProcessingOptions::AmbiguityResolution::BdsAr, int32_t>& engineTable() {
    using B = PostProcessingOptions::AmbiguityResolution::BdsAr;
    // The engine field takes a plain 1 or 0 here, not a named mode constant.
    static const std::map<B, int32_t> table{{B::On, 1}, {B::Off, 0}};
    return table;
}

template <>
const std::map<BaseSettings::PositioningOption, int32_t>& engineTable() {
    // Every option ends as a position the service puts into base_pos.
    using P = BaseSettings::PositioningOption;
    // The zeros replace the default ref_pos of 3. Since the known kinds share one value, the
    // lookup's real effect is to refuse Unknown.
    static const std::map<P, int32_t> table{{P::LatLonHgt, 0}, {P::XyzEcef, 0}, {P::RinexHeader, 0}};
    return table;
}

template <>
const std::map<SolutionOptions::SolutionFormat, int32_t>& engineTable() {
    using S = SolutionOptions::SolutionFormat;
    static const std::map<S, int32_t> table{
        {S::Llh, SOLFORMAT_LLH}, {S::Xyz, SOLFORMAT_XYZ}, {S::Enu, SOLFORMAT_ENU}, {S::Nmea, SOLFORMAT_NMEA}};
    return table;
}

template <>
const std::map<SolutionOptions::TimeFormat, int32_t>& engineTable() {
    // The time system; GpstWeeksSecs also switches to week and seconds.
    using T = SolutionOptions::TimeFormat;
    // Two keys share TIMESYS_GPST, so this value alone cannot tell them apart; fillSolutionOptions
    // sets time_fmt to keep the difference.
    static const std::map<T, int32_t> table{
        {T::GpstWeeksSecs, TIMESYS_GPST}, {T::Gpst, TIMESYS_GPST}, {T::Utc, TIMESYS_UTC}, {T::Jst, TIMESYS_JST}};
    return table;
}

template <>
const std::map<SolutionOptions::LatLonFormat, int32_t>& engineTable() {
    using L = SolutionOptions::LatLonFormat;
    static const std::map<L, int32_t> table{{L::Degrees, DEGFMT_DEGREES}, {L::Dms, DEGFMT_DMS}};
    return table;
}

template <>
const std::map<SolutionOptions::StaticModeSolution, int32_t>& engineTable() {
    using S = SolutionOptions::StaticModeSolution;
    static const std::map<S, int32_t> table{{S::All, 0}, {S::Single, 1}};
    return table;
}

template <>
const std::map<SolutionOptions::DebugTraceLvl, int32_t>& engineTable() {
    using D = SolutionOptions::DebugTraceLvl;
    static const std::map<D, int32_t> table{{D::Off, 0},  {D::Lvl1, 1}, {D::Lvl2, 2},
                                            {D::Lvl3, 3}, {D::Lvl4, 4}, {D::Lvl5, 5}};
    return table;
}

// The engine value of `value`; false with "Failed to convert {}::{} to
// DARAVO value" when the table has none.
template <typename E>
bool toEngineValue(E value, int32_t& out, std::string& error) {
    // The general template has no body, so calling this for an enum without its own table fails at
    // link time rather than at run time.
    const auto& table = engineTable<E>();
    const auto found = table.find(value);
    // Reached by Unknown and by a number outside the enumerators. `out` keeps its earlier value in
    // that case.
    if (found == table.end()) {
        error = fmt::format("Failed to convert {}::{} to DARAVO value", enumTypeName<E>(), enumeratorName(value));
        return false;
    }
    out = found->second;
    return true;
}

}  // namespace

// Tests run in a fixed order and stop at the first failure: unset choices, then numeric ranges,
// then the base position. A job with several bad values therefore reports one at a time.
std::optional<std::string> invalidOption(const PostProcessingConfig& config) {
    // `value` is generic so that integers, doubles and ready-made texts share one message format.
    const auto invalid = [](const char* field, auto value, const char* rule) {
        return fmt::format("Invalid option {}: {} ({})", field, value, rule);
    };
    // A choice the request leaves unset (or gives a number the protocol does
    // not know for) is named with the choices a user has.
    const auto& sol = config.solutionOpts;
    const auto& ar = config.postProcOpts.ar;
    // The flags are all computed while the array is built; the order of the rows decides which
    // unset choice is reported first. The base position kind is required even for a single-point
    // run, because fillBasePosition looks it up for every mode.
    const struct {
        bool unset;
        const char* field;
        const char* choices;
    } choices[] = {
        {config.roverSettings.posMode == RoverSettings::PositioningMode::Unknown, "roverSettings.posMode",
         "expected single, kinematic or static"},
        {config.postProcOpts.filterType == PostProcessingOptions::FilterType::Unknown, "postProcOpts.filterType",
         "expected forward, backward or combined"},
        {ar.gpsAr == PostProcessingOptions::AmbiguityResolution::GpsAr::Unknown, "postProcOpts.ar.gpsAr",
         "expected continuous or fix and hold"},
        {ar.gloAr == PostProcessingOptions::AmbiguityResolution::GloAr::Unknown, "postProcOpts.ar.gloAr",
         "expected on, off or fix and hold"},
        {ar.bdsAr == PostProcessingOptions::AmbiguityResolution::BdsAr::Unknown, "postProcOpts.ar.bdsAr",
         "expected on or off"},
        {config.baseSettings.posOpt == BaseSettings::PositioningOption::Unknown, "baseSettings.posOpt",
         "expected latitude, longitude and height, ECEF coordinates or the RINEX header's position"},
        {sol.solutionFmt == SolutionOptions::SolutionFormat::Unknown, "solutionOpts.solutionFmt",
         "expected LLH, XYZ, ENU or NMEA"},
        {sol.timeFmt == SolutionOptions::TimeFormat::Unknown, "solutionOpts.timeFmt",
         "expected GPS week and seconds, GPST, UTC or JST"},
        {sol.latLonFmt == SolutionOptions::LatLonFormat::Unknown, "solutionOpts.latLonFmt",
         "expected degrees or degrees, minutes and seconds"},
        {sol.staticModeSol == SolutionOptions::StaticModeSolution::Unknown, "solutionOpts.staticModeSol",
         "expected all solutions or a single one"},
        {sol.debugTraceLvl == SolutionOptions::DebugTraceLvl::Unknown, "solutionOpts.debugTraceLvl",
         "expected off or level 1 to 5"},
    };
    // The value is shown as "none", for example "Invalid option solutionOpts.timeFmt: none
    // (expected ...)".
    for (const auto& choice : choices)
        if (choice.unset) return invalid(choice.field, "none", choice.choices);
    const auto& proc = config.postProcOpts;
    // Only the low seven bits count as a selection: 128 is refused although it is not zero, while
    // 129 passes because bit 0 is set.
    if ((proc.navSystems & 0x7F) == 0)
        return invalid("postProcOpts.navSystems", proc.navSystems, "no navigation system selected");
    // NaN compares false with both limits, so it needs the isfinite test to be caught. The limits
    // themselves, 0 and 90, are accepted.
    if (!std::isfinite(proc.elevationMask) || proc.elevationMask < 0.0 || proc.elevationMask > 90.0)
        return invalid("postProcOpts.elevationMask", proc.elevationMask, "must be 0 to 90 degrees");
    const double interval = config.logCropOpts.timeInterval;
    // Zero is a valid interval; only negative and non-finite values are refused.
    if (!std::isfinite(interval) || interval < 0.0)
        return invalid("logCropOpts.timeInterval", interval, "must be 0 or more seconds");
    const std::pair<const char*, double> heights[] = {
        {"roverSettings.antennaHeight.height", config.roverSettings.antennaHeight.height},
        {"baseSettings.antennaHeight.height", config.baseSettings.antennaHeight.height}};
    for (const auto& [field, height] : heights) {
        // The sign is free, so -1.5 passes and so does exactly 1000; 1000.1 does not.
        if (!std::isfinite(height) || std::fabs(height) > 1000.0)
            return invalid(field, height, "must be a number of metres within +/-1000");
    }
    // For a single-point run receiverPos is not examined and may hold anything. The base antenna
    // height above has still been checked.
    if (config.roverSettings.posMode == RoverSettings::PositioningMode::Single) return std::nullopt;
    const auto& p = config.baseSettings.receiverPos;
    // Doubled braces print as single ones, so 35.5, 139.5 and 40.5 become "{35.5, 139.5, 40.5}".
    const std::string position = fmt::format("{{{}, {}, {}}}", p[0], p[1], p[2]);
    switch (config.baseSettings.posOpt) {
        case BaseSettings::PositioningOption::LatLonHgt:
            // Longitude is accepted in both common conventions: -170 and 190 name the same
            // meridian and both pass, while -181 fails. Height is compared in metres, although the
            // message gives its limits in kilometres.
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || std::fabs(p[0]) > 90.0 ||
                p[1] < -180.0 || p[1] > 360.0 || p[2] < -10000.0 || p[2] > 100000.0)
                return invalid("baseSettings.receiverPos", position,
                               "latitude -90 to 90, longitude -180 to 360 degrees, height -10 to 100 km");
            break;
        case BaseSettings::PositioningOption::XyzEcef: {
            // A NaN or infinite coordinate makes the radius non-finite too, so one test covers all
            // three. The earth's surface lies about 6357 to 6378 km from its centre, which leaves
            // room for terrain and heights. Coordinates given in kilometres by mistake yield about
            // 6378 and fail.
            const double radius = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            if (!std::isfinite(radius) || radius < 6.3e6 || radius > 6.5e6)
                return invalid("baseSettings.receiverPos", position,
                               "an ECEF position on the earth, 6300 to 6500 km from its centre");
            break;
        }
        // A RINEX header position is not known yet; fillBasePosition tests it when it reads the
        // file. Unknown has already been returned as an unset choice above.
        default:
            break;
    }
    return std::nullopt;
}

procopt_t defaultProcessingOptions() {
    procopt_t o;
    // Start from an all-zero record: only the settings below are the
    // service's, every other field stays 0 or empty.
    std::memset(static_cast<void*>(&o), 0, sizeof o);

    // The mode, solution type, systems, elevation mask, SNR thresholds, ambiguity modes and
    // ref_pos set in this function are only starting values: fillProcessingOptions replaces them
    // with the job's choices. Most other settings here reach the engine as written.
    o.mode = POSMODE_KINEMATIC;
    o.solution_type = SOLTYPE_FORWARD;
    o.nfreq = 2;
    // 63 is 1 + 2 + 4 + 8 + 16 + 32, one bit for each of the six systems named.
    o.navsys = 63;  // GPS, SBAS, GLONASS, Galileo, QZSS, BeiDou
    o.elevation_mask = daravowrapper::degreesToRadians(15.0);
    // These switches stay on for every job, because fillSnrMask changes only the thresholds.
    o.snr_mask.enabled[0] = 1;
    o.snr_mask.enabled[1] = 1;
    // Rows 0 and 1 are overwritten by fillSnrMask; any further row keeps 35.
    for (auto& row : o.snr_mask.mask) std::fill(std::begin(row), std::end(row), 35.0);
    o.ephemeris = EPHOPT_BROADCAST;
    o.ar_mode = ARMODE_FIX_AND_HOLD;
    o.glo_ar_mode = GLOARMODE_ON;
    // Not affected by the job's gpsAr choice, which goes into ar_mode.
    o.gps_ar_mode = 3;
    o.bds_ar_mode = 1;
    o.ar_filter = 1;
    o.max_outage = 100;
    o.min_lock = 0;
    o.min_fix_sats = 4;
    o.min_hold_sats = 5;
    o.min_drop_sats = 20;
    o.min_fix = 100;
    o.iono_opt = IONOOPT_BROADCAST;
    o.trop_opt = TROPOPT_SBAS;
    o.dynamics = 1;
    o.tide_corr = 0;
    o.n_iter = 1;
    // Base records are brought to each rover epoch's instant. It acts only
    // where the base has no record at that instant (a base interval longer
    // than the rover's, or a base sampling at other instants): a base
    // epoch at the rover's instant is used as it is.
    o.interp_ref = 1;
    o.rover_pos_type = 0;
    o.ref_pos = 3;  // always replaced by the base position step
    o.err_ratio[0] = 300.0;
    o.err_ratio[1] = 100.0;
    o.err_ratio[2] = 0.0;
    o.err[0] = 100.0;
    o.err[1] = 0.003;
    o.err[2] = 0.003;
    o.err[3] = 0.0;
    o.err[4] = 10.0;
    o.smoothing = SMOOTHING_POSITION;
    o.smoothing_window = 100.0;
    o.smoothing_floor = 0.2;
    o.dd_time_var = 1;
    o.outlier_retry = 1;
    o.outlier_retry_max = 2;
    o.retry_thres_fix = 0.3;
    o.retry_thres_float = 1.0;
    o.retry_thres_slip = 0.3;
    o.init_std[0] = 30.0;
    o.init_std[1] = 0.03;
    o.init_std[2] = 0.3;
    o.proc_noise[0] = 1e-4;
    o.proc_noise[1] = 1e-3;
    o.proc_noise[2] = 1e-4;
    o.proc_noise[3] = 1.0;
    o.proc_noise[4] = 1.0;
    o.proc_noise[5] = 0.0;
    o.clock_stability = 5e-12;
    o.ar_thres[0] = 3.0;
    // m^2: the float's covariance tells the truth, and a float known to a
    // metre may already fix (its success rate decides).
    o.ar_thres[1] = 1.0;
    o.slip_thres = 0.05;
    o.hold_var = 0.001;
    o.hold_gain = 0.01;
    o.max_tdiff = 60.0;
    o.max_innov = 1000.0;
    o.max_gdop = 30.0;
    o.baseline[0] = 0.0;
    o.baseline[1] = 0.0;
    // Read as ECEF metres, this is the WGS84 equatorial radius along the x axis: latitude 0,
    // longitude 0 and height 0, a point on the surface rather than the earth's centre.
    o.rover_pos[0] = 6378137.0;
    o.rover_pos[1] = 0.0;
    o.rover_pos[2] = 0.0;
    o.output_single = 1;
    return o;
}

solfmtopt_t defaultSolutionOptions() {
    solfmtopt_t o;
    std::memset(static_cast<void*>(&o), 0, sizeof o);
    // Stays in force unless the job asks for GPS week and seconds.
    o.time_fmt = TIMEFMT_CALENDAR;
    o.time_decimals = 3;
    o.out_header = 1;
    return o;
}

// Each threshold fills a whole row, so it is the same in every column: l1 = 40 makes all of row 0
// equal to 40.0. Row 0 belongs to L1 and row 1 to L2.
void fillSnrMask(const PostProcessingOptions::SnrMask& snrMask, procopt_t& options) {
    std::fill(std::begin(options.snr_mask.mask[0]), std::end(options.snr_mask.mask[0]),
              static_cast<double>(snrMask.l1));
    std::fill(std::begin(options.snr_mask.mask[1]), std::end(options.snr_mask.mask[1]),
              static_cast<double>(snrMask.l2));
}

// base_pos ends in ECEF metres whichever way the job gives the position. Success does not imply
// that it was written: a single-point run with the RINEX header option leaves it as it was.
bool fillBasePosition(const PostProcessingConfig& config, procopt_t& options, std::string& error) {
    const auto& base = config.baseSettings;
    // Unknown fails here, so the switch below handles only kinds the table contains.
    if (!toEngineValue(base.posOpt, options.ref_pos, error)) return false;

    switch (base.posOpt) {
        // The input is latitude and longitude in degrees with the height third, and it has to be
        // converted because the other kinds supply ECEF directly.
        case BaseSettings::PositioningOption::LatLonHgt: {
            const auto ecef = daravowrapper::llhDegreesToEcef(
                {base.receiverPos[0], base.receiverPos[1], base.receiverPos[2]});
            std::copy(ecef.begin(), ecef.end(), options.base_pos);
            return true;
        }
        // Copied without a plausibility test; the 6300 to 6500 km limit is applied in
        // invalidOption.
        case BaseSettings::PositioningOption::XyzEcef:
            std::copy(base.receiverPos.begin(), base.receiverPos.end(), options.base_pos);
            return true;
        case BaseSettings::PositioningOption::RinexHeader: {
            // A single-point run has no base.
            if (config.roverSettings.posMode == RoverSettings::PositioningMode::Single) return true;
            // Must come before front(), which is undefined on an empty list.
            if (config.inputFiles.baseLogFiles.empty()) {
                error = "Failed to fetch base position from RINEX: no files provided";
                return false;
            }
            // Only the first base log's header is consulted; a position in a later log is not
            // looked for.
            const auto header = daravowrapper::readRinexHeaderInfo(config.inputFiles.baseLogFiles.front());
            if (!header) {
                error = "Failed to fetch base position from RINEX";
                return false;
            }
            // A header without "APPROX POSITION XYZ" leaves the position at
            // the earth's centre, which no relative solution can start from.
            if (header->approxPosition == daravowrapper::Vector3{}) {
                error = "Failed to fetch base position from RINEX: the header has no approximate position";
                return false;
            }
            std::copy(header->approxPosition.begin(), header->approxPosition.end(), options.base_pos);
            return true;
        }
        case BaseSettings::PositioningOption::Unknown:
            break;
    }
    return true;  // not reached: Unknown has no engine value
}

// Index 0 is the rover and index 1 the base in both engine arrays.
void fillAntennas(const PostProcessingConfig& config, procopt_t& options) {
    // substr from position 0 cannot throw, even for an empty type, and returns a shorter text
    // whole.
    copyText(options.ant_type[0], config.roverSettings.antennaHeight.type.substr(0, kAntennaTypeMax));
    copyText(options.ant_type[1], config.baseSettings.antennaHeight.type.substr(0, kAntennaTypeMax));
    // Only the third component carries the height; the other two keep the zeros of the default
    // record.
    options.ant_delta[0][2] = config.roverSettings.antennaHeight.height;
    options.ant_delta[1][2] = config.baseSettings.antennaHeight.height;
}

// Expects a record that already holds the defaults, since it writes only what the job decides. A
// failure leaves the fields set so far changed, so the record should then be discarded, as
// makeEngineOptions does.
bool fillProcessingOptions(const PostProcessingConfig& config, procopt_t& options, std::string& error) {
    const auto& proc = config.postProcOpts;
    if (!toEngineValue(config.roverSettings.posMode, options.mode, error)) return false;
    if (!toEngineValue(proc.filterType, options.solution_type, error)) return false;
    options.navsys = proc.navSystems;
    // The job gives degrees and the engine takes radians: 15 becomes about 0.262.
    options.elevation_mask = daravowrapper::degreesToRadians(proc.elevationMask);
    fillSnrMask(proc.snrMask, options);
    if (!toEngineValue(proc.ar.gpsAr, options.ar_mode, error)) return false;
    if (!toEngineValue(proc.ar.gloAr, options.glo_ar_mode, error)) return false;
    if (!toEngineValue(proc.ar.bdsAr, options.bds_ar_mode, error)) return false;
    // Placed after the enum lookups, so an unknown choice is reported before any base log is
    // opened.
    if (!fillBasePosition(config, options, error)) return false;
    fillAntennas(config, options);
    return true;
}

bool fillSolutionOptions(const SolutionOptions& solutionOpts, solfmtopt_t& options, std::string& error) {
    if (!toEngineValue(solutionOpts.solutionFmt, options.format, error)) return false;
    if (!toEngineValue(solutionOpts.timeFmt, options.time_sys, error)) return false;
    // Written only for this format. The other formats rely on the calendar setting from
    // defaultSolutionOptions, so a reused record could carry the week format over.
    if (solutionOpts.timeFmt == SolutionOptions::TimeFormat::GpstWeeksSecs) options.time_fmt = TIMEFMT_WEEK_TOW;
    if (!toEngineValue(solutionOpts.latLonFmt, options.deg_fmt, error)) return false;
    if (!toEngineValue(solutionOpts.staticModeSol, options.static_sol, error)) return false;
    if (!toEngineValue(solutionOpts.debugTraceLvl, options.trace_level, error)) return false;
    // Gives "VS 1.8", cut if the engine's field is shorter.
    copyText(options.program, fmt::format("{} {}", kProgramInitials, kProgramVersion));
    return true;
}

bool fillFileOptions(const AdditionalFiles& additionalFiles, auxfileopt_t& options, std::string& error) {
    const std::string& antex = additionalFiles.antexFile;
    // The antenna file is optional; without one both path fields stay as the caller cleared them.
    if (antex.empty()) return true;
    // Raises for file-system errors other than "not found".
    if (!std::filesystem::exists(std::filesystem::u8path(antex))) {
        error = fmt::format("One or more files do not exist: {}", antex);
        return false;
    }
    // A cut path would name another file than the one just checked.
    if (antex.size() >= sizeof options.sat_antenna) {
        error = fmt::format("Path too long (at most {} bytes): {}", sizeof options.sat_antenna - 1, antex);
        return false;
    }
    // An ANTEX file can hold satellite and receiver calibrations together, so one path serves both
    // fields.
    copyText(options.sat_antenna, antex);
    copyText(options.rcv_antenna, antex);
    return true;
}

std::optional<EngineOptions> makeEngineOptions(const PostProcessingConfig& config, std::string& error) {
    // The members start with indeterminate contents, so all three records must be set before a
    // fill step runs. The file options have no defaults function and are zeroed directly.
    EngineOptions options;
    options.processingOptions = defaultProcessingOptions();
    options.solutionOptions = defaultSolutionOptions();
    std::memset(static_cast<void*>(&options.fileOptions), 0, sizeof options.fileOptions);

    // The steps write here, so the caller's `error` is touched only on failure and then holds the
    // prefix and the reason together.
    std::string reason;
    if (!fillProcessingOptions(config, options.processingOptions, reason)) {
        error = "Failed to fill the processing options: " + reason;
        return std::nullopt;
    }
    if (!fillSolutionOptions(config.solutionOpts, options.solutionOptions, reason)) {
        error = "Failed to fill the solution options: " + reason;
        return std::nullopt;
    }
    if (!fillFileOptions(config.additionalFiles, options.fileOptions, reason)) {
        error = "Failed to fill the file options: " + reason;
        return std::nullopt;
    }
    return options;
}

}  // namespace services::post
