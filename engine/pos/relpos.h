// Relative positioning: one epoch of the rover position relative to the base
// with the double-difference Kalman filter of the record.
#pragma once

#include "pos/rtkctrl.h"

// obs holds nu rover records followed by nr base records. 1 when the epoch
// has a solution (sol.status set), 0 otherwise (sol.status as the
// single-point step left it); messages go to the record's error text.
int relpos(rtkctrl_t* rtk, const satobs_t* obs, int nu, int nr, const navdata_t* nav);
