/*
 * Refuses a job whose typed base position lies grossly apart from where the base file's own
 * observations put it. The typed position is brought to ECEF first; then the base and navigation
 * files are read and epochs are solved in time order until one gives a single-point position, and
 * the distance between the two decides. A step that yields nothing ends in no refusal, so a check
 * that cannot be made lets the job go on.
 */
#include "services/post-processing/base_position_check.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "common/gnsstime.h"
#include "common/options.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "nav/navdata.h"
#include "pos/pntpos.h"
#include "rinex/rinex_driver.h"
#include "services/results/rinex_header_reader.h"

namespace services::post {

namespace {

using daravowrapper::post::BaseSettings;
using daravowrapper::post::PostProcessingConfig;
using daravowrapper::post::RoverSettings;

// Epochs of the base file read for its own position, from its first one:
// a few minutes are plenty for single-point positions.
constexpr double kBaseSpanSeconds = 300.0;
// Epochs tried for a valid single-point position.
constexpr int kMaxEpochsTried = 60;

// Holds the buffers the RINEX readers fill; the destructor releases them on whichever return path
// baseFilePosition takes.
struct BaseData {
    obsset_t obs{};
    navdata_t nav{};
    ~BaseData() {
        free_obsset(&obs);
        free_navdata(&nav, NAV_ALL);
    }
};

// The ECEF position (m) the user gave; false when the job does not use one.
bool givenEcef(const BaseSettings& base, double* ecef) {
    const auto& p = base.receiverPos;
    switch (base.posOpt) {
        case BaseSettings::PositioningOption::LatLonHgt: {
            // The two angles go to radians, the height stays in metres.
            const double geodetic[3] = {p[0] * D2R, p[1] * D2R, p[2]};
            geodetic_to_ecef(geodetic, ecef);
            return true;
        }
        case BaseSettings::PositioningOption::XyzEcef:
            for (int i = 0; i < 3; ++i) ecef[i] = p[i];
            return true;
        default:
            return false;
    }
}

// The single-point position of the base file's first epochs that solve;
// false when none does within the span read.
bool baseFilePosition(const PostProcessingConfig& config, double* ecef) {
    const std::string& path = config.inputFiles.baseLogFiles.front();
    daravowrapper::RinexHeaderReader header;
    if (!header || !readrnxheader(path.c_str(), header.get())) return false;
    const gnsstime_t first = header.get()->obs.first_time;
    // The window read below starts at this time, so a zero one leaves nothing to anchor it.
    if (first.time == 0) return false;

    auto data = std::make_unique<BaseData>();
    // The files add up in one navigation set and their read results are ignored; duplicates are
    // dropped after the last one.
    for (const std::string& nav : config.inputFiles.navFiles)
        readrnxt(nav.c_str(), 1, {}, {}, 0.0, "", nullptr, &data->nav, nullptr);
    uniqnav(&data->nav);
    if (readrnxt(path.c_str(), 1, first, gnsstime_add(first, kBaseSpanSeconds), 0.0, "", &data->obs, nullptr,
                 nullptr) != 1)
        return false;
    // The loop below takes neighbouring records as one epoch, which needs them in time order.
    sortobs(&data->obs);

    procopt_t options;
    options.mode = POSMODE_SINGLE;
    options.iono_opt = IONOOPT_BROADCAST;
    options.trop_opt = TROPOPT_SAASTAMOINEN;
    options.navsys = config.postProcOpts.navSystems & 0x7F;
    int tried = 0;
    // Counts epochs, not records: at one epoch a second the loop stops after 60 of about 300, at
    // 30 s the data ends after about ten.
    for (int i = 0; i < data->obs.n && tried < kMaxEpochsTried; ++tried) {
        int j = i;
        // Measured from the epoch's first record, not the previous one, so small differences
        // cannot add up.
        while (j < data->obs.n &&
               std::fabs(gnsstime_diff(data->obs.data[j].time, data->obs.data[i].time)) < EPOCH_TOLERANCE)
            ++j;
        solrec_t solution{};
        char message[PNTPOS_MSG_SIZE] = "";
        if (pntpos(data->obs.data + i, j - i, &data->nav, nullptr, &options, &solution, nullptr, nullptr,
                   message)) {
            for (int k = 0; k < 3; ++k) ecef[k] = solution.pos_vel[k];
            return true;
        }
        i = j;
    }
    return false;
}

}  // namespace

std::optional<std::string> baseTooFarFromItsFile(const PostProcessingConfig& config) {
    if (config.roverSettings.posMode == RoverSettings::PositioningMode::Single) return std::nullopt;
    if (config.inputFiles.baseLogFiles.empty()) return std::nullopt;
    double given[3];
    if (!givenEcef(config.baseSettings, given)) return std::nullopt;
    double own[3];
    if (!baseFilePosition(config, own)) return std::nullopt;
    const double distance = std::sqrt((given[0] - own[0]) * (given[0] - own[0]) +
                                      (given[1] - own[1]) * (given[1] - own[1]) +
                                      (given[2] - own[2]) * (given[2] - own[2]));
    // A typed ECEF position of 0, 0, 0 is the Earth's centre, about 6,370 km from a station on the
    // ground, and is refused.
    if (distance <= kMaxBaseOffsetMetres) return std::nullopt;
    double geodetic[3];
    ecef_to_geodetic(own, geodetic);
    return fmt::format(
        "Base position too far from the base file: the given position is {:.1f} km from the single-point position "
        "of the base file's own observations ({:.6f}, {:.6f}, {:.1f} m); check the base coordinates and their kind",
        distance / 1000.0, geodetic[0] * R2D, geodetic[1] * R2D, geodetic[2]);
}

}  // namespace services::post
