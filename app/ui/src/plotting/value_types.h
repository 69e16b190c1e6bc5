// Small values that cross from the plot window into QML: solution-quality
// statistics, the time span of the data, the position under the cursor and
// the plot colours. Each is a gadget whose fields QML reads and writes by
// name, and a metatype under its full name ("plotting::TimeRange"). This
// header gathers the five and registers them.
#pragma once

#include "plotting/mark_color_set.h"
#include "plotting/plot_color_palette.h"
#include "plotting/position.h"
#include "plotting/solution_quality.h"
#include "plotting/time_range.h"

namespace plotting {

// Registers the five gadgets with the metatype system under their full
// names (idempotent).
void registerValueTypes();

}  // namespace plotting
