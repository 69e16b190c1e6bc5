// Relative positioning is not part of this build: the epoch is reported as
// without relative solution and keeps its single-point result.
#include "common/trace.h"
#include "pos/relpos.h"

int relpos(rtkctrl_t* rtk, const satobs_t* obs, int nu, int nr, const navdata_t* nav) {
    trace_log(2, "relpos  : relative positioning not available nu=%d nr=%d\n", nu, nr);
    if (rtk) vav_errmsg(rtk, "relative positioning not available\n");
    return 0;
}
