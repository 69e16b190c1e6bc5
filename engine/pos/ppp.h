// Precise point positioning: the undifferenced filter of the ppp modes.
#pragma once

#include "pos/rtkctrl.h"

// Number of states of the precise-point filter for the options.
int ppp_state_count(const procopt_t* opt);
// One epoch of the rover records; an epoch without a filter solution keeps
// the single-point solution.
void pppos(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav);
// Status lines of the epoch into buf (at least 8192 characters); the length.
int pppoutstat(rtkctrl_t* rtk, char* buf);
