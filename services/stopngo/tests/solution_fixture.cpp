/*
 * Turns synthesized epochs into a solution file and converts tables of cells to text and back.
 * Each epoch's degrees, height and east/north/up deviations become an ECEF position and covariance
 * in a solution record, which the engine's writer prints under a header made with the same
 * options. The table functions join and split on plain commas, so a cell must not contain a comma
 * or quotes.
 */
#include "solution_fixture.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/options.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "solution/solrec.h"
#include "solution/solution_out.h"

namespace stopngo_testing {

gnsstime_t gpst(int year, int month, int day, int hour, int minute, double second) {
    return gnsstime_from_calendar({static_cast<double>(year), static_cast<double>(month), static_cast<double>(day),
                                   static_cast<double>(hour), static_cast<double>(minute), second});
}

bool writeSolutionFile(const std::string& path, const std::vector<FixtureEpoch>& epochs) {
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr) return false;
    solfmtopt_t opt;
    opt.format = SOLFORMAT_LLH;
    opt.time_sys = TIMESYS_GPST;
    opt.time_fmt = TIMEFMT_CALENDAR;
    opt.time_decimals = 3;
    // The header and the epoch lines share opt, so the layout it announces is the one that
    // follows.
    outsolhead(fp, &opt);

    auto sol = std::make_unique<solrec_t>();
    for (const FixtureEpoch& epoch : epochs) {
        *sol = solrec_t{};
        sol->time = epoch.time;
        sol->type = SOLCOORD_ECEF;
        sol->status = epoch.status;
        sol->nsat = 8;
        sol->ratio = epoch.status == 1 ? 12.5f : 1.2f;
        const double pos[3] = {epoch.latitude * D2R, epoch.longitude * D2R, epoch.height};
        geodetic_to_ecef(pos, sol->pos_vel);
        // East/north/up variances taken into ECEF, as the positioning would
        // store them.
        double Q[9] = {};
        Q[0] = epoch.sdEast * epoch.sdEast;
        Q[4] = epoch.sdNorth * epoch.sdNorth;
        Q[8] = epoch.sdUp * epoch.sdUp;
        double P[9];
        cov_enu_to_ecef(pos, Q, P);
        // The record stores the symmetric matrix as xx, yy, zz, xy, yz, zx, hence the jumps in the
        // index.
        sol->pos_cov[0] = static_cast<float>(P[0]);
        sol->pos_cov[1] = static_cast<float>(P[4]);
        sol->pos_cov[2] = static_cast<float>(P[8]);
        sol->pos_cov[3] = static_cast<float>(P[1]);
        sol->pos_cov[4] = static_cast<float>(P[5]);
        sol->pos_cov[5] = static_cast<float>(P[2]);
        outsol(fp, sol.get(), nullptr, &opt);
    }
    // Buffered output may fail only when it is flushed, so the result of closing decides.
    return std::fclose(fp) == 0;
}

void writeTable(const std::string& path, const std::vector<std::vector<std::string>>& rows,
                const std::string& lineEnd) {
    // Binary mode keeps "\r\n" as given on every platform.
    std::ofstream out(path, std::ios::binary);
    for (const auto& row : rows) {
        for (std::size_t k = 0; k < row.size(); ++k) out << (k ? "," : "") << row[k];
        out << lineEnd;
    }
}

std::vector<std::vector<std::string>> readTable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines yield no row, so they don't show in the row count.
        if (line.empty()) continue;
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = line.find(',', start);
            // Without a further comma the length is huge and substr() stops at the line's end; a
            // trailing comma yields a last empty cell.
            cells.push_back(line.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

}  // namespace stopngo_testing
