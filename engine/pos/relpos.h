// Relative positioning: one epoch of the rover position relative to the base
// with the double-difference Kalman filter of the record, and the record of
// a pass made the start of the pass over the same epochs in the other
// direction.
#pragma once

#include "pos/rtkctrl.h"

// obs holds nu rover records followed by nr base records. 1 when the epoch
// has a solution (sol.status set), 0 otherwise (sol.status as the
// single-point step left it); messages go to the record's error text.
int relpos(rtkctrl_t* rtk, const satobs_t* obs, int nu, int nr, const navdata_t* nav);

// The record left by a pass, made the start of a pass over the same epochs
// in the other direction: every ambiguity that was not in validated
// integers at the last epoch it was seen (left out of them, float since,
// or begun anew by a reset or a slip) is removed, so that the other pass
// starts it as a new one from its own data. Such a float holds nothing the
// integers confirm beyond those epochs' data, which the other pass sees
// again; carried on, it would enter them twice at a variance that claims
// them once. 0 when no ambiguity is left: the rest
// of the record (a static position among it) holds nothing but those data
// either, and the other pass starts from a new filter. 1 otherwise, and
// always without ambiguity resolution or outside the relative modes (the
// record is carried on as it is).
int relpos_turn_pass(rtkctrl_t* rtk);
