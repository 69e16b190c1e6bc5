// Solution record: the per-satellite block of an epoch's solution.
#include "solution/solrec.h"

#include "common/observations.h"
#include "common/satellites.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "pos/rtkctrl.h"

namespace {

// VNB system id and satellite number within the system of a satellite number.
void solution_system(int sat, int32_t* system, int32_t* number) {
    int prn = 0;
    switch (sat_to_system(sat, &prn)) {
    case SYS_GPS: *system = SOLSYS_GPS; *number = prn; break;
    case SYS_SBS: *system = SOLSYS_SBAS; *number = prn; break;
    case SYS_GLO: *system = SOLSYS_GLONASS; *number = prn; break;
    case SYS_GAL: *system = SOLSYS_GALILEO; *number = prn; break;
    // QZSS PRNs start at 193, and the record counts from 1: 193 becomes 1.
    case SYS_QZS: *system = SOLSYS_QZSS; *number = prn - 192; break;
    case SYS_CMP: *system = SOLSYS_BEIDOU; *number = prn; break;
    case SYS_IRN: *system = SOLSYS_NAVIC; *number = prn; break;
    default: *system = -1; *number = 0; break;  // not a satellite number
    }
}

}  // namespace

void fill_sol_satinfo(solrec_t* sol, const satstate_t* ssat, const satobs_t* obs, int n,
                      const int* used) {
    if (!sol) return;
    // Azimuth and elevation pairs of the kept satellites, still in radians for compute_dops,
    // whereas the record stores degrees.
    double azel[2 * SOL_MAX_SAT];
    int k = 0;
    // A null input array skips the loop, so the block ends up with sat_count 0.
    for (int i = 0; ssat && obs && used && i < n && k < SOL_MAX_SAT; i++) {
        if (!used[i]) continue;
        const int sat = obs[i].sat;
        // Checked before ssat is indexed with sat - 1.
        if (sat < 1 || sat > RTK_MAX_SAT) continue;
        const satstate_t& st = ssat[sat - 1];
        if (st.elevation <= 0.0) continue;

        double az = st.azimuth * R2D;
        // Brings the azimuth into the record's range from 0 to 360: -90 becomes 270.
        if (az < 0.0) az += 360.0;
        sol->sat_azimuth[k] = az;
        sol->sat_elevation[k] = st.elevation * R2D;
        sol->sat_phase[k] = static_cast<float>(obs[i].L[0]);
        sol->sat_range[k] = static_cast<float>(obs[i].P[0]);
        sol->sat_doppler[k] = obs[i].D[0];
        sol->sat_snr[k] = obs[i].snr[0];
        solution_system(sat, &sol->sat_system[k], &sol->sat_number[k]);
        azel[2 * k] = st.azimuth;
        azel[2 * k + 1] = st.elevation;
        // Advances only for a kept satellite, so entries are contiguous and k differs from the
        // observation index i.
        k++;
    }
    compute_dops(k, azel, 0.0, sol->dop);
    sol->sat_count = k;
}

// Element (row, column) sits at row + 3 * column, so each covariance term goes to two mirrored
// places: yz, cov[4], fills P[5] and P[7].
void sol_cov_to_matrix(const float* cov, double* P) {
    P[0] = cov[0];
    P[4] = cov[1];
    P[8] = cov[2];
    P[1] = P[3] = cov[3];
    P[5] = P[7] = cov[4];
    P[2] = P[6] = cov[5];
}

// Reads the diagonal and only P[1], P[5] and P[2] of the mirrored pairs, so P must already be
// symmetric. Narrowing to float drops digits of a matrix computed in double.
void sol_cov_from_matrix(const double* P, float* cov) {
    cov[0] = static_cast<float>(P[0]);
    cov[1] = static_cast<float>(P[4]);
    cov[2] = static_cast<float>(P[8]);
    cov[3] = static_cast<float>(P[1]);
    cov[4] = static_cast<float>(P[5]);
    cov[5] = static_cast<float>(P[2]);
}
