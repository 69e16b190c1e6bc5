// Trace dumps of engine records: observation lists, the ephemeris, precise
// orbit and precise clock lists of a navigation data set, and the ambiguity
// status of the positioning filter. Each dump writes only when a trace file
// is open and `level` is within the trace level.
#pragma once

struct satobs_t;   // common/observations.h
struct navdata_t;  // nav/navdata.h
struct rtkctrl_t;  // pos/rtkctrl.h

// One line per observation record.
void trace_obsdata(int level, const satobs_t* obs, int n);

// Navigation lists.
void trace_kepleph_list(int level, const navdata_t* nav);
void trace_gloeph_list(int level, const navdata_t* nav);
void trace_sbaseph_list(int level, const navdata_t* nav);
void trace_sp3_list(int level, const navdata_t* nav);
void trace_clk_list(int level, const navdata_t* nav);

// Ambiguity-status table of the satellites with a positive elevation.
void trace_sat_fix(int level, const rtkctrl_t* rtk);
