#include "plotting/value_types.h"

#include <QMetaProperty>

namespace plotting {

bool MarkColorSet::operator==(const MarkColorSet& other) const {
    const QMetaObject& meta = staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (property.readOnGadget(this) != property.readOnGadget(&other)) return false;
    }
    return true;
}

void registerValueTypes() {
    qRegisterMetaType<SolutionQuality>("plotting::SolutionQuality");
    qRegisterMetaType<TimeRange>("plotting::TimeRange");
    qRegisterMetaType<Position>("plotting::Position");
    qRegisterMetaType<MarkColorSet>("plotting::MarkColorSet");
    qRegisterMetaType<PlotColorPalette>("plotting::PlotColorPalette");
}

}  // namespace plotting
