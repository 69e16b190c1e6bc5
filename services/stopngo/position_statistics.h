// Averages and offsets of geodetic positions (latitude and longitude in
// degrees, ellipsoidal height in metres, WGS 84).
#pragma once

#include <vector>

#include "services/results/coordinates.h"

namespace daravowrapper {

// Mean of (latitude, longitude, height) triples. Latitude and height are
// plain means; longitude is the direction of the mean of the unit vectors
// (in (-180, 180]), so that points on both sides of the antimeridian average
// to a longitude next to them. Every component is NaN for an empty list.
Vector3 meanPosition(const std::vector<Vector3>& positions);

// `longitude` - `reference` wrapped into (-180, 180] degrees.
double longitudeDifference(double longitude, double reference);

// East, north and up offset (m) of `point` from `reference`, both converted
// to ECEF and the difference rotated into the local frame at the reference.
Vector3 enuOffset(const Vector3& point, const Vector3& reference);

}  // namespace daravowrapper
