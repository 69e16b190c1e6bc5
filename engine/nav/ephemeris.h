// Broadcast orbits and satellite positions: Keplerian, GLONASS and SBAS
// broadcast ephemerides and almanacs, ephemeris selection, and the satellite
// state (position, velocity, clock bias and drift, variance, health) of every
// observation of an epoch.
//
// Every computation takes two times: `time`, at which the state is wanted
// (signal transmission time, GPS time), and `teph`, which selects the
// ephemeris record. `rs` is six doubles (ECEF position m, velocity m/s),
// `dts` two doubles (clock bias s, drift s/s), `var` one double (m^2), `svh`
// one int (health of the record; -1 marks a satellite that must not be used).
//
// Ephemeris selection keeps a per-thread index of the large ephemeris arrays
// of a navigation set (those built by the file readers), so that selecting a
// record costs a binary search in the records of one satellite instead of a
// scan of the whole array. The index follows the array: it is rebuilt when
// the array's address or count changes or when a record that competes for a
// selection no longer matches it, and `satposs` compares a fingerprint of each
// array it uses once per call, so records rewritten in place are seen from
// the next `satposs` call on at the latest. Small arrays (the one-record-per-
// satellite layouts of the stream decoders) are scanned directly outside
// `satposs`; inside it, where the fingerprint has been compared first, they
// are indexed too from a few records on.
#pragma once

#include "common/gnsstime.h"
#include "common/observations.h"
#include "nav/navdata.h"

// Observations of one satposs call that get a satellite state; entries from
// this one on are returned as not usable (zero state, svh -1).
constexpr int SATPOSS_MAX_OBS = 128;

// Selection modes of Keplerian ephemerides (set_eph_selection).
constexpr int EPHSEL_ANY = 0;        // any record
constexpr int EPHSEL_GAL_INAV = 1;   // Galileo: I/NAV records only (default)
constexpr int EPHSEL_GAL_FNAV = 2;   // Galileo: F/NAV records only

// Sets the selection mode of the system bit SYS_GPS, SYS_SBS, SYS_GLO,
// SYS_GAL, SYS_QZS or SYS_CMP; other values are ignored. Only the Galileo
// mode changes the selection. Process-wide; set before processing starts.
void set_eph_selection(int sys, int mode);

// Variance (m^2) of a broadcast accuracy index: the Galileo SISA index for
// SYS_GAL, the URA index 0..14 for every other system.
double ura_variance(int sys, int ura);
// Variance (m^2) of an SSR URA index (3-bit class, 3-bit value).
double ssr_ura_variance(int ura);

// Broadcast ephemeris selection: the record of satellite `sat` nearest to
// `teph` within the system's validity limit (7201 s; Galileo 14400 s, BeiDou
// 21601 s, GLONASS 1800 s, SBAS 360 s), the later record in the array at
// equal distance; with `iode` >= 0 the first record in the array of that
// issue of data within the limit. Null when there is none.
const kepleph_t* seleph(gnsstime_t teph, int sat, int iode, const navdata_t* nav);
const gloeph_t* selgeph(gnsstime_t teph, int sat, int iode, const navdata_t* nav);
const sbaseph_t* selseph(gnsstime_t teph, int sat, const navdata_t* nav);

// Position and clock bias at `time` from one record (no velocity: rs[0..2]
// and dts[0] are written). eph2pos leaves the outputs untouched when Kepler's
// equation does not converge; a record with a semi-major axis <= 0 gives
// zeros.
void eph2pos(gnsstime_t time, const kepleph_t* eph, double* rs, double* dts, double* var);
void geph2pos(gnsstime_t time, const gloeph_t* geph, double* rs, double* dts, double* var);
void seph2pos(gnsstime_t time, const sbaseph_t* seph, double* rs, double* dts, double* var);

// Clock bias (s) at `time` from one record (the Keplerian clock without the
// relativistic term).
double eph2clk(gnsstime_t time, const kepleph_t* eph);
double geph2clk(gnsstime_t time, const gloeph_t* geph);
double seph2clk(gnsstime_t time, const sbaseph_t* seph);

// Position (rs[0..2]) and clock bias (dts[0]) from an almanac.
void alm2pos(gnsstime_t time, const almanac_t* alm, double* rs, double* dts);

// Broadcast clock bias of a satellite at `time` (record selected with
// `teph`). 1 on success, 0 when no record or the system has no broadcast
// model here (NavIC).
int ephclk(gnsstime_t time, gnsstime_t teph, int sat, const navdata_t* nav, double* dts);

// Broadcast position, velocity, clock bias and drift, variance and health;
// `iode` -1 selects any issue of data. Keplerian records (GPS, Galileo, QZSS,
// BeiDou) give velocity and drift as the time derivatives of their orbit and
// clock (relativistic term included); GLONASS and SBAS records as the
// difference of the states at `time` and 1 ms later. 1 on success; 0 (svh -1) when no record
// is found, the system has no broadcast model here (NavIC) or the record gives
// no finite state.
int ephpos(gnsstime_t time, gnsstime_t teph, int sat, const navdata_t* nav, int iode, double* rs,
           double* dts, double* var, int* svh);

// Broadcast position with SBAS long-term and fast corrections (nav/sbas.h):
// the broadcast record of the issue of data of the satellite's long-term
// correction, corrected by sbssatcorr; var is the fast-correction variance.
// 1 on success; 0 with svh -1 when the satellite has no SBAS correction.
int satpos_sbas(gnsstime_t time, gnsstime_t teph, int sat, const navdata_t* nav, double* rs,
                double* dts, double* var, int* svh);
// Broadcast position with the SSR corrections of nav->ssr (orbit and clock of
// one issue of data, at most 90 s old, referred to the middle of their update
// interval; the high-rate clock when younger than 10 s) and the variance of
// the SSR URA. `antenna_offset` non-zero adds the satellite antenna offset
// (satantoff, nav/precise.h; corrections referred to the centre of mass).
// 1 on success.
int satpos_ssr(gnsstime_t time, gnsstime_t teph, int sat, const navdata_t* nav,
               int antenna_offset, double* rs, double* dts, double* var, int* svh);

// Satellite state from the source the ephemeris option (ephopt_e) names. 1 on
// success, 0 on failure. Available: EPHOPT_BROADCAST, EPHOPT_PRECISE
// (peph2pos with the satellite antenna offset, nav/precise.h),
// EPHOPT_BROADCAST_SSR_APC, EPHOPT_BROADCAST_SSR_COM and EPHOPT_QZSS_LEX
// (nav/lex.h); the other sources fail with svh -1.
int satpos(gnsstime_t time, gnsstime_t teph, int sat, int ephopt, const navdata_t* nav, double* rs,
           double* dts, double* var, int* svh);

// Satellite states of the observations of one epoch at their signal
// transmission times (observation time - pseudorange / c - clock bias),
// records selected with `teph`. rs[6n], dts[2n], var[n], svh[n]. An
// observation without pseudorange or ephemeris gets a zero state and svh 0 or
// -1; observations from SATPOSS_MAX_OBS on get a zero state and svh -1.
void satposs(gnsstime_t teph, const satobs_t* obs, int n, const navdata_t* nav, int ephopt,
             double* rs, double* dts, double* var, int* svh);
// satposs for callers that read neither velocity nor clock drift: the same
// positions, clock biases, variances and health; velocity and drift may be
// left zero (broadcast ephemerides do not compute them here). A broadcast
// state whose position is valid but whose velocity or drift is not (a GLONASS
// or SBAS position 1 ms later without finite value) is returned as valid
// here, where satposs marks it not usable.
void satposs_positions(gnsstime_t teph, const satobs_t* obs, int n, const navdata_t* nav,
                       int ephopt, double* rs, double* dts, double* var, int* svh);

// Satellite-state table of the receiver epochs of this thread. Between
// satposs_epoch_open() and satposs_epoch_close(), satposs with broadcast
// ephemerides keeps every state it computes together with the observation
// (satellite, time tag, pseudorange) and a copy of the record it came from,
// and returns a kept state instead of computing it again when an observation
// equal in those three selects a record equal byte for byte: the same inputs,
// so exactly the state a fresh computation gives. The single point, the
// relative filter and the displacement step of one epoch thus compute each
// satellite once. Each open begins a new receiver epoch: the states of the
// epoch before stay available (the previous rover epoch of the displacement
// step), older ones are dropped unless an epoch since has used them. The
// navigation data must not change while an epoch is open (they may between
// epochs: kept states are then compared with the records byte for byte).
void satposs_epoch_open();
void satposs_epoch_close();
