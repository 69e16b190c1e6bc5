// Precise point positioning is not part of this build: the epoch keeps its
// single-point result and no status lines are written for it.
#include "common/observations.h"
#include "common/trace.h"
#include "pos/ppp.h"

int ppp_state_count(const procopt_t* opt) {
    if (!opt) return 0;
    const int np = opt->dynamics ? 9 : 3;
    const int nc = 6;
    const int nt = opt->trop_opt < TROPOPT_EST_ZTD ? 0 : (opt->trop_opt == TROPOPT_EST_ZTD ? 1 : 3);
    const int ni = opt->iono_opt == IONOOPT_ESTIMATE ? RTK_MAX_SAT : 0;
    const int nd = opt->nfreq > 2 ? 1 : 0;
    const int nb = RTK_MAX_SAT * (opt->iono_opt == IONOOPT_IONO_FREE ? 1 : opt->nfreq);
    return np + nc + nt + ni + nd + nb;
}

void pppos(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav) {
    trace_log(2, "pppos   : precise point positioning not available n=%d\n", n);
    if (rtk) vav_errmsg(rtk, "precise point positioning not available\n");
}

int pppoutstat(rtkctrl_t* rtk, char* buf) {
    if (buf) buf[0] = '\0';
    return 0;
}
