// RINEX file driver: wildcard and compressed paths read in one call by the
// file type found in each header (observation, navigation, clock), with a
// time window, and the header-only probes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "nav/navdata.h"
#include "rinex/rinex_header.h"
#include "rinex/rinex_stream.h"

constexpr int RNX_MAX_FILES = 1024;  // names a wildcard path expands into

// readrnxt without a time window.
int readrnx(const char* path, int rcv, const char* opt, obsset_t* obs, navdata_t* nav,
            stainfo_t* sta);

// Reads every file the path names (wildcards expanded, sorted; an empty or
// null path reads standard input as receiver 1). Observation files append
// records within [ts, te] (unset times: no bound) at interval tint (0: all)
// tagged with receiver `rcv`; navigation files append ephemerides; clock
// files are not read here (readrnxc). The station record describes the last
// file read. Result of the last file read (1 records or ephemerides, 0
// nothing), 0 when the path matches no file, -1 when memory runs out.
int readrnxt(const char* path, int rcv, gnsstime_t ts, gnsstime_t te, double tint, const char* opt,
             obsset_t* obs, navdata_t* nav, stainfo_t* sta);

// One file, uncompressed into a private temporary copy when its name says it
// is compressed (the copy is removed afterwards). `clock` 1 reads only clock
// files, 0 all others; `index` is the receiver index of observation files
// and the file index of clock files. 0 when the file cannot be uncompressed
// or opened.
int readrnxfile(const char* file, gnsstime_t ts, gnsstime_t te, double tint, const char* opt,
                int clock, int index, char* type, obsset_t* obs, navdata_t* nav, stainfo_t* sta);

// One open stream: its header, then its body by file type.
int readrnxfp(FILE* fp, gnsstime_t ts, gnsstime_t te, double tint, const char* opt, int clock,
              int index, char* type, obsset_t* obs, navdata_t* nav, stainfo_t* sta);

// Reads only the header of a file (compressed files through a temporary
// copy, removed afterwards) into the record, whose buffers it creates
// (buffers it already holds are released first): version, type, systems,
// time system, type table, station record, the header's observation times
// (obs.first_time, obs.last_time) and navigation parameters. 1 when a header
// of a supported type ("ONGLJHC") was read, the caller then releasing the
// record with free_rnxctr; 0 otherwise (the record is released, or untouched
// when the file cannot be opened).
int readrnxheader(const char* path, rnxctr_t* rnx);

// The RINEX version of a file's header; false (version 0) when no header.
bool read_rnx_ver_from_header(const char* path, double* version);

// GLONASS frequency channels + 8 of the satellites of a navigation file into
// fcn (indexed by slot - 1; slots without an ephemeris keep their values).
// False when the file has no readable navigation body.
bool read_fcn_from_nav_file(const char* path, int8_t fcn[27]);

// Reads the clock files of a wildcard path (file index 0, 1, ... in name
// order) into nav->pclk and merges them (combpclk). The number of epochs, or
// 0 when a file cannot be read as a clock file.
int readrnxc(const char* path, navdata_t* nav);
