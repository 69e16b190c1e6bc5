// RTCM 2 and RTCM 3: one include for the whole area; each group of messages
// keeps its declarations in its own header.
#pragma once

// ---- Control record, framing, RTCM 3 dispatcher, station and CRS messages, RTCM 2 ----
#include "rtcm/rtcm_control.h"
#include "rtcm/rtcm3_station.h"
#include "rtcm/rtcm3_crs.h"
#include "rtcm/rtcm2.h"
// ---- end of control record, dispatcher, station, CRS, RTCM 2 ----

// ---- Legacy observations, MSM, ephemerides ----
#include "rtcm/rtcm3_obs.h"
#include "rtcm/rtcm3_msm.h"
#include "rtcm/rtcm3_eph.h"
// ---- end of legacy observations, MSM, ephemerides ----

// ---- SSR, QZSS LEX ----
#include "rtcm/rtcm3_ssr.h"
#include "rtcm/lex_messages.h"
// ---- end of SSR, QZSS LEX ----

// ---- RTCM 3 encoding: frames, legacy, station, ephemerides, MSM, SSR ----
#include "rtcm/rtcm3_encode.h"
#include "rtcm/rtcm3_encode_msm.h"
#include "rtcm/rtcm3_encode_ssr.h"
// ---- end of RTCM 3 encoding ----
