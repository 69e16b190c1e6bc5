/*
 * Registers each gadget under its namespace-qualified spelling, because queued signals and
 * properties look a type up by the name their declarations write.
 */
#include "plotting/value_types.h"

namespace plotting {

void registerValueTypes() {
    qRegisterMetaType<SolutionQuality>("plotting::SolutionQuality");
    qRegisterMetaType<TimeRange>("plotting::TimeRange");
    qRegisterMetaType<Position>("plotting::Position");
    qRegisterMetaType<MarkColorSet>("plotting::MarkColorSet");
    qRegisterMetaType<PlotColorPalette>("plotting::PlotColorPalette");
}

}  // namespace plotting
