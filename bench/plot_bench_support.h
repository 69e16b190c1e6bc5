// Shared by the plot window's benchmarks and the solution reader's: the day
// of 1 Hz solutions they load and draw (positions around Calgary,
// covariances, every ninth epoch float) and its status file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "common/satellites.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "solution/solrec.h"
#include "solution/solstat.h"
#include "solution/solution_out.h"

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

constexpr int kDayStatusSatellites = 10;

// Writes the day as LLH text (the solution writer) to file and its status
// file (kDayStatusSatellites "$SAT" lines per epoch, the status writer's
// format) to file + ".stat"; false on failure.
inline bool writeSolutionDay(const std::string& file) {
    FILE* fp = std::fopen(file.c_str(), "w");
    FILE* st = std::fopen((file + ".stat").c_str(), "w");
    if (!fp || !st) {
        if (fp) std::fclose(fp);
        if (st) std::fclose(st);
        return false;
    }
    solfmtopt_t opt = solfmtopt_default;
    std::vector<char> buf(SOL_OUT_BUFSIZE);
    outsolheads(buf.data(), &opt);
    std::fputs(buf.data(), fp);
    std::unique_ptr<solrec_t> s(new solrec_t());
    for (int i = 0; i < kDaySolutions; i++) {
        daySolution(i, kDayStatusSatellites, s.get());
        outsols(buf.data(), s.get(), nullptr, &opt);
        std::fputs(buf.data(), fp);
        int week;
        const double tow = gnsstime_to_gpsweek(s->time, &week);
        for (int k = 0; k < kDayStatusSatellites; k++) {
            char id[8];
            sat_to_id(1 + 3 * k, id);
            std::fprintf(st, SOLSTAT_SAT_FORMAT, week, tow, id, 1, 36.0 * k, 15.0 + 7.0 * k, 0.3 - 0.05 * k,
                         0.002 * k, 1, 42.0, 1, 0, 100 + i % 500, 0, 0, 0, 0.0, 0.0, 0.0, 0.0);
        }
    }
    const bool a = std::fclose(fp) == 0;
    const bool b = std::fclose(st) == 0;
    return a && b;
}

}  // namespace plotbench
