/*
 * Converts coordinates between kinds and notations and reads station data out of RINEX headers and
 * antenna calibration files into plain C++ values. The coordinate functions are stateless
 * arithmetic on three-element vectors. Both file readers first test that the path exists, then let
 * the engine fill its own structure, and copy the wanted fields out before that structure is
 * released. A path that is not found or a file that cannot be read gives an empty result, while
 * other file-system errors leave the existence test as exceptions.
 */
#include "services/results/station_helpers.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "geo/antenna.h"
#include "geo/coordinates.h"
#include "rinex/rinex.h"
#include "services/results/solution_epochs.h"

namespace daravowrapper {
namespace {

// Existence test of a UTF-8 path: false for "not found", an exception for
// any other file-system error.
bool pathExists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::u8path(path));
}

}  // namespace

Vector3 subtract3(const Vector3& a, const Vector3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vector3 llhDegreesToEcef(const Vector3& llh) {
    // The engine routine takes angles in radians, so only the first two elements are converted;
    // the height stays in metres.
    const Vector3 pos{degreesToRadians(llh[0]), degreesToRadians(llh[1]), llh[2]};
    Vector3 ecef{};
    geodetic_to_ecef(pos.data(), ecef.data());
    return ecef;
}

bool isConvertibleCoordinateKind(int kind) { return kind == kCoordinateKindGeodetic || kind == kCoordinateKindEcef; }

Vector3 convertPosition(int from, int to, const Vector3& position) {
    if (from == to || !isConvertibleCoordinateKind(from) || !isConvertibleCoordinateKind(to)) return position;
    Vector3 value = position;
    // With equal and unknown kinds already returned, exactly one of these two conversions runs.
    if (from == kCoordinateKindEcef) value = ecefToLlh(value);
    if (to == kCoordinateKindEcef) value = llhDegreesToEcef(value);
    return value;
}

Vector3 degreesToDms(double degrees) {
    Vector3 dms{};
    deg_to_dms(degrees, dms.data(), 5);
    return dms;
}

double dmsToDegrees(double degrees, double minutes, double seconds) {
    // One negative part makes the whole angle negative, so the sign survives zero degrees: {0,
    // -30, 0} gives -(0 + 30/60) = -0.5.
    const double sign = (degrees < 0.0 || minutes < 0.0 || seconds < 0.0) ? -1.0 : 1.0;
    return sign * (std::fabs(degrees) + std::fabs(minutes) / 60.0 + std::fabs(seconds) / 3600.0);
}

std::optional<RinexHeaderInfo> readRinexHeaderInfo(const std::string& path) {
    if (!pathExists(path)) return std::nullopt;

    RinexHeaderReader reader;
    rnxctr_t* rnx = reader.get();
    if (!rnx || !readrnxheader(path.c_str(), rnx)) return std::nullopt;

    const stainfo_t& station = rnx->station;
    RinexHeaderInfo info;
    info.receiverType = station.receiver_type;
    info.approxPosition = {station.approx_position[0], station.approx_position[1], station.approx_position[2]};
    info.antennaType = station.antenna_descriptor;
    info.antennaHeight = station.antenna_delta[2];  // the reader keeps H/E/N as east, north, up
    info.markerName = station.marker_name;
    info.firstObsTime = toUnixNanoseconds(rnx->obs.first_time);
    info.lastObsTime = toUnixNanoseconds(rnx->obs.last_time);
    return info;
}

namespace {

std::vector<std::string> readTypes(const std::string& path, bool receiversOnly) {
    std::vector<std::string> types;
    if (!pathExists(path)) return types;

    antpcvset_t set{};
    if (readpcv(path.c_str(), &set)) {
        types.reserve(static_cast<std::size_t>(set.n));
        for (int i = 0; i < set.n; ++i)
            if (!receiversOnly || set.pcv[i].sat == 0) types.emplace_back(set.pcv[i].type);
    }
    // Runs after a failed read as well. The set starts zeroed, so the pointer is null when nothing
    // was allocated, and freeing null does nothing.
    std::free(set.pcv);
    return types;
}

}  // namespace

std::vector<std::string> readAntennaTypes(const std::string& path) { return readTypes(path, false); }

std::vector<std::string> readReceiverAntennaTypes(const std::string& path) { return readTypes(path, true); }

}  // namespace daravowrapper
