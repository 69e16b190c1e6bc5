// Shared by the plot window's benchmarks: the day of 1 Hz solutions they
// load and draw (positions around Calgary, covariances, every ninth epoch
// float).
#pragma once

#include "common/gnsstime.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "solution/solrec.h"

namespace plotbench {

constexpr int kDaySolutions = 86400;

// Solution i of the day (0 .. kDaySolutions - 1) with nsat satellites.
inline void daySolution(int i, int nsat, solrec_t* s) {
    *s = solrec_t{};
    s->time = gnsstime_add(gnsstime_from_gpsweek(2347, 259200.0), i);
    const double geo[3] = {(51.08 + 1e-7 * (i % 1000)) * D2R, -114.13 * D2R, 1116.6 + 0.01 * (i % 50)};
    geodetic_to_ecef(geo, s->pos_vel);
    const float cov[6] = {0.0004f, 0.0009f, 0.0016f, 0.0001f, -0.0002f, 0.00005f};
    for (int k = 0; k < 6; k++) s->pos_cov[k] = cov[k];
    s->status = static_cast<uint8_t>(i % 9 == 0 ? 2 : 1);
    s->nsat = static_cast<uint8_t>(nsat);
    s->ratio = 6.5f;
}

}  // namespace plotbench
