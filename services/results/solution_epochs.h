// Solution epochs: a solution file written by the engine (LLH, XYZ or ENU
// text, or NMEA) read into small flat records, the engine's time value as
// signed nanosecond counts, and the engine's solution status as a quality
// flag. Everything here is stateless and reentrant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/gnsstime.h"

namespace daravowrapper {

// Quality flags: one bit each, so that sets of qualities are bit sets.
constexpr uint8_t QUALITY_NONE = 0;
constexpr uint8_t QUALITY_SINGLE = 1;  // bit 0
constexpr uint8_t QUALITY_FLOAT = 2;   // bit 1
constexpr uint8_t QUALITY_FIX = 4;     // bit 2

struct SolutionEpoch {
    double latitude;   // WGS 84 geodetic latitude, degrees, north positive
    double longitude;  // degrees, east positive
    double height;     // ellipsoidal height, m
    uint8_t quality;   // quality flag
    int64_t time;      // ns since 1980-01-06 00:00:00 GPS time, whole milliseconds
    double varEast;    // position variances in the local frame, m^2
    double varNorth;
    double varUp;
};

// The solutions of one file in the engine's order (ascending time, equal
// times in no guaranteed order). Empty when the file is missing, is no
// regular file, cannot be opened, begins as a RINEX file or holds no
// readable solution line. Positions of an ENU file are
// taken relative to the reference position of its header (the ECEF origin
// when it gives none).
std::vector<SolutionEpoch> readSolutionEpochs(std::string path);

// GPS epoch 1980-01-06 00:00:00 in seconds after 1970-01-01 00:00:00.
constexpr int64_t GPS_EPOCH_UNIX_SECONDS = 315964800;

// Engine time <-> nanosecond counts of the same time scale, since the GPS
// epoch or since 1970. The fraction is rounded to whole milliseconds (halves
// away from zero) on the way in; the way out gives whole milliseconds.
int64_t toGpsNanoseconds(gnsstime_t time);
gnsstime_t fromGpsNanoseconds(int64_t nanoseconds);
int64_t toUnixNanoseconds(gnsstime_t time);
gnsstime_t fromUnixNanoseconds(int64_t nanoseconds);

// Engine solution status (fix 1, float 2, single 5) to the quality flag (4,
// 2, 1); every other status gives 0. The reverse gives 0 for every flag
// other than 4, 2 and 1.
uint8_t qualityFlagOf(uint8_t solutionStatus);
uint8_t qualityFlagToStatus(uint8_t qualityFlag);

}  // namespace daravowrapper
