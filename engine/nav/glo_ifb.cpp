// GLONASS inter-frequency phase-bias estimator.
#include "nav/glo_ifb.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/satellites.h"
#include "common/trace.h"
#include "math/matrix.h"
#include "pos/rtkctrl.h"

namespace {

// Tracks one bias value with a state machine. glo_IFB_update first chooses the state, then runs
// that state's step in the same call, and finally applies any reset and records the change.
// Searching walks the value along a grid until a fixed solution has enough satellites, estimating
// refines it from residual fits, and settled freezes it until a reset is requested. All progress
// is kept in the caller's gloifb_t; the filter's table is only read.
constexpr double SEARCH_STEP = 0.02;     // cycles per channel step
constexpr double SEARCH_LIMIT = 0.3;     // above it the search wraps by -0.6
constexpr double SEARCH_WRAP = 0.6;
constexpr int AVERAGE_WINDOW = 20;       // estimates in the running average
constexpr int COUNT_CAP = 1000;
// FLOAT_EPOCHS_CAP must not fall below this minus one, or the capped float counter could no longer
// reach a high estimate count and trigger the fallback to searching.
constexpr int SETTLE_COUNT = 200;
constexpr int FLOAT_EPOCHS_CAP = 200;
constexpr double DRIFT_LIMIT = 0.05;
constexpr int MIN_FIXED = 8;
constexpr int MIN_FIXED_GLO = 4;

// Fixed or held on L1 and valid for the filter.
bool fixed_on_l1(const satstate_t& s) {
    return s.valid[0] && (s.fix_state[0] == FIXSTATE_FIXED || s.fix_state[0] == FIXSTATE_HELD);
}

}  // namespace

gloifb_t* glo_IFB_init() {
    // Zeroed memory is already a valid start, since state 0 is GLOIFB_SEARCHING. It comes from
    // calloc, so it must be released with free, not delete.
    return static_cast<gloifb_t*>(std::calloc(1, sizeof(gloifb_t)));
}

void glo_IFB_free(gloifb_t* ifb) {
    std::free(ifb);
}

void glo_IFB_copy(const gloifb_t* src, gloifb_t* dst) {
    if (!src || !dst) return;
    *dst = *src;
}

int glo_IFB_is_sane(const gloifb_t* ifb) {
    // The unsigned casts catch negative counters with the same comparison: -1 becomes a huge
    // number and fails the limit.
    return ifb && static_cast<unsigned>(ifb->count) <= static_cast<unsigned>(COUNT_CAP) &&
           static_cast<unsigned>(ifb->float_epochs) <= static_cast<unsigned>(FLOAT_EPOCHS_CAP);
}

void glo_IFB_request_reset(gloifb_t* ifb) {
    if (ifb) ifb->reset_requested = 1;
}

double glo_IFB_value(const gloifb_t* ifb) {
    return ifb ? ifb->value : 0.0;
}

double glo_IFB_change(const gloifb_t* ifb) {
    return ifb ? ifb->change : 0.0;
}

int glo_IFB_enough_fixed(const rtkctrl_t* rtk) {
    if (!rtk) return 0;
    // A GLONASS entry lies in the GLONASS numbers (its system bit is that of
    // its number, or none): too few fixed there settle it without the rest.
    int fixed_in_range = 0;
    for (int i = SAT_BASE_GLO; i < SAT_BASE_GLO + NUM_SAT_GLO && i < RTK_MAX_SAT; i++) {
        const satstate_t& s = rtk->sat_state[i];
        fixed_in_range += fixed_on_l1(s) && s.system == SYS_GLO;
    }
    if (fixed_in_range < MIN_FIXED_GLO) return 0;
    int fixed = 0;
    // This count covers all systems, GLONASS included: 4 GLONASS plus 4 others pass, 3 GLONASS
    // plus 12 others have already failed above.
    for (int i = 0; i < RTK_MAX_SAT; i++) fixed += fixed_on_l1(rtk->sat_state[i]);
    return fixed >= MIN_FIXED;
}

double glo_IFB_fit_residuals(const rtkctrl_t* rtk) {
    if (!rtk) return 0.0;
    int k_ref = 0;
    std::vector<int> channel;
    std::vector<double> resid;
    channel.reserve(RTK_MAX_SAT);
    resid.reserve(RTK_MAX_SAT);
    for (int i = 0; i < RTK_MAX_SAT; i++) {
        const satstate_t& s = rtk->sat_state[i];
        if (s.system != SYS_GLO || !fixed_on_l1(s)) continue;
        if (s.is_reference) {
            k_ref = s.glo_channel;
        } else {
            channel.push_back(s.glo_channel);
            resid.push_back(s.phase_resid[0]);
        }
    }
    const int m = static_cast<int>(channel.size());
    if (m == 0) return 0.0;
    std::vector<double> h(m);
    // Built after the loop because the reference may come later in the table than the satellites
    // paired with it. With reference channel 1 and channel -3 the factor is 4 x 0.187 = 0.749 m,
    // so a residual of 0.015 m means a bias of about 0.02.
    for (int i = 0; i < m; i++) h[i] = (k_ref - channel[i]) * GLO_IFB_WAVELENGTH;
    double dx = 0.0, q = 0.0;
    if (lsq_solve(h.data(), resid.data(), 1, m, &dx, &q) != 0) return 0.0;
    return dx;
}

void glo_IFB_search_step(gloifb_t* ifb, const rtkctrl_t* rtk) {
    if (!ifb || !glo_IFB_enough_fixed(rtk)) return;
    ifb->value += SEARCH_STEP;
    // From 0.30 the next step gives 0.32, which wraps to -0.28.
    if (ifb->value > SEARCH_LIMIT) ifb->value -= SEARCH_WRAP;
}

void glo_IFB_estimate_step(gloifb_t* ifb, const rtkctrl_t* rtk) {
    if (!ifb || !rtk || rtk->sol.status != SOLQ_FIX || !glo_IFB_enough_fixed(rtk)) return;
    const double dx = glo_IFB_fit_residuals(rtk);
    if (ifb->count < COUNT_CAP) ifb->count++;
    if (ifb->count == 1) {
        // The fit is a correction to the current value, so it is added, the first time in full.
        // Later ones are divided by the count up to 20: the second adds half, the twentieth and
        // after a twentieth.
        ifb->value += dx;
        ifb->first = ifb->value;
    } else {
        // A damaged (negative) count must not divide by zero.
        ifb->value += dx / std::max(1, std::min(ifb->count, AVERAGE_WINDOW));
    }
}

void glo_IFB_update(gloifb_t* ifb, const rtkctrl_t* rtk) {
    if (!ifb || !rtk) return;
    const int status = rtk->sol.status;
    const double old_value = ifb->value;

    if (status == SOLQ_FLOAT) ifb->float_epochs++;
    if (status == SOLQ_FIX) {
        ifb->float_epochs = 0;
    } else if (ifb->float_epochs > FLOAT_EPOCHS_CAP) {
        ifb->float_epochs = FLOAT_EPOCHS_CAP;
    }

    switch (ifb->state) {
    case GLOIFB_SEARCHING:
        if (status == SOLQ_FIX && glo_IFB_enough_fixed(rtk)) ifb->state = GLOIFB_ESTIMATING;
        break;
    case GLOIFB_ESTIMATING:
        // A short run is abandoned once float epochs since the last fix match its estimates: after
        // 5 estimates, 5 float epochs suffice.
        if (status != SOLQ_FIX && ifb->count < SETTLE_COUNT && ifb->float_epochs >= ifb->count) {
            ifb->state = GLOIFB_SEARCHING;
            ifb->count = 0;
            ifb->value = 0.0;
            ifb->first = 0.0;
        } else if (ifb->count >= SETTLE_COUNT) {
            ifb->state = GLOIFB_SETTLED;
        }
        break;
    default:
        break;
    }

    switch (ifb->state) {
    case GLOIFB_SEARCHING:
        glo_IFB_search_step(ifb, rtk);
        break;
    case GLOIFB_ESTIMATING:
        glo_IFB_estimate_step(ifb, rtk);
        break;
    default:
        break;
    }

    if (ifb->reset_requested == 1 ||
        (ifb->state == GLOIFB_ESTIMATING && std::fabs(ifb->value - ifb->first) > DRIFT_LIMIT)) {
        trace_log(3, "glo_IFB_update: reset (requested=%d value=%.4f first=%.4f)\n",
                  ifb->reset_requested, ifb->value, ifb->first);
        *ifb = gloifb_t{};
    }
    // Computed after the reset, which clears this field, so the change includes the reset: an old
    // value of 0.12 reports -0.12.
    ifb->change = ifb->value - old_value;
    trace_log(4, "glo_IFB_update: status=%d state=%d count=%d value=%.4f change=%.4f\n", status,
              ifb->state, ifb->count, ifb->value, ifb->change);
}
