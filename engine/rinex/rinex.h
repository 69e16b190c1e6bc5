// RINEX reading: headers, observation bodies, navigation and clock bodies,
// the file driver and the stream control record. One include for the whole
// area; each part keeps its declarations in its own header.
#pragma once

// ---- Headers and observation bodies (rinex_header.cpp, rinex_obs.cpp) ----
#include "rinex/rinex_header.h"
#include "rinex/rinex_obs.h"
// ---- end of headers and observation bodies ----

// ---- Navigation and clock bodies, file driver, stream record ----
#include "rinex/rinex_nav.h"
#include "rinex/rinex_stream.h"
#include "rinex/rinex_driver.h"
#include "rinex/rinex_write.h"
// ---- end of navigation and clock bodies, file driver, stream record ----
