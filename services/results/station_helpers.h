// Coordinate, RINEX-header and antenna-file helpers that the services and the
// desktop program share, on top of the engine's routines. Together with
// coordinates.h (degreesToRadians, ecefToLlh, enuToEcef), rinex_time_span.h,
// rinex_header_reader.h and the position statistics of the stop-and-go
// service (meanPosition, enuOffset).
//
// Geodetic triples are latitude and longitude in degrees and ellipsoidal
// height in metres (WGS 84); ECEF triples are metres; local triples are
// east, north, up in metres.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/results/coordinates.h"
#include "services/results/rinex_header_reader.h"
#include "services/results/rinex_time_span.h"

namespace daravowrapper {

constexpr double radiansToDegrees(double radians) { return radians * 57.29577951308232; }

// a - b, element by element.
Vector3 subtract3(const Vector3& a, const Vector3& b);

// Geodetic triple (degrees) to ECEF.
Vector3 llhDegreesToEcef(const Vector3& llh);

// Coordinate kinds of convertPosition.
constexpr int kCoordinateKindGeodetic = 1;
constexpr int kCoordinateKindEcef = 2;

// True for the kinds convertPosition converts between (1 geodetic, 2 ECEF).
bool isConvertibleCoordinateKind(int kind);

// `position` of kind `from` as kind `to`; unchanged when the kinds are equal
// or either is not convertible.
Vector3 convertPosition(int from, int to, const Vector3& position);

// Decimal degrees to {degrees, minutes, seconds} (seconds to 5 decimals; the
// sign is carried by the first non-zero part, as the engine splits it).
Vector3 degreesToDms(double degrees);

// {degrees, minutes, seconds} to decimal degrees: the sum of the absolute
// parts, negative when any part is negative.
double dmsToDegrees(double degrees, double minutes, double seconds);

// What a RINEX header tells about its station.
struct RinexHeaderInfo {
    std::string receiverType;     // "REC # / TYPE / VERS"
    Vector3 approxPosition{};     // "APPROX POSITION XYZ", ECEF (m); zero when absent
    std::string antennaType;      // "ANT # / TYPE"
    double antennaHeight = 0.0;   // height of "ANTENNA: DELTA H/E/N" (m)
    std::string markerName;       // "MARKER NAME"
    // "TIME OF FIRST OBS" / "TIME OF LAST OBS": nanoseconds since 1970 in the
    // file's time scale, whole milliseconds; 0 when absent.
    int64_t firstObsTime = 0;
    int64_t lastObsTime = 0;
};

// The header of a RINEX file (UTF-8 path, exactly that file; compressed
// forms as the engine reads them). No value when the path does not exist or
// the header cannot be read or is of a type the engine does not read.
// File-system errors of the existence test other than "not found" raise
// std::filesystem::filesystem_error.
std::optional<RinexHeaderInfo> readRinexHeaderInfo(const std::string& path);

// Type names of the antenna records of a calibration file (ANTEX for ".atx"
// and ".ATX", else the engine's plain format), in file order, duplicates
// kept. Empty when the file does not exist or holds no record; file-system
// errors other than "not found" raise std::filesystem::filesystem_error.
std::vector<std::string> readAntennaTypes(const std::string& path);

// The same for the receiver antenna records only (satellite antennas left
// out): the types a RINEX header or a user may name.
std::vector<std::string> readReceiverAntennaTypes(const std::string& path);

}  // namespace daravowrapper
