// The engine's common routines: time, trace, satellites and signal codes,
// bit fields and CRCs, paths, decompression.
#pragma once

#include "common/bits.h"
#include "common/decompress.h"
#include "common/gnsstime.h"
#include "common/interpolators.h"
#include "common/observations.h"
#include "common/options.h"
#include "common/paths.h"
#include "common/satellites.h"
#include "common/timeadjust.h"
#include "common/trace.h"
